// The terminal's waits on a real pseudo-terminal: the test writes to its master side what a
// terminal would send, and the program's TerminalIo reads the other side as it reads its
// terminal.

#include "platform/terminal/terminal_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "in_memory.h"
#include "platform/terminal/terminal_session.h"

namespace labelwright {
namespace {

using namespace std::chrono_literals;

const KeyText kF1 = functionKey(1);

// A pseudo-terminal whose far side the program holds as its terminal.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PseudoTerminal() {
    if (terminal_ >= 0) close(terminal_);
    closeMaster();
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ready() const { return master_ >= 0 && terminal_ >= 0; }
  int terminal() const { return terminal_; }

  // What the terminal sends; waits while the kernel's buffers are full, unless `stop` says
  // to give up.
  void send(std::string_view bytes, const std::atomic<bool>* stop = nullptr) {
    while (!bytes.empty() && !(stop && *stop)) {
      ssize_t written = write(master_, bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(written));
      } else if (errno == EAGAIN) {
        pollfd writable{master_, POLLOUT, 0};
        poll(&writable, 1, 10);
      } else {
        return;
      }
    }
  }
  void closeMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

class TerminalIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ready());
    ASSERT_TRUE(io.begin());
  }

  // Every key taken in so far.
  std::vector<KeyText> takeKeys() {
    std::vector<KeyText> keys;
    while (std::optional<KeyText> key = io.nextKey())
      keys.push_back(*key);
    return keys;
  }

  PseudoTerminal pty;
  TerminalSession session{pty.terminal(), pty.terminal()};
  TerminalIo io{session};
};

// The kernel hands a terminal's input on in reads of at most 4095 bytes; 3000 F1 keys take
// 9000, and the reads end inside a key at one offset or another, as typed text goes before.
TEST_F(TerminalIoTest, APasteLongerThanOneReadComesOutAsSentWhateverTheProgramDoesMeanwhile) {
  for (std::string before : {"", "x", "xx"}) {
    SCOPED_TRACE(before.size());
    std::string paste = before;
    for (int key = 0; key < 3000; ++key)
      paste += "\x1bOP";
    pty.send(paste);
    io.waitForInput();
    // Busy with the first keys for longer than any sequence may take, as in a print run.
    std::this_thread::sleep_for(150ms);
    io.sleepFor(10ms);
    std::vector<KeyText> expected(before.size(), KeyText(1, 'x'));
    expected.insert(expected.end(), 3000, kF1);
    EXPECT_EQ(takeKeys(), expected);
  }
}

// The spooler's waits for a frozen server have no time left when they look at the terminal:
// an ESC typed then and a letter 0.3 s later are still two keys, not Alt with the letter.
TEST_F(TerminalIoTest, AWaitWithNoTimeLeftStillTakesInKeysAndLooksAtItsDevice) {
  pty.send("\x1b");
  io.waitFor(-1, 0, 0ms);
  std::this_thread::sleep_for(300ms);
  pty.send("y");
  io.waitFor(-1, 0, 0ms);
  io.sleepFor(200ms);
  EXPECT_EQ(takeKeys(), (std::vector<KeyText>{KeyText(1, '\x1b'), KeyText(1, 'y')}));

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(io.waitFor(pipeFds[1], POLLOUT, 0ms), 1);
  EXPECT_EQ(io.waitFor(pipeFds[0], POLLIN, 0ms), 0);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

std::chrono::nanoseconds threadTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A paste of `copies` times `text`, sent by the terminal from a thread of its own.
class Paste {
 public:
  Paste(PseudoTerminal& pty, const std::string& text, std::size_t copies) : copies_(copies) {
    thread_ = std::thread([&pty, text, this] {
      std::string chunk;
      for (int i = 0; i < kChunkCopies; ++i)
        chunk += text;
      while (sent_ < copies_ && !stop_) {
        pty.send(chunk, &stop_);
        sent_ += kChunkCopies;
      }
    });
  }
  ~Paste() { stop(); }
  // The terminal sends no more.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Paste(const Paste&) = delete;
  Paste& operator=(const Paste&) = delete;

  bool allSent() const { return sent_ >= copies_; }

  // Waits in `io`, taking in keys, until the terminal has taken no more of the paste for a
  // while, or all of it.
  void takeInWhatIsSent(TerminalIo& io) {
    std::size_t before = sent_;
    for (int still = 0; still < 3 && !allSent();) {
      io.sleepFor(10ms);
      still = sent_ == before ? still + 1 : 0;
      before = sent_;
    }
    io.sleepFor(10ms);
  }

 private:
  static constexpr int kChunkCopies = 1024;
  const std::size_t copies_;
  std::atomic<std::size_t> sent_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A paste larger than the key queue: the queue fills, the rest waits in the terminal, and it
// is read as the keys are taken, none lost, none cut in two, and without spinning meanwhile.
// The interrupt key typed among other keys, in one piece as a paste or a fast typist over ssh
// sends it: known at once, before every key taken in with it, and never a key itself. SIGINT
// from elsewhere is an interrupt too.
TEST_F(TerminalIoTest, TheInterruptKeyAmongOtherKeysIsKnownBeforeThemAndSigintStillCounts) {
  pty.send(
      "ab\x03"
      "cd\r");
  io.waitForInput();
  io.sleepFor(1ms);
  EXPECT_TRUE(io.takeInterrupt());
  EXPECT_FALSE(io.takeInterrupt());
  EXPECT_EQ(takeKeys(), (std::vector<KeyText>{"a", "b", "c", "d", "\r"}));

  kill(getpid(), SIGINT);
  io.waitForInput();
  EXPECT_TRUE(io.takeInterrupt());
  EXPECT_TRUE(takeKeys().empty());
}

// Runs alone, as every suite named "...Alone" does (tests/CMakeLists.txt): it measures the
// processor time of a wait.
class TerminalIoAlone : public TerminalIoTest {};

TEST_F(TerminalIoAlone, APasteLargerThanTheKeyQueueWaitsInTheTerminalAndNothingIsLost) {
  constexpr std::size_t kPairs = KeyDecoder::kMaxKeys * 3 / 4;  // an 'a' and an F1 each
  Paste paste(pty, "a\x1bOP", kPairs);
  paste.takeInWhatIsSent(io);
  ASSERT_FALSE(paste.allSent()) << "the whole paste was taken in";
  std::chrono::nanoseconds before = threadTime();
  io.sleepFor(200ms);
  EXPECT_LT(threadTime() - before, 100ms) << "the wait spun with the queue full";

  std::size_t taken = 0;
  while (taken < 2 * kPairs) {
    std::vector<KeyText> keys = takeKeys();
    ASSERT_LE(keys.size(), KeyDecoder::kMaxKeys);
    ASSERT_FALSE(keys.empty());
    for (const KeyText& key : keys) {
      ASSERT_EQ(key, taken % 2 == 0 ? KeyText(1, 'a') : kF1) << "key " << taken;
      ++taken;
    }
    // Busy with them for longer than any sequence may take.
    std::this_thread::sleep_for(150ms);
    paste.takeInWhatIsSent(io);
  }
  EXPECT_EQ(takeKeys(), std::vector<KeyText>{});
}

// With the queue full the terminal is not watched for input, but its hangup still ends the
// program as it would at any other time. (The terminal is made in the child, so that the
// parent holds no copy of it open.)
TEST(TerminalIoHangupTest, AHangupEndsTheProgramWithTheKeyQueueFull) {
  EXPECT_EXIT(
      {
        PseudoTerminal pty;
        TerminalSession session(pty.terminal(), pty.terminal());
        TerminalIo io(session);
        if (!pty.ready() || !io.begin()) std::exit(2);
        Paste paste(pty, "a", 2 * KeyDecoder::kMaxKeys);
        paste.takeInWhatIsSent(io);
        if (paste.allSent()) std::exit(3);  // the queue never filled
        paste.stop();
        pty.closeMaster();
        io.sleepFor(10s);
        std::exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGHUP), "");
}

}  // namespace
}  // namespace labelwright
