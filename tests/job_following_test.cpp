/*
 * Feeds scripted server answers to the rules that follow a print job, with no server and no
 * waiting. progressOf reads one report by itself, JobFollower::observe takes polls one after
 * another and returns nothing until it can say how the job ended, and nextCancelStep decides what
 * becomes of a cancel that is still owed. The time is an argument of observe, so a ten-second
 * window or a ten-minute print is checked without sleeping. A follower remembers earlier polls, so
 * each run of polls gets a follower of its own and its times never go backwards.
 */
#include "platform/printer/job_following.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace labelwright {

// GoogleTest finds this by the namespace of its argument, so it stands outside the unnamed
// namespace below. A status equal to a default one is a success, and one that is neither
// unavailable nor timed out falls through to "fault": {kTimedOut, true} reads "timed out, cancel".
void PrintTo(const JobEnd& end, std::ostream* out) {
  *out << (end.status == PrinterStatus{} ? "printed"
           : end.status.unavailable      ? "unavailable"
           : end.status.timedOut         ? "timed out"
                                         : "fault")
       << (end.cancel ? ", cancel" : ", leave");
}

namespace {

using namespace std::chrono_literals;

// The uuid the followers are built with and `reported` fills in by default, so a poll is about our
// job unless a case says otherwise.
constexpr const char* kOurs = "urn:uuid:ours";
constexpr PrinterStatus kPrinted{};
constexpr PrinterStatus kFault{.ioError = true};
constexpr PrinterStatus kTimedOut{.timedOut = true};
constexpr PrinterStatus kUnavailable{.unavailable = true};

// A poll that found our job in `state`, on a queue in `queue`, with `reasons`.
JobPoll reported(JobState state, QueueState queue = QueueState::Processing,
                 std::vector<std::string> reasons = {}, std::optional<std::string> uuid = kOurs) {
  // Passing {} for `uuid` makes an empty optional, a report without a uuid; leaving the argument
  // out means ours.
  return {ServerAnswer::Answered, {state, queue, std::move(reasons), std::move(uuid)}};
}

// An answer that brings no job. Its report has no state, which progressOf alone would call Failed,
// yet NotFound can mean printed, so the answer has to be looked at before the report.
JobPoll answered(ServerAnswer answer) {
  return {answer, {}};
}

// A stopped queue fails even a job that is pending or processing, while a held or stopped job
// fails on an idle queue too. For a job that can still run the reasons decide, and the ending of a
// reason is not enough: "toner-low-report" goes on printing, "offline-report" is held up.
TEST(JobFollowingTest, ProgressFollowsTheStatesAndReasonsTheServerReports) {
  struct Case {
    const char* name;
    JobReport report;
    JobProgress progress;
  };
  using J = JobState;
  using Q = QueueState;
  // No case has a uuid, and the completed one still counts as completed: whose job it is gets
  // judged in observe and nextCancelStep, not here.
  const Case cases[] = {
      {"completed", {J::Completed, Q::Idle, {}, {}}, JobProgress::Completed},
      {"waiting its turn", {J::Pending, Q::Idle, {"none"}, {}}, JobProgress::Printing},
      {"behind another job", {J::Pending, Q::Processing, {"none"}, {}}, JobProgress::Printing},
      {"being printed",
       {J::Processing, Q::Processing, {"job-printing"}, {}},
       JobProgress::Printing},
      // A socket backend that has sent everything waits for a slow printer to finish.
      {"printer finishing",
       {J::Processing, Q::Processing, {"cups-waiting-for-job-completed"}, {}},
       JobProgress::Printing},
      {"toner low",
       {J::Processing, Q::Processing, {"toner-low-report"}, {}},
       JobProgress::Printing},
      {"device unreachable",
       {J::Processing, Q::Processing, {"job-printing", "connecting-to-device"}, {}},
       JobProgress::HeldUp},
      {"printer off line",
       {J::Processing, Q::Processing, {"offline-report"}, {}},
       JobProgress::HeldUp},
      {"paper out",
       {J::Processing, Q::Processing, {"media-empty-warning"}, {}},
       JobProgress::HeldUp},
      {"backend retrying",
       {J::Processing, Q::Processing, {"com.apple.print.recoverable-warning"}, {}},
       JobProgress::HeldUp},
      {"any error reason", {J::Pending, Q::Processing, {"other-error"}, {}}, JobProgress::HeldUp},
      {"printer stopped", {J::Pending, Q::Stopped, {"paused"}, {}}, JobProgress::Failed},
      {"printer stopped while printing", {J::Processing, Q::Stopped, {}, {}}, JobProgress::Failed},
      {"held", {J::Held, Q::Idle, {"job-hold-until-specified"}, {}}, JobProgress::Failed},
      {"held for a retry",
       {J::Held, Q::Idle, {"resources-are-not-ready"}, {}},
       JobProgress::Failed},
      {"job stopped", {J::Stopped, Q::Idle, {}, {}}, JobProgress::Failed},
      {"cancelled", {J::Canceled, Q::Idle, {}, {}}, JobProgress::Failed},
      {"aborted", {J::Aborted, Q::Idle, {}, {}}, JobProgress::Failed},
      {"no state reported", {std::nullopt, Q::Idle, {}, {}}, JobProgress::Failed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progressOf(c.report), c.progress) << c.name;
  }
}

TEST(JobFollowingTest, OnlyAProblemReportedForTheWholeTimeOutTimesOut) {
  const JobPoll heldUp = reported(JobState::Processing, QueueState::Processing, {"offline"});
  const JobPoll printing = reported(JobState::Processing);
  // Both windows are 10 s, here and in the other tests.
  JobFollower follower(kOurs, 10s, 10s);
  // A problem that clears after 5 s starts the clock again.
  EXPECT_EQ(follower.observe(heldUp, 0s), std::nullopt);
  EXPECT_EQ(follower.observe(heldUp, 5s), std::nullopt);
  // A single poll without the problem is enough to forget the 5 s already counted.
  EXPECT_EQ(follower.observe(printing, 5250ms), std::nullopt);
  // The count begins again here, at 6 s: 15999 ms is 9999 ms into it and still undecided, and 16 s
  // is exactly 10 s, which already times out.
  EXPECT_EQ(follower.observe(heldUp, 6s), std::nullopt);
  EXPECT_EQ(follower.observe(heldUp, 15999ms), std::nullopt);
  EXPECT_EQ(follower.observe(heldUp, 16s), (JobEnd{kTimedOut, true}));

  // Printing with no problem is waited for however long it takes.
  JobFollower slow(kOurs, 10s, 10s);
  // Sixty times the window, polled each second.
  for (auto time = 0s; time < 600s; time += 1s) {
    ASSERT_EQ(slow.observe(printing, time), std::nullopt);
  }
  EXPECT_EQ(slow.observe(reported(JobState::Completed), 600s), (JobEnd{kPrinted, false}));
}

// A run of polls, each at its time: every poll but the last leaves the job undecided, and the
// last decides it as `end`.
TEST(JobFollowingTest, EachRunOfPollsEndsAsItShould) {
  struct Poll {
    std::chrono::milliseconds at;
    JobPoll poll;
  };
  struct Case {
    const char* name;
    // Needs at least one poll, as the last one is taken with back().
    std::vector<Poll> polls;
    JobEnd end;
  };
  const JobPoll lost = answered(ServerAnswer::ConnectionLost);
  const JobPoll pending = reported(JobState::Pending);
  const JobPoll completed = reported(JobState::Completed);
  // NotFound depends on what came before: with no break in the connection the job is taken as
  // printed, after a break it is a fault. A job that is not known to be ours is left alone, not
  // cancelled. The window for a lost connection runs from the first lost poll of a break, so a
  // break at 100 ms is still open at 10099 ms and ends the wait at 10100 ms.
  const Case cases[] = {
      {"completed", {{0ms, completed}}, {kPrinted, false}},
      {"failed on the server", {{0ms, reported(JobState::Aborted)}}, {kFault, true}},
      // A server that keeps no history forgets a job once it is done.
      {"forgotten at once", {{0ms, answered(ServerAnswer::NotFound)}}, {kPrinted, false}},
      {"server silent",
       {{0ms, pending}, {20ms, answered(ServerAnswer::Silent)}},
       {kTimedOut, true}},
      {"request refused", {{0ms, answered(ServerAnswer::Refused)}}, {kFault, true}},
      {"back within the window and completed",
       {{0ms, pending}, {100ms, lost}, {5s, lost}, {9900ms, pending}, {11s, completed}},
       {kPrinted, false}},
      {"gone for the whole window",
       {{0ms, pending}, {100ms, lost}, {5s, lost}, {10099ms, lost}, {10100ms, lost}},
       {kUnavailable, true}},
      // Each answer between two breaks starts the window again.
      {"window counted from the latest break",
       {{0ms, lost}, {9s, pending}, {10s, lost}, {19999ms, lost}, {20s, lost}},
       {kUnavailable, true}},
      {"lost by the server that came back",
       {{0ms, pending}, {100ms, lost}, {600ms, answered(ServerAnswer::NotFound)}},
       {kFault, false}},
      {"id given to another job",
       {{0ms, pending},
        {100ms, lost},
        {600ms, reported(JobState::Held, QueueState::Idle, {}, "urn:uuid:another")}},
       {kFault, false}},
      {"no uuid reported",
       {{0ms, reported(JobState::Pending, QueueState::Idle, {}, {})}},
       {kFault, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobFollower follower(kOurs, 10s, 10s);
    // ASSERT, because the polls after an early decision would prove nothing.
    for (std::size_t i = 0; i + 1 < c.polls.size(); ++i) {
      ASSERT_EQ(follower.observe(c.polls[i].poll, c.polls[i].at), std::nullopt) << "poll " << i;
    }
    EXPECT_EQ(follower.observe(c.polls.back().poll, c.polls.back().at), c.end);
  }
}

// A job the server would not cancel is waited for, whatever holds it up, until the server
// reports its end; only a server that cannot be asked about it ends the wait before that.
TEST(JobFollowingTest, AJobTheServerWouldNotCancelIsFollowedUntilItEnds) {
  struct Case {
    const char* name;
    JobPoll last;
    // Empty when the poll must leave the job undecided.
    std::optional<JobEnd> end;
  };
  // Without the refused cancel, a stopped printer or a held job would end the wait as a fault;
  // here both keep it going. An aborted job is still a fault, but no cancel is asked for any more.
  const Case cases[] = {
      {"printed at last", reported(JobState::Completed), JobEnd{kPrinted, false}},
      {"cancelled by someone", reported(JobState::Canceled), JobEnd{kFault, false}},
      {"aborted", reported(JobState::Aborted), JobEnd{kFault, false}},
      {"still off line", reported(JobState::Processing, QueueState::Processing, {"offline"}),
       std::nullopt},
      {"printer stopped", reported(JobState::Pending, QueueState::Stopped), std::nullopt},
      {"held", reported(JobState::Held, QueueState::Idle), std::nullopt},
      {"gone", answered(ServerAnswer::NotFound), JobEnd{kPrinted, false}},
      {"id given to another job",
       reported(JobState::Held, QueueState::Idle, {}, "urn:uuid:another"), JobEnd{kFault, false}},
      {"server silent", answered(ServerAnswer::Silent), JobEnd{kTimedOut, true}},
  };
  const JobPoll offline = reported(JobState::Processing, QueueState::Processing, {"offline"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobFollower follower(kOurs, 10s, 10s);
    ASSERT_EQ(follower.observe(offline, 0s), std::nullopt);
    // The timeout asks for a cancel; only then does cannotCancel have something to answer.
    ASSERT_EQ(follower.observe(offline, 10s), (JobEnd{kTimedOut, true}));
    follower.cannotCancel();
    // The problem goes on for a minute without deciding anything.
    for (auto time = 10s; time <= 70s; time += 1s) {
      // The first round repeats the very poll and time that ended the job above, and now it
      // decides nothing.
      ASSERT_EQ(follower.observe(offline, time), std::nullopt);
    }
    EXPECT_EQ(follower.observe(c.last, 71s), c.end);
  }
}

// A cancel is dropped when the job has ended, is gone or is not known to be ours, and kept for
// later when the answer tells nothing about the job. A stopped job counts as failed for
// progressOf, but it could still print, so it is cancelled.
TEST(JobFollowingTest, AnOwedCancelEndsOnlyAJobThatIsOursAndCanStillPrint) {
  struct Case {
    const char* name;
    JobPoll poll;
    CancelStep step;
  };
  const Case cases[] = {
      {"ours, pending", reported(JobState::Pending), CancelStep::Cancel},
      {"ours, held", reported(JobState::Held), CancelStep::Cancel},
      {"ours, printing", reported(JobState::Processing), CancelStep::Cancel},
      {"ours, stopped", reported(JobState::Stopped), CancelStep::Cancel},
      {"ours, completed", reported(JobState::Completed), CancelStep::Forget},
      {"ours, cancelled", reported(JobState::Canceled), CancelStep::Forget},
      {"ours, aborted", reported(JobState::Aborted), CancelStep::Forget},
      {"another's", reported(JobState::Held, QueueState::Idle, {}, "urn:uuid:another"),
       CancelStep::Forget},
      {"without a uuid", reported(JobState::Pending, QueueState::Idle, {}, {}), CancelStep::Forget},
      {"gone", answered(ServerAnswer::NotFound), CancelStep::Forget},
      {"server away", answered(ServerAnswer::ConnectionLost), CancelStep::AskAgain},
      {"server silent", answered(ServerAnswer::Silent), CancelStep::AskAgain},
      {"request refused", answered(ServerAnswer::Refused), CancelStep::AskAgain},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextCancelStep(c.poll, kOurs), c.step) << c.name;
  }
  // Knowing no uuid, the program owns no job.
  EXPECT_EQ(nextCancelStep(reported(JobState::Pending, QueueState::Idle, {}, ""), ""),
            CancelStep::Forget);
}

}  // namespace
}  // namespace labelwright
