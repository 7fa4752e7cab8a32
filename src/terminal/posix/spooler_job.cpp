#include "terminal/posix/spooler_job.h"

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

PrinterStatus statusOf(SpoolerOutcome outcome) {
  switch (outcome) {
    case SpoolerOutcome::Printed:
      return {};
    case SpoolerOutcome::Unavailable:
      return {.unavailable = true};
    case SpoolerOutcome::Fault:
      return {.ioError = true};
    case SpoolerOutcome::TimedOut:
      return {.timedOut = true};
  }
  return {.ioError = true};
}

std::optional<SpoolerOutcome> JobFollower::observe(JobProgress progress, Duration now) {
  switch (progress) {
    case JobProgress::Completed:
      return SpoolerOutcome::Printed;
    case JobProgress::Failed:
      return SpoolerOutcome::Fault;
    case JobProgress::Printing:
      heldUpSince_.reset();
      return std::nullopt;
    case JobProgress::HeldUp:
      if (!heldUpSince_) heldUpSince_ = now;
      if (now - *heldUpSince_ >= holdUpLimit_) return SpoolerOutcome::TimedOut;
      return std::nullopt;
  }
  return SpoolerOutcome::Fault;
}

}  // namespace labelwright
