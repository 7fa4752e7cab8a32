// The real program in the terminal windows of a desktop, on a private X server: started in
// GNOME Terminal or xfce4-terminal at 80 x 24, it has the window grow to 80 x 25 and shows
// its start-up screen there, with no resize from the test; and the installed desktop entry,
// started as a menu starts it, runs it in a terminal that ends up at 80 x 25. Each test is
// skipped, with the reason, where its terminal or the X server is not installed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_in_tmux.h"
#include "test_terminal.h"
#include "tmux_harness.h"
#include "x_session.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;

// Starting a terminal on a busy machine can take a while.
constexpr std::chrono::milliseconds kWindowDeadline = 60s;

bool installed(const std::string& tool) {
  return runCommand({"sh", "-c", "command -v " + tool}).status == 0;
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The size of the terminal that `path` names (a terminal device, or a process's descriptor
// in /proc), as "rows columns".
std::string terminalSize(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  winsize size{};
  bool known = ioctl(fd, TIOCGWINSZ, &size) == 0;
  close(fd);
  return known ? std::to_string(size.ws_row) + " " + std::to_string(size.ws_col) : "";
}

// Polls `condition` until it holds or `deadline` passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = kWindowDeadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Processes the test caused to run inside a terminal, which lives in a session of its own:
// ended by their ids when the test ends.
class Inside {
 public:
  void add(pid_t pid) { pids_.push_back(pid); }
  ~Inside() {
    for (pid_t pid : pids_)
      kill(pid, SIGTERM);
  }

 private:
  std::vector<pid_t> pids_;
};

std::optional<pid_t> pidIn(const std::filesystem::path& file) {
  std::string text = contents(file);
  if (text.empty() || text.back() != '\n') return std::nullopt;
  return static_cast<pid_t>(std::atol(text.c_str()));
}

// What a terminal model shows after `output`, the bytes the program wrote, against the screen
// model's start-up screen: empty when they are the same, glyphs and cursor.
std::string differenceFromStartUpScreen(const std::string& output) {
  support::TestTerminal terminal;
  terminal.apply(output);
  ModelScreen model = modelAfter({});
  TmuxHarness::PaneRows shown;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line;
    for (int column = 1; column <= kScreenColumns; ++column)
      line += terminal.at(row, column).glyph;
    shown.push_back(line);
  }
  if (shown != model.rows)
    return "terminal:\n" + TmuxHarness::dump(shown) + "model:\n" + TmuxHarness::dump(model.rows);
  if (terminal.row() != model.cursor.row || terminal.column() != model.cursor.column ||
      terminal.cursorVisible() != model.cursor.visible) {
    return "cursor at " + std::to_string(terminal.row()) + "," + std::to_string(terminal.column());
  }
  return "";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

struct TerminalCase {
  const char* name;
  // The command that opens a window of 80 x 24 running the command that follows it.
  std::vector<std::string> opening;
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
  *out << c.name;
}

class GrowingTerminalTest : public ::testing::TestWithParam<TerminalCase> {};

// The program runs under script(1), which passes every byte and each new size through and
// keeps what the program wrote; the terminal's own size is read from its device.
TEST_P(GrowingTerminalTest, StartedAtEightyByTwentyFourShowsTheStartUpScreenAtEightyByTwentyFive) {
  const TerminalCase& c = GetParam();
  if (auto missing = XSession::missingReason()) GTEST_SKIP() << *missing;
  if (!installed(c.opening[0])) GTEST_SKIP() << c.opening[0] << " is not installed";
  if (!installed("script")) GTEST_SKIP() << "script is not installed (Debian: bsdutils)";
  TmuxHarness scratch;  // for its private folder only
  const std::filesystem::path folder = scratch.folder();
  XSession desktop(folder);
  ASSERT_TRUE(desktop.ready()) << desktop.failure();

  std::ofstream(folder / "run.sh")
      << "cd " << shellQuote(folder.string()) << " || exit\n"
      << "stty size > size.before\n"
      << "tty > tty.tmp && mv tty.tmp tty\n"
      << "echo $$ > script.pid\n"
      << "exec script -q -f -E never -O output -c "
      << shellQuote("echo $$ > program.pid; exec " + shellQuote(kProgram)) << "\n";
  std::vector<std::string> argv = c.opening;
  argv.insert(argv.end(), {"sh", (folder / "run.sh").string()});
  ASSERT_TRUE(desktop.start(argv, "terminal.log"));

  Inside inside;
  std::optional<pid_t> program;
  ASSERT_TRUE(eventually([&] {
    program = pidIn(folder / "program.pid");
    return program.has_value();
  })) << "the program never started\n"
      << contents(folder / "terminal.log");
  inside.add(*program);
  if (auto wrapper = pidIn(folder / "script.pid")) inside.add(*wrapper);
  EXPECT_EQ(contents(folder / "size.before"), "24 80\n");

  std::string tty = contents(folder / "tty");
  if (!tty.empty()) tty.pop_back();
  std::string output;
  const std::string notice = "Labelwright needs 80 x 25";
  // Grown, and the frame painted after the notice is whole: it ends with its cursor shown.
  bool grown = eventually([&] {
    output = contents(folder / "output");
    // script's log starts with a line of its own.
    if (output.starts_with("Script started")) output.erase(0, output.find('\n') + 1);
    std::size_t lastNotice = output.rfind(notice);
    return terminalSize(tty) == "25 80" && lastNotice != std::string::npos &&
           output.find("RECIPIENT:", lastNotice) != std::string::npos &&
           (output.ends_with("\x1b[?25h") || output.ends_with("\x1b[?2026l"));
  });
  ASSERT_TRUE(grown) << "the terminal is " << terminalSize(tty) << "\n"
                     << contents(folder / "terminal.log");
  EXPECT_EQ(occurrences(output, "\x1b[8;"), 1u);
  EXPECT_EQ(differenceFromStartUpScreen(output), "");
}

INSTANTIATE_TEST_SUITE_P(
    Vte, GrowingTerminalTest,
    ::testing::Values(
        TerminalCase{"GnomeTerminal", {"gnome-terminal", "--wait", "--geometry=80x24", "--"}},
        TerminalCase{"Xfce4Terminal",
                     {"xfce4-terminal", "--disable-server", "--geometry=80x24", "-x"}}),
    [](const ::testing::TestParamInfo<TerminalCase>& caseInfo) { return caseInfo.param.name; });

// The desktop entry as installed, started as a desktop's menu starts it: GLib picks the
// terminal (GNOME Terminal first, then xfce4-terminal among those installed here), which
// opens at its own size, 80 x 24.
TEST(DesktopEntryTest, LaunchedFromTheMenuRunsTheProgramInATerminalOfEightyByTwentyFive) {
  if (auto missing = XSession::missingReason()) GTEST_SKIP() << *missing;
  if (!installed("gio")) GTEST_SKIP() << "gio is not installed (Debian: libglib2.0-bin)";
  if (!installed("gnome-terminal") && !installed("xfce4-terminal")) {
    GTEST_SKIP() << "neither gnome-terminal nor xfce4-terminal is installed";
  }
  TmuxHarness scratch;
  const std::filesystem::path folder = scratch.folder();
  const std::string prefix = "/opt/labelwright-test";
  const std::filesystem::path stage = folder / "stage";
  ASSERT_EQ(runCommand({"env", "DESTDIR=" + stage.string(), LABELWRIGHT_CMAKE_COMMAND, "--install",
                        LABELWRIGHT_BUILD_DIR, "--prefix", prefix})
                .status,
            0);
  const std::filesystem::path installedProgram =
      std::filesystem::canonical(stage / ("." + prefix) / "bin" / "labelwright");
  const std::filesystem::path entry =
      stage / ("." + prefix) / "share" / "applications" / "labelwright.desktop";
  ASSERT_TRUE(std::filesystem::exists(entry));

  XSession desktop(folder, installedProgram.parent_path().string() + ":" + XSession::systemPath());
  ASSERT_TRUE(desktop.ready()) << desktop.failure();
  ASSERT_TRUE(desktop.start({"gio", "launch", entry.string()}, "gio.log"));

  // The installed program, once a terminal runs it.
  Inside inside;
  std::optional<pid_t> program;
  ASSERT_TRUE(eventually([&] {
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
      std::error_code error;
      if (std::filesystem::read_symlink(process.path() / "exe", error) == installedProgram) {
        program = static_cast<pid_t>(std::atol(process.path().filename().c_str()));
        return true;
      }
    }
    return false;
  })) << "the program never started\n"
      << contents(folder / "gio.log");
  inside.add(*program);
  const std::filesystem::path proc = "/proc/" + std::to_string(*program);
  std::string parent = contents(proc / "stat");
  parent = parent.substr(parent.rfind(')') + 4);
  std::string terminal = contents("/proc/" + std::to_string(std::atol(parent.c_str())) + "/comm");
  if (!terminal.empty()) terminal.pop_back();
  EXPECT_TRUE(eventually([&] { return terminalSize(proc / "fd" / "0") == "25 80"; }))
      << "the terminal (" << terminal << ") is " << terminalSize(proc / "fd" / "0");
}

}  // namespace
}  // namespace labelwright::e2e
