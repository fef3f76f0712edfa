#include "client/ReadPause.h"

#include <utility>

namespace lumeda {

namespace {
thread_local ReadPause* innermost = nullptr;
}  // namespace

ReadPause::ReadPause(std::function<void()> work) : work_(std::move(work)), outer_(innermost) {
  innermost = this;
}

ReadPause::~ReadPause() { innermost = outer_; }

void ReadPause::reached() {
  if (ReadPause* pause = innermost; pause && pause->work_) pause->work_();
}

}  // namespace lumeda
