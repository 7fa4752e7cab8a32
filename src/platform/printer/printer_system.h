#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/wait_function.h"

namespace labelwright {

// The outcome of one system call: its result, or -1 and the errno value it failed with.
struct SystemResult {
  long value = 0;
  int error = 0;

  bool failed() const { return value < 0; }
};

// Every system call the printer device makes. The real one is a thin layer over POSIX; tests
// put a scripted device behind it. The port reads its time on the program's Clock.
class PrinterSystem {
 public:
  virtual ~PrinterSystem() = default;

  virtual SystemResult open(const char* path, int flags) = 0;
  virtual void close(int fd) = 0;
  // Writes the one byte. A reader that has gone away gives EPIPE, never a signal.
  virtual SystemResult write(int fd, std::uint8_t byte) = 0;
  // Waits up to `timeout` for `events` on `fd`; with `fd` negative it only waits.
  virtual SystemResult poll(int fd, short events, std::chrono::milliseconds timeout) = 0;
  // An ioctl whose argument is a plain value.
  virtual SystemResult ioctlSet(int fd, unsigned long request, int value) = 0;
  // An ioctl that fills in an int.
  virtual SystemResult ioctlGet(int fd, unsigned long request, int& result) = 0;
  // Whether `fd` is a character device, whose driver may cancel a byte still on its way when
  // the descriptor is closed; a file or a pipe keeps what it was given.
  virtual bool isCharacterDevice(int fd) = 0;
  // The IEEE 1284 device ID a USB printer reports (LPIOC_GET_DEVICE_ID); none from a device
  // that has none, or is no USB printer.
  virtual std::optional<std::string> deviceId(int fd) = 0;
};

// The real system calls; every wait goes through `wait`.
std::unique_ptr<PrinterSystem> posixPrinterSystem(WaitFunction wait);

}  // namespace labelwright
