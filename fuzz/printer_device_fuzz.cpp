// Drives the printer device port through the printer model over a scripted system: every open,
// write, wait, status request and clock reading takes its outcome from the input, and between
// the model's operations the device may go away, come back, die or be made again. Checks the
// rules the port keeps whatever the system answers:
// - a byte the port reports accepted was written exactly once, in order, and a byte it reports
//   refused was not written at all;
// - no wait reaches past the byte's time-out, and a byte is reported timed out only once its
//   time-out has passed;
// - a byte is written again only after a wait (or a write cut short by a signal), and a device
//   that said it could take a byte and then refused it is paused for; the only wait of no time
//   is the look that lets keys and signals in after kLookAroundBytes bytes taken without one;
// - the device is opened at start-up and at the first byte of every command, by the start-up
//   rule: the paths in order, up to the first that opens or that another program holds; one
//   held is tried again only after a short pause, and a command that never gets it fails as
//   timed out once its time-out has passed; when no path is there, it fails as unavailable;
// - the device is closed after the reset at start-up, when a command fails, and when a command
//   ends, then only once a wait has found it writable or the time-out has passed: no device is
//   open between commands, and the end of a command never fails;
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
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "platform/printer/printer_device.h"
#include "terminal/clock.h"
#include "terminal/printer.h"

using namespace labelwright;

namespace {

using fuzzing::check;
using fuzzing::Input;

// The scripted system's time, in the whole milliseconds of poll().
using Duration = std::chrono::milliseconds;

constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr int kWroteNothing = -1;  // write() returns 0

// Write outcomes, picked by a byte of the input: mostly taken, then every way of refusing.
constexpr std::array<int, 16> kWriteOutcomes{
    0,      0,      0,     0,   0,      0,      kWroteNothing, EAGAIN,
    EAGAIN, EAGAIN, EINTR, EIO, ENODEV, ENOSPC, EPIPE,         ENXIO};

// A device node or file; a new one at a path is a new node.
struct Node {
  bool alive = true;  // a node whose device has gone fails every write and open
};

// Between commands the program's waits may find a device kept for its last byte writable
// (Errand); the program's end waits for that byte (Finishing).
enum class Phase { StartUp, Sending, Between, Ending, Errand, Finishing, TearDown };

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
    nodes_.push_back(Node{});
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
    if (commandStart) {
      check(!held_ || keptForLastByte_,
            "no device is open between commands but one kept for its last byte");
      keptForLastByte_ = false;
      takenSinceWait_ = 0;
    }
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
    pauseBeforeOpen_ = false;
    lastLookFoundItHeld_ = false;
  }

  void endSend(const PrinterStatus& status) {
    bool accepted = status == PrinterStatus{};
    check(accepted_ == (accepted ? 1 : 0),
          "a byte reported accepted was written once; one reported refused, never");
    if (status.timedOut) {
      check(byteStart_ && now_ - *byteStart_ >= kPrinterTimeout,
            "a byte is timed out only after the byte time-out");
      if (writes_ == 0) {
        check(commandStart_ && lastLookFoundItHeld_,
              "a command times out before its first write only on a device held elsewhere");
      }
    }
    if (status.unavailable) {
      check(commandStart_ && writes_ == 0, "unavailable only at the first byte of a command");
      check(openingFrom_ == kPrinterDevicePaths.size() && !lastLookFoundItHeld_,
            "unavailable only when no path is there, after trying every one");
    }
    check(!status.failed() || !held_, "a failed command lets the device go");
    check(status.failed() || held_, "the device is held while its command goes on");
    phase_ = Phase::Between;
    sending_.reset();
  }

  void beginEnd() {
    phase_ = Phase::Ending;
    endLooks_ = 0;
    endFoundWritable_ = false;
  }

  // After the end of a command, the descriptor the port says its errand watches, if any.
  void endEnd(int watched) {
    if (held_ && !keptForLastByte_) {
      check(endLooks_ == 1 && !endFoundWritable_ && openFiles_[*held_].characterDevice,
            "a device is kept after its command only when a look found its last byte on its way");
      keptForLastByte_ = true;
    }
    checkWatched(watched);
    phase_ = Phase::Between;
  }

  // Whether the port's errand watches exactly the device kept for its last byte.
  void checkWatched(int watched) const {
    check(watched == (keptForLastByte_ ? *held_ : -1),
          "the program's waits watch the device kept for its last byte, and no other");
  }

  // The program's waits found the kept device writable (or failed): the errand runs.
  bool beginErrand(int watched) {
    checkWatched(watched);
    phase_ = Phase::Errand;
    return keptForLastByte_;
  }
  // A device held by a command under way is none of the errand's.
  void endErrand() {
    check(!keptForLastByte_ || !held_, "the errand lets go of the device that has become writable");
    keptForLastByte_ = false;
    phase_ = Phase::Between;
  }

  void beginFinish() {
    phase_ = Phase::Finishing;
    finishStart_.reset();
  }
  // A command left unended (the input ran out in it) still holds its device.
  void endFinish() {
    check(!keptForLastByte_ || !held_, "the program's end lets go of the device kept");
    keptForLastByte_ = false;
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
    check(phase_ == Phase::StartUp || (phase_ == Phase::Sending && commandStart_ && writes_ == 0),
          "the device is opened only at start-up or at the first byte of a command");
    check(!held_, "the device is opened only while none is held");
    check(index == openingFrom_,
          "the paths are tried in order, up to the first that opens or is held elsewhere");
    check(!pauseBeforeOpen_, "a device held elsewhere is tried again only after a pause");
    ++openingFrom_;
    lastLookFoundItHeld_ = false;
    std::optional<std::size_t> node = named_[index];
    std::uint8_t outcome = outcomes_.next();
    if (!node) return {-1, ENOENT};
    if (!nodes_[*node].alive) return {-1, outcome % 2 == 0 ? ENODEV : ENXIO};
    if (outcome % 16 == 7) return {-1, EACCES};
    if (outcome % 16 == 15) {
      // Another program holds it: the look ends here, and a command looks again after a pause.
      lastLookFoundItHeld_ = true;
      openingFrom_ = phase_ == Phase::Sending ? 0 : kPrinterDevicePaths.size() + 1;
      pauseBeforeOpen_ = true;
      return {-1, EBUSY};
    }
    int fd = nextFd_++;
    // A file or a pipe as the printer loses nothing when it is closed.
    openFiles_[fd] = OpenFile{*node, index, false, (outcome & 0x80) == 0};
    held_ = fd;
    openingFrom_ = kPrinterDevicePaths.size() + 1;  // no further open in this look
    return {fd, 0};
  }

  void close(int fd) override {
    check(openFiles_.contains(fd), "only an open descriptor is closed");
    check(phase_ != Phase::Between,
          "the device is let go only at start-up, by a command, by the errand or at the end");
    if (phase_ == Phase::StartUp) check(resetDone_, "the device found at start-up is reset first");
    if (phase_ == Phase::Ending) {
      check(endFoundWritable_ || !openFiles_[fd].characterDevice,
            "a command's device is closed at its end only once found writable, or if no device");
    }
    openFiles_.erase(fd);
    if (held_ == fd) held_.reset();
  }

  SystemResult write(int fd, std::uint8_t byte) override {
    check(phase_ == Phase::Sending && sending_ == byte, "only the byte being sent is written");
    check(held_ == fd, "only the descriptor held is written to");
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
      ++takenSinceWait_;
      return {1, 0};
    }
    if (outcome == kWroteNothing || outcome == EAGAIN) {
      needPause_ = lastDeviceWaitWritable_;
      return outcome == kWroteNothing ? SystemResult{0, 0} : SystemResult{-1, EAGAIN};
    }
    return {-1, outcome};
  }

  SystemResult poll(int fd, short events, Duration timeout) override {
    const std::size_t taken = std::exchange(takenSinceWait_, 0);
    if (phase_ == Phase::Ending) return endingLook(fd, events, timeout);
    if (phase_ == Phase::Finishing) return finishingWait(fd, events, timeout);
    check(phase_ != Phase::Errand, "the errand never waits");
    if (timeout == Duration::zero()) {
      check(fd < 0 && phase_ == Phase::Sending && taken == kLookAroundBytes,
            "a wait of no time only lets keys in, after bytes taken without a wait");
      return {0, 0};
    }
    check(phase_ == Phase::Sending, "the port waits only while it sends a byte or ends a command");
    check(byteStart_.has_value(), "a wait has a byte time-out to keep");
    check(timeout > Duration::zero(), "no wait of no time, which would spin");
    check(timeout <= *byteStart_ + kPrinterTimeout - now_,
          "no wait reaches past the byte time-out");
    ++waitsSinceWrite_;
    std::uint8_t outcome = outcomes_.next();
    Duration part = std::min(timeout, Duration(outcomes_.next() * 37));
    if (fd < 0) {
      if (pauseBeforeOpen_) {
        check(!held_ && timeout <= kHeldDeviceRetryInterval, "a pause before a new look is short");
        pauseBeforeOpen_ = false;
      } else {
        check(timeout <= kBusyRecheckInterval, "a pause is short");
      }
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
    DeviceWait wait = deviceWait(outcome, part, timeout);
    lastDeviceWaitWritable_ = wait.result.value > 0;
    return wait.result;
  }

  SystemResult ioctlSet(int fd, unsigned long request, int value) override {
    check(openFiles_.contains(fd), "the device is set up through an open descriptor");
    OpenFile& file = openFiles_[fd];
    if (request == LPABORT) {
      check(value == 1 && !file.setUp, "a device opened is set up once, as at start-up");
      file.setUp = true;
    } else {
      check(request == LPRESET && phase_ == Phase::StartUp, "the printer is reset only at start");
      resetDone_ = true;
    }
    return outcomes_.next() % 2 == 0 ? SystemResult{0, 0} : SystemResult{-1, ENOTTY};
  }

  std::optional<std::string> deviceId(int fd) override {
    check(phase_ == Phase::StartUp && held_ == fd, "the device ID is asked once, at start-up");
    return std::nullopt;
  }

  bool isCharacterDevice(int fd) override {
    check(openFiles_.contains(fd), "only an open descriptor is looked at");
    return openFiles_[fd].characterDevice;
  }

  SystemResult ioctlGet(int fd, unsigned long request, int& result) override {
    check(request == LPGETSTATUS && held_ == fd, "the status comes from the device held");
    std::uint8_t lines = outcomes_.next();
    if (!nodes_[openFiles_[fd].node].alive || lines % 2 == 1) return {-1, ENODEV};
    result = lines & ~7;
    return {0, 0};
  }

  // The time, as the port reads it on its clock (see ScriptedClock).
  Duration now() {
    // The clock may jump, as it does when the machine is busy or the program was stopped.
    std::uint8_t jump = outcomes_.next();
    if (jump >= 0xF0) now_ += Duration((jump - 0xEF) * 1500);
    if (phase_ == Phase::Sending && !byteStart_) byteStart_ = now_;
    if (phase_ == Phase::Finishing && !finishStart_) finishStart_ = now_;
    return now_;
  }

 private:
  struct DeviceWait {
    SystemResult result;
  };

  // How a wait on the device ends: ready at once or later, timed out (perhaps late), cut short
  // by a signal, or failed.
  DeviceWait deviceWait(std::uint8_t outcome, Duration part, Duration timeout) {
    switch (outcome % 5) {
      case 0:
        return {{1, 0}};
      case 1:
        now_ += part;
        return {{1, 0}};
      case 2:
        now_ += timeout + Duration(outcome / 5);
        return {{0, 0}};
      case 3:
        now_ += part;
        return {{-1, EINTR}};
      default:
        now_ += part;
        return {{-1, ENOMEM}};
    }
  }

  // The look at the end of a command: has the last byte left? It never waits, so that the
  // keys go on at once.
  SystemResult endingLook(int fd, short events, Duration timeout) {
    check(held_ == fd && events == POLLOUT, "the end of a command looks at the device it holds");
    check(timeout == Duration::zero(), "the end of a command never waits for its last byte");
    ++endLooks_;
    switch (outcomes_.next() % 4) {
      case 0:
        return {0, 0};
      case 1:
        return {-1, EINTR};
      default:
        endFoundWritable_ = true;
        return {1, 0};
    }
  }

  // The program's end waits for the kept device's last byte, up to the time-out.
  SystemResult finishingWait(int fd, short events, Duration timeout) {
    check(held_ == fd && events == POLLOUT, "the program's end waits for the device it kept");
    check(finishStart_.has_value(), "the wait at the end has a time-out to keep");
    check(timeout > Duration::zero(), "no wait of no time, which would spin");
    check(timeout <= *finishStart_ + kPrinterTimeout - now_, "no wait reaches past the time-out");
    std::uint8_t outcome = outcomes_.next();
    Duration part = std::min(timeout, Duration(outcomes_.next() * 37));
    return deviceWait(outcome, part, timeout).result;
  }

  struct OpenFile {
    std::size_t node;
    std::size_t path;
    bool setUp;
    bool characterDevice;
  };

  Input& outcomes_;
  std::vector<Node> nodes_;
  std::array<std::optional<std::size_t>, kPrinterDevicePaths.size()> named_;
  std::map<int, OpenFile> openFiles_;
  std::optional<int> held_;  // the descriptor last opened, while it is open
  int nextFd_ = 3;
  Duration now_{0};
  bool resetDone_ = false;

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
  std::size_t openingFrom_ = 0;   // the index of the path the next open must name
  bool pauseBeforeOpen_ = false;  // a look found the device held elsewhere; no pause since
  bool lastLookFoundItHeld_ = false;
  std::size_t takenSinceWait_ = 0;  // bytes taken since the port last waited

  int endLooks_ = 0;               // the looks at the end of the command under way
  bool endFoundWritable_ = false;  // one of them found the device writable
  bool keptForLastByte_ = false;   // the device held between commands, for its last byte
  std::optional<Duration> finishStart_;
};

// The program's clock as the port reads it: the scripted system's time, which takes each reading
// from the input too.
class ScriptedClock : public Clock {
 public:
  explicit ScriptedClock(ScriptedSystem& system) : system_(system) {}
  Duration now() override { return system_.now(); }
  void sleepFor(Duration) override { check(false, "the port sleeps only through its waits"); }

 private:
  ScriptedSystem& system_;
};

// Between the printer model and the device port: tells the system where each byte and each
// command begins, and checks what the port reports.
class WatchedPort : public PrinterPort {
 public:
  WatchedPort(DevicePort& port, ScriptedSystem& system) : port_(port), system_(system) {}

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
    system_.beginEnd();
    PrinterStatus status = port_.endJob();
    system_.endEnd(port_.readyFd());
    check(status == PrinterStatus{}, "the end of a command on a device never fails");
    return status;
  }

  // The program's waits, between commands, find the device the errand watches writable.
  void waitsFindItWritable() {
    check(!port_.dueAt().has_value(), "the errand has no time of its own: it is never due");
    check(port_.readyFd() < 0 || port_.readyEvents() == POLLOUT,
          "the errand waits for the device to take a byte");
    if (system_.beginErrand(port_.readyFd())) port_.run();
    system_.endErrand();
  }

  void programEnds() {
    system_.beginFinish();
    port_.atExit();
    system_.endFinish();
  }

 private:
  DevicePort& port_;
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
  ScriptedClock clock(system);
  std::unique_ptr<DevicePort> port =
      openPrinterDevice(std::move(owned), clock, kPrinterDevicePaths);
  WatchedPort watched(*port, system);
  Printer printer(&watched);
  system.startUpDone();

  while (!operations.done()) {
    std::uint8_t operation = operations.next();
    std::size_t path = (operation >> 4) % kPrinterDevicePaths.size();
    try {
      switch (operation % 11) {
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
        case 9:  // switched on again, the same node
          system.switchOn(path);
          break;
        default:  // the program waits, and the device kept for its last byte takes one
          watched.waitsFindItWritable();
      }
    } catch (const PrinterFailure&) {
    }
  }

  watched.programEnds();
  system.tearDown();
  return 0;
}
