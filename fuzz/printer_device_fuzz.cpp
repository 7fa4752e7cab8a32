// Drives the printer device port through the printer model over a scripted system: every open,
// write, wait, status request and clock reading takes its outcome from the input, and between
// the model's operations the device may go away, come back, die or be made again. Checks the
// rules the port keeps whatever the system answers:
// - a byte the port reports accepted was written exactly once, in order, and a byte it reports
//   refused was not written at all;
// - no wait reaches past the byte's time-out, and a byte is reported timed out only once its
//   time-out has passed;
// - a byte is written again only after a wait (or a write cut short by a signal), and a device
//   that said it could take a byte and then refused it is paused for;
// - the device is opened again at the start of a command, by the start-up rule, exactly when
//   the last command found it gone or its path names another file or none; when none opens,
//   the command fails as unavailable at once;
// - every descriptor opened is closed once, and only the one held is written to.
//
// The input is the device paths that exist at start-up (one byte), the length of the
// operations (two bytes), the operations, and then the outcomes of the system calls, read in
// turn. Past the end of the outcomes every call has its plain result, so every run ends.

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/printer/printer_device.h"
#include "terminal/printer.h"

using namespace labelwright;

namespace {

using fuzzing::check;
using fuzzing::Input;

using Duration = PrinterSystem::Duration;

constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr int kWroteNothing = -1;  // write() returns 0

// Write outcomes, picked by a byte of the input: mostly taken, then every way of refusing.
constexpr std::array<int, 16> kWriteOutcomes{
    0,      0,      0,     0,   0,      0,      kWroteNothing, EAGAIN,
    EAGAIN, EAGAIN, EINTR, EIO, ENODEV, ENOSPC, EPIPE,         ENXIO};

// A device node or file. Its identity never changes; a new one at a path is a new node.
struct Node {
  FileIdentity identity;
  bool alive = true;  // a node whose device has gone fails every write and open
};

enum class Phase { StartUp, Sending, Between, TearDown };

// The scripted system, which also keeps the account the rules are checked against.
class ScriptedSystem : public PrinterSystem {
 public:
  ScriptedSystem(Input& outcomes, std::uint8_t present) : outcomes_(outcomes) {
    for (std::size_t path = 0; path < kPrinterDevicePaths.size(); ++path) {
      if ((present >> path) & 1) makeNode(path);
    }
  }

  // The port that owns the system has closed what it opened by the time it lets it go.
  ~ScriptedSystem() override { check(openFiles_.empty(), "every descriptor opened is closed"); }

  ScriptedSystem(const ScriptedSystem&) = delete;
  ScriptedSystem& operator=(const ScriptedSystem&) = delete;

  // --- The world between the model's operations.

  void removePath(std::size_t path) { named_[path].reset(); }
  void makeNode(std::size_t path) {
    nodes_.push_back(Node{FileIdentity{1, 100 + nodes_.size(), 0x0600}, true});
    named_[path] = nodes_.size() - 1;
  }
  void switchOff(std::size_t path) {
    if (named_[path]) nodes_[*named_[path]].alive = false;
  }
  void switchOn(std::size_t path) {
    if (named_[path]) nodes_[*named_[path]].alive = true;
  }

  // --- What the watched port tells it.

  void beginSend(std::uint8_t byte, bool commandStart) {
    phase_ = Phase::Sending;
    sending_ = byte;
    byteStart_.reset();
    writes_ = 0;
    accepted_ = 0;
    waitsSinceWrite_ = 0;
    pausesSinceWrite_ = 0;
    lastWriteInterrupted_ = false;
    lastDeviceWaitWritable_ = false;
    needPause_ = false;
    commandStart_ = commandStart;
    openingFrom_ = 0;
    openedNow_ = false;
    if (!commandStart) return;
    if (!held_) {
      reopenDue_ = true;
      return;
    }
    const OpenFile& file = openFiles_.at(*held_);
    reopenDue_ = goneSeen_ || named_[file.path] != file.node;
  }

  void endSend(const PrinterStatus& status) {
    bool accepted = status == PrinterStatus{};
    check(accepted_ == (accepted ? 1 : 0),
          "a byte reported accepted was written once; one reported refused, never");
    if (status.timedOut) {
      check(byteStart_ && now_ - *byteStart_ >= kPrinterTimeout,
            "a byte is timed out only after the byte time-out");
    }
    if (status.unavailable) {
      check(commandStart_ && reopenDue_, "unavailable only where the device had to be opened");
      check(openingFrom_ == kPrinterDevicePaths.size() && writes_ == 0 && waitsSinceWrite_ == 0,
            "unavailable at once, after trying every path");
    }
    phase_ = Phase::Between;
    sending_.reset();
  }

  void startUpDone() { phase_ = Phase::Between; }
  void tearDown() { phase_ = Phase::TearDown; }

  // --- The system calls.

  SystemResult open(const char* path, int flags) override {
    check(flags == kOpenFlags, "every device is opened with the start-up flags");
    auto index = static_cast<std::size_t>(
        std::find_if(kPrinterDevicePaths.begin(), kPrinterDevicePaths.end(),
                     [path](const char* known) { return std::string(known) == path; }) -
        kPrinterDevicePaths.begin());
    check(index < kPrinterDevicePaths.size(), "only the device paths are opened");
    check(phase_ == Phase::StartUp ||
              (phase_ == Phase::Sending && commandStart_ && reopenDue_ && writes_ == 0),
          "the device is opened only at start-up or at the start of a command that needs it");
    if (phase_ == Phase::Sending) check(!held_, "the device given up is closed before opening");
    check(index == openingFrom_, "the paths are tried in order, stopping at the first that opens");
    ++openingFrom_;
    std::optional<std::size_t> node = named_[index];
    std::uint8_t outcome = outcomes_.next();
    if (!node) return {-1, ENOENT};
    if (!nodes_[*node].alive) return {-1, outcome % 2 == 0 ? ENODEV : ENXIO};
    if (outcome % 8 == 7) return {-1, outcome % 16 == 7 ? EACCES : EBUSY};
    int fd = nextFd_++;
    openFiles_[fd] = OpenFile{*node, index, false};
    held_ = fd;
    openedNow_ = true;
    openingFrom_ = kPrinterDevicePaths.size() + 1;  // no further open in this attempt
    return {fd, 0};
  }

  void close(int fd) override {
    check(openFiles_.contains(fd), "only an open descriptor is closed");
    check(phase_ == Phase::TearDown ||
              (phase_ == Phase::Sending && commandStart_ && reopenDue_ && writes_ == 0),
          "the device is given up only at the start of a command that needs it, or at the end");
    openFiles_.erase(fd);
    if (held_ == fd) held_.reset();
    goneSeen_ = false;
  }

  SystemResult write(int fd, std::uint8_t byte) override {
    check(phase_ == Phase::Sending && sending_ == byte, "only the byte being sent is written");
    check(held_ == fd, "only the descriptor held is written to");
    if (commandStart_ && writes_ == 0 && reopenDue_) {
      check(openedNow_, "a command after the device went or changed writes to it opened again");
    }
    if (writes_ > 0 && !lastWriteInterrupted_) {
      check(waitsSinceWrite_ > 0, "a refused byte is written again only after a wait");
      if (needPause_)
        check(pausesSinceWrite_ > 0, "a device that refuses when ready is paused for");
    }
    ++writes_;
    waitsSinceWrite_ = 0;
    pausesSinceWrite_ = 0;
    needPause_ = false;
    Node& node = nodes_[openFiles_[fd].node];
    std::uint8_t pick = outcomes_.next();
    int outcome =
        node.alive ? kWriteOutcomes[pick % kWriteOutcomes.size()] : (pick % 2 == 0 ? ENODEV : EIO);
    lastWriteInterrupted_ = outcome == EINTR;
    if (outcome == 0) {
      ++accepted_;
      return {1, 0};
    }
    if (outcome == kWroteNothing || outcome == EAGAIN) {
      needPause_ = lastDeviceWaitWritable_;
      return outcome == kWroteNothing ? SystemResult{0, 0} : SystemResult{-1, EAGAIN};
    }
    if (showsDeviceGone(outcome)) goneSeen_ = true;
    return {-1, outcome};
  }

  SystemResult poll(int fd, short events, Duration timeout) override {
    check(phase_ == Phase::Sending, "the port waits only while it sends a byte");
    check(byteStart_.has_value(), "a wait has a byte time-out to keep");
    check(timeout > Duration::zero(), "no wait of no time, which would spin");
    check(timeout <= *byteStart_ + kPrinterTimeout - now_,
          "no wait reaches past the byte time-out");
    ++waitsSinceWrite_;
    std::uint8_t outcome = outcomes_.next();
    Duration part = std::min(timeout, Duration(outcomes_.next() * 37));
    if (fd < 0) {
      check(timeout <= kBusyRecheckInterval, "a pause is short");
      ++pausesSinceWrite_;
      if (outcome % 4 == 3) {
        now_ += part;
        return {-1, EINTR};
      }
      now_ += timeout;
      return {0, 0};
    }
    check(held_ == fd && events == POLLOUT,
          "the port waits for the device it holds to take a byte");
    lastDeviceWaitWritable_ = false;
    switch (outcome % 5) {
      case 0:  // ready at once
        lastDeviceWaitWritable_ = true;
        return {1, 0};
      case 1:
        now_ += part;
        lastDeviceWaitWritable_ = true;
        return {1, 0};
      case 2:  // timed out, perhaps late
        now_ += timeout + Duration(outcome / 5);
        return {0, 0};
      case 3:
        now_ += part;
        return {-1, EINTR};
      default:
        now_ += part;
        return {-1, ENOMEM};
    }
  }

  SystemResult ioctlSet(int fd, unsigned long request, int value) override {
    check(openFiles_.contains(fd), "the device is set up through an open descriptor");
    OpenFile& file = openFiles_[fd];
    if (request == LPABORT) {
      check(value == 1 && !file.setUp, "a device opened is set up once, as at start-up");
      file.setUp = true;
    } else {
      check(request == LPRESET && phase_ == Phase::StartUp, "the printer is reset only at start");
    }
    return outcomes_.next() % 2 == 0 ? SystemResult{0, 0} : SystemResult{-1, ENOTTY};
  }

  SystemResult ioctlGet(int fd, unsigned long request, int& result) override {
    check(request == LPGETSTATUS && held_ == fd, "the status comes from the device held");
    std::uint8_t lines = outcomes_.next();
    if (!nodes_[openFiles_[fd].node].alive || lines % 2 == 1) return {-1, ENODEV};
    result = lines & ~7;
    return {0, 0};
  }

  SystemResult stat(const char* path, FileIdentity& identity) override {
    for (std::size_t index = 0; index < kPrinterDevicePaths.size(); ++index) {
      if (std::string(kPrinterDevicePaths[index]) != path) continue;
      if (!named_[index]) return {-1, ENOENT};
      identity = nodes_[*named_[index]].identity;
      return {0, 0};
    }
    check(false, "only the device paths are looked at");
    return {-1, ENOENT};
  }

  SystemResult fstat(int fd, FileIdentity& identity) override {
    check(openFiles_.contains(fd), "only an open descriptor is looked at");
    identity = nodes_[openFiles_[fd].node].identity;
    return {0, 0};
  }

  Duration now() override {
    // The clock may jump, as it does when the machine is busy or the program was stopped.
    std::uint8_t jump = outcomes_.next();
    if (jump >= 0xF0) now_ += Duration((jump - 0xEF) * 1500);
    if (phase_ == Phase::Sending && !byteStart_) byteStart_ = now_;
    return now_;
  }

 private:
  struct OpenFile {
    std::size_t node;
    std::size_t path;
    bool setUp;
  };

  Input& outcomes_;
  std::vector<Node> nodes_;
  std::array<std::optional<std::size_t>, kPrinterDevicePaths.size()> named_;
  std::map<int, OpenFile> openFiles_;
  std::optional<int> held_;  // the descriptor last opened, while it is open
  int nextFd_ = 3;
  Duration now_{0};
  bool goneSeen_ = false;  // a write on the held descriptor showed the device gone

  Phase phase_ = Phase::StartUp;
  std::optional<std::uint8_t> sending_;
  std::optional<Duration> byteStart_;
  int writes_ = 0;
  int accepted_ = 0;
  int waitsSinceWrite_ = 0;
  int pausesSinceWrite_ = 0;
  bool lastWriteInterrupted_ = false;
  bool lastDeviceWaitWritable_ = false;
  bool needPause_ = false;
  bool commandStart_ = false;
  bool reopenDue_ = false;
  std::size_t openingFrom_ = 0;  // the index of the path the next open must name
  bool openedNow_ = false;
};

// Between the printer model and the device port: tells the system where each byte and each
// command begins, and checks what the port reports.
class WatchedPort : public PrinterPort {
 public:
  WatchedPort(PrinterPort& port, ScriptedSystem& system) : port_(port), system_(system) {}

  bool found() const override { return port_.found(); }
  void initialise() override { port_.initialise(); }

  PrinterStatus send(std::uint8_t byte) override {
    system_.beginSend(byte, commandStart_);
    PrinterStatus status = port_.send(byte);
    system_.endSend(status);
    // A failed command is abandoned; the next byte starts another.
    commandStart_ = status != PrinterStatus{};
    return status;
  }

  PrinterStatus endJob() override {
    commandStart_ = true;
    PrinterStatus status = port_.endJob();
    check(status == PrinterStatus{}, "a device port has nothing left to do at the end of a job");
    return status;
  }

 private:
  PrinterPort& port_;
  ScriptedSystem& system_;
  bool commandStart_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t present = data[0];
  std::size_t operationsSize = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
  Input operations(data + 3, operationsSize);
  Input outcomes(data + 3 + operationsSize, size - 3 - operationsSize);

  auto owned = std::make_unique<ScriptedSystem>(outcomes, present);
  ScriptedSystem& system = *owned;
  std::unique_ptr<PrinterPort> port = openPrinterDevice(std::move(owned), kPrinterDevicePaths);
  WatchedPort watched(*port, system);
  Printer printer(&watched);
  system.startUpDone();

  while (!operations.done()) {
    std::uint8_t operation = operations.next();
    std::size_t path = (operation >> 4) % kPrinterDevicePaths.size();
    try {
      switch (operation % 10) {
        case 0:
          printer.printerTab(static_cast<std::int8_t>(operations.next()));
          break;
        case 1:
        case 2: {
          std::size_t length = operations.next() % 90;
          std::string text;
          for (std::size_t i = 0; i < length && !operations.done(); ++i)
            text.push_back(static_cast<char>(operations.next()));
          printer.printerText(text);
          break;
        }
        case 3:
          printer.printerEndLine();
          break;
        case 4:
        case 5:
          printer.printerEndJob();
          break;
        case 6:  // unplugged: the device dies and its node goes
          system.switchOff(path);
          system.removePath(path);
          break;
        case 7:  // plugged in again, or the node or file made again
          system.makeNode(path);
          break;
        case 8:  // switched off, the node still there
          system.switchOff(path);
          break;
        default:  // switched on again, the same node
          system.switchOn(path);
      }
    } catch (const PrinterFailure&) {
    }
  }

  system.tearDown();
  return 0;
}
