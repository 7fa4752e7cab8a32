#pragma once

// The real program with a printer of the test's choosing: a private mount namespace whose
// /dev is a fresh tmpfs holding only the nodes a terminal program needs and the sink bound at
// /dev/lp0, so nothing on the machine's own /dev is touched or needed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tmux_harness.h"

namespace labelwright::e2e {

// enter-namespace FOLDER SINK PROGRAM...: run inside `unshare -m`. Puts a tmpfs over /dev,
// binds back what a terminal program needs and SINK (or nothing, for "-") at /dev/lp0, then
// runs PROGRAM. It leaves "namespace.ready" in FOLDER, or "namespace.failed" with the reason,
// and the program's process id in "namespace.pid".
inline constexpr const char* kEnterNamespace = R"(#!/bin/sh
folder=$1 sink=$2
shift 2
fail() { echo "$*" > "$folder/namespace.failed"; exit 1; }
mkdir -p "$folder/host-dev" || fail "cannot make $folder/host-dev"
mount --rbind /dev "$folder/host-dev" || fail "cannot bind the host /dev"
mount -t tmpfs -o mode=0755 labelwright-dev /dev || fail "cannot mount a tmpfs over /dev"
for node in null zero full random urandom tty ptmx; do
  : > "/dev/$node" && mount --bind "$folder/host-dev/$node" "/dev/$node" ||
    fail "cannot bind /dev/$node"
done
mkdir /dev/pts && mount --bind "$folder/host-dev/pts" /dev/pts || fail "cannot bind /dev/pts"
ln -s /proc/self/fd /dev/fd && ln -s fd/0 /dev/stdin && ln -s fd/1 /dev/stdout &&
  ln -s fd/2 /dev/stderr || fail "cannot link /dev/fd"
if [ "$sink" != - ]; then
  : > /dev/lp0 && mount --bind "$sink" /dev/lp0 || fail "cannot bind $sink at /dev/lp0"
fi
umount -l "$folder/host-dev"
echo $$ > "$folder/namespace.pid"
: > "$folder/namespace.ready"
exec "$@"
)";

// Why the program cannot be given a /dev of its own on this machine, if it cannot.
inline std::optional<std::string> printerNamespaceRefusal() {
  if (geteuid() != 0) return "a private mount namespace needs root";
  CommandResult probe = runCommand({"unshare", "-m", "--propagation", "private", "mount", "-t",
                                    "tmpfs", "labelwright-probe", "/dev"});
  if (probe.status != 0) return "unshare -m with a tmpfs over /dev was refused";
  return std::nullopt;
}

// The shell command that runs `program` with `sink` at /dev/lp0, or with no /dev/lp0.
inline std::string withPrinter(TmuxHarness& tmux, const std::optional<std::filesystem::path>& sink,
                               const std::string& program = LABELWRIGHT_EXECUTABLE) {
  std::filesystem::path script = tmux.folder() / "enter-namespace";
  std::ofstream(script) << kEnterNamespace;
  return "unshare -m --propagation private sh " + shellQuote(script.string()) + " " +
         shellQuote(tmux.folder().string()) + " " + shellQuote(sink ? sink->string() : "-") + " " +
         shellQuote(program);
}

inline std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the shell `script` in the mount namespace of the program that `withPrinter` started in
// `folder`, so that what it does to /dev/lp0 is what the program sees.
inline ::testing::AssertionResult inPrinterNamespace(const std::filesystem::path& folder,
                                                     const std::string& script) {
  std::string pid = contentsOf(folder / "namespace.pid");
  while (!pid.empty() && pid.back() == '\n')
    pid.pop_back();
  if (pid.empty()) return ::testing::AssertionFailure() << "no namespace.pid in " << folder;
  CommandResult result =
      runCommand({"nsenter", "--mount=/proc/" + pid + "/ns/mnt", "sh", "-c", script});
  if (result.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "in the namespace, '" << script << "' failed";
}

// The printer switched off: its device node goes away, as a USB printer's does. The unmount is
// lazy because the program still holds the sink open.
inline ::testing::AssertionResult removePrinterDevice(const std::filesystem::path& folder) {
  return inPrinterNamespace(folder, "umount -l /dev/lp0 && rm /dev/lp0");
}

// The printer switched on again: a new node at /dev/lp0, here bound to `sink`.
inline ::testing::AssertionResult makePrinterDevice(const std::filesystem::path& folder,
                                                    const std::filesystem::path& sink) {
  return inPrinterNamespace(
      folder, ": > /dev/lp0 && mount --bind " + shellQuote(sink.string()) + " /dev/lp0");
}

// A FIFO "fifo" in `folder` whose reader stops reading: the reader holds it open from the
// start, and its pipe takes one page (4096 bytes) and then nothing until the test drains it,
// so that the program's next byte waits, as for a printer that takes no more.
class StalledFifo {
 public:
  explicit StalledFifo(const std::filesystem::path& folder) : path_(folder / "fifo") {
    if (mkfifo(path_.c_str(), 0600) != 0) return;
    reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ >= 0) pipeSize_ = fcntl(reader_, F_SETPIPE_SZ, 4096);
  }
  ~StalledFifo() {
    if (reader_ >= 0) close(reader_);
  }
  StalledFifo(const StalledFifo&) = delete;
  StalledFifo& operator=(const StalledFifo&) = delete;

  bool ready() const { return reader_ >= 0 && pipeSize_ > 0; }
  const std::filesystem::path& path() const { return path_; }
  int pipeSize() const { return pipeSize_; }

  // Whether the pipe holds a full page, so that the program's next byte must wait.
  bool full() const {
    int held = 0;
    return ioctl(reader_, FIONREAD, &held) == 0 && held >= pipeSize_;
  }

  // The reader goes away, as a printer switched off does: the program's next byte fails.
  void closeReader() {
    if (reader_ >= 0) close(reader_);
    reader_ = -1;
  }

  // Everything the pipe holds now.
  std::string drain() {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(reader_, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
  }

 private:
  std::filesystem::path path_;
  int reader_ = -1;
  int pipeSize_ = -1;
};

}  // namespace labelwright::e2e
