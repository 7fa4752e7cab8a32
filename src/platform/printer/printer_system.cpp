#include "platform/printer/printer_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/printer/broken_pipe.h"

namespace labelwright {
namespace {

// The usblp driver's request for the device ID, which its header does not export: the ID comes
// back after two bytes that give its length, those two included, most significant first.
constexpr unsigned long kGetDeviceIdRequest(std::size_t length) {
  return _IOC(_IOC_READ, 'P', 1, length);
}

SystemResult resultOf(long value) {
  return value < 0 ? SystemResult{-1, errno} : SystemResult{value, 0};
}

class PosixPrinterSystem : public PrinterSystem {
 public:
  explicit PosixPrinterSystem(WaitFunction wait) : wait_(std::move(wait)) {}

  SystemResult open(const char* path, int flags) override {
    SystemResult result = resultOf(::open(path, flags));
    struct stat status {};
    int fd = static_cast<int>(result.value);
    if (!result.failed() && ::fstat(fd, &status) == 0) {
      if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) pipes_.push_back(fd);
      if (S_ISCHR(status.st_mode)) devices_.push_back(fd);
    }
    return result;
  }

  void close(int fd) override {
    std::erase(pipes_, fd);
    std::erase(devices_, fd);
    ::close(fd);
  }

  SystemResult write(int fd, std::uint8_t byte) override {
    // Only a pipe or a socket can raise SIGPIPE; a printer or a file is written plainly, one
    // system call a byte.
    if (std::find(pipes_.begin(), pipes_.end(), fd) == pipes_.end()) {
      return resultOf(::write(fd, &byte, 1));
    }
    // A device file may be a pipe to a spooler that has gone away: the program sees EPIPE.
    BrokenPipeHeldBack heldBack;
    return resultOf(::write(fd, &byte, 1));
  }

  SystemResult poll(int fd, short events, std::chrono::milliseconds timeout) override {
    return resultOf(wait_(fd, events, timeout));
  }

  SystemResult ioctlSet(int fd, unsigned long request, int value) override {
    return resultOf(::ioctl(fd, request, static_cast<unsigned long>(value)));
  }

  SystemResult ioctlGet(int fd, unsigned long request, int& result) override {
    return resultOf(::ioctl(fd, request, &result));
  }

  bool isCharacterDevice(int fd) override {
    return std::find(devices_.begin(), devices_.end(), fd) != devices_.end();
  }

  std::optional<std::string> deviceId(int fd) override {
    if (!isCharacterDevice(fd)) return std::nullopt;
    std::array<char, 1024> answer{};
    if (::ioctl(fd, kGetDeviceIdRequest(answer.size()), answer.data()) < 0) return std::nullopt;
    const std::size_t length =
        (static_cast<unsigned char>(answer[0]) << 8) | static_cast<unsigned char>(answer[1]);
    if (length <= 2) return std::nullopt;
    return std::string(answer.data() + 2, std::min(length, answer.size()) - 2);
  }

 private:
  WaitFunction wait_;
  std::vector<int> pipes_;    // the open descriptors that are pipes or sockets
  std::vector<int> devices_;  // and those that are character devices
};

}  // namespace

std::unique_ptr<PrinterSystem> posixPrinterSystem(WaitFunction wait) {
  return std::make_unique<PosixPrinterSystem>(std::move(wait));
}

}  // namespace labelwright
