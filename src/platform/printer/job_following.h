#pragma once

// How a job handed to the print spooler is judged while it is followed, and what becomes of
// a cancel the server could not be given: from the states and state reasons the server
// reports for the job and its printer, from the job's identity, from how long a problem has
// held the job up, and from how long the server has been out of reach. Nothing here talks to
// the server or reads a clock, so the rules can be checked on their own.
//
// A job is known by its id and its uuid. The id alone is not enough: a server that was
// killed and started again may have lost the job and give its id to the next job it takes,
// on any of its queues. A job is the program's own only when the server reports for it the
// uuid it reported when the job was made.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/clock.h"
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

// What the server said about a job: its state and uuid, its printer's state, and the state
// reasons of both.
struct JobReport {
  std::optional<JobState> job;
  std::optional<QueueState> queue;
  std::vector<std::string> reasons;
  std::optional<std::string> uuid;
};

// What one request to the print server came back with: for a question about a job, the job's
// report; for any other request (the destination, the job made, its document), its success.
enum class ServerAnswer {
  Answered,        // the server answered: with the report, or that the request succeeded
  NotFound,        // the server has no job of that id, or no such destination
  ConnectionLost,  // the server went away, or no connection could be made
  Silent,          // the server did not answer within the time allowed
  Refused,         // the server answered the request with an error
};

struct JobPoll {
  ServerAnswer answer = ServerAnswer::Answered;
  JobReport report{};  // when `answer` is `Answered`
};

// Whether the job reported is the one whose uuid is `ours`. A job without a uuid is nobody's.
bool isOurs(const JobReport& report, std::string_view ours);

// Whether a job has ended and can no longer be printed.
bool hasEnded(JobState state);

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

// How a followed job ended: what the port reports for the command, and whether the job is
// still to be cancelled, so that it is not printed later as well as the repeat the user makes.
// A job that is gone, or is not ours, is never cancelled.
struct JobEnd {
  PrinterStatus status;
  bool cancel = false;

  friend bool operator==(const JobEnd&, const JobEnd&) = default;
};

// Follows one job from poll to poll. A job being printed is waited for however long it
// takes, as a slow printer is; only a problem reported on every poll for `holdUpLimit`
// counts as a time-out. A lost connection is made again for up to `reconnectLimit` from the
// first poll that found it lost; after that the job is asked for by id again and must still
// be ours.
//
// A job the server would not cancel (it wants credentials for that) will print once what
// holds it up is put right: reported as failed, it would print after all, and again when the
// user repeats the command. So once `cannotCancel` has been called only the job's end decides
// it, as the server reports it: printed, or cancelled or aborted by someone else.
class JobFollower {
 public:
  using Duration = Clock::Duration;

  JobFollower(std::string uuid, Duration holdUpLimit, Duration reconnectLimit)
      : uuid_(std::move(uuid)), holdUpLimit_(holdUpLimit), reconnectLimit_(reconnectLimit) {}

  // The end once the job is decided, given what a poll at `now` found; none while the job is
  // still to be waited for (or the server to be reached again).
  std::optional<JobEnd> observe(const JobPoll& poll, Duration now);

  // The server refused to cancel the job when it was decided: from now on it is followed until
  // it has ended. An end that again asks for a cancel is one the server could not be asked
  // about (it went away or fell silent).
  void cannotCancel() {
    cannotCancel_ = true;
    heldUpSince_.reset();
  }

 private:
  std::optional<JobEnd> observeReport(const JobReport& report, Duration now);

  std::string uuid_;
  Duration holdUpLimit_;
  Duration reconnectLimit_;
  std::optional<Duration> heldUpSince_;
  std::optional<Duration> lostSince_;
  bool everLost_ = false;
  bool cannotCancel_ = false;
};

// What to do with a cancel the server has not yet taken, given what it answered when asked
// for the job: cancel a job that is ours and can still print; forget one that is gone, has
// ended or is not ours; ask again later when no answer came.
enum class CancelStep { Cancel, Forget, AskAgain };

CancelStep nextCancelStep(const JobPoll& poll, std::string_view ours);

// What a try at cancelling a job came to: nothing is left to do (the job was cancelled, or is
// gone, has ended or is another's); the server could not be asked, or did not answer; or the
// server answered and would not cancel a job of ours that can still print.
enum class CancelOutcome { Done, Unreachable, Refused };

}  // namespace labelwright
