// The real program printing through a real CUPS server when there is no printer device. Each
// test starts its own cupsd (cups_server.h) and runs the program in a private mount namespace
// without /dev/lp0, pointed at that server by CUPS_SERVER: its socket, or its TCP port by name,
// with the name lookups the test sets up in that namespace (name_lookup.h).

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cups_server.h"
#include "name_lookup.h"
#include "printer_namespace.h"
#include "printer_program.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program gives up on a spooler that holds a job up, or does not answer, after 10 s.
constexpr auto kSpoolerTimeout = 10s;

const std::string kThreeCopies = repeated(labelBytes(6), 3);

// A network printer on 127.0.0.1 that reads what one connection sends slowly, so that the
// whole job takes about `duration`, and closes the connection at its end.
class SlowNetworkPrinter {
 public:
  SlowNetworkPrinter(std::size_t expectedBytes, std::chrono::milliseconds duration) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer, so that the sender is held back by the reading.
    int small = 1024;
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    const std::size_t reads = (expectedBytes + kChunk - 1) / kChunk;
    pause_ = duration / static_cast<int>(std::max<std::size_t>(reads, 1));
    reader_ = std::thread([this] { serve(); });
  }

  ~SlowNetworkPrinter() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (listener_ >= 0) close(listener_);
  }

  int port() const { return port_; }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  static constexpr std::size_t kChunk = 16;

  // Waits for `fd` to become readable, giving up when the printer is taken away.
  bool readable(int fd) {
    while (!stopping_) {
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 50) > 0) return true;
    }
    return false;
  }

  void serve() {
    if (!readable(listener_)) return;
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    char buffer[kChunk];
    while (readable(connection)) {
      ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;  // the backend has sent everything
      {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(got));
      }
      auto until = Clock::now() + pause_;
      while (!stopping_ && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    }
    close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::chrono::milliseconds pause_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread reader_;
};

// Without a /dev of its own (PrinterProgramTest) the program would find the machine's printer
// device, if any.
class PrinterSpoolerTest : public SpoolerProgramTest {
 protected:
  // Starts cupsd with `queues`; a cupsd that cannot run here skips the test.
  ::testing::AssertionResult startServer(const std::vector<CupsServer::Queue>& queues,
                                         const CupsServer::Options& options = {}) {
    return cups.start(queues, options);
  }

  // The program with no printer device, pointed at the test's server.
  ::testing::AssertionResult startProgram(const std::string& environment = "",
                                          const std::string& program = LABELWRIGHT_EXECUTABLE) {
    return startWith(std::nullopt, cups.environment(environment), program);
  }

  // The program started as `startProgram` starts it, the label typed and 3 copies asked for.
  ::testing::AssertionResult startWithThreeCopies(
      const std::string& environment = "", const std::string& program = LABELWRIGHT_EXECUTABLE) {
    if (auto started = startProgram(environment, program); !started) return started;
    if (auto entered = typeLabel(tmux, kAcmeLabel); !entered) return entered;
    return set(tmux, "Q", "QUANTITY", 3);
  }

  // The run of three copies spooled as the server's job "labels-1", which waits for the
  // printer until `cups.releasePrinting()`.
  ::testing::AssertionResult threeCopiesWaitingForThePrinter(
      const std::string& environment = "", const std::string& program = LABELWRIGHT_EXECUTABLE) {
    cups.holdPrinting();
    if (auto started = startWithThreeCopies(environment, program); !started) return started;
    tmux.typeText("P");
    if (unfinished("labels-1")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no job labels-1 waits\n" << cups.unfinishedJobs();
  }

  // Waits until the run has ended at the command prompt with 1 copy left to print, and
  // "Printer unavailable" was never shown meanwhile.
  ::testing::AssertionResult printedWithoutAMessage(std::chrono::milliseconds deadline) {
    bool messageSeen = false;
    if (!tmux.waitFor(
            [&](const TmuxHarness::PaneRows& screen) {
              lookForAPrompt(screen);
              messageSeen =
                  messageSeen || screen[15].find("Printer unavailable") != std::string::npos;
              return quantityShown(screen) == 1 && screen[15].find("Printing") == std::string::npos;
            },
            deadline)) {
      return ::testing::AssertionFailure() << "the run did not end\n" << tmux.dump();
    }
    if (messageSeen) return ::testing::AssertionFailure() << "\"Printer unavailable\" was shown";
    return ::testing::AssertionSuccess();
  }

  // Whether libcups's password prompt ("Password for root on localhost? ") was on the screen
  // at any look of the waits below.
  bool promptSeen = false;
  void lookForAPrompt(const TmuxHarness::PaneRows& screen) {
    for (const std::string& row : screen)
      promptSeen = promptSeen || row.find("Password") != std::string::npos;
  }

  // Presses `key` and waits for "Printer unavailable ..."; returns how long that took, and
  // sets `quantityDuring` to the quantity the status bar shows with the message.
  std::optional<Clock::duration> failureAfter(const std::string& key,
                                              std::chrono::milliseconds deadline = 10s,
                                              std::optional<int>* quantityDuring = nullptr) {
    auto pressed = Clock::now();
    tmux.typeText(key);
    if (!messageShown(deadline, quantityDuring)) return std::nullopt;
    return Clock::now() - pressed;
  }

  // Waits for "Printer unavailable ..."; sets `quantityDuring` as `failureAfter` does.
  bool messageShown(std::chrono::milliseconds deadline,
                    std::optional<int>* quantityDuring = nullptr) {
    return tmux.waitFor(
        [&](const TmuxHarness::PaneRows& screen) {
          lookForAPrompt(screen);
          if (screen[15].find("Printer unavailable ...") == std::string::npos) return false;
          if (quantityDuring != nullptr) *quantityDuring = quantityShown(screen);
          return true;
        },
        deadline);
  }

  // Waits until the server holds job `id` ("labels-1") among the jobs it means to print, or
  // with `held` false until it no longer does.
  bool unfinished(const std::string& id, bool held = true,
                  std::chrono::milliseconds deadline = TmuxHarness::kDefaultDeadline) {
    return tmux.waitFor(
        [&](const TmuxHarness::PaneRows&) {
          return (cups.unfinishedJobs().find(id + " ") != std::string::npos) == held;
        },
        deadline);
  }
};

// A cupsd that cannot run here skips the test instead of failing it.
#define START_SERVER_OR_SKIP(...)                                   \
  if (auto started = startServer(__VA_ARGS__); !started) {          \
    GTEST_SKIP() << "cupsd cannot run here: " << started.message(); \
  }

TEST_F(PrinterSpoolerTest, EachCommandIsOneRawJobWithTheDevicePortsBytes) {
  START_SERVER_OR_SKIP({{.isDefault = true}});
  ASSERT_TRUE(startWithThreeCopies());

  tmux.typeText("P");
  EXPECT_TRUE(showsQuantity(1));
  EXPECT_TRUE(fileHolds(cups.capture(), kThreeCopies));
  tmux.typeText("L");
  EXPECT_TRUE(fileHolds(cups.capture(), kThreeCopies + "\r\n"));
  tmux.typeText("F");
  EXPECT_TRUE(fileHolds(cups.capture(), kThreeCopies + "\r\n\f\r\n"));
  EXPECT_TRUE(tmux.waitFor([&](const TmuxHarness::PaneRows&) { return cups.finishedJobs() == 3; }))
      << cups.client({"lpstat", "-W", "all", "-o"}).output;
  EXPECT_EQ(cups.unfinishedJobs(), "");
  EXPECT_EQ(tmux.row(16).find("Printer unavailable"), std::string::npos);
}

TEST_F(PrinterSpoolerTest, LpdestPicksTheQueue) {
  START_SERVER_OR_SKIP({{.isDefault = true}, {.name = "other"}});
  ASSERT_TRUE(startProgram("LPDEST=other"));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  tmux.typeText("P");
  EXPECT_TRUE(fileHolds(cups.capture("other"), labelBytes(6)));
  EXPECT_TRUE(showsQuantity(1));
  EXPECT_FALSE(std::filesystem::exists(cups.capture()));
}

// No printer at all for the program: it says so at once and keeps the quantity.
struct UnavailableCase {
  const char* name;
  std::vector<CupsServer::Queue> queues;
  std::string environment;
  bool stopServer = false;
  bool hideLibcups = false;
};

void PrintTo(const UnavailableCase& c, std::ostream* out) {
  *out << c.name;
}

// The shared object that dlopen finds for `name`, from the loader's cache.
std::optional<std::string> libraryPath(const std::string& name) {
  std::string listed = runCommand({"sh", "-c", "PATH=$PATH:/sbin:/usr/sbin; ldconfig -p"}).output;
  std::size_t at = listed.find("\t" + name + " ");
  if (at == std::string::npos) return std::nullopt;
  std::size_t arrow = listed.find("=> ", at);
  std::size_t end = listed.find('\n', arrow);
  if (arrow == std::string::npos) return std::nullopt;
  return listed.substr(arrow + 3, end - arrow - 3);
}

class SpoolerUnavailableTest : public PrinterSpoolerTest,
                               public ::testing::WithParamInterface<UnavailableCase> {};

TEST_P(SpoolerUnavailableTest, PrintAndFeedFailAtOnceAndKeepTheQuantity) {
  const UnavailableCase& c = GetParam();
  START_SERVER_OR_SKIP(c.queues);
  std::string program = LABELWRIGHT_EXECUTABLE;
  if (c.hideLibcups) {
    std::optional<std::string> library = libraryPath("libcups.so.2");
    if (!library) GTEST_SKIP() << "libcups.so.2 is not installed";
    // Inside the program's own mount namespace an empty file stands where libcups was.
    program = (tmux.folder() / "without-libcups").string();
    std::ofstream(program) << "#!/bin/sh\nmount --bind /dev/null " << shellQuote(*library)
                           << " || exit 1\nexec " << shellQuote(LABELWRIGHT_EXECUTABLE) << "\n";
    chmod(program.c_str(), 0755);
  }
  if (c.stopServer) cups.stop();
  ASSERT_TRUE(startWithThreeCopies(c.environment, program));

  // As with a missing device, the run fails at its first byte: the bar shows the copies
  // still to print after the first one while the message is shown.
  for (auto [key, quantityDuring] : {std::pair{"P", 2}, std::pair{"L", 3}}) {
    SCOPED_TRACE(key);
    std::optional<int> shown;
    std::optional<Clock::duration> after = failureAfter(key, 10s, &shown);
    ASSERT_TRUE(after) << tmux.dump();
    EXPECT_LT(*after, kSpoolerTimeout / 2);
    EXPECT_EQ(shown, quantityDuring);
    EXPECT_TRUE(showsQuantity(3));
  }
  EXPECT_FALSE(std::filesystem::exists(cups.capture()));
  if (!c.stopServer) {
    EXPECT_EQ(cups.unfinishedJobs(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spooler, SpoolerUnavailableTest,
    ::testing::Values(UnavailableCase{"NoDefaultDestination", {{.name = "labels"}}, ""},
                      UnavailableCase{"NamedQueueMissing", {{.isDefault = true}}, "LPDEST=nosuch"},
                      UnavailableCase{"ServerStopped", {{.isDefault = true}}, "", true},
                      UnavailableCase{"NoLibcups", {{.isDefault = true}}, "", false, true}),
    [](const ::testing::TestParamInfo<UnavailableCase>& caseInfo) { return caseInfo.param.name; });

// A queue that cannot print the job: the job is cancelled, so that it is not printed later
// as well as the repeat the user makes, and all copies count as not printed.
struct FaultCase {
  const char* name;
  CupsServer::Queue queue;
  bool backendBreaksDown = false;
  // What the status bar shows with the message, where the failure comes at the first byte.
  std::optional<int> quantityDuring{};
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class SpoolerFaultTest : public PrinterSpoolerTest,
                         public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SpoolerFaultTest, RunFailsIsCancelledAndIsNotPrintedLater) {
  const FaultCase& c = GetParam();
  START_SERVER_OR_SKIP({c.queue});
  if (c.backendBreaksDown) cups.breakDownInTheNextJob();
  ASSERT_TRUE(startWithThreeCopies());

  std::optional<int> shown;
  ASSERT_TRUE(failureAfter("P", 3 * kSpoolerTimeout, &shown)) << tmux.dump();
  if (c.quantityDuring) {
    EXPECT_EQ(shown, c.quantityDuring);
  }
  EXPECT_TRUE(showsQuantity(3));
  EXPECT_EQ(cups.unfinishedJobs(), "");
  const std::string broken = c.backendBreaksDown ? kThreeCopies.substr(0, 100) : "";
  EXPECT_EQ(contentsOf(cups.capture()), broken);

  // Once the queue prints again, only what is printed from now on comes out.
  ASSERT_EQ(cups.client({"cupsaccept", "labels"}).status, 0);
  ASSERT_EQ(cups.client({"cupsenable", "labels"}).status, 0);
  tmux.typeText("L");
  EXPECT_TRUE(fileHolds(cups.capture(), broken + "\r\n"));
  EXPECT_TRUE(showsQuantity(3));
}

INSTANTIATE_TEST_SUITE_P(
    Spooler, SpoolerFaultTest,
    ::testing::Values(
        FaultCase{"QueueRejectsJobs", {.isDefault = true, .accepting = false}, false, 2},
        FaultCase{"QueueDisabled", {.isDefault = true, .enabled = false}},
        // The queue's error policy decides what a failed backend leaves: a stopped printer,
        // an aborted job, or a job held for a later retry.
        FaultCase{"BackendFailsStopPrinter", {.isDefault = true}, true},
        FaultCase{"BackendFailsAbortJob", {.isDefault = true, .errorPolicy = "abort-job"}, true},
        FaultCase{"BackendFailsRetryJob", {.isDefault = true, .errorPolicy = "retry-job"}, true}),
    [](const ::testing::TestParamInfo<FaultCase>& caseInfo) { return caseInfo.param.name; });

TEST_F(PrinterSpoolerTest, FrozenServerTimesOutAndTheWholeRunIsOwed) {
  START_SERVER_OR_SKIP({{.isDefault = true}});
  ASSERT_TRUE(startWithThreeCopies());

  cups.freeze();
  std::optional<Clock::duration> after = failureAfter("P", 3 * kSpoolerTimeout);
  ASSERT_TRUE(after) << tmux.dump();
  EXPECT_GE(*after, kSpoolerTimeout - 500ms);
  EXPECT_TRUE(showsQuantity(3));

  // The server wakes up: P prints the three copies once.
  cups.thaw();
  tmux.typeText("P");
  EXPECT_TRUE(showsQuantity(1, 3 * kSpoolerTimeout));
  EXPECT_TRUE(fileHolds(cups.capture(), kThreeCopies));
}

TEST_F(PrinterSpoolerTest, JobOfAServerThatFrozeIsCancelledBeforeTheNextJob) {
  START_SERVER_OR_SKIP({{.isDefault = true}});
  // The run is spooled and waits for the printer when the server stops answering.
  ASSERT_TRUE(threeCopiesWaitingForThePrinter());
  cups.freeze();
  ASSERT_TRUE(tmux.waitForText(16, "Printer unavailable ...", 3 * kSpoolerTimeout)) << tmux.dump();
  EXPECT_TRUE(showsQuantity(3));

  // Awake again, the server still holds the run; the next command cancels it first.
  cups.thaw();
  tmux.typeText("L");
  EXPECT_TRUE(tmux.waitFor([&](const TmuxHarness::PaneRows&) {
    std::string jobs = cups.unfinishedJobs();
    return jobs.find("labels-1 ") == std::string::npos &&
           jobs.find("labels-2 ") != std::string::npos;
  })) << cups.unfinishedJobs();
  cups.releasePrinting();
  EXPECT_TRUE(fileHolds(cups.capture(), "\r\n"));
  EXPECT_TRUE(showsQuantity(3));
}

// How the program reaches the server: by its socket, or over TCP by the name `localhost`,
// which gives ::1 first while the server listens on 127.0.0.1 alone.
struct ServerReach {
  const char* name;
  bool tcp;
};

void PrintTo(const ServerReach& c, std::ostream* out) {
  *out << c.name;
}

class OwedCancelTest : public PrinterSpoolerTest,
                       public ::testing::WithParamInterface<ServerReach> {
 protected:
  std::string environment() const { return GetParam().tcp ? cups.serverAt("localhost") : ""; }
  std::string program() {
    if (!GetParam().tcp) return LABELWRIGHT_EXECUTABLE;
    return withEtcFiles(tmux.folder(), {kLocalhostIPv6First});
  }
};

// A server that the frozen one's job is still owed a cancel by is told as soon as it
// answers again, without waiting for the next command: else the job would print meanwhile,
// and then again when the user prints the copies owed. The cancel goes where the job was made:
// not to ::1, where nothing listens, but to 127.0.0.1.
TEST_P(OwedCancelTest, ReachesAServerThatAnswersAgainWithoutAKey) {
  START_SERVER_OR_SKIP({{.isDefault = true}}, {.tcp = GetParam().tcp});
  ASSERT_TRUE(threeCopiesWaitingForThePrinter(environment(), program()));
  cups.freeze();
  ASSERT_TRUE(messageShown(3 * kSpoolerTimeout)) << tmux.dump();
  EXPECT_TRUE(showsQuantity(3));

  cups.thaw();
  const auto thawed = Clock::now();
  ASSERT_TRUE(unfinished("labels-1", false, 3s)) << cups.unfinishedJobs();
  EXPECT_LT(Clock::now() - thawed, 3s);
  cups.releasePrinting();
  tmux.typeText("P");
  EXPECT_TRUE(showsQuantity(1));
  EXPECT_TRUE(fileHolds(cups.capture(), kThreeCopies));
  EXPECT_EQ(cups.unfinishedJobs(), "");
}

INSTANTIATE_TEST_SUITE_P(Spooler, OwedCancelTest,
                         ::testing::Values(ServerReach{"OverTheSocket", false},
                                           ServerReach{"ToLocalhostOverTcp", true}),
                         [](const ::testing::TestParamInfo<ServerReach>& caseInfo) {
                           return caseInfo.param.name;
                         });

// A job held up by a printer that is off line, on a server named `localhost` that listens on
// 127.0.0.1 alone while the name gives ::1 first: after the time-out the job is cancelled
// where it was made, so that nothing of it prints once the printer is back, and the repeat
// prints the run once.
TEST_F(PrinterSpoolerTest, HeldUpJobOnLocalhostIsCancelledAndTheRepeatPrintsOnce) {
  START_SERVER_OR_SKIP({{.isDefault = true}}, {.tcp = true});
  cups.takePrinterOffline();
  ASSERT_TRUE(startWithThreeCopies(cups.serverAt("localhost"),
                                   withEtcFiles(tmux.folder(), {kLocalhostIPv6First})));
  std::optional<Clock::duration> after = failureAfter("P", 3 * kSpoolerTimeout);
  ASSERT_TRUE(after) << tmux.dump();
  EXPECT_GE(*after, kSpoolerTimeout - 500ms);
  EXPECT_TRUE(showsQuantity(3));
  EXPECT_TRUE(unfinished("labels-1", false, 5s)) << cups.unfinishedJobs();

  // The printer is back: a job the server still held would print now.
  cups.bringPrinterBack();
  EXPECT_TRUE(unfinished("labels-1", false)) << cups.unfinishedJobs();
  EXPECT_EQ(contentsOf(cups.capture()), "");
  tmux.typeText("P");
  EXPECT_TRUE(showsQuantity(1));
  EXPECT_TRUE(unfinished("labels-2", false)) << cups.unfinishedJobs();
  EXPECT_EQ(contentsOf(cups.capture()), kThreeCopies);
}

// A server that wants a password for a job, reached over TCP (on its socket cupsd knows its
// client's user without one): the program has no password and asks for none, so the command
// fails at its first byte as with a missing printer. Nothing but the program's own frames
// reaches the screen, and no job is left.
TEST_F(PrinterSpoolerTest, ServerThatWantsAPasswordForJobsFailsTheFirstByteWithoutAPrompt) {
  START_SERVER_OR_SKIP({{.isDefault = true}}, {.tcp = true, .passwordFor = {"Create-Job"}});
  ASSERT_TRUE(startWithThreeCopies(cups.serverAt("localhost")));
  const TmuxHarness::PaneRows before = tmux.capture();

  std::optional<int> shown;
  std::optional<Clock::duration> after = failureAfter("P", kSpoolerTimeout, &shown);
  ASSERT_TRUE(after) << tmux.dump();
  EXPECT_LT(*after, kSpoolerTimeout / 2);
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(showsQuantity(3));
  EXPECT_FALSE(promptSeen);
  EXPECT_EQ(tmux.capture(), before) << tmux.dump();
  EXPECT_EQ(cups.unfinishedJobs(), "");
  EXPECT_EQ(cups.finishedJobs(), 0);
  EXPECT_FALSE(std::filesystem::exists(cups.capture()));
}

// A server that wants a password to cancel a job, as a shared server's default policy does
// for a client it cannot tie to its user. The printer is off line past the time-out: the
// program's cancel is refused, so the job would print once the printer is back. The program
// does not report a failure then, but goes on following the job, taking keys, until it ends,
// and reports what became of it: printed once the printer is back, or failed when someone
// cancels it from elsewhere.
struct RefusedCancelCase {
  const char* name;
  std::function<void(CupsServer&)> then;
  bool printed;
};

void PrintTo(const RefusedCancelCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedCancelTest : public PrinterSpoolerTest,
                          public ::testing::WithParamInterface<RefusedCancelCase> {};

TEST_P(RefusedCancelTest, JobIsFollowedUntilItEnds) {
  const RefusedCancelCase& c = GetParam();
  START_SERVER_OR_SKIP({{.isDefault = true}}, {.tcp = true, .passwordFor = {"Cancel-Job"}});
  cups.takePrinterOffline();
  ASSERT_TRUE(startWithThreeCopies(cups.serverAt("localhost")));
  tmux.typeText("P");
  bool refused = false;
  bool reported = false;
  tmux.waitFor(
      [&](const TmuxHarness::PaneRows& screen) {
        lookForAPrompt(screen);
        reported = screen[15].find("Printer unavailable") != std::string::npos;
        const std::string log = cups.accessLog();
        refused =
            log.find(" 401 ") != std::string::npos && log.find("Cancel-Job") != std::string::npos;
        return refused || reported || promptSeen;
      },
      3 * kSpoolerTimeout);
  ASSERT_FALSE(promptSeen) << tmux.dump();
  ASSERT_FALSE(reported) << "reported as failed while the job stays queued\n" << tmux.dump();
  ASSERT_TRUE(refused) << "no cancel was refused\n" << cups.accessLog() << tmux.dump();
  EXPECT_NE(tmux.row(16).find("Printing ....."), std::string::npos) << tmux.dump();
  EXPECT_TRUE(unfinished("labels-1"));

  c.then(cups);
  if (c.printed) {
    EXPECT_TRUE(printedWithoutAMessage(3 * kSpoolerTimeout));
    EXPECT_EQ(contentsOf(cups.capture()), kThreeCopies);
  } else {
    EXPECT_TRUE(messageShown(kSpoolerTimeout)) << tmux.dump();
    EXPECT_TRUE(showsQuantity(3));
    EXPECT_EQ(contentsOf(cups.capture()), "");
  }
  EXPECT_EQ(cups.unfinishedJobs(), "");
  EXPECT_FALSE(promptSeen);
}

INSTANTIATE_TEST_SUITE_P(
    Spooler, RefusedCancelTest,
    ::testing::Values(RefusedCancelCase{"PrintedOnceThePrinterIsBack",
                                        [](CupsServer& cups) { cups.bringPrinterBack(); }, true},
                      // On its socket the server takes a cancel from the user who made the job.
                      RefusedCancelCase{"CancelledFromElsewhere",
                                        [](CupsServer& cups) {
                                          cups.client({"cancel", "labels-1"});
                                        },
                                        false}),
    [](const ::testing::TestParamInfo<RefusedCancelCase>& caseInfo) {
      return caseInfo.param.name;
    });

// A server name that the name server never answers for. The program waits for the lookup in
// its one wait, taking in keys: the failure comes at the time-out, not when the lookup gives
// up (30 s here).
TEST_F(PrinterSpoolerTest, ServerNameWhoseLookupHangsFailsAtTheTimeOut) {
  SilentNameServer names;
  ASSERT_TRUE(names.ready()) << "no loopback address for a name server";
  ASSERT_TRUE(startWithThreeCopies("CUPS_SERVER=printhost.invalid",
                                   withEtcFiles(tmux.folder(), names.etcFiles())));
  std::optional<Clock::duration> after = failureAfter("P", 3 * kSpoolerTimeout);
  ASSERT_TRUE(after) << tmux.dump();
  EXPECT_TRUE(names.asked());
  EXPECT_GE(*after, kSpoolerTimeout - 500ms);
  EXPECT_LT(*after, kSpoolerTimeout + 5s);
  EXPECT_TRUE(showsQuantity(3));
}

// The interrupt key typed while the name is looked up takes effect at once: the beep of the
// failure at the time-out stops the program with "*Break", as for a printer that is off line.
TEST_F(PrinterSpoolerTest, InterruptKeyTypedWhileTheNameIsLookedUpStopsTheProgramAtTheBeep) {
  SilentNameServer names;
  ASSERT_TRUE(names.ready()) << "no loopback address for a name server";
  const std::string program = withEtcFiles(tmux.folder(), names.etcFiles());
  ASSERT_TRUE(tmux.startRecorded("env " + cups.environment("CUPS_SERVER=printhost.invalid") + " " +
                                 withPrinter(tmux, std::nullopt, program)));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  const auto pressed = Clock::now();
  tmux.typeText("P");
  ASSERT_TRUE(tmux.waitFor([&](const TmuxHarness::PaneRows&) { return names.asked(); }))
      << "the name was not looked up\n"
      << tmux.dump();
  tmux.sendKeys({"C-c"});
  EXPECT_EQ(tmux.waitForFile("status", 3 * kSpoolerTimeout), "130\n") << tmux.dump();
  EXPECT_LT(Clock::now() - pressed, kSpoolerTimeout + 5s);
  EXPECT_TRUE(showsBreak(tmux));
}

// A server stopped and started again while the job waits for the printer keeps the job and
// prints it: the program follows it to its end, and the run is printed once.
TEST_F(PrinterSpoolerTest, ServerRestartedWhileAJobWaitsPrintsTheRunOnce) {
  START_SERVER_OR_SKIP({{.isDefault = true}});
  ASSERT_TRUE(threeCopiesWaitingForThePrinter());
  cups.stop();
  ASSERT_TRUE(cups.startAgain());
  ASSERT_TRUE(unfinished("labels-1")) << "cupsd did not keep the job";
  cups.releasePrinting();

  EXPECT_TRUE(printedWithoutAMessage(3 * kSpoolerTimeout));
  EXPECT_TRUE(fileHolds(cups.capture(), kThreeCopies));
  EXPECT_EQ(cups.unfinishedJobs(), "");
}

// A server killed while the job waits loses the job and, started again, gives its id to the
// next job it takes, here one held on another queue. The run is owed, and the cancel the
// program still owes its own job must not end that one.
TEST_F(PrinterSpoolerTest, KilledServersJobIdGivenToAnotherJobThatIsLeftAlone) {
  START_SERVER_OR_SKIP({{.isDefault = true}, {.name = "other"}});
  ASSERT_TRUE(threeCopiesWaitingForThePrinter());
  cups.crash();
  ASSERT_TRUE(messageShown(3 * kSpoolerTimeout)) << tmux.dump();
  EXPECT_TRUE(showsQuantity(3));

  ASSERT_TRUE(cups.startAgain());
  ASSERT_EQ(cups.submit("other", "someone else's job\n", true), "other-1")
      << "cupsd kept the killed server's job\n"
      << cups.unfinishedJobs();
  cups.releasePrinting();
  // The next command settles what is owed before its own job.
  tmux.typeText("L");
  EXPECT_TRUE(fileHolds(cups.capture(), "\r\n"));
  EXPECT_TRUE(unfinished("other-1")) << cups.unfinishedJobs();
  EXPECT_TRUE(showsQuantity(3));
}

TEST_F(PrinterSpoolerTest, SlowNetworkPrinterIsWaitedForWithoutAMessage) {
  constexpr auto kReadingTime = 15s;
  SlowNetworkPrinter printer(kThreeCopies.size(), kReadingTime);
  ASSERT_GT(printer.port(), 0);
  START_SERVER_OR_SKIP(
      {{.isDefault = true, .deviceUri = "socket://127.0.0.1:" + std::to_string(printer.port())}});
  ASSERT_TRUE(startWithThreeCopies());

  auto pressed = Clock::now();
  tmux.typeText("P");
  ASSERT_TRUE(printedWithoutAMessage(4 * kReadingTime));
  EXPECT_GT(Clock::now() - pressed, kSpoolerTimeout + 2s);
  EXPECT_EQ(printer.received(), kThreeCopies);
  EXPECT_EQ(cups.unfinishedJobs(), "");
}

// While the job is followed the program goes on taking in keys: ESC typed 0.3 s before a
// letter stays the ESC key, and once the job has completed the two end the program. The keys
// must reach the program apart, so the test runs alone, as every suite named "...Alone" does
// (tests/CMakeLists.txt).
class PrinterSpoolerAlone : public PrinterSpoolerTest {};

TEST_F(PrinterSpoolerAlone, KeysTypedWhileAJobIsFollowedComeOutAsTyped) {
  SlowNetworkPrinter printer(kThreeCopies.size(), 5s);
  ASSERT_GT(printer.port(), 0);
  START_SERVER_OR_SKIP(
      {{.isDefault = true, .deviceUri = "socket://127.0.0.1:" + std::to_string(printer.port())}});
  ASSERT_TRUE(startWithThreeCopies());
  tmux.typeText("P");
  ASSERT_TRUE(tmux.waitForText(16, "Printing .....")) << tmux.dump();
  escapeThen(tmux, "y");
  ASSERT_NE(printer.received(), kThreeCopies) << "the job ended before the keys were typed";
  EXPECT_TRUE(tmux.waitForText(1, "** Program compliments of **", 30s)) << tmux.dump();
  EXPECT_EQ(printer.received(), kThreeCopies);
}

// libcups runs on a thread of its own, which allocates from the program's heap. A heap of its
// own would reserve 64 MiB of address space, three times what the program needs, and under a
// limit on that (ulimit -v 20000 prints here) each of the thread's allocations would map pages
// of its own and soon fail.
TEST_F(PrinterSpoolerTest, PrintingTakesNoHeapOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves address space of its own";
#endif
  START_SERVER_OR_SKIP({{.isDefault = true}});
  ASSERT_TRUE(startProgram());
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  tmux.typeText("P");
  EXPECT_TRUE(fileHolds(cups.capture(), labelBytes(6)));
  ASSERT_TRUE(showsQuantity(1));
  std::string pid = contentsOf(tmux.folder() / "namespace.pid");
  while (!pid.empty() && pid.back() == '\n')
    pid.pop_back();
  const std::string status = contentsOf("/proc/" + pid + "/status");
  const std::size_t at = status.find("VmPeak:");
  ASSERT_NE(at, std::string::npos) << status;
  EXPECT_LT(std::stol(status.substr(at + 7)), 48 * 1024) << status.substr(at, 30);
}

TEST_F(PrinterSpoolerTest, DeviceFileWinsOverTheSpooler) {
  START_SERVER_OR_SKIP({{.isDefault = true}});
  const std::filesystem::path sink = tmux.folder() / "printed";
  std::ofstream(sink).close();
  ASSERT_TRUE(startWith(sink, cups.environment()));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  tmux.typeText("P");
  EXPECT_TRUE(fileHolds(sink, labelBytes(6)));
  EXPECT_TRUE(showsQuantity(1));
  EXPECT_FALSE(std::filesystem::exists(cups.capture()));
  EXPECT_EQ(cups.finishedJobs(), 0);
}

}  // namespace
}  // namespace labelwright::e2e
