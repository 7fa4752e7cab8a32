#pragma once

// How a job handed to the print spooler is judged while it is followed: from the states and
// state reasons the server reports for the job and its printer, and from how long a problem
// has held the job up. Nothing here talks to the server, so the rules can be checked on
// their own.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/printer_port.h"

namespace labelwright {

// The values of the IPP job-state and printer-state attributes.
enum class JobState {
  Pending = 3,
  Held = 4,
  Processing = 5,
  Stopped = 6,
  Canceled = 7,
  Aborted = 8,
  Completed = 9,
};
enum class QueueState { Idle = 3, Processing = 4, Stopped = 5 };

// One poll of a job: its state, its printer's state and the state reasons of both.
struct JobReport {
  std::optional<JobState> job;
  std::optional<QueueState> queue;
  std::vector<std::string> reasons;
};

enum class JobProgress {
  Completed,
  Printing,  // waiting its turn or being printed, with no problem reported
  HeldUp,    // waiting or being printed while a problem is reported for it or its printer
  Failed,    // stopped, held, cancelled, aborted, or its printer stopped
};

JobProgress progressOf(const JobReport& report);

// Whether a state reason tells of a problem that keeps the printer from printing: it cannot
// reach the device, the device is off line, out of paper, jammed, open, and the like.
bool holdsUp(std::string_view reason);

// How a spooled job ended, as the program tells it.
enum class SpoolerOutcome { Printed, Unavailable, Fault, TimedOut };

PrinterStatus statusOf(SpoolerOutcome outcome);

// Follows one job from poll to poll. A job being printed is waited for however long it
// takes, as a slow printer is; only a problem reported on every poll for `holdUpLimit`
// counts as a time-out.
class JobFollower {
 public:
  using Duration = std::chrono::milliseconds;

  explicit JobFollower(Duration holdUpLimit) : holdUpLimit_(holdUpLimit) {}

  // The outcome once the job is decided, given what a poll at `now` found; none while the
  // job is still to be waited for.
  std::optional<SpoolerOutcome> observe(JobProgress progress, Duration now);

 private:
  Duration holdUpLimit_;
  std::optional<Duration> heldUpSince_;
};

}  // namespace labelwright
