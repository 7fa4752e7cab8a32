/*
 * Carries one failed job's cancel from debt to settlement, trying it on the server thread.
 * `nextRun_` serves two states: the time of the next try while waiting, and the limit of the
 * current try while one is under way. The outcome of a finished or given-up try goes through
 * `settle`, which clears the debt or schedules another try.
 */
#include "platform/printer/spooler/owed_cancel.h"

#include <utility>

namespace labelwright {

void OwedCancel::owe(const JobIdentity& job, bool documentTaken) {
  job_ = job;
  documentTaken_ = documentTaken;
  try_.reset();
  state_ = State::WaitingForItsTime;
  nextRun_ = clock_.now() + kCancelRetryInterval;
}

std::optional<OwedCancel::Duration> OwedCancel::dueAt() const {
  if (state_ == State::NoneOwed) return std::nullopt;
  return nextRun_;
}

// While a try is under way, the server thread says when it is done.
int OwedCancel::readyFd(const ServerThread& thread) const {
  return state_ == State::TryUnderWay ? thread.doneFd() : -1;
}

void OwedCancel::run(ServerThread& thread) {
  switch (state_) {
    case State::NoneOwed:
      return;
    case State::WaitingForItsTime:
      startTry(thread);
      return;
    case State::TryUnderWay:
      // Cleared before `done()` is read: a try ending in between leaves the descriptor readable
      // for the next run, where the opposite order could swallow its signal.
      thread.takeDone();
      if (try_->done()) {
        settle(try_->result().value_or(CancelOutcome::Unreachable));
      } else if (clock_.now() >= nextRun_) {
        thread.giveUp(*try_);
        settle(CancelOutcome::Unreachable);
      }
      return;
  }
}

PrinterStatus OwedCancel::settleBeforeJob(ServerThread& thread, Duration deadline) {
  if (state_ == State::NoneOwed) return {};
  if (state_ == State::WaitingForItsTime) startTry(thread);
  const CancelOutcome outcome = awaitTry(thread, deadline);
  // Read before `settle`, which resets `try_`.
  const bool gaveUp = !try_->done();
  settle(outcome);
  if (!owed()) return {};
  return gaveUp ? PrinterStatus{.timedOut = true} : PrinterStatus{.unavailable = true};
}

void OwedCancel::settleAtExit(ServerThread& thread) {
  if (state_ == State::NoneOwed) return;
  if (state_ == State::WaitingForItsTime) startTry(thread);
  // A try already under way gets only what is left of its time.
  settle(awaitTry(thread, nextRun_));
}

// The try is due when its time is up, if the thread has not said before that it is done.
void OwedCancel::startTry(ServerThread& thread) {
  // The task holds copies, since it may still be running after the try is given up.
  try_ = thread.post(
      [server = server_, job = job_] { return server->tryCancel(job, kConnectAttempt); });
  state_ = State::TryUnderWay;
  nextRun_ = clock_.now() + kCancelTry;
}

CancelOutcome OwedCancel::awaitTry(ServerThread& thread, Duration deadline) {
  if (thread.await(*try_, deadline)) return try_->result().value_or(CancelOutcome::Unreachable);
  thread.giveUp(*try_);
  return CancelOutcome::Unreachable;
}

void OwedCancel::settle(CancelOutcome outcome) {
  try_.reset();
  if (outcome == CancelOutcome::Done || (outcome == CancelOutcome::Refused && !documentTaken_)) {
    state_ = State::NoneOwed;
    return;
  }
  state_ = State::WaitingForItsTime;
  // A try started at 10 s and given up at 12 s is followed by one due at 13 s.
  nextRun_ = clock_.now() + kCancelRetryInterval;
}

}  // namespace labelwright
