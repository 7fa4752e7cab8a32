#include "platform/printer/job_following.h"

#include <algorithm>
#include <array>

namespace labelwright {
namespace {

// State reasons that keep a printer from printing, without the "-error", "-warning" or
// "-report" a server may add to them (CUPS's backends report an off-line printer as
// "offline-report"). Other reasons tell of progress ("cups-waiting-for-job-completed") or
// wear ("toner-low") and hold nothing up.
constexpr std::array<std::string_view, 14> kHoldUpReasons{
    "connecting-to-device",  // the backend cannot reach the printer
    "offline",
    "timed-out",
    "shutdown",
    "media-empty",
    "media-needed",
    "media-jam",
    "door-open",
    "cover-open",
    "interlock-open",
    "output-area-full",
    "marker-supply-empty",
    "spool-area-full",
    "com.apple.print.recoverable",  // a backend's "recoverable:" message: it retries
};

constexpr std::array<std::string_view, 3> kSeveritySuffixes{"-error", "-warning", "-report"};

constexpr PrinterStatus kFault{.ioError = true};

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool holdsUp(std::string_view reason) {
  // An "-error" reason stops the printer by definition, whatever it is called.
  if (endsWith(reason, "-error")) return true;
  for (std::string_view suffix : kSeveritySuffixes) {
    if (endsWith(reason, suffix)) {
      reason.remove_suffix(suffix.size());
      break;
    }
  }
  return std::find(kHoldUpReasons.begin(), kHoldUpReasons.end(), reason) != kHoldUpReasons.end();
}

JobProgress progressOf(const JobReport& report) {
  if (!report.job) return JobProgress::Failed;
  switch (*report.job) {
    case JobState::Completed:
      return JobProgress::Completed;
    case JobState::Held:
    case JobState::Stopped:
    case JobState::Canceled:
    case JobState::Aborted:
      return JobProgress::Failed;
    case JobState::Pending:
    case JobState::Processing:
      break;
  }
  // A stopped printer holds its jobs until someone starts it again.
  if (report.queue == QueueState::Stopped) return JobProgress::Failed;
  bool problem = std::any_of(report.reasons.begin(), report.reasons.end(),
                             [](const std::string& reason) { return holdsUp(reason); });
  return problem ? JobProgress::HeldUp : JobProgress::Printing;
}

bool isOurs(const JobReport& report, std::string_view ours) {
  return !ours.empty() && report.uuid == ours;
}

bool hasEnded(JobState state) {
  return state == JobState::Completed || state == JobState::Canceled || state == JobState::Aborted;
}

std::optional<JobEnd> JobFollower::observe(const JobPoll& poll, Duration now) {
  // A job given up on is still to be cancelled, in case the server holds it yet; one that is
  // gone or is someone else's is left alone.
  switch (poll.answer) {
    case ServerAnswer::Answered:
      lostSince_.reset();
      return observeReport(poll.report, now);
    case ServerAnswer::NotFound:
      // A server that keeps no job history forgets a job as soon as it is done; one that was
      // out of reach meanwhile may have lost it.
      if (everLost_) return JobEnd{kFault, false};
      return JobEnd{{}, false};
    case ServerAnswer::ConnectionLost:
      everLost_ = true;
      if (!lostSince_) lostSince_ = now;
      if (now - *lostSince_ >= reconnectLimit_) return JobEnd{{.unavailable = true}, true};
      return std::nullopt;
    case ServerAnswer::Silent:
      return JobEnd{{.timedOut = true}, true};
    case ServerAnswer::Refused:
      return JobEnd{kFault, true};
  }
  return JobEnd{kFault, true};
}

std::optional<JobEnd> JobFollower::observeReport(const JobReport& report, Duration now) {
  // The id now names another job: the server lost ours.
  if (!isOurs(report, uuid_)) return JobEnd{kFault, false};
  if (cannotCancel_ && report.job) {
    if (!hasEnded(*report.job)) return std::nullopt;
    return JobEnd{*report.job == JobState::Completed ? PrinterStatus{} : kFault, false};
  }
  switch (progressOf(report)) {
    case JobProgress::Completed:
      return JobEnd{{}, false};
    case JobProgress::Failed:
      return JobEnd{kFault, true};
    case JobProgress::Printing:
      heldUpSince_.reset();
      return std::nullopt;
    case JobProgress::HeldUp:
      if (!heldUpSince_) heldUpSince_ = now;
      if (now - *heldUpSince_ >= holdUpLimit_) return JobEnd{{.timedOut = true}, true};
      return std::nullopt;
  }
  return JobEnd{kFault, true};
}

CancelStep nextCancelStep(const JobPoll& poll, std::string_view ours) {
  switch (poll.answer) {
    case ServerAnswer::Answered:
      if (!isOurs(poll.report, ours)) return CancelStep::Forget;
      if (poll.report.job && hasEnded(*poll.report.job)) return CancelStep::Forget;
      return CancelStep::Cancel;
    case ServerAnswer::NotFound:
      return CancelStep::Forget;
    case ServerAnswer::ConnectionLost:
    case ServerAnswer::Silent:
    case ServerAnswer::Refused:
      return CancelStep::AskAgain;
  }
  return CancelStep::AskAgain;
}

}  // namespace labelwright
