#pragma once

// The cancel of a failed job that the print server could not be given when the job failed,
// kept until the server can take it. It is in one of three states, and everything else is read
// from the state:
//   - none owed: nothing to do, never due, nothing watched;
//   - waiting for its time: due then, nothing watched; a run hands a try to the server thread;
//   - a try under way: due when the try's time is up, and the server thread's descriptor is
//     watched; a run collects what the try came to once it is done, or gives it up at its time.
// A try that leaves the job as it was (the server could not be asked, or refused the cancel of
// a job that holds the command) waits for its time again; one that settles it owes nothing.
//
// Whether the owed cancel may run at all (not while the port is inside one of its calls) is
// the port's to say.

#include <memory>
#include <optional>

#include "platform/printer/job_following.h"
#include "platform/printer/spooler/server_thread.h"
#include "platform/printer/spooler/spooler_server.h"
#include "terminal/clock.h"
#include "terminal/printer_port.h"

namespace labelwright {

class OwedCancel {
 public:
  using Duration = Clock::Duration;

  enum class State { NoneOwed, WaitingForItsTime, TryUnderWay };

  OwedCancel(std::shared_ptr<SpoolerServer> server, Clock& clock)
      : server_(std::move(server)), clock_(clock) {}

  State state() const { return state_; }
  bool owed() const { return state_ != State::NoneOwed; }

  // Keeps the cancel of `job` for later: the first try is due a retry interval from now.
  // `documentTaken` says whether the server had taken the job's whole document.
  void owe(const JobIdentity& job, bool documentTaken);

  // When a run is next due; none while nothing is owed.
  std::optional<Duration> dueAt() const;
  // The descriptor that shows the try under way done; -1 when none is under way.
  int readyFd(const ServerThread& thread) const;
  // Never waits: hands a try to `thread` when its time has come, or collects the one under way
  // when it is done or its time is up.
  void run(ServerThread& thread);

  // Before a new job, which the server would print before the job still held: a try, waited for
  // until `deadline`. The failure of the command while the cancel is still owed: timed out when
  // the try was given up, else unavailable.
  PrinterStatus settleBeforeJob(ServerThread& thread, Duration deadline);
  // As the program ends: a try, waited for until its time is up.
  void settleAtExit(ServerThread& thread);

 private:
  void startTry(ServerThread& thread);
  // Waits for the try under way until `deadline`, and gives it up then.
  CancelOutcome awaitTry(ServerThread& thread, Duration deadline);
  // What the try came to. A job the server would not cancel is asked about again until it has
  // ended, unless it holds nothing of the command.
  void settle(CancelOutcome outcome);

  std::shared_ptr<SpoolerServer> server_;
  Clock& clock_;
  State state_ = State::NoneOwed;
  // While owed: the job, whether the server had taken its document, and when a run is next due.
  JobIdentity job_;
  bool documentTaken_ = false;
  Duration nextRun_{};
  ServerThread::Pending<CancelOutcome> try_;  // while a try is under way
};

// How often a cancel the server could not be given is tried again.
inline constexpr std::chrono::seconds kCancelRetryInterval{1};

// How long one try at a cancel still owed may take: the connect and the two requests. The
// program's last try as it ends is given as long.
inline constexpr std::chrono::seconds kCancelTry{2};

}  // namespace labelwright
