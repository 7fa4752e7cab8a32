// The libcups thread on its own: real tasks on the real thread, waited for through a wait that
// polls. Each task that must block blocks on a pipe until the test writes to it.

#include <gtest/gtest.h>

#if LABELWRIGHT_SPOOLER

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "platform/printer/spooler/cups_thread.h"
#include "without_terminal.h"

namespace labelwright {
namespace {

using namespace std::chrono_literals;

// Long enough for any step to happen on a loaded machine; a test that passes never waits it out.
constexpr auto kPatience = 10s;

// A pipe: one end is written, the other polled or read.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    readFd_ = fds[0];
    writeFd_ = fds[1];
  }
  ~Pipe() {
    ::close(readFd_);
    ::close(writeFd_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void put() const { [[maybe_unused]] ssize_t put = ::write(writeFd_, "x", 1); }
  // Blocks until a byte has been put.
  void take() const {
    char byte;
    [[maybe_unused]] ssize_t got = ::read(readFd_, &byte, 1);
  }
  // Whether a byte is put within `patience`.
  bool cameWithin(std::chrono::milliseconds patience) const {
    pollfd entry{readFd_, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(patience.count())) == 1;
  }

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};

// A task that blocks until the test opens its gate. The pipes live as long as the task does, so
// that a test that fails with a task still blocked leaves it nothing closed to read.
struct Gate {
  Pipe entered;  // the task has started
  Pipe gate;     // the test lets it go on
  std::atomic<bool> sawGivenUp{false};

  // Returns `value` once the gate is opened, having noted whether its call was given up by then.
  static auto task(std::shared_ptr<Gate> gate, int value) {
    return [gate = std::move(gate), value] {
      gate->entered.put();
      gate->gate.take();
      gate->sawGivenUp = CupsThread::givenUp();
      return value;
    };
  }
};

class CupsThreadTest : public testing::Test {
 protected:
  CupsThread::Duration deadlineIn(std::chrono::milliseconds span) { return clock.now() + span; }

  SteadyClock clock;
  WaitFunction wait = pollOnly();
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::unique_ptr<CupsThread> thread = CupsThread::start(wait, clock);

  void SetUp() override { ASSERT_NE(thread, nullptr); }
  // A task still blocked when the test ends is let go, so that it ends before the thread does.
  void TearDown() override { gate->gate.put(); }
};

TEST_F(CupsThreadTest, WaitsForACallUntilItIsDone) {
  auto blocked = thread->post(Gate::task(gate, 7));
  ASSERT_TRUE(gate->entered.cameWithin(kPatience));
  EXPECT_FALSE(thread->await(*blocked, deadlineIn(50ms)));
  EXPECT_FALSE(blocked->done());

  gate->gate.put();
  ASSERT_TRUE(thread->await(*blocked, deadlineIn(kPatience)));
  EXPECT_EQ(blocked->result(), 7);
  EXPECT_FALSE(gate->sawGivenUp);
  // The calls after it run in their turn.
  EXPECT_EQ(thread->call(kPatience, [] { return 8; }), 8);
}

TEST_F(CupsThreadTest, ACallGivenUpBeforeItRunsNeverRuns) {
  auto blocking = thread->post(Gate::task(gate, 1));
  ASSERT_TRUE(gate->entered.cameWithin(kPatience));
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto behind = thread->post([ran] { return ran->exchange(true); });
  std::weak_ptr<std::atomic<bool>> held = ran;
  ran.reset();
  thread->giveUp(*behind);

  gate->gate.put();
  ASSERT_TRUE(thread->await(*behind, deadlineIn(kPatience)));
  EXPECT_FALSE(behind->result().has_value());
  // The task was let go on the thread without being run.
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(blocking->result(), 1);
}

TEST_F(CupsThreadTest, ACallGivenUpWhileItRunsHasItsResultDropped) {
  // The thread is up and idle, so the next call starts well within its limit.
  ASSERT_EQ(thread->call(kPatience, [] { return 0; }), 0);
  const auto started = clock.now();
  EXPECT_EQ(thread->call(100ms, Gate::task(gate, 1)), std::nullopt);
  EXPECT_GE(clock.now() - started, 100ms);
  ASSERT_TRUE(gate->entered.cameWithin(0ms));

  gate->gate.put();
  // The thread goes on with the next call, whose result is its own.
  EXPECT_EQ(thread->call(kPatience, [] { return 2; }), 2);
  // The task was told, as libcups's callbacks are.
  EXPECT_TRUE(gate->sawGivenUp);
}

TEST_F(CupsThreadTest, ATaskThatThrowsEndsItsCallWithNoResult) {
  auto thrown = thread->post([]() -> int { throw std::bad_alloc(); });
  ASSERT_TRUE(thread->await(*thrown, deadlineIn(kPatience)));
  EXPECT_FALSE(thrown->result().has_value());
  // Done at once, not at its limit, and the thread goes on.
  const auto started = clock.now();
  EXPECT_EQ(thread->call(kPatience, []() -> int { throw std::bad_alloc(); }), std::nullopt);
  EXPECT_LT(clock.now() - started, kPatience);
  EXPECT_EQ(thread->call(kPatience, [] { return 3; }), 3);
}

// The program ends while a call is stuck, as one in a name lookup is: the end does not wait for
// it, and the thread, which outlives its owner, still finishes the calls it was given.
TEST_F(CupsThreadTest, TheEndDoesNotWaitForAStuckCall) {
  auto stuck = thread->post(Gate::task(gate, 4));
  auto after = std::make_shared<Pipe>();
  thread->post([after] {
    after->put();
    return 5;
  });
  ASSERT_TRUE(gate->entered.cameWithin(kPatience));

  const auto started = std::chrono::steady_clock::now();
  thread.reset();
  // The end waits a tenth of a second; a stuck call would hold it for good.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_FALSE(stuck->done());

  gate->gate.put();
  ASSERT_TRUE(after->cameWithin(kPatience));
  // The call behind runs only once the stuck one is done.
  ASSERT_TRUE(stuck->done());
  EXPECT_EQ(stuck->result(), 4);
}

}  // namespace
}  // namespace labelwright

#endif  // LABELWRIGHT_SPOOLER
