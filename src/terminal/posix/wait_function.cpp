/*
 * Waits with poll; a negative descriptor passes it no entries, so only the timeout is waited out.
 */
#include "terminal/posix/wait_function.h"

#include <poll.h>

namespace labelwright {

WaitFunction plainWait() {
  return [](int fd, short events, std::chrono::milliseconds timeout) {
    pollfd entry{fd, events, 0};
    return ::poll(fd < 0 ? nullptr : &entry, fd < 0 ? 0 : 1, static_cast<int>(timeout.count()));
  };
}

}  // namespace labelwright
