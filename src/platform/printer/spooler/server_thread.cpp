/*
 * Waits for one posted call, checking again after each wake-up because another call's end also
 * wakes it.
 */
#include "platform/printer/spooler/server_thread.h"

#include <poll.h>

namespace labelwright {

bool ServerThread::await(const Call& call, Duration deadline) {
  for (;;) {
    if (call.done()) return true;
    const Duration now = clock_.now();
    if (now >= deadline) return false;
    // Rounded up, so that under a millisecond left does not become a zero wait and spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (wait_(doneFd(), POLLIN, left) > 0) takeDone();
  }
}

}  // namespace labelwright
