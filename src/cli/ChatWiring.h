#pragma once
// The one place where the layers above the session plug their real
// functions into an interactive session's seams (Interactive::Hooks). Each
// layer adds its plug lines to ChatWiring.cpp; whatever a layer makes for
// the session is kept here and lives as long as the wiring, and what must be
// stopped before the session goes is stopped when the wiring is.

#include <functional>
#include <memory>
#include <vector>

namespace lumeda {

class Interactive;

class ChatWiring {
 public:
  // Plugs every layer into `session`, before its run() starts.
  explicit ChatWiring(Interactive& session);
  // Runs the stops in the reverse order of their registration, then lets go
  // of what was kept (also in reverse).
  ~ChatWiring();
  ChatWiring(const ChatWiring&) = delete;
  ChatWiring& operator=(const ChatWiring&) = delete;

  Interactive& session() { return session_; }

  // Keeps `part` alive as long as the wiring and gives it back.
  template <class T>
  T& keep(std::shared_ptr<T> part) {
    T& kept = *part;
    kept_.push_back(std::move(part));
    return kept;
  }
  // Runs `stop` when the wiring ends (before anything kept is let go).
  void atEnd(std::function<void()> stop) { stops_.push_back(std::move(stop)); }

 private:
  Interactive& session_;
  std::vector<std::shared_ptr<void>> kept_;
  std::vector<std::function<void()>> stops_;
};

}  // namespace lumeda
