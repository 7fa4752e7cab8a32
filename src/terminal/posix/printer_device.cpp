#include "terminal/posix/printer_device.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <optional>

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

// A printer device held open for the run, written one byte at a time.
class DevicePrinterPort : public PrinterPort {
 public:
  DevicePrinterPort(std::unique_ptr<PrinterSystem> system, std::span<const char* const> paths,
                    std::function<void()> beforeWait)
      : system_(std::move(system)), beforeWait_(std::move(beforeWait)) {
    for (const char* path : paths) {
      // Non-blocking, so that a FIFO without a reader fails (ENXIO) instead of hanging,
      // and so that a busy device refuses a byte instead of holding the program in the driver.
      SystemResult opened = system_->open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (opened.failed()) continue;
      fd_ = static_cast<int>(opened.value);
      // A printer that is off line or out of paper fails the write instead of being retried
      // inside the driver forever. Other files answer ENOTTY, which does no harm.
      system_->ioctlSet(fd_, LPABORT, 1);
      break;
    }
  }

  ~DevicePrinterPort() override {
    if (fd_ >= 0) system_->close(fd_);
  }

  DevicePrinterPort(const DevicePrinterPort&) = delete;
  DevicePrinterPort& operator=(const DevicePrinterPort&) = delete;

  bool present() const override { return fd_ >= 0; }

  void initialise() override { system_->ioctlSet(fd_, LPRESET, 0); }

  PrinterStatus send(std::uint8_t byte) override {
    const PrinterSystem::Duration deadline = system_->now() + kByteTimeout;
    bool waited = false;
    bool pollSaidWritable = false;
    for (;;) {
      SystemResult written = system_->write(fd_, byte);
      if (written.value == 1) return {};
      if (written.error == EINTR) continue;
      if (written.failed() && written.error != EAGAIN && written.error != EWOULDBLOCK) {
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
      if (!waited) {
        if (beforeWait_) beforeWait_();
        waited = true;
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

 private:
  std::optional<int> lineStatus() {
    int status = 0;
    if (system_->ioctlGet(fd_, LPGETSTATUS, status).failed()) return std::nullopt;
    return status;
  }

  std::unique_ptr<PrinterSystem> system_;
  std::function<void()> beforeWait_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<PrinterPort> openPrinterDevice(std::unique_ptr<PrinterSystem> system,
                                               std::span<const char* const> paths,
                                               std::function<void()> beforeWait) {
  return std::make_unique<DevicePrinterPort>(std::move(system), paths, std::move(beforeWait));
}

std::unique_ptr<PrinterPort> openPrinterDevice(std::function<void()> beforeWait,
                                               WaitFunction wait) {
  return openPrinterDevice(posixPrinterSystem(std::move(wait)), kPrinterDevicePaths,
                           std::move(beforeWait));
}

}  // namespace labelwright
