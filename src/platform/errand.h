#pragma once

#include <optional>

#include "terminal/clock.h"

namespace labelwright {

// Work a backend has to do now and then while the program waits for something else, such as
// telling a print server again what it could not be told before. The program's waits ask
// for `dueAt` and call `run` once that time has come, never from inside `run`: the waits of
// an errand only take in keys. An errand that has nothing to do keeps the waits from waking
// up at all.
class Errand {
 public:
  virtual ~Errand() = default;

  // When the errand is next due, on the program's clock; none while it has nothing to do.
  virtual std::optional<Clock::Duration> dueAt() const = 0;
  virtual void run() = 0;
};

}  // namespace labelwright
