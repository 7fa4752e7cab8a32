#pragma once

#include <poll.h>

#include <optional>

#include "terminal/clock.h"

namespace labelwright {

// Work a backend has to do now and then while the program waits for something else, such as
// telling a print server again what it could not be told before, or letting a printer device
// go once its last byte has left. The program's waits ask for `dueAt` and call `run` once that
// time has come, or as soon as its `readyFd` shows `readyEvents`.
// An errand that has nothing to do keeps the waits from waking up at all.
//
// The calls loop at run time, though the includes run one way. Round the loop:
//   1. TerminalIo::wait, where every wait of the program happens, runs the errand when it is
//      due (`run`);
//   2. the errand is the spooler port's, and the port waits through the WaitFunction main gave
//      it: main's printer wait;
//   3. main's printer wait presents the screen (Screen::present), which shows the frame through
//      TerminalIo::show, which waits in TerminalIo::wait while the terminal is too small;
//   4. main's printer wait then waits in TerminalIo::waitFor, which is TerminalIo::wait again;
//   5. and that wait would run the errand again, inside the port.
// The port's own calls enter the loop at step 2: a print command's first byte and its end,
// and `atExit` as the program ends, all wait through main's printer wait.
//
// The loop is refused in three places:
//   - `run` waits for nothing, so step 2 never follows step 1: the spooler's hands its try at
//     a cancel to its libcups thread and collects the answer at a later run, and the workflow,
//     which gets control back only when the wait ends, is held up by no more than that;
//   - the spooler's errand is not due while the port is inside one of its calls that wait (its
//     `busy_`, held by a ReentryGuard), so a wait entered from the port never runs it;
//   - TerminalIo runs no errand from inside one it runs (its `runningErrand_`, held by a
//     ReentryGuard), so that an errand that did wait could never run itself again.
class Errand {
 public:
  virtual ~Errand() = default;

  // When the errand is next due, on the program's clock; none while it has nothing to do.
  virtual std::optional<Clock::Duration> dueAt() const = 0;
  // A descriptor that shows `readyEvents` when what the errand waits for is done before
  // `dueAt`, so that the waits run it then instead of looking now and then; -1 for none.
  virtual int readyFd() const { return -1; }
  virtual short readyEvents() const { return POLLIN; }
  // Does what is due without waiting for it; a later run learns what it came to.
  virtual void run() = 0;
  // The last run, as the program ends: what is still to do is done and waited for, for at most
  // the time the errand gives one try.
  virtual void atExit() = 0;
};

// Sets `flag` for as long as it lives, and then gives it back the value it had: the mark of a
// call under way that the waits it makes must not enter again (see Errand).
class ReentryGuard {
 public:
  explicit ReentryGuard(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~ReentryGuard() { flag_ = was_; }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;

 private:
  bool& flag_;
  bool was_;
};

}  // namespace labelwright
