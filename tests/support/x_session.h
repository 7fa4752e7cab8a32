#pragma once

// A private desktop for tests that start real terminal windows: an X server without a screen
// (Xvfb, on a display number it chooses itself among the free ones), a D-Bus session bus of its
// own, and home and XDG folders inside the test's folder, so that no terminal's settings or
// remembered window sizes reach the machine's, or another test's. Commands started in it run in
// process groups of their own, which the session ends, with the bus and the server, when it
// goes.
//
//   XSession desktop(folder);
//   ASSERT_TRUE(desktop.ready()) << desktop.failure();
//   desktop.start({"xfce4-terminal", "--disable-server", "-x", "sh", "run.sh"});

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tmux_harness.h"

namespace labelwright::e2e {

class XSession {
 public:
  // What is missing for a session, for a test's skip message; nothing when all is there.
  static std::optional<std::string> missingReason() {
    for (const char* tool : {"Xvfb", "dbus-daemon"}) {
      if (runCommand({"sh", "-c", std::string("command -v ") + tool}).status != 0) {
        return std::string(tool) + " is not installed (Debian: xvfb, dbus-daemon)";
      }
    }
    return std::nullopt;
  }

  // `folder` is the test's own; the session keeps its home and XDG folders there. `path` is the
  // PATH its commands and the programs the bus starts get.
  explicit XSession(const std::filesystem::path& folder, const std::string& path = systemPath())
      : folder_(folder) {
    for (const char* sub : {"home", "config", "cache", "data", "runtime"})
      std::filesystem::create_directories(folder_ / sub);
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    environment_ = {"PATH=" + path, "HOME=" + (folder_ / "home").string(),
                    "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                    "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
                    "XDG_DATA_HOME=" + (folder_ / "data").string(),
                    "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(), "LANG=C.UTF-8",
                    "LC_ALL=C.UTF-8",
                    // No accessibility bus: nothing here reads the windows out.
                    "NO_AT_BRIDGE=1"};
    std::optional<std::string> display =
        startReporting(server_, {"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-noreset"});
    if (!display) {
      failure_ = "Xvfb did not start";
      return;
    }
    environment_.push_back("DISPLAY=:" + *display);
    std::optional<std::string> bus = startReporting(
        bus_, {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"});
    if (!bus) {
      failure_ = "the session bus did not start";
      return;
    }
    environment_.push_back("DBUS_SESSION_BUS_ADDRESS=" + *bus);
    ready_ = true;
  }

  ~XSession() {
    // The commands first, then the bus with what it started, then the server.
    for (auto it = started_.rbegin(); it != started_.rend(); ++it)
      endGroup(*it);
    endGroup(bus_);
    endGroup(server_);
  }

  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  static std::string systemPath() {
    const char* path = getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
  }

  bool ready() const { return ready_; }
  const std::string& failure() const { return failure_; }

  // Starts `argv` on the session's display and bus, its output in the file `log` of the
  // folder; false when it could not be started.
  bool start(const std::vector<std::string>& argv, const std::string& log = "session.log") {
    pid_t child = spawn(argv, -1, folder_ / log);
    if (child < 0) return false;
    started_.push_back(child);
    return true;
  }

 private:
  // Starts `argv`, with "{fd}" in an argument standing for a pipe on which the program
  // reports one line when it is ready: returns that line.
  std::optional<std::string> startReporting(pid_t& pid, std::vector<std::string> argv) {
    int report[2];
    if (pipe(report) != 0) return std::nullopt;
    for (std::string& arg : argv) {
      if (std::size_t at = arg.find("{fd}"); at != std::string::npos)
        arg.replace(at, 4, std::to_string(report[1]));
    }
    pid = spawn(argv, report[1], folder_ / (argv[0] + ".log"));
    close(report[1]);
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid > 0 && line.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd readable{report[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[256];
      ssize_t got = read(report[0], buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<std::size_t>(got));
    }
    close(report[0]);
    if (std::size_t end = line.find('\n'); end != std::string::npos && end > 0) {
      return line.substr(0, end);
    }
    return std::nullopt;
  }

  // Forks `argv` into a process group of its own with the session's environment, keeping
  // `keepFd` open in it; output to `log`.
  pid_t spawn(const std::vector<std::string>& argv, int keepFd, const std::filesystem::path& log) {
    std::vector<std::string> environment = environment_;
    pid_t child = fork();
    if (child != 0) return child;
    setpgid(0, 0);
    int devNull = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != keepFd) close(fd);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& entry : environment)
      env.push_back(entry.data());
    env.push_back(nullptr);
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }

  // Ends the process group led by `leader`, which this session started: asked first, then
  // made to. The leader is reaped last, so that its number stays its group's until then.
  static void endGroup(pid_t leader) {
    if (leader <= 0) return;
    kill(-leader, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-leader, SIGKILL);
    waitpid(leader, nullptr, 0);
  }

  std::filesystem::path folder_;
  std::vector<std::string> environment_;
  pid_t server_ = -1;
  pid_t bus_ = -1;
  std::vector<pid_t> started_;
  bool ready_ = false;
  std::string failure_;
};

}  // namespace labelwright::e2e
