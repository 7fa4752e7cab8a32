#pragma once

// Drives a program in a real terminal: a private tmux server (its own socket in its own
// temporary folder) with one 80 x 25 pane and no status line. Tests start a command, type
// keys, and wait with a deadline until the pane shows what they expect.
//
//   if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
//   TmuxHarness tmux;
//   tmux.start(LABELWRIGHT_EXECUTABLE);
//   ASSERT_TRUE(tmux.waitForText(16, "RECIPIENT"));
//   tmux.typeText("Jane Doe");
//   tmux.sendKeys({"Enter"});
//
// To read a program's exit status, how it left the terminal and its last screen, start it
// with `startRecorded`: the wrapper shell keeps the pane exactly as the program left it,
// unless it is asked to print or read something afterwards. (A pane started with `start` is
// kept too, but tmux scrolls it up by one line for its "Pane is dead" notice.) To see the bytes
// a program writes, `recordOutput` keeps them in a file.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace labelwright::e2e {

struct CommandResult {
  int status = -1;  // exit status, or -1 when the command could not be run
  std::string output;
};

// Runs `argv` without a shell and collects its standard output.
inline CommandResult runCommand(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return {};
  }
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, STDIN_FILENO);
      dup2(devNull, STDERR_FILENO);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  CommandResult result;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Quotes `text` as one word for /bin/sh.
inline std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The text a `startRecorded` wrapper prints once the program has gone, when asked to.
inline const std::string kAfterText = "shell-after";

// What a `startRecorded` wrapper does once the program has gone, besides recording.
struct Afterwards {
  // Prints kAfterText, in whatever colours and modes the program left the terminal with.
  bool printAfterText = false;
  // Takes whatever input the program left in the terminal, as the shell would read it next,
  // into the file "leftover".
  bool readLeftover = false;
};

class TmuxHarness {
 public:
  // What the pane shows: 25 rows, each padded with blanks to 80 columns.
  using PaneRows = std::vector<std::string>;
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr std::chrono::milliseconds kDefaultDeadline{10000};

  static bool available() { return runCommand({"tmux", "-V"}).status == 0; }
  static const char* missingReason() { return "tmux is not installed; end-to-end tests skipped"; }

  TmuxHarness() {
    std::string pattern = (std::filesystem::temp_directory_path() / "labelwright-e2e-XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) folder_ = buffer.data();
    socket_ = folder_ / "tmux.sock";
    std::ofstream config(folder_ / "tmux.conf");
    config << "set -g status off\n"
              "set -g remain-on-exit on\n"
              "set -g default-terminal screen\n"
              "set -g history-limit 100\n"
              "set -sg escape-time 0\n";
  }

  ~TmuxHarness() {
    if (started_) tmux({"kill-server"});
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  TmuxHarness(const TmuxHarness&) = delete;
  TmuxHarness& operator=(const TmuxHarness&) = delete;

  // The private folder of this test: wrappers may leave files here.
  const std::filesystem::path& folder() const { return folder_; }

  // The pane starts with `columns` x `rows` cells instead of 80 x 25; `resize` changes them
  // once it has started.
  void startAt(int columns, int rows) {
    startColumns_ = columns;
    startRows_ = rows;
  }

  // Starts `shellCommand` (run by /bin/sh) in the pane, 80 x 25 unless `startAt` said otherwise.
  // A program that finds no printer device prints through the print spooler: CUPS_SERVER names a
  // server that does not exist, so that nothing a test prints reaches the machine's own spooler
  // unless the test names a server of its own in `shellCommand`.
  bool start(const std::string& shellCommand) {
    started_ = true;
    return runCommand({"env", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                       "CUPS_SERVER=" + (folder_ / "no-print-server").string(), "tmux", "-u", "-S",
                       socket_.string(), "-f", (folder_ / "tmux.conf").string(), "new-session",
                       "-d", "-x", std::to_string(startColumns_), "-y", std::to_string(startRows_),
                       "-s", "e2e", shellCommand})
               .status == 0;
  }

  // Starts `command` (a shell command line) under a wrapper shell that records, in
  // `folder()`, the terminal's settings before and after it ("stty.before", "stty.after") and
  // its exit status ("status", written last, once `afterwards` is done too). No core files
  // are left. The wrapper then stays, so the program's last screen stays in the pane.
  bool startRecorded(const std::string& command, Afterwards afterwards = {}) {
    // `stty -g` holds every bit of the flags, the speed and the control characters, and the
    // listing names them for a failure message; neither holds the window size, which a test
    // may change on the way.
    const std::string settings = "{ stty -g; stty -a | sed 1d; } > ";
    std::string after;
    if (afterwards.printAfterText) after += "printf '" + kAfterText + "'; ";
    if (afterwards.readLeftover)
      after += "stty -icanon min 0 time 5; cat > leftover; stty icanon; ";
    return start("cd " + shellQuote(folder_.string()) + " && ulimit -c 0; " + settings +
                 "stty.before; " + command + "; echo $? > status.tmp; " + settings +
                 "stty.after; " + after + "mv status.tmp status; exec sleep 86400");
  }

  // From now on, appends every byte the pane's program writes, as it writes it, to the file
  // `name` in `folder()`: what reaches the terminal, including what tmux ignores.
  bool recordOutput(const std::string& name) {
    return tmux({"pipe-pane", "-O", "-t", "e2e", "cat >> " + shellQuote((folder_ / name).string())})
               .status == 0;
  }

  // Key names as tmux knows them ("Enter", "Escape", "F1", "C-c", "Up", "BSpace", "a").
  void sendKeys(std::initializer_list<std::string> keys) {
    std::vector<std::string> argv = {"send-keys", "-t", "e2e"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    tmux(argv);
  }

  // Types `text` literally, character by character as a person would.
  void typeText(const std::string& text) { tmux({"send-keys", "-t", "e2e", "-l", text}); }

  // Pastes `bytes` into the pane as they are, as a terminal hands a paste on.
  void paste(const std::string& bytes) {
    const std::string file = (folder_ / "paste").string();
    std::ofstream(file, std::ios::binary) << bytes;
    tmux({"load-buffer", "-b", "paste", file});
    tmux({"paste-buffer", "-d", "-r", "-b", "paste", "-t", "e2e"});
  }

  // Resizes the pane's window.
  void resize(int columns, int rows) {
    tmux({"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }

  PaneRows capture() {
    PaneRows rows;
    std::string text = tmux({"capture-pane", "-p", "-t", "e2e"}).output;
    std::size_t start = 0;
    while (start < text.size() && rows.size() < kRows) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      rows.push_back(paneRow(text.substr(start, end - start)));
      start = end + 1;
    }
    while (rows.size() < kRows)
      rows.push_back(std::string(kColumns, ' '));
    return rows;
  }

  // The pane's rows with the escape sequences that give each cell's attributes, trailing
  // blanks included.
  std::vector<std::string> captureWithAttributes() {
    std::vector<std::string> rows;
    std::string text = tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"}).output;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      rows.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return rows;
  }

  // The pane as text, for failure messages.
  std::string dump() { return dump(capture()); }

  // Rows as text, for failure messages: the pane's, or the rows a test expects there.
  static std::string dump(const PaneRows& rows) {
    std::string text;
    for (const std::string& line : rows)
      text += "|" + line + "|\n";
    return text;
  }

  // One 1-based row of the pane, as UTF-8 text padded to 80 columns.
  std::string row(int number) { return capture()[static_cast<std::size_t>(number - 1)]; }

  // Polls the pane until `condition` holds or the deadline passes.
  bool waitFor(const std::function<bool(const PaneRows&)>& condition,
               std::chrono::milliseconds deadline = kDefaultDeadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      if (condition(capture())) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  bool waitForText(int rowNumber, const std::string& text,
                   std::chrono::milliseconds deadline = kDefaultDeadline) {
    return waitFor(
        [&](const PaneRows& pane) {
          return pane[static_cast<std::size_t>(rowNumber - 1)].find(text) != std::string::npos;
        },
        deadline);
  }

  // Where the pane's cursor stands, 1-based, and whether it is shown.
  struct Cursor {
    int row = 0;
    int column = 0;
    bool visible = false;
  };
  Cursor cursor() {
    std::string out =
        tmux({"display-message", "-p", "-t", "e2e", "#{cursor_y} #{cursor_x} #{cursor_flag}"})
            .output;
    Cursor cursor;
    int flag = 0;
    if (std::sscanf(out.c_str(), "%d %d %d", &cursor.row, &cursor.column, &flag) == 3) {
      ++cursor.row;
      ++cursor.column;
      cursor.visible = flag != 0;
    }
    return cursor;
  }

  // The process id of the program in the pane (the wrapper shell's when recorded).
  pid_t panePid() {
    std::string out = tmux({"display-message", "-p", "-t", "e2e", "#{pane_pid}"}).output;
    return static_cast<pid_t>(std::atol(out.c_str()));
  }

  // The process id of `program` started by a `startRecorded` wrapper, once it runs.
  std::optional<pid_t> programPid(const std::string& program,
                                  std::chrono::milliseconds deadline = kDefaultDeadline) {
    pid_t parent = panePid();
    std::string command =
        "(" + std::filesystem::path(program).filename().string().substr(0, 15) + ")";
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The parent's id is the second field after the command name in parentheses.
        std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
            line.find(command) != std::string::npos) {
          return static_cast<pid_t>(std::atol(name.c_str()));
        }
      }
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Waits until the file `name` in `folder()` exists and returns its contents.
  std::optional<std::string> waitForFile(const std::string& name,
                                         std::chrono::milliseconds deadline = kDefaultDeadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      std::ifstream file(folder_ / name);
      if (file) {
        std::string contents((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
        return contents;
      }
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Runs any tmux command against this harness's server.
  CommandResult tmux(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"tmux", "-S", socket_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCommand(argv);
  }

 private:
  // A captured line as a row of the pane: blanks added up to 80 columns, each UTF-8 character
  // one column. (The screen model's rows, `scenario::modelRow`, hold one byte a cell instead.)
  static std::string paneRow(std::string row) {
    int columns = 0;
    for (unsigned char c : row) {
      if ((c & 0xC0) != 0x80) ++columns;
    }
    if (columns < kColumns) row.append(static_cast<std::size_t>(kColumns - columns), ' ');
    return row;
  }

  int startColumns_ = kColumns;
  int startRows_ = kRows;
  std::filesystem::path folder_;
  std::filesystem::path socket_;
  bool started_ = false;
};

}  // namespace labelwright::e2e
