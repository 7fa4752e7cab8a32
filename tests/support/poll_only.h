#pragma once

#include <poll.h>

#include <chrono>

#include "platform/wait_function.h"

namespace labelwright {

// A printer's wait that only polls, for tests and measures of the real printer device where
// there is no terminal to take keys from.
inline WaitFunction pollOnly() {
  return [](int fd, short events, std::chrono::milliseconds timeout) {
    pollfd entry{fd, events, 0};
    return ::poll(fd < 0 ? nullptr : &entry, fd < 0 ? 0 : 1, static_cast<int>(timeout.count()));
  };
}

}  // namespace labelwright
