#pragma once

#include <chrono>

namespace labelwright {

// Monotonic time and sleeping. `sleepFor` blocks in the operating system, never spins.
class Clock {
 public:
  using Duration = std::chrono::microseconds;

  virtual ~Clock() = default;
  virtual Duration now() = 0;
  virtual void sleepFor(Duration duration) = 0;
};

}  // namespace labelwright
