#pragma once

// The real program with a printer of the test's choosing: a private mount namespace whose
// /dev is a fresh tmpfs holding only the nodes a terminal program needs and the sink bound at
// /dev/lp0, so nothing on the machine's own /dev is touched or needed.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tmux_harness.h"

namespace labelwright::e2e {

// enter-namespace FOLDER SINK PROGRAM...: run inside `unshare -m`. Puts a tmpfs over /dev,
// binds back what a terminal program needs and SINK (or nothing, for "-") at /dev/lp0, then
// runs PROGRAM. It leaves "namespace.ready" in FOLDER, or "namespace.failed" with the reason.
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

}  // namespace labelwright::e2e
