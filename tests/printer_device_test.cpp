#include "platform/printer/printer_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/printer/printer_choice.h"
#include "terminal/printer.h"
#include "without_terminal.h"

namespace labelwright {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Status lines of a printer that is on line and ready; the error line is active low.
constexpr int kReady = LP_PBUSY | LP_PSELECD | LP_PERRORP;

// A scripted device behind the system seam, with a clock that moves only while the port waits.
// Like the lp and usblp drivers, it lets one process hold it at a time: an open while the port
// or another program has it open fails with EBUSY.
class FakePrinterSystem : public PrinterSystem {
 public:
  using Duration = std::chrono::milliseconds;

  // The descriptor the first open gives; each later open gives the next number.
  static constexpr int kDeviceFd = 7;

  // The program's clock as the port reads it: the fake's `clock`.
  class TiedClock : public Clock {
   public:
    explicit TiedClock(const FakePrinterSystem& system) : system_(system) {}
    Duration now() override { return system_.clock; }
    void sleepFor(Duration) override { ADD_FAILURE() << "the port sleeps outside its waits"; }

   private:
    const FakePrinterSystem& system_;
  };

  // Paths that exist, with the errno their open gives (0: it opens); every other path gives
  // ENOENT.
  std::map<std::string, int> openErrors;
  // The errno of each write attempt in turn (0: the byte is taken); when it runs out, every
  // further attempt gets `thenWrite`.
  std::deque<int> writes;
  int thenWrite = 0;
  // What LPGETSTATUS reports; none means the device has no status (ENOTTY).
  std::optional<int> lineStatus;
  // A poll on the device returns writable after this long; none means it waits its full time.
  std::optional<Duration> writableAfter;
  // Polls on the device, in turn, are cut short by a signal after these times.
  std::deque<Duration> signalsAfter;
  // A printer device, whose driver may cancel a byte on its way when it is closed; false for a
  // file or a pipe.
  bool characterDevice = true;
  // The IEEE 1284 device ID the device reports, if any.
  std::optional<std::string> reportedId;

  // Every call, in order: "open /dev/lp0", "open /dev/lp0: busy", "LPABORT", "write A",
  // "poll 8", "pause", "close 8".
  std::vector<std::string> calls;
  std::vector<std::string> opened;
  std::vector<int> openFlags;
  std::vector<std::pair<unsigned long, int>> controls;
  std::vector<Duration> deviceWaits;
  std::vector<Duration> pauseLengths;
  int writeAttempts = 0;
  // Outlives the fake, which the port owns.
  std::shared_ptr<bool> closed = std::make_shared<bool>(false);
  std::vector<int> closedFds;
  std::string accepted;
  // The bytes taken through each descriptor.
  std::map<int, std::string> acceptedBy;
  Clock::Duration clock{seconds(1000)};
  TiedClock programClock{*this};

  // Another program opens `path` now and holds it for `duration` on the clock (none: it opens
  // and closes it at once). False when the device is busy, as the driver refuses a second open.
  bool anotherHolds(const std::string& path, Clock::Duration duration = {}) {
    if (!openErrors.contains(path) || openErrors[path] != 0 || busy(path)) return false;
    heldElsewhereUntil[path] = clock + duration;
    return true;
  }

  // Whether the port has a descriptor open.
  bool portHoldsADevice() const { return !openFiles.empty(); }

  SystemResult open(const char* path, int flags) override {
    opened.push_back(path);
    openFlags.push_back(flags);
    auto it = openErrors.find(path);
    int error = it == openErrors.end() ? ENOENT : it->second;
    if (error == 0 && busy(path)) error = EBUSY;
    calls.push_back(std::string("open ") + path + (error == EBUSY ? ": busy" : ""));
    if (error != 0) return SystemResult{-1, error};
    int fd = nextFd++;
    openFiles[fd] = path;
    return SystemResult{fd, 0};
  }

  void close(int fd) override {
    EXPECT_EQ(openFiles.erase(fd), 1u) << "descriptor " << fd << " was not open";
    calls.push_back("close " + std::to_string(fd));
    closedFds.push_back(fd);
    *closed = openFiles.empty();
  }

  SystemResult write(int fd, std::uint8_t byte) override {
    EXPECT_TRUE(openFiles.contains(fd)) << "write on descriptor " << fd;
    if (++writeAttempts > 100000) throw std::runtime_error("the port spins on a busy device");
    calls.push_back(std::string("write ") + static_cast<char>(byte));
    int error = thenWrite;
    if (!writes.empty()) {
      error = writes.front();
      writes.pop_front();
    }
    if (error != 0) return {-1, error};
    accepted.push_back(static_cast<char>(byte));
    acceptedBy[fd].push_back(static_cast<char>(byte));
    return {1, 0};
  }

  SystemResult poll(int fd, short events, Duration timeout) override {
    if (fd < 0) {
      calls.push_back("pause");
      pauseLengths.push_back(timeout);
      clock += timeout;
      return {0, 0};
    }
    EXPECT_EQ(events, POLLOUT);
    EXPECT_TRUE(openFiles.contains(fd)) << "poll on descriptor " << fd;
    calls.push_back("poll " + std::to_string(fd));
    deviceWaits.push_back(timeout);
    if (!signalsAfter.empty() && signalsAfter.front() <= timeout) {
      clock += signalsAfter.front();
      signalsAfter.pop_front();
      return {-1, EINTR};
    }
    if (writableAfter && *writableAfter <= timeout) {
      clock += *writableAfter;
      return {1, 0};
    }
    clock += timeout;
    return {0, 0};
  }

  SystemResult ioctlSet(int, unsigned long request, int value) override {
    controls.emplace_back(request, value);
    calls.push_back(request == LPABORT ? "LPABORT" : request == LPRESET ? "LPRESET" : "ioctl");
    return lineStatus ? SystemResult{0, 0} : SystemResult{-1, ENOTTY};
  }

  std::optional<std::string> deviceId(int fd) override {
    EXPECT_TRUE(openFiles.contains(fd)) << "descriptor " << fd << " asked for its ID";
    calls.push_back("device ID");
    return reportedId;
  }

  bool isCharacterDevice(int fd) override {
    EXPECT_TRUE(openFiles.contains(fd)) << "descriptor " << fd << " looked at";
    return characterDevice;
  }

  SystemResult ioctlGet(int, unsigned long request, int& result) override {
    if (request != LPGETSTATUS || !lineStatus) return {-1, ENOTTY};
    result = *lineStatus;
    return {0, 0};
  }

 private:
  bool busy(const std::string& path) {
    auto held = heldElsewhereUntil.find(path);
    if (held != heldElsewhereUntil.end() && clock < held->second) return true;
    return std::any_of(openFiles.begin(), openFiles.end(),
                       [&path](const auto& file) { return file.second == path; });
  }

  std::map<std::string, Clock::Duration> heldElsewhereUntil;
  std::map<int, std::string> openFiles;
  int nextFd = kDeviceFd;
};

// The device port over `fake`, on the fake's clock, trying the program's device paths.
std::unique_ptr<DevicePort> openOver(std::unique_ptr<FakePrinterSystem> fake) {
  Clock& clock = fake->programClock;
  return openPrinterDevice(std::move(fake), clock, kPrinterDevicePaths);
}

class PrinterDeviceTest : public ::testing::Test {
 public:
  PrinterDeviceTest() { system->openErrors["/dev/lp0"] = 0; }

  // Opens the port and builds the printer model over it, as the program does at start.
  Printer& start() {
    port = openOver(std::move(owned));
    printer.emplace(port.get());
    return *printer;
  }

  std::optional<PrinterFailureKind> failureOf(const std::string& text) {
    try {
      printer->printerText(text);
    } catch (const PrinterFailure& failure) {
      return failure.kind();
    }
    return std::nullopt;
  }

  // One print command: its text, then its end.
  std::optional<PrinterFailureKind> command(const std::string& text) {
    try {
      printer->printerText(text);
      printer->printerEndJob();
    } catch (const PrinterFailure& failure) {
      return failure.kind();
    }
    return std::nullopt;
  }

  std::unique_ptr<FakePrinterSystem> owned = std::make_unique<FakePrinterSystem>();
  FakePrinterSystem* system = owned.get();
  std::unique_ptr<DevicePort> port;
  std::optional<Printer> printer;
};

TEST_F(PrinterDeviceTest, ProbesTheParallelPortThenTheUsbPrinter) {
  struct Case {
    const char* name;
    std::map<std::string, int> openErrors;
    std::vector<std::string> tried;
    bool present;
  };
  const Case cases[] = {
      {"parallel port", {{"/dev/lp0", 0}, {"/dev/usb/lp0", 0}}, {"/dev/lp0"}, true},
      {"no parallel port", {{"/dev/usb/lp0", 0}}, {"/dev/lp0", "/dev/usb/lp0"}, true},
      {"FIFO without a reader at lp0", {{"/dev/lp0", ENXIO}}, {"/dev/lp0", "/dev/usb/lp0"}, false},
      {"lp0 refuses, usb opens",
       {{"/dev/lp0", EACCES}, {"/dev/usb/lp0", 0}},
       {"/dev/lp0", "/dev/usb/lp0"},
       true},
      {"nothing", {}, {"/dev/lp0", "/dev/usb/lp0"}, false},
      // Another program printing on it: it is the printer, and no other is looked for.
      {"lp0 held by another program",
       {{"/dev/lp0", EBUSY}, {"/dev/usb/lp0", 0}},
       {"/dev/lp0"},
       true},
      {"no parallel port, usb held", {{"/dev/usb/lp0", EBUSY}}, {"/dev/lp0", "/dev/usb/lp0"}, true},
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<FakePrinterSystem>();
    FakePrinterSystem& seen = *fake;
    fake->openErrors = c.openErrors;
    auto opened = openOver(std::move(fake));
    EXPECT_EQ(opened->found(), c.present) << c.name;
    EXPECT_EQ(seen.opened, c.tried) << c.name;
    for (int flags : seen.openFlags) {
      EXPECT_EQ(flags, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) << c.name;
    }
  }
}

TEST_F(PrinterDeviceTest, NoDeviceFailsEveryOperationAtOnce) {
  system->openErrors.clear();
  start();
  EXPECT_FALSE(printer->printerAvailable());
  EXPECT_EQ(failureOf(""), PrinterFailureKind::DeviceUnavailable);
  EXPECT_THROW(printer->printerEndLine(), PrinterFailure);
  EXPECT_EQ(system->writeAttempts, 0);
  EXPECT_TRUE(system->controls.empty());
  EXPECT_EQ(system->clock, seconds(1000));
}

// At start-up the device is opened to find it and reset it, and is then let go, so that another
// program can print before the first command and between commands; during a command it is the
// program's. Each command opens it by the start-up rule, writes one byte a call, waits until
// the last byte has left and closes it; a failed command closes it at once.
TEST_F(PrinterDeviceTest, TheDeviceIsHeldOnlyWhileACommandPrints) {
  system->lineStatus = kReady;
  system->writableAfter = milliseconds(0);
  start();
  const std::vector<std::string> startUp{"open /dev/lp0", "LPABORT", "device ID", "LPRESET",
                                         "close 7"};
  EXPECT_EQ(system->calls, startUp);
  EXPECT_TRUE(system->anotherHolds("/dev/lp0"));

  printer->printerText("AB");
  EXPECT_FALSE(system->anotherHolds("/dev/lp0")) << "the device is the program's during a command";
  printer->printerEndJob();
  EXPECT_TRUE(system->anotherHolds("/dev/lp0"));
  std::vector<std::string> calls(system->calls.begin() + 5, system->calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"open /dev/lp0", "LPABORT", "write A", "write B",
                                             "poll 8", "close 8"}));

  system->writes = {0, ENOSPC};
  EXPECT_EQ(command("CD"), PrinterFailureKind::DeviceFault);
  EXPECT_FALSE(system->portHoldsADevice());
  EXPECT_TRUE(system->anotherHolds("/dev/lp0"));
  EXPECT_EQ(system->accepted, "ABC");
  EXPECT_EQ(system->controls.back(), (std::pair<unsigned long, int>{LPABORT, 1}));

  std::shared_ptr<bool> closed = system->closed;
  port.reset();
  EXPECT_TRUE(*closed);
}

// A device that takes every byte at once never makes the port wait, yet the program's keys
// and signals come in only while it waits: a long command takes them in every 512 bytes.
TEST_F(PrinterDeviceTest, ACommandThatNeverWaitsStillLetsKeysInNowAndThen) {
  start();
  printer->printerText(std::string(3 * kLookAroundBytes, 'x'));  // with a line end every 80
  const std::size_t looks = system->accepted.size() / kLookAroundBytes;
  EXPECT_EQ(looks, 3u);
  EXPECT_EQ(system->pauseLengths, std::vector<FakePrinterSystem::Duration>(looks, milliseconds(0)));
}

// Another program printing on the device when a command starts: the command waits for it,
// taking in keys, trying again now and then, up to the byte time-out, and never turns to the
// next device path, which would be another printer.
TEST_F(PrinterDeviceTest, ACommandWaitsForADeviceAnotherProgramIsPrintingOn) {
  struct Case {
    const char* name;
    FakePrinterSystem::Duration heldFor;
    std::optional<PrinterFailureKind> kind;
    std::string accepted;
    FakePrinterSystem::Duration waited;
  };
  const Case cases[] = {
      {"released after 3 s", seconds(3), std::nullopt, "AB", seconds(3)},
      {"held through the time-out", kPrinterTimeout + seconds(1), PrinterFailureKind::DeviceTimeout,
       "", kPrinterTimeout},
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<FakePrinterSystem>();
    FakePrinterSystem& device = *fake;
    device.openErrors = {{"/dev/lp0", 0}, {"/dev/usb/lp0", 0}};
    device.writableAfter = milliseconds(0);
    auto opened = openOver(std::move(fake));
    Printer model(opened.get());
    ASSERT_TRUE(device.anotherHolds("/dev/lp0", c.heldFor)) << c.name;
    const Clock::Duration pressed = device.clock;
    std::optional<PrinterFailureKind> kind;
    try {
      model.printerText("AB");
      model.printerEndJob();
    } catch (const PrinterFailure& failure) {
      kind = failure.kind();
    }
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(device.accepted, c.accepted) << c.name;
    EXPECT_EQ(device.clock - pressed, c.waited) << c.name;
    EXPECT_EQ(std::count(device.opened.begin(), device.opened.end(), "/dev/usb/lp0"), 0) << c.name;
    // Paused for between tries, never spun on.
    EXPECT_FALSE(device.pauseLengths.empty()) << c.name;
    for (FakePrinterSystem::Duration pause : device.pauseLengths)
      EXPECT_LE(pause, kHeldDeviceRetryInterval) << c.name;
    EXPECT_LE(device.opened.size(), 2 + c.waited / kHeldDeviceRetryInterval) << c.name;
    EXPECT_FALSE(device.portHoldsADevice()) << c.name;
  }
}

// A device that another program holds at start-up is the printer, found but not reset; the
// first command prints on it once it is free.
TEST_F(PrinterDeviceTest, ADeviceHeldAtStartUpIsThePrinter) {
  system->lineStatus = kReady;
  system->writableAfter = milliseconds(0);
  system->openErrors["/dev/usb/lp0"] = 0;
  ASSERT_TRUE(system->anotherHolds("/dev/lp0", seconds(25)));
  start();
  EXPECT_TRUE(printer->printerAvailable());
  EXPECT_EQ(system->opened, (std::vector<std::string>{"/dev/lp0"}));
  EXPECT_TRUE(system->controls.empty());

  system->clock += seconds(20);
  EXPECT_EQ(command("A"), std::nullopt);
  EXPECT_EQ(system->acceptedBy, (std::map<int, std::string>{{FakePrinterSystem::kDeviceFd, "A"}}));
  EXPECT_EQ(system->clock - seconds(1020), seconds(5));
  using Control = std::pair<unsigned long, int>;
  EXPECT_EQ(system->controls, (std::vector<Control>{{LPABORT, 1}}));
}

// The last byte may still be on its way when write() has returned, and closing a device then
// cancels it. The end of a command only looks: a device that cannot take a byte yet is kept
// open, with the program's waits watching it, and the command ends at once all the same; a file
// or a pipe loses nothing and is closed.
TEST_F(PrinterDeviceTest, TheEndOfACommandNeverWaitsForItsLastByte) {
  struct Case {
    const char* name;
    std::optional<FakePrinterSystem::Duration> writableAfter;
    bool characterDevice;
    bool kept;
  };
  const Case cases[] = {
      {"sent at once", milliseconds(0), true, false},
      {"on its way to a printer", seconds(3), true, true},
      {"stuck in a printer", std::nullopt, true, true},
      {"a pipe that is full", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<FakePrinterSystem>();
    FakePrinterSystem& device = *fake;
    device.openErrors["/dev/lp0"] = 0;
    device.writableAfter = c.writableAfter;
    device.characterDevice = c.characterDevice;
    auto opened = openOver(std::move(fake));
    Printer model(opened.get());
    model.printerText("A");
    EXPECT_NO_THROW(model.printerEndJob()) << c.name;
    EXPECT_EQ(device.clock, seconds(1000)) << c.name << ": the end of a command waited";
    EXPECT_EQ(device.deviceWaits.back(), milliseconds(0)) << c.name;
    EXPECT_EQ(device.portHoldsADevice(), c.kept) << c.name;
    EXPECT_EQ(opened->readyFd(), c.kept ? 8 : -1) << c.name;
    EXPECT_EQ(opened->readyEvents(), POLLOUT) << c.name;
    EXPECT_FALSE(opened->dueAt().has_value()) << c.name << ": the errand is never due by time";
  }
}

// The device kept for its last byte: let go as soon as the waits find it writable; written on
// as it is by a command that comes first, where a printer that stays stuck times the first byte
// out; waited for up to the time-out as the program ends.
TEST_F(PrinterDeviceTest, ADeviceKeptForItsLastByteIsLetGoOnceItHasLeft) {
  system->writableAfter = seconds(3);
  start();
  printer->printerText("A");
  printer->printerEndJob();
  ASSERT_TRUE(system->portHoldsADevice());
  EXPECT_FALSE(system->anotherHolds("/dev/lp0")) << "the printer is still taking our byte";
  port->run();  // the waits found it writable
  EXPECT_FALSE(system->portHoldsADevice());
  EXPECT_EQ(port->readyFd(), -1);
  EXPECT_EQ(system->calls.back(), "close 8");
  EXPECT_EQ(system->clock, seconds(1000));
}

TEST_F(PrinterDeviceTest, ACommandBeforeTheLastByteHasLeftWritesOnTheSameDescriptor) {
  struct Case {
    const char* name;
    std::deque<int> writes;  // the next command's
    std::optional<PrinterFailureKind> kind;
    FakePrinterSystem::Duration waited;
  };
  const Case cases[] = {
      {"the printer takes bytes again", {0}, std::nullopt, {}},
      {"the printer stays stuck", {EAGAIN}, PrinterFailureKind::DeviceTimeout, kPrinterTimeout},
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<FakePrinterSystem>();
    FakePrinterSystem& device = *fake;
    device.openErrors["/dev/lp0"] = 0;
    auto opened = openOver(std::move(fake));
    Printer model(opened.get());
    model.printerText("A");
    model.printerEndJob();
    device.writes = c.writes;
    device.thenWrite = EAGAIN;
    std::optional<PrinterFailureKind> kind;
    try {
      model.printerText("B");
    } catch (const PrinterFailure& failure) {
      kind = failure.kind();
    }
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(device.clock - seconds(1000), c.waited) << c.name;
    EXPECT_EQ(std::count(device.opened.begin(), device.opened.end(), "/dev/lp0"), 2) << c.name;
    EXPECT_EQ(device.acceptedBy, (std::map<int, std::string>{{8, c.kind ? "A" : "AB"}})) << c.name;
    EXPECT_EQ(device.portHoldsADevice(), !c.kind) << c.name << ": a failed command lets it go";
  }
}

TEST_F(PrinterDeviceTest, TheProgramsEndWaitsForTheKeptByteUpToTheTimeOut) {
  struct Case {
    const char* name;
    std::optional<FakePrinterSystem::Duration> writableAfter;
    std::deque<FakePrinterSystem::Duration> signalsAfter;
    FakePrinterSystem::Duration waited;
  };
  const Case cases[] = {
      {"sent after 2 s", seconds(2), {}, seconds(2)},
      {"a signal meanwhile", seconds(2), {seconds(1)}, seconds(3)},
      {"never sent", std::nullopt, {}, kPrinterTimeout},
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<FakePrinterSystem>();
    FakePrinterSystem& device = *fake;
    device.openErrors["/dev/lp0"] = 0;
    device.writableAfter = c.writableAfter;
    auto opened = openOver(std::move(fake));
    Printer model(opened.get());
    model.printerText("A");
    model.printerEndJob();
    device.signalsAfter = c.signalsAfter;
    opened->atExit();
    EXPECT_EQ(device.clock - seconds(1000), c.waited) << c.name;
    EXPECT_EQ(device.calls.back(), "close 8") << c.name;
  }
}

// A USB printer says at start-up who it is. One that takes only its own raster data gets no
// text where the print server has no page-printer queue for it: each command fails at its
// first byte and nothing is written. Any other takes the bytes as a device does.
TEST(UsbPrinterChoiceTest, APrinterThatTakesNoTextAndHasNoQueueFailsEachCommand) {
  // No print server to ask.
  ::setenv("CUPS_SERVER", "/nonexistent/labelwright-cups.sock", 1);
  struct Case {
    const char* name;
    std::optional<std::string> id;
    bool refused;
  };
  const Case cases[] = {
      {"raster only", "MFG:DYMO;CMD:;MDL:LabelWriter 450;CLS:PRINTER;", true},
      {"a text printer", "MFG:EPSON;CMD:ESCPL2;MDL:LX-350;CLS:PRINTER;", false},
      {"no ID", std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<FakePrinterSystem>();
    FakePrinterSystem& device = *fake;
    device.openErrors["/dev/usb/lp0"] = 0;
    device.reportedId = c.id;
    device.writableAfter = milliseconds(0);
    SteadyClock clock;
    ChosenPrinter chosen = openPrinter(std::move(fake), kPrinterDevicePaths, pollOnly(), clock);
    Printer model(chosen.port.get());
    for (int command = 0; command < 2; ++command) {
      std::optional<PrinterFailureKind> kind;
      try {
        model.printerTopOfForm();
        model.printerText("A");
        model.printerEndJob();
      } catch (const PrinterFailure& failure) {
        kind = failure.kind();
      }
      EXPECT_EQ(kind,
                c.refused ? std::optional(PrinterFailureKind::DeviceUnavailable) : std::nullopt)
          << c.name;
    }
    EXPECT_EQ(device.accepted, c.refused ? "" : "AA") << c.name;
  }
  ::unsetenv("CUPS_SERVER");
}

TEST_F(PrinterDeviceTest, PlainFileWithoutPrinterControlsTakesEveryByte) {
  start();  // the fake answers ENOTTY to every ioctl
  EXPECT_TRUE(printer->printerAvailable());
  printer->printerTab(3);
  printer->printerText("Ann");
  printer->printerEndLine();
  EXPECT_EQ(system->accepted, "  Ann\r\n");
  EXPECT_TRUE(system->deviceWaits.empty());
}

TEST_F(PrinterDeviceTest, RefusedByteIsClassifiedByStatusLines) {
  struct Case {
    const char* name;
    int writeError;
    std::optional<int> lineStatus;
    std::optional<PrinterFailureKind> kind;
    FakePrinterSystem::Duration waited;
  };
  const auto timeout = PrinterFailureKind::DeviceTimeout;
  const auto fault = PrinterFailureKind::DeviceFault;
  const auto paper = PrinterFailureKind::OutOfPaper;
  const Case cases[] = {
      {"busy, no status", EAGAIN, std::nullopt, timeout, kPrinterTimeout},
      {"busy, ready lines", EAGAIN, kReady, timeout, kPrinterTimeout},
      {"busy, off line", EAGAIN, LP_PERRORP, timeout, kPrinterTimeout},
      {"busy, paper out without error", EAGAIN, kReady | LP_POUTPA, timeout, kPrinterTimeout},
      {"busy, paper out and error", EAGAIN, LP_POUTPA, paper, {}},
      {"busy, error", EAGAIN, LP_PSELECD, fault, {}},
      {"busy, paper out and error, off line too", EAGAIN, LP_POUTPA | LP_PBUSY, paper, {}},
      {"I/O error, no status", EIO, std::nullopt, fault, {}},
      {"disk or device full, no status", ENOSPC, std::nullopt, fault, {}},
      {"reader gone", EPIPE, std::nullopt, fault, {}},
      {"I/O error, ready lines", EIO, kReady, fault, {}},
      {"paper out reported by the driver", ENOSPC, LP_POUTPA, paper, {}},
      {"write failed, paper out shown", EIO, kReady | LP_POUTPA, paper, {}},
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<FakePrinterSystem>();
    FakePrinterSystem& device = *fake;
    device.openErrors["/dev/lp0"] = 0;
    device.lineStatus = c.lineStatus;
    device.writes = {0};
    device.thenWrite = c.writeError;
    auto opened = openOver(std::move(fake));
    Printer model(opened.get());
    std::optional<PrinterFailureKind> kind;
    try {
      model.printerText("AB");
    } catch (const PrinterFailure& failure) {
      kind = failure.kind();
    }
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(device.accepted, "A") << c.name;
    EXPECT_EQ(model.printerColumn(), 1) << c.name;
    EXPECT_EQ(device.clock - seconds(1000), c.waited) << c.name;
  }
}

TEST_F(PrinterDeviceTest, BusyPrinterIsWaitedForInTheSystemUntilItTakesTheByte) {
  system->writes = {EAGAIN, EAGAIN, 0, EAGAIN, 0};
  system->writableAfter = seconds(3);
  system->signalsAfter = {seconds(2)};
  start();
  printer->printerText("AB");
  EXPECT_EQ(system->accepted, "AB");
  EXPECT_EQ(system->clock - seconds(1000), seconds(8));
  // A wait cut short goes on for the rest of that byte's time; the next byte has its own.
  EXPECT_EQ(system->deviceWaits,
            (std::vector<FakePrinterSystem::Duration>{kPrinterTimeout, kPrinterTimeout - seconds(2),
                                                      kPrinterTimeout}));
  EXPECT_TRUE(system->pauseLengths.empty());
}

TEST_F(PrinterDeviceTest, PrinterBusyPastTheTimeOutTimesOut) {
  system->writes = {0, 0};
  system->thenWrite = EAGAIN;
  system->writableAfter = kPrinterTimeout - milliseconds(1);
  start();
  EXPECT_EQ(failureOf("ABCD"), PrinterFailureKind::DeviceTimeout);
  EXPECT_EQ(system->accepted, "AB");
  EXPECT_EQ(printer->printerColumn(), 2);
  EXPECT_EQ(system->clock - seconds(1000), kPrinterTimeout);
}

TEST_F(PrinterDeviceTest, DeviceThatSaysWritableButRefusesIsNotSpunOn) {
  // A driver without a poll of its own is always "writable".
  system->thenWrite = EAGAIN;
  system->writableAfter = milliseconds(0);
  start();
  EXPECT_EQ(failureOf("A"), PrinterFailureKind::DeviceTimeout);
  EXPECT_EQ(system->clock - seconds(1000), kPrinterTimeout);
  EXPECT_LE(system->writeAttempts, kPrinterTimeout / kBusyRecheckInterval + 2);
}

TEST_F(PrinterDeviceTest, InterruptedWriteIsRetriedWithoutWaiting) {
  system->writes = {EINTR, 0};
  start();
  printer->printerText("A");
  EXPECT_EQ(system->accepted, "A");
  EXPECT_TRUE(system->deviceWaits.empty());
}

// Each command opens the device by the start-up rule, so a printer switched off and on again,
// or another one put in its place, gets the next command's bytes.
TEST_F(PrinterDeviceTest, EachCommandOpensTheDeviceByTheStartUpRule) {
  using Meanwhile = void (*)(FakePrinterSystem&);
  const Meanwhile nothing = [](FakePrinterSystem&) {};
  struct Case {
    const char* name;
    int secondByte;       // how the write of the first command's second byte ends; 0: taken
    Meanwhile meanwhile;  // while the program waits between the two commands
    std::vector<std::string> opened;
    std::map<int, std::string> acceptedBy;
  };
  const std::string lp0 = "/dev/lp0";
  const std::string usb = "/dev/usb/lp0";
  const int first = FakePrinterSystem::kDeviceFd + 1;
  const int second = first + 1;
  const Case cases[] = {
      {"nothing happened", 0, nothing, {lp0, lp0, lp0}, {{first, "AB"}, {second, "C"}}},
      {"out of paper", ENOSPC, nothing, {lp0, lp0, lp0}, {{first, "A"}, {second, "C"}}},
      {"switched off and on", ENODEV, nothing, {lp0, lp0, lp0}, {{first, "A"}, {second, "C"}}},
      {"parallel port gone, a USB printer there",
       0,
       [](FakePrinterSystem& device) {
         device.openErrors.erase("/dev/lp0");
         device.openErrors["/dev/usb/lp0"] = 0;
       },
       {lp0, lp0, lp0, usb},
       {{first, "AB"}, {second, "C"}}},
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<FakePrinterSystem>();
    FakePrinterSystem& device = *fake;
    device.openErrors[lp0] = 0;
    device.writableAfter = milliseconds(0);
    device.writes = {0, c.secondByte};
    auto opened = openOver(std::move(fake));
    Printer model(opened.get());
    try {
      model.printerText("AB");
      model.printerEndJob();
    } catch (const PrinterFailure&) {
    }
    c.meanwhile(device);
    model.printerText("C");
    model.printerEndJob();
    EXPECT_EQ(device.opened, c.opened) << c.name;
    EXPECT_EQ(device.acceptedBy, c.acceptedBy) << c.name;
    EXPECT_EQ(device.closedFds, (std::vector<int>{first - 1, first, second})) << c.name;
    auto setUps = std::count(device.controls.begin(), device.controls.end(),
                             std::pair<unsigned long, int>{LPABORT, 1});
    EXPECT_EQ(setUps, 3) << c.name;
  }
}

// A printer switched off and left off: each command fails at once, without a wait, and looks
// for it again; once it is back, the next command prints.
TEST_F(PrinterDeviceTest, DeviceNotBackFailsEachCommandAtOnceUntilItIs) {
  system->writes = {ENODEV};
  start();
  EXPECT_EQ(failureOf("A"), PrinterFailureKind::DeviceFault);
  system->openErrors.clear();
  for (int command = 0; command < 2; ++command) {
    EXPECT_EQ(failureOf("B"), PrinterFailureKind::DeviceUnavailable);
  }
  EXPECT_EQ(system->writeAttempts, 1);
  EXPECT_EQ(system->clock, seconds(1000));

  system->openErrors["/dev/usb/lp0"] = 0;
  EXPECT_EQ(failureOf("C"), std::nullopt);
  EXPECT_EQ(system->acceptedBy[FakePrinterSystem::kDeviceFd + 2], "C");
  const std::vector<std::string> opened{"/dev/lp0", "/dev/lp0",     "/dev/lp0", "/dev/usb/lp0",
                                        "/dev/lp0", "/dev/usb/lp0", "/dev/lp0", "/dev/usb/lp0"};
  EXPECT_EQ(system->opened, opened);
}

// The real system calls on kernel objects that behave like the devices the port meets.
class RealDeviceTest : public ::testing::Test {
 public:
  RealDeviceTest() {
    char pattern[] = "/tmp/labelwright-device-XXXXXX";
    directory = mkdtemp(pattern);
  }
  ~RealDeviceTest() override { std::filesystem::remove_all(directory); }

  // Opens the port on `path` alone.
  std::unique_ptr<PrinterPort> openAt(const std::string& path) {
    held = path;
    paths = {held.c_str()};
    return openPrinterDevice(posixPrinterSystem(pollOnly()), clock, paths);
  }

  SteadyClock clock;
  std::string directory;
  std::string held;
  std::vector<const char*> paths;
};

std::string contentsOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<PrinterFailureKind> sendText(PrinterPort& port, const std::string& text) {
  Printer printer(&port);
  try {
    printer.printerText(text);
  } catch (const PrinterFailure& failure) {
    return failure.kind();
  }
  return std::nullopt;
}

TEST_F(RealDeviceTest, RegularFileReceivesTheBytes) {
  const std::string file = directory + "/lp0";
  std::ofstream(file).close();
  auto port = openAt(file);
  ASSERT_TRUE(port->found());
  EXPECT_EQ(sendText(*port, "Label\f"), std::nullopt);
  port.reset();
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Label\f");
}

TEST_F(RealDeviceTest, RegularFileKeepsWhatItHeldAndGainsTheBytes) {
  const std::string file = directory + "/lp0";
  const std::string kept(201, 'x');
  std::ofstream(file) << kept;
  auto port = openAt(file);
  ASSERT_TRUE(port->found());
  EXPECT_EQ(sendText(*port, "Label"), std::nullopt);
  EXPECT_EQ(contentsOf(file), kept + "Label");
}

// A sink file replaced while the program waits, then removed, then made again: each command
// goes to what the path names when it starts.
TEST_F(RealDeviceTest, EachCommandGoesToTheFileThePathNamesThen) {
  const std::string path = directory + "/lp0";
  const std::string first = directory + "/first";
  const std::string second = directory + "/second";
  std::ofstream(first).close();
  std::filesystem::create_symlink(first, path);
  auto port = openAt(path);
  ASSERT_TRUE(port->found());
  Printer printer(port.get());
  auto command = [&printer](const std::string& text) -> std::optional<PrinterFailureKind> {
    try {
      printer.printerText(text);
      printer.printerEndJob();
    } catch (const PrinterFailure& failure) {
      return failure.kind();
    }
    return std::nullopt;
  };

  EXPECT_EQ(command("A"), std::nullopt);
  std::ofstream(second).close();
  std::filesystem::remove(path);
  std::filesystem::create_symlink(second, path);
  EXPECT_EQ(command("B"), std::nullopt);
  std::filesystem::remove(path);
  EXPECT_EQ(command("C"), PrinterFailureKind::DeviceUnavailable);
  std::filesystem::create_symlink(first, path);
  EXPECT_EQ(command("D"), std::nullopt);
  EXPECT_EQ(contentsOf(first), "AD");
  EXPECT_EQ(contentsOf(second), "B");
}

TEST_F(RealDeviceTest, FifoWithoutReaderIsNoPrinter) {
  const std::string fifo = directory + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(openAt(fifo)->found());
}

TEST_F(RealDeviceTest, FullDeviceIsAFault) {
  auto port = openAt("/dev/full");
  ASSERT_TRUE(port->found());
  EXPECT_EQ(sendText(*port, "x"), PrinterFailureKind::DeviceFault);
}

TEST_F(RealDeviceTest, PipeWhoseReaderHasGoneIsAFaultNotASignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The path names the pipe for as long as the test holds its end, as a device path does.
  auto port = openAt("/proc/self/fd/" + std::to_string(ends[1]));
  ASSERT_TRUE(port->found());
  EXPECT_EQ(sendText(*port, "a"), std::nullopt);
  ::close(ends[0]);
  EXPECT_EQ(sendText(*port, "b"), PrinterFailureKind::DeviceFault);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  ::close(ends[1]);
}

}  // namespace
}  // namespace labelwright
