// The spooler port on a scripted print server, without threads: the rules for a failed job's
// cancel, for a server that cannot be reached when it is owed one, for a cancel the server
// refuses, and for when a page printer's job is made.

#include <gtest/gtest.h>

#if LABELWRIGHT_SPOOLER

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "in_memory.h"
#include "platform/printer/spooler/owed_cancel.h"
#include "platform/printer/spooler/printer_spooler.h"
#include "scripted_print_server.h"
#include "terminal/printer.h"

namespace labelwright {
namespace {

using namespace std::chrono_literals;

class SpoolerPortTest : public ::testing::Test {
 protected:
  SpoolerPortTest()
      : server(std::make_shared<ScriptedPrintServer>(clock)),
        port(openPrinterSpooler(server, guardedWait(), clock)) {}

  // The program's wait: never entered with the port's errand due, since the port's waits are
  // its own calls' (no errand runs inside the port).
  WaitFunction guardedWait() {
    WaitFunction wait = server->wait();
    return [this, wait](int fd, short events, std::chrono::milliseconds timeout) {
      EXPECT_FALSE(port->dueAt().has_value()) << "the errand is due inside the port";
      EXPECT_LT(port->readyFd(), 0) << "the errand is watched inside the port";
      return wait(fd, events, timeout);
    };
  }

  PrinterStatus printCommand(const std::string& bytes) {
    for (char byte : bytes) {
      if (PrinterStatus status = port->send(static_cast<std::uint8_t>(byte)); status.failed()) {
        return status;
      }
    }
    return port->endJob();
  }

  // The program's waits between commands for `span`: the errand runs when it is due, or as soon
  // as its descriptor is ready.
  void waitBetweenCommands(Clock::Duration span) {
    const Clock::Duration end = clock.now() + span;
    for (;;) {
      std::optional<Clock::Duration> due = port->dueAt();
      if ((port->readyFd() >= 0 && server->thread()->anyDone()) || (due && *due <= clock.now())) {
        port->run();
        continue;
      }
      if (clock.now() >= end) return;
      clock.advance(std::min(end, due.value_or(end)) - clock.now());
    }
  }

  ManualClock clock;
  std::shared_ptr<ScriptedPrintServer> server;
  std::unique_ptr<SpoolerPort> port;
};

TEST_F(SpoolerPortTest, APrintedJobHoldsTheCommandsBytesOnceAndOwesNothing) {
  EXPECT_EQ(printCommand("Jane Doe\r\n"), PrinterStatus{});
  ASSERT_EQ(server->jobs.size(), 1u);
  EXPECT_EQ(server->jobs[0].document, "Jane Doe\r\n");
  EXPECT_FALSE(port->dueAt());
}

TEST_F(SpoolerPortTest, AFailedJobIsCancelled) {
  server->fateOnFinish = JobState::Stopped;
  EXPECT_TRUE(printCommand("Jane Doe\r\n").ioError);
  ASSERT_EQ(server->jobs.size(), 1u);
  EXPECT_EQ(server->jobs[0].state, JobState::Canceled);
  EXPECT_FALSE(port->dueAt()) << "nothing is owed";
}

// The job fails, and the server goes away before it can be told to cancel it.
class UnreachableServerTest : public SpoolerPortTest {
 protected:
  void SetUp() override {
    server->fateOnFinish = JobState::Stopped;
    server->afterPoll = [this](ScriptedPrintServer::Job&) { server->reachable = false; };
    ASSERT_TRUE(printCommand("Jane Doe\r\n").failed());
    server->afterPoll = nullptr;
    ASSERT_EQ(server->jobs[0].state, JobState::Stopped);
  }
};

TEST_F(UnreachableServerTest, IsOwedTheCancelTriedAboutOnceASecondUntilItIsBack) {
  const Clock::Duration failedAt = clock.now();
  EXPECT_EQ(port->dueAt(), failedAt + kCancelRetryInterval);

  waitBetweenCommands(4500ms);
  ASSERT_EQ(server->cancelTries.size(), 4u);
  for (std::size_t i = 0; i < server->cancelTries.size(); ++i) {
    EXPECT_EQ(server->cancelTries[i], failedAt + kCancelRetryInterval * (i + 1)) << "try " << i;
  }

  server->reachable = true;
  waitBetweenCommands(1s);
  EXPECT_EQ(server->jobs[0].state, JobState::Canceled);
  EXPECT_FALSE(port->dueAt()) << "nothing is owed once cancelled";
  waitBetweenCommands(5s);
  EXPECT_EQ(server->cancelTries.size(), 5u) << "no try while nothing is owed";
}

TEST_F(UnreachableServerTest, IsGivenTheCancelBeforeTheNextJob) {
  // Still away: the next command fails, and makes no job that would print before the old one.
  EXPECT_TRUE(printCommand("John Roe\r\n").unavailable);
  EXPECT_EQ(server->jobs.size(), 1u);

  server->reachable = true;
  server->fateOnFinish = JobState::Completed;
  EXPECT_EQ(printCommand("John Roe\r\n"), PrinterStatus{});
  EXPECT_EQ(server->log, (std::vector<std::string>{"create", "try", "try", "cancel", "create"}));
}

TEST_F(UnreachableServerTest, ASilentServersTryIsGivenUpAtItsTimeAndTriedAgain) {
  server->reachable = true;
  server->silent = true;
  waitBetweenCommands(kCancelRetryInterval);
  EXPECT_EQ(port->readyFd(), SynchronousServerThread::kDoneFd) << "a try is under way";
  const Clock::Duration tryStarted = clock.now();
  EXPECT_EQ(port->dueAt(), tryStarted + kCancelTry);

  waitBetweenCommands(kCancelTry);
  EXPECT_LT(port->readyFd(), 0) << "the try was given up";
  EXPECT_EQ(port->dueAt(), tryStarted + kCancelTry + kCancelRetryInterval);

  server->silent = false;
  waitBetweenCommands(kCancelRetryInterval);
  EXPECT_EQ(server->jobs[0].state, JobState::Canceled);
  EXPECT_FALSE(port->dueAt());
}

// A job that fails while its printer is stopped, on a server that wants a password to cancel
// it: the job would print once the printer is started, so the command follows it to its end.
TEST_F(SpoolerPortTest, ARefusedCancelWithTheDocumentTakenIsFollowedToItsEnd) {
  struct Case {
    const char* name;
    JobState end;
    PrinterStatus reported;
  };
  for (const Case& c : {Case{"printed", JobState::Completed, {}},
                        Case{"aborted", JobState::Aborted, {.ioError = true}}}) {
    SCOPED_TRACE(c.name);
    server = std::make_shared<ScriptedPrintServer>(clock);
    port = openPrinterSpooler(server, guardedWait(), clock);
    server->fateOnFinish = JobState::Stopped;
    server->refusesCancel = true;
    int polls = 0;
    server->afterPoll = [&](ScriptedPrintServer::Job& job) {
      if (++polls == 5) job.state = c.end;
    };
    EXPECT_EQ(printCommand("Jane Doe\r\n"), c.reported);
    EXPECT_EQ(server->jobs[0].state, c.end);
    EXPECT_FALSE(port->dueAt()) << "a job that has ended is owed nothing";
  }
}

// On a page printer each form is a page of one job, made at the first form; bytes outside a form
// print nothing, and a command of no form (L, a line feed) makes no job.
TEST_F(SpoolerPortTest, APagePrintersJobIsMadeAtTheFirstFormAndLMakesNone) {
  server->media = PageMedia{8900, 3600, 0, 0, 0, 0};
  Printer printer(port.get());

  printer.printerEndLine();
  printer.printerEndJob();
  EXPECT_TRUE(server->jobs.empty());

  printer.printerEndLine();
  EXPECT_TRUE(server->jobs.empty()) << "no job before the first form";
  printer.printerTopOfForm();
  EXPECT_EQ(server->jobs.size(), 1u);
  printer.printerText("Jane Doe");
  printer.printerTopOfForm();
  printer.printerText("John Roe");
  printer.printerEndJob();
  ASSERT_EQ(server->jobs.size(), 1u);
  EXPECT_TRUE(server->jobs[0].document.starts_with("%PDF"));
  EXPECT_TRUE(server->jobs[0].finished);
}

}  // namespace
}  // namespace labelwright

#endif  // LABELWRIGHT_SPOOLER
