#include "base/Background.h"

#include <pthread.h>

#include <vector>

#include "base/Interrupt.h"

namespace lumeda {

namespace {
thread_local std::string tName = "main";
}

void ThreadName::set(std::string name) {
  std::string shortName = name.substr(0, 15);
  pthread_setname_np(pthread_self(), shortName.c_str());
  tName = std::move(name);
}

const std::string& ThreadName::get() { return tName; }

void Background::guard(const Work& work, std::stop_token token, const OnFailure& onFailure) {
  Interrupt::Scope scope(token);
  try {
    work(token);
  } catch (...) {
    if (onFailure) {
      try {
        onFailure(std::current_exception());
      } catch (...) {
        ignoreFailure(std::current_exception());
      }
    }
  }
}

std::jthread Background::start(std::string name, Work work, OnFailure onFailure) {
  return std::jthread([name = std::move(name), work = std::move(work),
                       onFailure = std::move(onFailure)](std::stop_token token) {
    ThreadName::set(name);
    guard(work, token, onFailure);
  });
}

Threads::~Threads() {
  requestStop();
  join();
}

void Threads::collectFinished(std::list<Entry>& into) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (*it->done) into.splice(into.end(), entries_, it);
    it = next;
  }
}

void Threads::start(std::string name, Background::Work work, Background::OnFailure onFailure) {
  std::list<Entry> finished;
  std::lock_guard guard(lock_);
  collectFinished(finished);
  auto done = std::make_shared<bool>(false);
  ++running_;
  // The thread marks itself done under the lock as its very last step, so a
  // thread found done is past everything but its return.
  Background::Work run = [this, done, work = std::move(work)](std::stop_token token) {
    struct Done {
      Threads& threads;
      bool& done;
      ~Done() {
        std::lock_guard guard(threads.lock_);
        done = true;
        --threads.running_;
        threads.changed_.notify_all();
      }
    } mark{*this, *done};
    work(token);
  };
  entries_.push_back(
      {done, Background::start(std::move(name), std::move(run), std::move(onFailure))});
  // Started while its owner is ending: it stops at once.
  if (stopping_) entries_.back().thread.request_stop();
  // `finished` joins here, once the lock is let go: those threads are past their last step.
}

size_t Threads::running() const {
  std::lock_guard guard(lock_);
  return running_;
}

void Threads::requestStop() {
  // Asked outside the lock: a stop wakes callbacks, which may start work.
  std::vector<std::stop_source> stops;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    for (Entry& e : entries_) stops.push_back(e.thread.get_stop_source());
  }
  for (std::stop_source& s : stops) s.request_stop();
}

void Threads::join() {
  for (;;) {
    std::list<Entry> taken;
    {
      std::lock_guard guard(lock_);
      if (entries_.empty()) return;
      taken.swap(entries_);
    }
    for (Entry& e : taken)
      if (e.thread.joinable()) e.thread.join();
  }
}

bool Threads::waitFor(std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, limit, [this] { return running_ == 0; });
}

}  // namespace lumeda
