// Drives the spooler's job-following rules with arbitrary runs of polls: answers of every
// kind, job and printer states, state reasons, uuids that are ours, another's or missing, and
// arbitrary times between polls. Checks what must hold whatever the server says: a job is
// never taken as printed, nor given up on, without a poll that shows it; a job that is not
// ours is never cancelled; nothing times out before its limit; an owed cancel ends only a job
// of ours that can still print; a job the server would not cancel is waited for until it has
// ended.
//
// Input: three bytes a poll, the last with its own reason byte when it reports the job:
//   gap (the time since the previous poll, in tenths of a second), kind (the answer),
//   detail (job state, printer state, uuid), [reason].
// After the poll that decides the job, while the server answered and the job is to be
// cancelled, one byte more: odd when the server refuses the cancel, and the polls go on.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/printer/job_following.h"

using namespace labelwright;

namespace {

using fuzzing::check;
using fuzzing::Input;

using Duration = JobFollower::Duration;
constexpr Duration kLimit = std::chrono::seconds(10);
constexpr const char* kOurs = "urn:uuid:ours";

constexpr const char* kReasons[] = {"none",
                                    "job-printing",
                                    "connecting-to-device",
                                    "offline",
                                    "media-empty",
                                    "media-jam",
                                    "toner-low",
                                    "paused",
                                    "other",
                                    "cups-waiting-for-job-completed",
                                    "spool-area-full"};
constexpr const char* kSuffixes[] = {"", "-error", "-warning", "-report"};

JobPoll readPoll(Input& input, std::uint8_t kind, std::uint8_t detail) {
  JobPoll poll;
  switch (kind % 8) {
    case 4:
      return {ServerAnswer::NotFound, {}};
    case 5:
      return {ServerAnswer::ConnectionLost, {}};
    case 6:
      return {ServerAnswer::Silent, {}};
    case 7:
      return {ServerAnswer::Refused, {}};
    default:
      break;
  }
  if (int state = detail & 7; state != 0) poll.report.job = static_cast<JobState>(state + 2);
  if (int queue = (detail >> 3) & 3; queue != 0) {
    poll.report.queue = static_cast<QueueState>(queue + 2);
  }
  switch ((detail >> 5) & 3) {
    case 1:
      poll.report.uuid = "urn:uuid:another";
      break;
    case 2:
      break;
    default:
      poll.report.uuid = kOurs;
  }
  // Reasons as the kind's upper bits say: none, one, or one read from the input.
  for (int count = (kind >> 3) & 3; count > 0 && input.has(1); --count) {
    std::uint8_t reason = input.next();
    constexpr std::size_t kReasonCount = std::size(kReasons);
    poll.report.reasons.push_back(std::string(kReasons[reason % kReasonCount]) +
                                  kSuffixes[(reason / kReasonCount) % std::size(kSuffixes)]);
  }
  return poll;
}

bool holdsAnyUp(const JobReport& report) {
  for (const std::string& reason : report.reasons) {
    if (holdsUp(reason)) return true;
  }
  return false;
}

void checkCancelStep(const JobPoll& poll) {
  CancelStep step = nextCancelStep(poll, kOurs);
  if (step == CancelStep::Cancel) {
    check(poll.answer == ServerAnswer::Answered, "only a job the server reports is cancelled");
    check(isOurs(poll.report, kOurs), "only our job is cancelled");
    check(!poll.report.job || !hasEnded(*poll.report.job), "an ended job is not cancelled");
  }
  if (poll.answer == ServerAnswer::Answered && !isOurs(poll.report, kOurs)) {
    check(step == CancelStep::Forget, "another's job is forgotten");
  }
  if (poll.answer == ServerAnswer::ConnectionLost || poll.answer == ServerAnswer::Silent) {
    check(step == CancelStep::AskAgain, "a server that did not answer is asked again");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  JobFollower follower(kOurs, kLimit, kLimit);
  Duration now{0};
  std::optional<Duration> firstLoss;
  std::optional<Duration> firstReport;
  bool cannotCancel = false;
  while (input.has(3)) {
    now += std::chrono::milliseconds(100) * input.next();
    const std::uint8_t kind = input.next();
    const JobPoll poll = readPoll(input, kind, input.next());
    checkCancelStep(poll);
    for (const std::string& reason : poll.report.reasons) {
      if (reason.ends_with("-error")) check(holdsUp(reason), "an error reason holds up");
    }
    if (poll.answer == ServerAnswer::ConnectionLost && !firstLoss) firstLoss = now;
    if (poll.answer == ServerAnswer::Answered && !firstReport) firstReport = now;

    const std::optional<JobEnd> end = follower.observe(poll, now);
    const bool ours = poll.answer == ServerAnswer::Answered && isOurs(poll.report, kOurs);
    if (poll.answer == ServerAnswer::Answered && !ours) {
      check(end.has_value() && !end->cancel, "a job that is not ours ends, uncancelled");
    }
    if (ours && (poll.report.job == JobState::Pending || poll.report.job == JobState::Processing) &&
        poll.report.queue != QueueState::Stopped && !holdsAnyUp(poll.report)) {
      check(!end, "a job printing without a problem is waited for");
    }
    if (cannotCancel && ours && poll.report.job && !hasEnded(*poll.report.job)) {
      check(!end, "a job the server would not cancel is waited for until it has ended");
    }
    if (!end) continue;

    const JobEnd& decided = *end;
    if (decided.status == PrinterStatus{}) {
      check(!decided.cancel, "a printed job is not cancelled");
      check((ours && poll.report.job == JobState::Completed) ||
                (poll.answer == ServerAnswer::NotFound && !firstLoss),
            "a job is printed only when it completed, or a server that never went away forgot it");
    } else if (!decided.cancel) {
      check(!ours || (cannotCancel && poll.report.job && hasEnded(*poll.report.job)),
            "our job that failed is cancelled, unless it has ended");
      check(poll.answer == ServerAnswer::Answered ||
                (poll.answer == ServerAnswer::NotFound && firstLoss),
            "a job is left alone only when it is another's or was lost with the server");
    }
    if (decided.status.unavailable) {
      check(poll.answer == ServerAnswer::ConnectionLost && now - *firstLoss >= kLimit,
            "a server is given up on only after the reconnect limit");
    }
    if (decided.status.timedOut && poll.answer == ServerAnswer::Answered) {
      check(holdsAnyUp(poll.report) && now - *firstReport >= kLimit,
            "a held-up job times out only after the hold-up limit");
    }
    if (!cannotCancel && decided.cancel && poll.answer == ServerAnswer::Answered && input.has(1) &&
        input.next() % 2 == 1) {
      follower.cannotCancel();
      cannotCancel = true;
      continue;
    }
    break;
  }
  return 0;
}
