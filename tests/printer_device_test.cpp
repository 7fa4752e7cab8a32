#include "terminal/posix/printer_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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

#include "terminal/printer.h"

namespace labelwright {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Status lines of a printer that is on line and ready; the error line is active low.
constexpr int kReady = LP_PBUSY | LP_PSELECD | LP_PERRORP;

// A scripted device behind the system seam, with a clock that moves only while the port waits.
class FakePrinterSystem : public PrinterSystem {
 public:
  static constexpr int kDeviceFd = 7;

  // Paths that open; every other path gives ENOENT.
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

  std::vector<std::string> opened;
  std::vector<int> openFlags;
  std::vector<std::pair<unsigned long, int>> controls;
  std::vector<Duration> deviceWaits;
  int pauses = 0;
  int writeAttempts = 0;
  // Outlives the fake, which the port owns.
  std::shared_ptr<bool> closed = std::make_shared<bool>(false);
  std::string accepted;
  Duration clock{seconds(1000)};

  SystemResult open(const char* path, int flags) override {
    opened.push_back(path);
    openFlags.push_back(flags);
    auto it = openErrors.find(path);
    int error = it == openErrors.end() ? ENOENT : it->second;
    return error == 0 ? SystemResult{kDeviceFd, 0} : SystemResult{-1, error};
  }

  void close(int fd) override { *closed = fd == kDeviceFd; }

  SystemResult write(int fd, std::uint8_t byte) override {
    EXPECT_EQ(fd, kDeviceFd);
    if (++writeAttempts > 100000) throw std::runtime_error("the port spins on a busy device");
    int error = thenWrite;
    if (!writes.empty()) {
      error = writes.front();
      writes.pop_front();
    }
    if (error != 0) return {-1, error};
    accepted.push_back(static_cast<char>(byte));
    return {1, 0};
  }

  SystemResult poll(int fd, short events, Duration timeout) override {
    if (fd < 0) {
      ++pauses;
      clock += timeout;
      return {0, 0};
    }
    EXPECT_EQ(events, POLLOUT);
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
    return lineStatus ? SystemResult{0, 0} : SystemResult{-1, ENOTTY};
  }

  SystemResult ioctlGet(int, unsigned long request, int& result) override {
    if (request != LPGETSTATUS || !lineStatus) return {-1, ENOTTY};
    result = *lineStatus;
    return {0, 0};
  }

  Duration now() override { return clock; }
};

class PrinterDeviceTest : public ::testing::Test {
 public:
  PrinterDeviceTest() { system->openErrors["/dev/lp0"] = 0; }

  // Opens the port and builds the printer model over it, as the program does at start.
  Printer& start() {
    port = openPrinterDevice(std::move(owned), kPrinterDevicePaths, [this] { ++screenUpdates; });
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

  std::unique_ptr<FakePrinterSystem> owned = std::make_unique<FakePrinterSystem>();
  FakePrinterSystem* system = owned.get();
  std::unique_ptr<PrinterPort> port;
  std::optional<Printer> printer;
  int screenUpdates = 0;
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
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<FakePrinterSystem>();
    FakePrinterSystem& seen = *fake;
    fake->openErrors = c.openErrors;
    auto opened = openPrinterDevice(std::move(fake), kPrinterDevicePaths, [] {});
    EXPECT_EQ(opened->present(), c.present) << c.name;
    EXPECT_EQ(seen.opened, c.tried) << c.name;
    for (int flags : seen.openFlags) {
      EXPECT_EQ(flags, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) << c.name;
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

TEST_F(PrinterDeviceTest, StartUpMakesErrorsComeBackThenResetsThePrinter) {
  system->lineStatus = kReady;
  start();
  using Control = std::pair<unsigned long, int>;
  EXPECT_EQ(system->controls, (std::vector<Control>{{LPABORT, 1}, {LPRESET, 0}}));
  std::shared_ptr<bool> closed = system->closed;
  port.reset();
  EXPECT_TRUE(*closed);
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
    PrinterSystem::Duration waited;
  };
  const auto timeout = PrinterFailureKind::DeviceTimeout;
  const auto fault = PrinterFailureKind::DeviceFault;
  const auto paper = PrinterFailureKind::OutOfPaper;
  const Case cases[] = {
      {"busy, no status", EAGAIN, std::nullopt, timeout, kByteTimeout},
      {"busy, ready lines", EAGAIN, kReady, timeout, kByteTimeout},
      {"busy, off line", EAGAIN, LP_PERRORP, timeout, kByteTimeout},
      {"busy, paper out without error", EAGAIN, kReady | LP_POUTPA, timeout, kByteTimeout},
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
    auto opened = openPrinterDevice(std::move(fake), kPrinterDevicePaths, [] {});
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
  EXPECT_EQ(system->deviceWaits, (std::vector<PrinterSystem::Duration>{
                                     kByteTimeout, kByteTimeout - seconds(2), kByteTimeout}));
  EXPECT_EQ(system->pauses, 0);
  // The screen is brought up to date once per byte that has to wait, before it waits.
  EXPECT_EQ(screenUpdates, 2);
}

TEST_F(PrinterDeviceTest, PrinterBusyPastTheTimeOutTimesOut) {
  system->writes = {0, 0};
  system->thenWrite = EAGAIN;
  system->writableAfter = kByteTimeout - milliseconds(1);
  start();
  EXPECT_EQ(failureOf("ABCD"), PrinterFailureKind::DeviceTimeout);
  EXPECT_EQ(system->accepted, "AB");
  EXPECT_EQ(printer->printerColumn(), 2);
  EXPECT_EQ(system->clock - seconds(1000), kByteTimeout);
  EXPECT_EQ(screenUpdates, 1);
}

TEST_F(PrinterDeviceTest, DeviceThatSaysWritableButRefusesIsNotSpunOn) {
  // A driver without a poll of its own is always "writable".
  system->thenWrite = EAGAIN;
  system->writableAfter = milliseconds(0);
  start();
  EXPECT_EQ(failureOf("A"), PrinterFailureKind::DeviceTimeout);
  EXPECT_EQ(system->clock - seconds(1000), kByteTimeout);
  EXPECT_LE(system->writeAttempts, kByteTimeout / kBusyRecheckInterval + 2);
}

TEST_F(PrinterDeviceTest, InterruptedWriteIsRetriedWithoutWaiting) {
  system->writes = {EINTR, 0};
  start();
  printer->printerText("A");
  EXPECT_EQ(system->accepted, "A");
  EXPECT_TRUE(system->deviceWaits.empty());
  EXPECT_EQ(screenUpdates, 0);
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
    return openPrinterDevice(posixPrinterSystem(), paths, [] {});
  }

  std::string directory;
  std::string held;
  std::vector<const char*> paths;
};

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
  ASSERT_TRUE(port->present());
  EXPECT_EQ(sendText(*port, "Label\f"), std::nullopt);
  port.reset();
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Label\f");
}

TEST_F(RealDeviceTest, FifoWithoutReaderIsNoPrinter) {
  const std::string fifo = directory + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(openAt(fifo)->present());
}

TEST_F(RealDeviceTest, FullDeviceIsAFault) {
  auto port = openAt("/dev/full");
  ASSERT_TRUE(port->present());
  EXPECT_EQ(sendText(*port, "x"), PrinterFailureKind::DeviceFault);
}

TEST_F(RealDeviceTest, PipeWhoseReaderHasGoneIsAFaultNotASignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto port = openAt("/proc/self/fd/" + std::to_string(ends[1]));
  ::close(ends[1]);
  ASSERT_TRUE(port->present());
  EXPECT_EQ(sendText(*port, "a"), std::nullopt);
  ::close(ends[0]);
  EXPECT_EQ(sendText(*port, "b"), PrinterFailureKind::DeviceFault);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace
}  // namespace labelwright
