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

// A printer device, written one byte at a time. It is opened at program start and held from
// one print command to the next; a command starts at the first byte after the previous one
// ended or failed. At that start the device is opened again, by the start-up rule, when the
// previous command found it gone or when its path no longer names what is held: a printer
// switched off and on, or a node or file made again while the program waited, would otherwise
// take every later label into a descriptor that nothing reads.
class DevicePrinterPort : public PrinterPort {
 public:
  DevicePrinterPort(std::unique_ptr<PrinterSystem> system, std::span<const char* const> paths)
      : system_(std::move(system)), paths_(paths.begin(), paths.end()) {
    openFirstDevice();
    presentAtStart_ = fd_ >= 0;
  }

  ~DevicePrinterPort() override { closeDevice(); }

  DevicePrinterPort(const DevicePrinterPort&) = delete;
  DevicePrinterPort& operator=(const DevicePrinterPort&) = delete;

  bool found() const override { return presentAtStart_; }

  void initialise() override { system_->ioctlSet(fd_, LPRESET, 0); }

  PrinterStatus send(std::uint8_t byte) override {
    if (!inCommand_) {
      if (!holdsTheNamedDevice()) {
        closeDevice();
        openFirstDevice();
      }
      // No device now: this command fails at once and the next one looks again.
      if (fd_ < 0) return PrinterStatus{.unavailable = true};
      inCommand_ = true;
    }
    PrinterStatus status = handOver(byte);
    // A failed command is abandoned: the next byte starts another.
    if (status.failed()) inCommand_ = false;
    return status;
  }

  PrinterStatus endJob() override {
    inCommand_ = false;
    return {};
  }

 private:
  // The first of the paths that opens, as at program start.
  void openFirstDevice() {
    for (std::size_t index = 0; index < paths_.size(); ++index) {
      SystemResult opened = system_->open(paths_[index].c_str(), kOpenFlags);
      if (opened.failed()) continue;
      fd_ = static_cast<int>(opened.value);
      held_ = index;
      // A printer that is off line or out of paper fails the write instead of being retried
      // inside the driver forever. Other files answer ENOTTY, which does no harm.
      system_->ioctlSet(fd_, LPABORT, 1);
      return;
    }
  }

  void closeDevice() {
    if (fd_ >= 0) system_->close(fd_);
    fd_ = -1;
    gone_ = false;
  }

  // Whether the descriptor held is still good for the device its path names now.
  bool holdsTheNamedDevice() {
    if (fd_ < 0 || gone_) return false;
    FileIdentity named;
    FileIdentity held;
    if (system_->stat(paths_[held_].c_str(), named).failed()) return false;
    if (system_->fstat(fd_, held).failed()) return false;
    return named == held;
  }

  // Writes the byte, waiting for a busy device up to the byte time-out.
  PrinterStatus handOver(std::uint8_t byte) {
    const PrinterSystem::Duration deadline = system_->now() + kPrinterTimeout;
    bool pollSaidWritable = false;
    for (;;) {
      SystemResult written = system_->write(fd_, byte);
      if (written.value == 1) return {};
      if (written.error == EINTR) continue;
      if (written.failed() && written.error != EAGAIN && written.error != EWOULDBLOCK) {
        if (showsDeviceGone(written.error)) gone_ = true;
        return statusOfRefusal(Refusal::WriteFailed, lineStatus());
      }

      // Busy. A printer that shows an error is not going to take the byte by waiting.
      std::optional<int> status = lineStatus();
      if (status && errorLineActive(*status)) {
        return statusOfRefusal(Refusal::WriteFailed, status);
      }
      PrinterSystem::Duration remaining = deadline - system_->now();
      if (remaining <= PrinterSystem::Duration::zero()) {
        return statusOfRefusal(Refusal::TimedOut, status);
      }
      if (pollSaidWritable) {
        system_->poll(-1, 0, std::min(kBusyRecheckInterval, remaining));
        remaining = deadline - system_->now();
        if (remaining <= PrinterSystem::Duration::zero()) continue;
      }
      SystemResult polled = system_->poll(fd_, POLLOUT, remaining);
      pollSaidWritable = polled.value > 0;
    }
  }

  std::optional<int> lineStatus() {
    int status = 0;
    if (system_->ioctlGet(fd_, LPGETSTATUS, status).failed()) return std::nullopt;
    return status;
  }

  std::unique_ptr<PrinterSystem> system_;
  std::vector<std::string> paths_;
  int fd_ = -1;
  std::size_t held_ = 0;  // the index of the path `fd_` was opened from
  bool presentAtStart_ = false;
  bool gone_ = false;       // a write on `fd_` showed the device gone
  bool inCommand_ = false;  // a byte of the current command has been sent
};

}  // namespace

bool showsDeviceGone(int error) {
  return std::find(kDeviceGoneErrors.begin(), kDeviceGoneErrors.end(), error) !=
         kDeviceGoneErrors.end();
}

std::unique_ptr<PrinterPort> openPrinterDevice(std::unique_ptr<PrinterSystem> system,
                                               std::span<const char* const> paths) {
  return std::make_unique<DevicePrinterPort>(std::move(system), paths);
}

std::unique_ptr<PrinterPort> openPrinterDevice(WaitFunction wait) {
  return openPrinterDevice(posixPrinterSystem(std::move(wait)), kPrinterDevicePaths);
}

}  // namespace labelwright
