#pragma once

// A printer device that one process holds at a time, as the lp and usblp drivers allow: a file
// this test process serves itself through FUSE (the kernel's /dev/fuse, no library), whose
// open fails with EBUSY while another open of it is held. It keeps every byte written to it
// and counts the opens it refused.
//
// The file is mounted in a mount namespace of the test process's own, made private first, so
// that the mount is seen only by the test, by the tmux server it starts and by the program in
// its namespace (printer_namespace.h binds the file at /dev/lp0 there), and goes with them:
// nothing of it reaches the machine's mounts, however the test ends. It must therefore be made
// before the test starts tmux.
//
// The kernel sends the file's requests to one thread of this object, which answers each at
// once, unless the test holds a write; the test's own opens (another program holding the
// printer) are answered by it too.

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace labelwright::e2e {

class ExclusiveDevice {
 public:
  using Clock = std::chrono::steady_clock;

  // Why no such device can be made on this machine, if it cannot.
  static std::optional<std::string> refusal() {
    if (geteuid() != 0) return "a FUSE mount of the test's own needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing";
    return std::nullopt;
  }

  // Makes the device file "lp0" in `folder`; `ready()` says whether that worked.
  explicit ExclusiveDevice(const std::filesystem::path& folder) : path_(folder / "lp0") {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      failure_ = "no private mount namespace: " + std::string(std::strerror(errno));
      return;
    }
    std::ofstream(path_).close();
    fuse_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
      failure_ = "cannot open /dev/fuse or make a pipe";
      return;
    }
    // The mount point is a file, so the file system's root is the device file itself.
    const std::string options =
        "fd=" + std::to_string(fuse_) + ",rootmode=100000,user_id=0,group_id=0";  // S_IFREG
    if (mount("labelwright-lp0", path_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
      failure_ = "cannot mount FUSE: " + std::string(std::strerror(errno));
      return;
    }
    mounted_ = true;
    server_ = std::thread([this] { serve(); });
  }

  ~ExclusiveDevice() {
    release();
    letWritesOn();
    if (server_.joinable()) {
      char stop = 0;
      (void)!write(stop_[1], &stop, 1);
      server_.join();
    }
    // Closing the last descriptor of the connection ends it: whatever still uses the file
    // gets ENOTCONN.
    if (fuse_ >= 0) close(fuse_);
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    for (int fd : stop_)
      if (fd >= 0) close(fd);
  }

  ExclusiveDevice(const ExclusiveDevice&) = delete;
  ExclusiveDevice& operator=(const ExclusiveDevice&) = delete;

  bool ready() const { return mounted_; }
  const std::string& failure() const { return failure_; }
  const std::filesystem::path& path() const { return path_; }

  // Every byte written so far, by whoever held the device.
  std::string bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  // How many opens were refused as busy, and when the first and the last were.
  int refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
  }
  std::optional<Clock::time_point> firstRefusal() const {
    std::lock_guard lock(mutex_);
    return firstRefusal_;
  }
  std::optional<Clock::time_point> lastRefusal() const {
    std::lock_guard lock(mutex_);
    return lastRefusal_;
  }
  // Whether some process has the device open now.
  bool held() const {
    std::lock_guard lock(mutex_);
    return openCount_ > 0;
  }

  // The write that brings the bytes to `count` is not answered until `letWritesOn`: the
  // writer waits inside write(), as for a printer slow to take a byte.
  void holdWritesAt(std::size_t count) {
    std::lock_guard lock(mutex_);
    holdAt_ = count;
  }
  // Whether a write is being held now.
  bool holdingAWrite() const {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  void letWritesOn() {
    std::lock_guard lock(mutex_);
    holdAt_.reset();
    letOn_.notify_all();
  }
  // Every write after the first `count` bytes fails with EIO, as on a printer with a fault.
  void failWritesFrom(std::size_t count) {
    std::lock_guard lock(mutex_);
    failFrom_ = count;
  }

  // Another program takes the device, as `sleep 25 > /dev/lp0` does: true when it got it.
  bool hold() {
    if (heldHere_ < 0) heldHere_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    return heldHere_ >= 0;
  }
  // ... and lets it go.
  void release() {
    if (heldHere_ >= 0) close(heldHere_);
    heldHere_ = -1;
  }

 private:
  void serve() {
    std::vector<char> request(1 << 17);
    for (;;) {
      pollfd watched[2] = {{fuse_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      ssize_t got = read(fuse_, request.data(), request.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
      if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) return;  // the connection ended
      fuse_in_header header;
      std::memcpy(&header, request.data(), sizeof header);
      answer(header, request.data() + sizeof header);
    }
  }

  void answer(const fuse_in_header& header, const char* body) {
    switch (header.opcode) {
      case FUSE_INIT: {
        fuse_init_in in;
        std::memcpy(&in, body, sizeof in);
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = std::min<std::uint32_t>(in.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_write = 4096;
        out.max_background = 16;
        reply(header, 0, &out, sizeof out);
        return;
      }
      case FUSE_GETATTR:
      case FUSE_SETATTR: {
        // A device keeps what it printed: a truncating open (the shell's >) changes nothing.
        fuse_attr_out out{};
        out.attr.ino = 1;
        out.attr.mode = S_IFREG | 0666;
        out.attr.nlink = 1;
        out.attr.blksize = 4096;
        reply(header, 0, &out, sizeof out);
        return;
      }
      case FUSE_OPEN: {
        std::lock_guard lock(mutex_);
        if (openCount_ > 0) {
          ++refusals_;
          lastRefusal_ = Clock::now();
          if (!firstRefusal_) firstRefusal_ = lastRefusal_;
          reply(header, EBUSY, nullptr, 0);
          return;
        }
        ++openCount_;
        // Each write reaches this server as it is made, as each byte reaches a printer.
        fuse_open_out out{};
        out.open_flags = FOPEN_DIRECT_IO | FOPEN_NONSEEKABLE;
        reply(header, 0, &out, sizeof out);
        return;
      }
      case FUSE_WRITE: {
        fuse_write_in in;
        std::memcpy(&in, body, sizeof in);
        {
          std::unique_lock lock(mutex_);
          if (failFrom_ && bytes_.size() >= *failFrom_) {
            lock.unlock();
            reply(header, EIO, nullptr, 0);
            return;
          }
          bytes_.append(body + sizeof in, in.size);
          holding_ = holdAt_ && bytes_.size() >= *holdAt_;
          letOn_.wait(lock, [this] { return !holdAt_ || bytes_.size() < *holdAt_; });
          holding_ = false;
        }
        fuse_write_out out{};
        out.size = in.size;
        reply(header, 0, &out, sizeof out);
        return;
      }
      case FUSE_RELEASE: {
        std::lock_guard lock(mutex_);
        --openCount_;
        reply(header, 0, nullptr, 0);
        return;
      }
      case FUSE_FLUSH:
      case FUSE_FSYNC:
        reply(header, 0, nullptr, 0);
        return;
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        return;  // no answer is expected
      default:
        // No poll of its own: the kernel then calls the file always ready, as the lp driver.
        reply(header, ENOSYS, nullptr, 0);
    }
  }

  void reply(const fuse_in_header& header, int error, const void* body, std::size_t size) {
    std::vector<char> out(sizeof(fuse_out_header) + size);
    fuse_out_header head{};
    head.len = static_cast<std::uint32_t>(out.size());
    head.error = -error;
    head.unique = header.unique;
    std::memcpy(out.data(), &head, sizeof head);
    if (size > 0) std::memcpy(out.data() + sizeof head, body, size);
    (void)!write(fuse_, out.data(), out.size());
  }

  std::filesystem::path path_;
  std::string failure_;
  int fuse_ = -1;
  int stop_[2] = {-1, -1};
  bool mounted_ = false;
  std::thread server_;
  int heldHere_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable letOn_;
  std::optional<std::size_t> holdAt_;
  bool holding_ = false;
  std::optional<std::size_t> failFrom_;
  std::string bytes_;
  int openCount_ = 0;
  int refusals_ = 0;
  std::optional<Clock::time_point> firstRefusal_;
  std::optional<Clock::time_point> lastRefusal_;
};

}  // namespace labelwright::e2e
