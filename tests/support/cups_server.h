#pragma once

// A private CUPS server for one test: the cupsd that tests/support/private_cupsd.sh sets up in
// a temporary folder of its own, listening on a unix socket there, and when asked on a free
// TCP port of 127.0.0.1 as well. Its queues are raw queues, or queues with a driver whose jobs
// go through the machine's filters; the device of either is that script's capture backend,
// which appends each job's bytes to a file, or CUPS's own socket backend. Programs are pointed
// at it with `environment()`; the server is stopped when the object goes, and it dies with the
// test process too.
//
//   CupsServer cups;
//   if (auto refusal = CupsServer::refusal()) GTEST_SKIP() << *refusal;
//   ASSERT_TRUE(cups.start({{.name = "labels", .isDefault = true}}));
//   ... program started with "env " + cups.environment() ...
//   contentsOf(cups.capture("labels"))

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tmux_harness.h"

namespace labelwright::e2e {

// The script that writes a private cupsd's configuration and runs it.
inline const std::string kPrivateCupsd = LABELWRIGHT_PRIVATE_CUPSD;

class CupsServer {
 public:
  struct Queue {
    std::string name = "labels";
    bool isDefault = false;
    bool accepting = true;
    bool enabled = true;
    // What the queue does when its backend fails; empty means stop-printer.
    std::string errorPolicy{};
    // The device; empty means the capture backend writing to `capture(name)`.
    std::string deviceUri{};
    // The driver, as `lpinfo -m` lists it ("drv:///sample.drv/dymo.ppd"); empty means a raw
    // queue. `driverRefusal` says whether this machine has it.
    std::string model{};
    // The default page size of a queue with a driver, a PageSize choice of its PPD ("w79h252");
    // empty means the PPD's own default.
    std::string media{};
  };

  // How the server is set up besides its queues.
  struct Options {
    // Listens on a free TCP port of 127.0.0.1 too (`tcpPort()`).
    bool tcp = false;
    // The IPP operations (Create-Job, Cancel-Job, ...) that want a password from a client that
    // comes over TCP. On the socket cupsd knows its client's user without one.
    std::vector<std::string> passwordFor{};
  };

  static constexpr std::chrono::seconds kStartDeadline{30};

  // Why no private cupsd can run on this machine, if it cannot.
  static std::optional<std::string> refusal() {
    if (CommandResult check = runCommand({"sh", kPrivateCupsd, "--check"}); check.status != 0) {
      while (!check.output.empty() && check.output.back() == '\n')
        check.output.pop_back();
      return check.output.empty() ? kPrivateCupsd + " --check failed" : check.output;
    }
    if (runCommand(
            {"sh", "-c", "PATH=$PATH:/usr/sbin:/sbin; command -v lpstat && command -v cupsenable"})
            .status != 0) {
      return "the CUPS client programs are not installed (Debian: cups-client)";
    }
    return std::nullopt;
  }

  // Why no queue with the driver `model` can print on this machine, if it cannot: the
  // server's own refusal, the driver missing (it is in the Debian package `package`), or a
  // filter of its chain.
  static std::optional<std::string> driverRefusal(const std::string& model,
                                                  const std::string& package) {
    if (auto refused = refusal()) return refused;
    CommandResult check = runCommand({"sh", kPrivateCupsd, "--check-model", model});
    if (check.status == 0) return std::nullopt;
    while (!check.output.empty() && check.output.back() == '\n')
      check.output.pop_back();
    return check.output + "; the driver is in the Debian package " + package;
  }

  CupsServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "labelwright-cups-XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) folder_ = buffer.data();
  }

  ~CupsServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path socket() const { return folder_ / "cups.sock"; }
  // Where the capture backend of queue `name` writes.
  std::filesystem::path capture(const std::string& name = "labels") const {
    return folder_ / ("printed-" + name);
  }

  // The words for env(1) that point a CUPS client at this server and at nothing of the
  // machine's: no LPDEST or PRINTER, and a client configuration and home of its own (so no
  // client.conf or lpoptions of the machine or of its user).
  std::string environment(const std::string& more = "") const {
    return "-u LPDEST -u PRINTER CUPS_SERVER=" + shellQuote(socket().string()) +
           " CUPS_SERVERROOT=" + shellQuote((folder_ / "client").string()) +
           " HOME=" + shellQuote((folder_ / "home").string()) + (more.empty() ? "" : " " + more);
  }

  // The TCP port the server listens on besides its socket, when started with `tcp`.
  int tcpPort() const { return tcpPort_; }
  // The words for env(1) that point a client at this server's TCP port under the name `host`
  // ("localhost", "127.0.0.1"), to go after `environment()`'s.
  std::string serverAt(const std::string& host) const {
    return "CUPS_SERVER=" + host + ":" + std::to_string(tcpPort_);
  }

  // Runs a CUPS client program (lpstat, cupsenable, ...) against this server.
  CommandResult client(const std::vector<std::string>& argv) const {
    const char* path = getenv("PATH");
    std::vector<std::string> command = {
        "env", "-u", "LPDEST", "-u", "PRINTER",
        // cupsenable and its kin live in sbin.
        std::string("PATH=") + (path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin",
        "CUPS_SERVER=" + socket().string(), "CUPS_SERVERROOT=" + (folder_ / "client").string(),
        "HOME=" + (folder_ / "home").string()};
    command.insert(command.end(), argv.begin(), argv.end());
    return runCommand(command);
  }

  // The jobs the server still means to print (pending, held, processing or stopped).
  std::string unfinishedJobs() const {
    return client({"lpstat", "-W", "not-completed", "-o"}).output;
  }
  // How many jobs the server has finished, printed or not.
  int finishedJobs() const {
    std::string listed = client({"lpstat", "-W", "completed", "-o"}).output;
    return static_cast<int>(std::count(listed.begin(), listed.end(), '\n'));
  }

  // Writes the configuration with `queues` and starts cupsd; waits until it listens.
  ::testing::AssertionResult start(const std::vector<Queue>& queues) {
    return start(queues, Options{});
  }
  ::testing::AssertionResult start(const std::vector<Queue>& queues, const Options& options) {
    if (folder_.empty()) return ::testing::AssertionFailure() << "no temporary folder";
    std::vector<std::string> arguments;
    if (options.tcp) {
      tcpPort_ = freeTcpPort();
      if (tcpPort_ <= 0) return ::testing::AssertionFailure() << "no free TCP port";
      arguments.insert(arguments.end(), {"--listen", "127.0.0.1:" + std::to_string(tcpPort_)});
    }
    for (const std::string& operation : options.passwordFor)
      arguments.insert(arguments.end(), {"--auth", operation});
    arguments.push_back(folder_.string());
    for (const Queue& queue : queues) {
      std::string argument = queue.name;
      if (queue.isDefault) argument += ",default";
      if (!queue.accepting) argument += ",rejecting";
      if (!queue.enabled) argument += ",stopped";
      if (!queue.errorPolicy.empty()) argument += ",error-policy=" + queue.errorPolicy;
      if (!queue.deviceUri.empty()) argument += ",device=" + queue.deviceUri;
      if (!queue.model.empty()) argument += ",model=" + queue.model;
      if (!queue.media.empty()) argument += ",media=" + queue.media;
      arguments.push_back(argument);
    }
    return launch(arguments);
  }

  // Waits until the server has finished `jobs` jobs, printed or not, and means to print no
  // other.
  ::testing::AssertionResult waitForFinishedJobs(
      int jobs, std::chrono::milliseconds deadline = std::chrono::seconds(60)) const {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (finishedJobs() < jobs || !unfinishedJobs().empty()) {
      if (std::chrono::steady_clock::now() > until) {
        return ::testing::AssertionFailure()
               << finishedJobs() << " of " << jobs << " jobs finished; still to print:\n"
               << unfinishedJobs() << logTail();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionSuccess();
  }

  // The printer attributes `names` (comma-separated) of queue `name`, as ipptool shows them, one
  // a line: "media-default (keyword) = na_index-4x6_4x6in". Empty when ipptool failed.
  std::string printerAttributes(const std::string& name, const std::string& names) const {
    const std::filesystem::path test = folder_ / "get-printer-attributes.test";
    std::ofstream(test) << "{\n  OPERATION Get-Printer-Attributes\n"
                           "  GROUP operation-attributes-tag\n"
                           "  ATTR charset attributes-charset utf-8\n"
                           "  ATTR naturalLanguage attributes-natural-language en\n"
                           "  ATTR uri printer-uri $uri\n"
                           "  ATTR keyword requested-attributes "
                        << names << "\n  STATUS successful-ok\n}\n";
    // The socket's path is the URI's host, each slash written %2F.
    std::string host;
    for (char c : socket().string())
      host += c == '/' ? std::string("%2F") : std::string(1, c);
    CommandResult shown =
        client({"ipptool", "-tv", "ipp://" + host + "/printers/" + name, test.string()});
    if (shown.status != 0) return "";
    std::istringstream lines(shown.output);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
      std::size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      line.erase(0, start);
      if (line.find(" = ") != std::string::npos && line.rfind("requested-attributes", 0) != 0)
        found += line + "\n";
    }
    return found;
  }

  // Starts cupsd again after `stop` or `crash`, with the configuration, jobs and state it left.
  ::testing::AssertionResult startAgain() { return launch({"--again", folder_.string()}); }

  // While held, the capture backend of queue `name` waits before it writes, as a printer that
  // is busy.
  void holdPrinting(const std::string& name = "labels") const {
    std::ofstream(capture(name).string() + ".hold").close();
  }
  void releasePrinting(const std::string& name = "labels") const {
    std::filesystem::remove(capture(name).string() + ".hold");
  }
  // While off line, the printer of queue `name` takes no job, and its backend says so: the
  // queue's state reasons hold "offline-report", as for a printer switched off. A job then
  // waits, and prints once the printer is back.
  void takePrinterOffline(const std::string& name = "labels") const {
    std::ofstream(capture(name).string() + ".offline").close();
  }
  void bringPrinterBack(const std::string& name = "labels") const {
    std::filesystem::remove(capture(name).string() + ".offline");
  }
  // The next job of queue `name` writes its first 100 bytes and fails, as a printer that
  // breaks down in the middle of a job.
  void breakDownInTheNextJob(const std::string& name = "labels") const {
    std::ofstream(capture(name).string() + ".fail").close();
  }

  // Kills cupsd at once, as a crash would: it saves nothing on its way out. The backends it
  // was running are killed too, as a service manager kills what is left of a service that
  // died; one left running would go on with a job whose files the next cupsd reuses.
  void crash() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    killSession(pid_);
    pid_ = -1;
    frozen_ = false;
  }

  // Submits `text` as a job to queue `name`, held with `-H hold` when `held`; the request id
  // that lp reports ("other-1"), or empty when lp failed.
  std::string submit(const std::string& name, const std::string& text, bool held) {
    const std::filesystem::path file = folder_ / ("submitted-" + std::to_string(++submitted_));
    std::ofstream(file) << text;
    std::vector<std::string> argv{"lp", "-d", name};
    if (held) argv.insert(argv.end(), {"-H", "hold"});
    argv.push_back(file.string());
    std::string said = client(argv).output;
    const std::string before = "request id is ";
    std::size_t at = said.find(before);
    if (at == std::string::npos) return "";
    at += before.size();
    return said.substr(at, said.find(' ', at) - at);
  }

  // A frozen server: it takes connections (the kernel queues them) and answers nothing.
  void freeze() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
    frozen_ = true;
  }
  void thaw() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    frozen_ = false;
  }

  // Stops cupsd as its service would, and kills it if it does not end.
  void stop() {
    if (pid_ <= 0) return;
    if (frozen_) thaw();
    kill(pid_, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }

  // The requests the server has taken, one a line: the client, the HTTP request and status,
  // and the IPP operation ("... \"POST / HTTP/1.1\" 401 169 Cancel-Job successful-ok").
  std::string accessLog() const { return contents(folder_ / "log" / "access_log"); }

  std::string logTail() const {
    std::string all =
        contents(folder_ / "log" / "cupsd.out") + contents(folder_ / "log" / "error_log");
    return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
  }

 private:
  // Runs the script with `arguments`, which execs cupsd; waits until it listens.
  ::testing::AssertionResult launch(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"sh", kPrivateCupsd};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) return ::testing::AssertionFailure() << "fork failed";
    if (pid_ == 0) {
      // No cupsd outlives the test process, however that ends. Its own session holds it and
      // the backends it starts.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setsid();
      execv("/bin/sh", argv.data());
      _exit(127);
    }
    auto until = std::chrono::steady_clock::now() + kStartDeadline;
    while (!answers()) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return ::testing::AssertionFailure() << "cupsd ended at start:\n" << logTail();
      }
      if (std::chrono::steady_clock::now() > until) {
        return ::testing::AssertionFailure() << "cupsd does not listen:\n" << logTail();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionSuccess();
  }

  // A TCP port of 127.0.0.1 that nothing listens on: the kernel's pick for a socket bound to
  // port 0, which is let go again for cupsd to take.
  static int freeTcpPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
  }

  static std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Kills every process of session `session`.
  static void killSession(pid_t session) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // After the command's closing parenthesis: state, parent, process group, session.
      std::string stat = contents(entry.path() / "stat");
      std::size_t end = stat.rfind(')');
      if (end == std::string::npos) continue;
      std::istringstream fields(stat.substr(end + 1));
      std::string state;
      long parent = 0, group = 0, itsSession = 0;
      if (fields >> state >> parent >> group >> itsSession && itsSession == session) {
        ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
      }
    }
  }

  bool answers() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
    bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int tcpPort_ = 0;
  bool frozen_ = false;
  int submitted_ = 0;
};

}  // namespace labelwright::e2e
