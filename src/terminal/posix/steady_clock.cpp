#include "terminal/posix/steady_clock.h"

#include <thread>

namespace labelwright {

Clock::Duration SteadyClock::now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start_);
}

void SteadyClock::sleepFor(Duration duration) {
  // sleep_for resumes after a signal until the whole time has passed.
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

}  // namespace labelwright
