/*
 * Blocks SIGPIPE in the calling thread's mask, then drains a pending one and restores that mask,
 * so both ends must run on one thread.
 */
#include "platform/printer/broken_pipe.h"

#include <cerrno>
#include <ctime>

namespace labelwright {

BrokenPipeHeldBack::BrokenPipeHeldBack() {
  sigemptyset(&brokenPipe_);
  sigaddset(&brokenPipe_, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe_, &previous_);
}

BrokenPipeHeldBack::~BrokenPipeHeldBack() {
  sigset_t pending;
  if (!sigismember(&previous_, SIGPIPE) && sigpending(&pending) == 0 &&
      sigismember(&pending, SIGPIPE)) {
    timespec noWait{};
    while (sigtimedwait(&brokenPipe_, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  // Comes after the drain: unblocking first would deliver the pending signal.
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace labelwright
