#pragma once

#include <poll.h>

#include <chrono>
#include <thread>

#include "platform/wait_function.h"
#include "terminal/clock.h"

namespace labelwright {

// The wait and the clock a printer port is given where there is no terminal to wait in, for
// tests and measures of the real printer device.

// A printer's wait that only polls.
inline WaitFunction pollOnly() {
  return [](int fd, short events, std::chrono::milliseconds timeout) {
    pollfd entry{fd, events, 0};
    return ::poll(fd < 0 ? nullptr : &entry, fd < 0 ? 0 : 1, static_cast<int>(timeout.count()));
  };
}

// Monotonic time, and sleeping in the system.
class SteadyClock : public Clock {
 public:
  Duration now() override {
    return std::chrono::duration_cast<Duration>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  void sleepFor(Duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace labelwright
