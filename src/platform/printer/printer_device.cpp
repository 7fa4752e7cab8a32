#include "platform/printer/printer_device.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace labelwright {
namespace {

// The status lines a device reports through LPGETSTATUS (the lp and usblp drivers both do).
// The error line is active low; paper out is active high.
bool errorLineActive(int lineStatus) {
  return (lineStatus & LP_PERRORP) == 0;
}
bool paperOutLineActive(int lineStatus) {
  return (lineStatus & LP_POUTPA) != 0;
}

// How the hand-over of a byte that was not accepted ended.
enum class Refusal { TimedOut, WriteFailed };

// The status a refused byte reports, from how it was refused and the device's status lines
// when it offers them.
PrinterStatus statusOfRefusal(Refusal refusal, std::optional<int> lineStatus) {
  PrinterStatus status;
  status.timedOut = refusal == Refusal::TimedOut;
  // A failed write is an error whatever the lines say; a device without status lines (a file,
  // a pipe) can report nothing more.
  status.ioError = refusal == Refusal::WriteFailed || (lineStatus && errorLineActive(*lineStatus));
  status.paperOut = lineStatus && paperOutLineActive(*lineStatus);
  return status;
}

// Write only and appended to: a regular file used as the printer keeps what it held, which
// changes nothing for a device. Non-blocking, so that a FIFO without a reader fails (ENXIO)
// instead of hanging, and so that a busy device refuses a byte instead of holding the program
// in the driver.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// How a look for the device by the start-up rule ended.
enum class Search { Opened, HeldElsewhere, NoneThere };

// A printer device, written one byte at a time. It is open from program start until
// `initialise` has reset it, and then only while a print command prints. A command starts at
// the first byte after the previous one ended or failed, and opens the device by the start-up
// rule then, so each command meets what the path names at that moment.
class DevicePrinterPort : public DevicePort {
 public:
  DevicePrinterPort(std::unique_ptr<PrinterSystem> system, Clock& clock,
                    std::span<const char* const> paths)
      : system_(std::move(system)), clock_(clock), paths_(paths.begin(), paths.end()) {
    found_ = openFirstDevice() != Search::NoneThere;
    if (fd_ >= 0) {
      if (std::optional<std::string> id = system_->deviceId(fd_)) identity_ = parseDeviceId(*id);
    }
  }

  ~DevicePrinterPort() override { closeDevice(); }

  DevicePrinterPort(const DevicePrinterPort&) = delete;
  DevicePrinterPort& operator=(const DevicePrinterPort&) = delete;

  bool found() const override { return found_; }
  std::optional<DeviceId> identity() const override { return identity_; }

  // Resets the printer through the descriptor opened at start-up, and lets the device go. One
  // that another program held at start-up is not reset later either: that program's last bytes
  // may still be in the printer's buffer when the device comes free, and a reset loses them.
  void initialise() override {
    if (fd_ < 0) return;
    system_->ioctlSet(fd_, LPRESET, 0);
    closeDevice();
  }

  PrinterStatus send(std::uint8_t byte) override {
    // Opening the device is part of handing over the command's first byte, and shares its
    // time-out.
    const Clock::Duration deadline = clock_.now() + kPrinterTimeout;
    if (use_ != Use::Command) {
      // A device whose last byte is still on its way is written on as it is: opened again, it
      // would have had to be closed, and the byte lost.
      if (use_ != Use::LastByte) {
        closeDevice();  // the start-up descriptor, where nothing has let it go
        if (std::optional<PrinterStatus> failure = openForCommand(deadline)) return *failure;
      }
      use_ = Use::Command;
      sinceWait_ = 0;
    }
    PrinterStatus status = handOver(byte, deadline);
    // A failed command is abandoned, and the device let go: the next byte starts another.
    if (status.failed()) endCommand();
    return status;
  }

  // Every byte was accepted, so the command does not fail here, whatever becomes of the last
  // one: a failure at the end of a command counts its whole run as unprinted, and P again would
  // print every copy a second time. If the printer is stuck, the next command's bytes say so.
  PrinterStatus endJob() override {
    if (use_ == Use::LastByte) return {};  // no byte since: the last command's is on its way
    if (use_ == Use::Command && !lastByteHasLeft() && system_->isCharacterDevice(fd_)) {
      use_ = Use::LastByte;
      return {};
    }
    endCommand();
    return {};
  }

  // The errand: the device kept open for its last byte, watched by the program's waits until it
  // can take a byte again, which it can only once that byte has left.
  std::optional<Clock::Duration> dueAt() const override { return std::nullopt; }
  int readyFd() const override { return use_ == Use::LastByte ? fd_ : -1; }
  short readyEvents() const override { return POLLOUT; }

  // Called when the device is writable, or has failed: either way nothing is left to wait for.
  void run() override {
    if (use_ == Use::LastByte) endCommand();
  }

  // As the program ends, the last byte is waited for up to the time-out before the device is
  // let go.
  void atExit() override {
    if (use_ != Use::LastByte) return;
    const Clock::Duration deadline = clock_.now() + kPrinterTimeout;
    for (;;) {
      Clock::Duration remaining = deadline - clock_.now();
      if (remaining <= Clock::Duration::zero()) break;
      SystemResult polled = wait(fd_, POLLOUT, remaining);
      if (!polled.failed() || polled.error != EINTR) break;
    }
    endCommand();
  }

 private:
  // The first of the paths that opens, as at program start. One that another program holds
  // (EBUSY: the lp and usblp drivers allow one open at a time) is the printer all the same, and
  // the paths after it are not looked at: a label meant for it must not go to another.
  Search openFirstDevice() {
    for (const std::string& path : paths_) {
      SystemResult opened = system_->open(path.c_str(), kOpenFlags);
      if (opened.failed() && opened.error == EBUSY) return Search::HeldElsewhere;
      if (opened.failed()) continue;
      fd_ = static_cast<int>(opened.value);
      // A printer that is off line or out of paper fails the write instead of being retried
      // inside the driver forever. Other files answer ENOTTY, which does no harm.
      system_->ioctlSet(fd_, LPABORT, 1);
      return Search::Opened;
    }
    return Search::NoneThere;
  }

  // Opens the device for a command; the failure of its first byte when it cannot. A device that
  // another program holds is printing that program's job: it is tried again until `deadline`.
  std::optional<PrinterStatus> openForCommand(Clock::Duration deadline) {
    for (;;) {
      switch (openFirstDevice()) {
        case Search::Opened:
          return std::nullopt;
        case Search::NoneThere:
          return PrinterStatus{.unavailable = true};
        case Search::HeldElsewhere:
          break;
      }
      Clock::Duration remaining = deadline - clock_.now();
      if (remaining <= Clock::Duration::zero()) return PrinterStatus{.timedOut = true};
      wait(-1, 0, std::min<Clock::Duration>(kHeldDeviceRetryInterval, remaining));
    }
  }

  // Whether the device can take a byte again, which it can only once the last one has left:
  // the usblp driver hands a write on to the printer after write() has returned, and cancels a
  // transfer still under way when its file is closed. A device without a poll of its own (lp,
  // which writes before it returns) and a file are ready at once. A look that a signal cut
  // short has found nothing.
  bool lastByteHasLeft() { return wait(fd_, POLLOUT, {}).value > 0; }

  void endCommand() {
    closeDevice();
    use_ = Use::BetweenCommands;
  }

  void closeDevice() {
    if (fd_ >= 0) system_->close(fd_);
    fd_ = -1;
  }

  // Writes the byte, waiting for a busy device up to `deadline`.
  PrinterStatus handOver(std::uint8_t byte, Clock::Duration deadline) {
    bool pollSaidWritable = false;
    for (;;) {
      SystemResult written = system_->write(fd_, byte);
      if (written.value == 1) {
        if (++sinceWait_ == kLookAroundBytes) wait(-1, 0, {});
        return {};
      }
      if (written.error == EINTR) continue;
      if (written.failed() && written.error != EAGAIN && written.error != EWOULDBLOCK) {
        return statusOfRefusal(Refusal::WriteFailed, lineStatus());
      }

      // Busy. A printer that shows an error is not going to take the byte by waiting.
      std::optional<int> status = lineStatus();
      if (status && errorLineActive(*status)) {
        return statusOfRefusal(Refusal::WriteFailed, status);
      }
      Clock::Duration remaining = deadline - clock_.now();
      if (remaining <= Clock::Duration::zero()) {
        return statusOfRefusal(Refusal::TimedOut, status);
      }
      if (pollSaidWritable) {
        wait(-1, 0, std::min<Clock::Duration>(kBusyRecheckInterval, remaining));
        remaining = deadline - clock_.now();
        if (remaining <= Clock::Duration::zero()) continue;
      }
      SystemResult polled = wait(fd_, POLLOUT, remaining);
      pollSaidWritable = polled.value > 0;
    }
  }

  // Every wait of the port, so that it knows how long ago it last let keys and signals in. A
  // wait's time is rounded up to the whole milliseconds of poll(), so that a wait for what is
  // left of a time-out never ends before it.
  SystemResult wait(int fd, short events, Clock::Duration timeout) {
    sinceWait_ = 0;
    return system_->poll(fd, events, std::chrono::ceil<std::chrono::milliseconds>(timeout));
  }

  std::optional<int> lineStatus() {
    int status = 0;
    if (system_->ioctlGet(fd_, LPGETSTATUS, status).failed()) return std::nullopt;
    return status;
  }

  std::unique_ptr<PrinterSystem> system_;
  Clock& clock_;
  std::vector<std::string> paths_;
  // Open from start-up until `initialise`, then during a command, and after it while its last
  // byte is on its way.
  int fd_ = -1;
  std::size_t sinceWait_ = 0;  // bytes handed over since the port last waited
  bool found_ = false;
  std::optional<DeviceId> identity_;  // what the device found at start-up said of itself
  // What the descriptor is held for: a command of which a byte has been sent, or, after it, its
  // last byte still on its way; between commands, at most the start-up's until `initialise`.
  enum class Use { BetweenCommands, Command, LastByte };
  Use use_ = Use::BetweenCommands;
};

}  // namespace

std::unique_ptr<DevicePort> openPrinterDevice(std::unique_ptr<PrinterSystem> system, Clock& clock,
                                              std::span<const char* const> paths) {
  return std::make_unique<DevicePrinterPort>(std::move(system), clock, paths);
}

std::unique_ptr<DevicePort> openPrinterDevice(WaitFunction wait, Clock& clock) {
  return openPrinterDevice(posixPrinterSystem(std::move(wait)), clock, kPrinterDevicePaths);
}

}  // namespace labelwright
