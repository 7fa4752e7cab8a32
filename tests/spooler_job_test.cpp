/*
 * Checks the two steps that turn a print server's reports into an outcome. progressOf reduces the
 * job state, queue state and reasons to a JobProgress, and a JobFollower takes these in time order
 * and returns an outcome once there is one, or nothing while waiting goes on. Both work on plain
 * values, so no server or real clock is needed.
 */
#include "terminal/posix/spooler_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace labelwright {
namespace {

using namespace std::chrono_literals;

TEST(SpoolerJobTest, ProgressFollowsTheStatesAndReasonsTheServerReports) {
  struct Case {
    const char* name;
    JobReport report;
    JobProgress progress;
  };
  using J = JobState;
  using Q = QueueState;
  // A stopped queue means failure even while the job is pending or processing, and so does a held
  // or missing job state whatever the reasons. For a live job, one problem reason is enough to
  // make it held up, even beside "job-printing".
  const Case cases[] = {
      {"completed", {J::Completed, Q::Idle, {}}, JobProgress::Completed},
      {"waiting its turn", {J::Pending, Q::Idle, {"none"}}, JobProgress::Printing},
      {"behind another job", {J::Pending, Q::Processing, {"none"}}, JobProgress::Printing},
      {"being printed", {J::Processing, Q::Processing, {"job-printing"}}, JobProgress::Printing},
      // A socket backend that has sent everything waits for a slow printer to finish.
      {"printer finishing",
       {J::Processing, Q::Processing, {"cups-waiting-for-job-completed"}},
       JobProgress::Printing},
      {"toner low", {J::Processing, Q::Processing, {"toner-low-report"}}, JobProgress::Printing},
      {"device unreachable",
       {J::Processing, Q::Processing, {"job-printing", "connecting-to-device"}},
       JobProgress::HeldUp},
      {"printer off line", {J::Processing, Q::Processing, {"offline-report"}}, JobProgress::HeldUp},
      {"paper out", {J::Processing, Q::Processing, {"media-empty-warning"}}, JobProgress::HeldUp},
      {"backend retrying",
       {J::Processing, Q::Processing, {"com.apple.print.recoverable-warning"}},
       JobProgress::HeldUp},
      {"any error reason", {J::Pending, Q::Processing, {"other-error"}}, JobProgress::HeldUp},
      {"printer stopped", {J::Pending, Q::Stopped, {"paused"}}, JobProgress::Failed},
      {"printer stopped while printing", {J::Processing, Q::Stopped, {}}, JobProgress::Failed},
      {"held", {J::Held, Q::Idle, {"job-hold-until-specified"}}, JobProgress::Failed},
      {"held for a retry", {J::Held, Q::Idle, {"resources-are-not-ready"}}, JobProgress::Failed},
      {"job stopped", {J::Stopped, Q::Idle, {}}, JobProgress::Failed},
      {"cancelled", {J::Canceled, Q::Idle, {}}, JobProgress::Failed},
      {"aborted", {J::Aborted, Q::Idle, {}}, JobProgress::Failed},
      {"no state reported", {std::nullopt, Q::Idle, {}}, JobProgress::Failed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progressOf(c.report), c.progress) << c.name;
  }
}

TEST(SpoolerJobTest, OnlyAProblemReportedForTheWholeTimeOutTimesOut) {
  // Times are passed in as offsets, so the test can place reports a millisecond either side of the
  // limit.
  JobFollower follower(10s);
  // A problem that clears after 5 s starts the clock again.
  EXPECT_EQ(follower.observe(JobProgress::HeldUp, 0s), std::nullopt);
  EXPECT_EQ(follower.observe(JobProgress::HeldUp, 5s), std::nullopt);
  EXPECT_EQ(follower.observe(JobProgress::Printing, 5250ms), std::nullopt);
  EXPECT_EQ(follower.observe(JobProgress::HeldUp, 6s), std::nullopt);
  // The second problem began at 6 s, so this is 9.999 s into it and still within the limit.
  // Counted from the first problem at 0 s it would be long overdue. At 16 s the full 10 s are
  // reached, and that already times out.
  EXPECT_EQ(follower.observe(JobProgress::HeldUp, 15999ms), std::nullopt);
  EXPECT_EQ(follower.observe(JobProgress::HeldUp, 16s), SpoolerOutcome::TimedOut);

  // Printing with no problem is waited for however long it takes.
  JobFollower slow(10s);
  // Ten minutes is sixty times the limit, which shows that the time-out does not apply to a job
  // without a problem.
  for (auto time = 0s; time < 600s; time += 1s) {
    ASSERT_EQ(slow.observe(JobProgress::Printing, time), std::nullopt);
  }
  EXPECT_EQ(slow.observe(JobProgress::Completed, 600s), SpoolerOutcome::Printed);
  // A failure is final at the first report and does not wait for the time-out.
  EXPECT_EQ(JobFollower(10s).observe(JobProgress::Failed, 0s), SpoolerOutcome::Fault);
}

}  // namespace
}  // namespace labelwright
