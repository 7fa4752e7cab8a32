#pragma once

#include <chrono>

#include "terminal/clock.h"

namespace labelwright {

// The real time of the machine; sleeping blocks in the operating system.
class SteadyClock : public Clock {
 public:
  Duration now() override;
  void sleepFor(Duration duration) override;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace labelwright
