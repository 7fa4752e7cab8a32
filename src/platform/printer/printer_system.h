#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/wait_function.h"

namespace labelwright {

// The outcome of one system call: its result, or -1 and the errno value it failed with.
struct SystemResult {
  long value = 0;
  int error = 0;

  bool failed() const { return value < 0; }
};

// What a path or a descriptor refers to: the same file when all three agree. A device node
// made again, or a file put in the place of another, has a new inode even where it names the
// same device.
struct FileIdentity {
  std::uint64_t device = 0;  // the file system that holds it
  std::uint64_t inode = 0;
  std::uint64_t special = 0;  // for a device node, the device it stands for

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Every system call the printer device makes, and its clock. The real one is a thin layer over
// POSIX; tests put a scripted device and a clock that moves only when the port waits behind it.
class PrinterSystem {
 public:
  using Duration = std::chrono::milliseconds;

  virtual ~PrinterSystem() = default;

  virtual SystemResult open(const char* path, int flags) = 0;
  virtual void close(int fd) = 0;
  // Writes the one byte. A reader that has gone away gives EPIPE, never a signal.
  virtual SystemResult write(int fd, std::uint8_t byte) = 0;
  // Waits up to `timeout` for `events` on `fd`; with `fd` negative it only waits.
  virtual SystemResult poll(int fd, short events, Duration timeout) = 0;
  // An ioctl whose argument is a plain value.
  virtual SystemResult ioctlSet(int fd, unsigned long request, int value) = 0;
  // An ioctl that fills in an int.
  virtual SystemResult ioctlGet(int fd, unsigned long request, int& result) = 0;
  // What `path` names now, following symbolic links as open() does.
  virtual SystemResult stat(const char* path, FileIdentity& identity) = 0;
  // What the open `fd` refers to.
  virtual SystemResult fstat(int fd, FileIdentity& identity) = 0;
  // Monotonic time.
  virtual Duration now() = 0;
};

// The real system calls; every wait goes through `wait`.
std::unique_ptr<PrinterSystem> posixPrinterSystem(WaitFunction wait);

}  // namespace labelwright
