#pragma once

#include <optional>

#include "terminal/clock.h"

namespace labelwright {

// Work a backend has to do now and then while the program waits for something else, such as
// telling a print server again what it could not be told before. The program's waits ask
// for `dueAt` and call `run` once that time has come. An errand that has nothing to do keeps
// the waits from waking up at all.
//
// The calls loop, and the loop is cut in two places. TerminalIo::wait runs the errand when it
// is due. The errand's own work waits for nothing: the spooler's hands its try at a cancel to
// its libcups thread and collects the answer at a later run, so the workflow, which gets
// control back only when the wait ends, is held up by no more than that hand-over. `finish`
// does wait, through the backend's waits: main's printer wait, which presents the screen
// through TerminalIo (which waits again while the terminal is too small) and then waits in
// TerminalIo. The same holds for the backend's own calls (a print command's first byte, its
// end). A wait entered from there runs the errand again only if it is due, and it is not:
// the spooler's errand is not due while the port is inside one of its calls (its scoped
// `Busy`), and TerminalIo runs no errand from inside one it runs (`inErrand_`).
class Errand {
 public:
  virtual ~Errand() = default;

  // When the errand is next due, on the program's clock; none while it has nothing to do.
  virtual std::optional<Clock::Duration> dueAt() const = 0;
  // Does what is due without waiting for it; a later run learns what it came to.
  virtual void run() = 0;
  // The last run, as the program ends: what is still to do is done and waited for, for at most
  // the time the errand gives one try.
  virtual void finish() = 0;
};

}  // namespace labelwright
