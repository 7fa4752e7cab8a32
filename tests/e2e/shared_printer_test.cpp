// The real program on a printer device that other programs print on too. The lp and usblp
// drivers let one process hold a device at a time and refuse a second open with EBUSY; the
// device here does the same (exclusive_device.h), at /dev/lp0 of the program's private /dev,
// and the test itself is the other program, opening the device as `echo x > /dev/lp0` would.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "cups_server.h"
#include "exclusive_device.h"
#include "printer_program.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program's own time-out for a printer that takes nothing, and the pause between its
// tries of a device another program holds.
constexpr auto kPrinterTimeout = 10s;
constexpr auto kRetryInterval = 50ms;

class SharedPrinterTest : public PrinterProgramTest {
 protected:
  void SetUp() override {
    PrinterProgramTest::SetUp();
    if (IsSkipped()) return;
    if (auto refusal = ExclusiveDevice::refusal()) GTEST_SKIP() << *refusal;
    device.emplace(tmux.folder());
    if (!device->ready()) GTEST_SKIP() << "no exclusive device: " << device->failure();
  }

  // Another program prints `text` on the device, as `printf x > /dev/lp0` does: whether it
  // could open it.
  bool anotherPrints(const std::string& text) {
    return runCommand(
               {"sh", "-c",
                "printf %s " + shellQuote(text) + " > " + shellQuote(device->path().string())})
               .status == 0;
  }

  // Waits until the device holds exactly `bytes` and the program has let it go.
  ::testing::AssertionResult printedAndLetGo(const std::string& bytes,
                                             std::chrono::milliseconds deadline = 10s) {
    if (tmux.waitFor(
            [&](const TmuxHarness::PaneRows&) {
              return device->bytes() == bytes && !device->held();
            },
            deadline)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the device holds " << device->bytes().size() << " bytes, not the " << bytes.size()
           << " expected, and is " << (device->held() ? "" : "not ") << "held\n"
           << tmux.dump();
  }

  // Waits until the program's tries of the held device have gone on for `time` after `since`.
  ::testing::AssertionResult refusedFor(Clock::time_point since, std::chrono::milliseconds time) {
    if (tmux.waitFor(
            [&](const TmuxHarness::PaneRows&) {
              std::optional<Clock::time_point> last = device->lastRefusal();
              return last && *last - since >= time;
            },
            time + 10s)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the program did not try the held device\n"
                                         << tmux.dump();
  }

  // The program tried the held device again now and then, never in a busy loop.
  ::testing::AssertionResult triedWithoutSpinning() {
    std::optional<Clock::time_point> first = device->firstRefusal();
    std::optional<Clock::time_point> last = device->lastRefusal();
    if (!first || !last) return ::testing::AssertionFailure() << "no try was refused";
    const auto tries = device->refusals();
    const auto most = (*last - *first) / kRetryInterval + 2;
    if (tries >= 2 && tries <= most) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << tries << " tries in " << std::chrono::duration<double>(*last - *first).count()
           << " s";
  }

  std::optional<ExclusiveDevice> device;
};

// Idle at a prompt, before the first command and between commands, the program leaves the
// device to others; what they print and what it prints both come out.
TEST_F(SharedPrinterTest, AnotherProgramPrintsBeforeAndBetweenCommands) {
  ASSERT_TRUE(startWith(device->path()));
  EXPECT_TRUE(anotherPrints("x")) << "the device is held at the first prompt";
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  const std::string label = labelBytes(6);

  tmux.typeText("P");
  ASSERT_TRUE(printedAndLetGo("x" + label));
  EXPECT_TRUE(showsQuantity(1));
  EXPECT_TRUE(anotherPrints("y")) << "the device is held after P";

  tmux.typeText("L");
  EXPECT_TRUE(printedAndLetGo("x" + label + "y\r\n"));
  EXPECT_TRUE(anotherPrints("z")) << "the device is held after L";
  EXPECT_EQ(device->bytes(), "x" + label + "y\r\nz");
}

// Another program's job is printing when P is pressed and ends 3 s later: P waits for it,
// taking keys, then prints the label exactly, with no failure.
TEST_F(SharedPrinterTest, PrintWaitsForAnotherProgramsJobToEnd) {
  ASSERT_TRUE(startWith(device->path()));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  ASSERT_TRUE(set(tmux, "Q", "QUANTITY", 2));
  ASSERT_TRUE(device->hold()) << "the device is held at the command prompt";

  const auto pressed = Clock::now();
  tmux.typeText("P");
  ASSERT_TRUE(refusedFor(pressed, 3s));
  device->release();
  EXPECT_TRUE(printedAndLetGo(repeated(labelBytes(6), 2)));
  EXPECT_TRUE(showsQuantity(1));
  EXPECT_EQ(tmux.row(16).find("Printer unavailable"), std::string::npos);
  EXPECT_TRUE(triedWithoutSpinning());
}

// A job of another program that goes on through the whole time-out: P fails then, and prints
// nothing; the quantity is kept, and P once the device is free prints every copy.
TEST_F(SharedPrinterTest, PrintFailsWhenAnotherProgramHoldsTheDeviceThroughTheTimeOut) {
  ASSERT_TRUE(startWith(device->path()));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  ASSERT_TRUE(set(tmux, "Q", "QUANTITY", 3));
  ASSERT_TRUE(device->hold()) << "the device is held at the command prompt";

  const auto pressed = Clock::now();
  tmux.typeText("P");
  ASSERT_TRUE(tmux.waitForText(16, "Printer unavailable ...", 3 * kPrinterTimeout)) << tmux.dump();
  EXPECT_GE(Clock::now() - pressed, kPrinterTimeout);
  EXPECT_EQ(device->bytes(), "");
  EXPECT_TRUE(showsQuantity(3));
  EXPECT_TRUE(triedWithoutSpinning());

  device->release();
  tmux.typeText("P");
  EXPECT_TRUE(printedAndLetGo(repeated(labelBytes(6), 3)));
  EXPECT_TRUE(showsQuantity(1));
}

// Another program holds the device when the program starts: the device is the printer all the
// same, whether a print spooler is there or not, and the label goes to it once it is free,
// never to the spooler.
class HeldAtStartUpTest : public SharedPrinterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldAtStartUpTest, TheDeviceIsThePrinterAndNotTheSpooler) {
  const bool withSpooler = GetParam();
  CupsServer cups;
  std::string environment;
  if (withSpooler) {
    if (auto refusal = CupsServer::refusal()) GTEST_SKIP() << *refusal;
    if (auto started = cups.start({{.isDefault = true}}); !started) {
      GTEST_SKIP() << "cupsd cannot run here: " << started.message();
    }
    environment = cups.environment();
  }
  ASSERT_TRUE(device->hold());
  ASSERT_TRUE(startWith(device->path(), environment));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));

  const auto pressed = Clock::now();
  tmux.typeText("P");
  ASSERT_TRUE(refusedFor(pressed, 1s));
  device->release();
  EXPECT_TRUE(printedAndLetGo(labelBytes(6)));
  EXPECT_TRUE(showsQuantity(1));
  tmux.typeText("L");
  EXPECT_TRUE(printedAndLetGo(labelBytes(6) + "\r\n"));
  if (withSpooler) {
    EXPECT_EQ(contentsOf(cups.capture()), "");
    EXPECT_EQ(cups.finishedJobs(), 0);
    EXPECT_EQ(cups.unfinishedJobs(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Spooler, HeldAtStartUpTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& spooler) {
                           return spooler.param ? std::string("WithASpooler")
                                                : std::string("WithoutASpooler");
                         });

}  // namespace
}  // namespace labelwright::e2e
