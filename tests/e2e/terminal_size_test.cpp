// The terminal smaller than 80 x 25 at start-up, or made smaller in the middle of a field, a
// timed message, the sign-off and a print run: a notice, keys typed meanwhile kept, and on
// growing back exactly the screen the model shows for all the keys typed; nothing printed is
// lost. Smaller at start-up, the terminal is asked once to grow.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program_in_tmux.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;

// One action on the terminal, and what the pane shows once it has been taken (row 0 for
// nothing to wait for).
struct Action {
  Action(Typing typed, int waitRow = 0, std::string waitText = {})
      : typing(std::move(typed)), row(waitRow), shows(std::move(waitText)) {}
  Typing typing;
  int row;
  std::string shows;
};

struct ResizeCase {
  const char* name;
  std::vector<Action> before;     // typed at 80 x 25
  std::vector<Action> meanwhile;  // typed while the terminal is too small
  bool ends = false;              // the program ends on its own (the sign-off)
};

void PrintTo(const ResizeCase& c, std::ostream* out) {
  *out << c.name;
}

class ResizeTest : public ProgramInTmuxTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeTest, TooSmallShowsANoticeAndGrowingBackLosesNothing) {
  const ResizeCase& c = GetParam();
  ASSERT_TRUE(startProgram());
  ASSERT_TRUE(tmux.waitForText(16, "RECIPIENT: ")) << tmux.dump();
  Keys keys;
  auto take = [&](const Action& action) {
    send(tmux, action.typing);
    Keys more = keysOf(action.typing);
    keys.insert(keys.end(), more.begin(), more.end());
    if (action.row != 0) {
      ASSERT_TRUE(tmux.waitForText(action.row, action.shows)) << tmux.dump();
    }
  };
  for (const Action& action : c.before)
    take(action);

  tmux.resize(64, 20);
  ASSERT_TRUE(tmux.waitForText(1, "needs 80 x 25, this terminal is 64 x 20", 10s)) << tmux.dump();
  for (const Action& action : c.meanwhile)
    take(action);
  // Still the notice: nothing is drawn while it stands, and a narrower terminal gets the
  // short one.
  tmux.resize(40, 22);
  ASSERT_TRUE(tmux.waitForText(1, "Needs 80 x 25")) << tmux.dump();

  tmux.resize(80, 25);
  if (c.ends) {
    // The screen comes back at once, in the pause; the program's last frame only after it.
    EXPECT_EQ(tmux.waitForFile("status", 20s), "0\n");
    EXPECT_TRUE(showsModelAfter(tmux, keys));
    EXPECT_EQ(tmux.waitForFile("stty.after"), tmux.waitForFile("stty.before"));
  } else {
    EXPECT_TRUE(showsModelAfter(tmux, keys));
    EXPECT_FALSE(std::filesystem::exists(tmux.folder() / "status"));
  }
}

const Action kEscape{key("Escape"), 16, "Enter Command: "};

INSTANTIATE_TEST_SUITE_P(
    Moments, ResizeTest,
    ::testing::Values(
        // Half a name typed; the rest, Enter and the business typed while too small.
        ResizeCase{"MidField",
                   {{text("Jan"), 16, "RECIPIENT: Jan"}},
                   {{text("e")}, {key("Enter")}, {text("Acme")}}},
        // The message's pause runs out while the notice stands; Q is read afterwards.
        ResizeCase{
            "MidTimedMessage", {kEscape, {text("P"), 16, "Need address ..."}}, {{text("Q")}}},
        // Edit mode with its item list, and an item chosen while too small.
        ResizeCase{"MidEditMode",
                   {{key("Enter")},
                    {key("Enter")},
                    {text("1 Elm St")},
                    {key("Enter"), 16, "CITY"},
                    {key("Enter")},
                    {key("Enter")},
                    {key("Enter"), 16, "Enter Command: "},
                    {text("E"), 16, "Select item to EDIT: "}},
                   {{text("c")}, {text("Oak")}}},
        // The sign-off screen comes back whole before the program ends.
        ResizeCase{"MidSignOff",
                   {kEscape,
                    {key("Escape"), 16, "Terminate program? "},
                    {text("y"), 1, "** Program compliments of **"}},
                   {},
                   true}),
    [](const ::testing::TestParamInfo<ResizeCase>& caseInfo) { return caseInfo.param.name; });

// Started in a terminal that is too small, the program says so at once, and shows its
// start-up screen as soon as the terminal is large enough.
class StartSizeTest : public ProgramInTmuxTest {};

TEST_F(StartSizeTest, TooSmallAtStartShowsTheNoticeAtOnceThenTheStartUpScreen) {
  tmux.startAt(70, 20);
  ASSERT_TRUE(startProgram());
  ASSERT_TRUE(tmux.waitForText(1, "Labelwright needs 80 x 25, this terminal is 70 x 20."))
      << tmux.dump();
  tmux.resize(80, 25);
  EXPECT_TRUE(showsModelAfter(tmux, {}));
  EXPECT_FALSE(std::filesystem::exists(tmux.folder() / "status"));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Started one row short, the program asks the terminal once to grow to 80 x 25, before it
// draws anything (tmux ignores the request, so the bytes tell); the notice, with its hint,
// stands until the terminal grows. A later shrink brings the notice back and no second request.
TEST_F(StartSizeTest, OneRowShortAtStartAsksOnceToGrowAndNeverAgain) {
  tmux.startAt(80, 24);
  // The program starts on a line typed, once the pane's output is recorded.
  ASSERT_TRUE(tmux.startRecorded("read -r go; " + shellQuote(kProgram)));
  ASSERT_TRUE(tmux.recordOutput("output"));
  tmux.sendKeys({"Enter"});
  const std::string notice =
      "Labelwright needs 80 x 25, this terminal is 80 x 24. Please enlarge the window.";
  ASSERT_TRUE(tmux.waitForText(1, notice)) << tmux.dump();
  const std::string request = "\x1b[8;25;80t";
  std::string output;
  auto recorded = [&](const std::string& part, std::size_t count) {
    return tmux.waitFor([&](const TmuxHarness::PaneRows&) {
      output = tmux.waitForFile("output").value_or("");
      return occurrences(output, part) >= count;
    });
  };
  ASSERT_TRUE(recorded(notice, 1));
  EXPECT_LT(output.find(request), output.find(notice)) << "no request before the notice";
  EXPECT_EQ(tmux.row(1).substr(0, notice.size()), notice) << "the notice went without a resize";

  tmux.resize(80, 25);
  EXPECT_TRUE(showsModelAfter(tmux, {}));
  tmux.resize(80, 24);
  EXPECT_TRUE(tmux.waitForText(1, notice)) << tmux.dump();
  tmux.resize(80, 25);
  EXPECT_TRUE(showsModelAfter(tmux, {}));
  // Two notices and two whole frames later, still the one request.
  ASSERT_TRUE(recorded("RECIPIENT", 2)) << occurrences(output, "RECIPIENT") << " frames";
  EXPECT_EQ(occurrences(output, "\x1b[8;"), 1u);
  EXPECT_EQ(occurrences(output, notice), 2u);
  EXPECT_FALSE(std::filesystem::exists(tmux.folder() / "status"));
}

// A print run of 99 tall labels into a FIFO that takes one page at a time: the terminal is
// made too small while the printer is waited for, the run stops at the notice, and on
// growing back it goes on to the last copy, with not a byte lost or doubled.
class ResizePrintRunTest : public ProgramInTmuxTest {};

TEST_F(ResizePrintRunTest, PrintRunGoesOnAfterTheNoticeWithEveryByte) {
  if (auto refusal = printerNamespaceRefusal()) GTEST_SKIP() << *refusal;
  StalledFifo fifo(tmux.folder());
  ASSERT_TRUE(fifo.ready());
  ASSERT_TRUE(tmux.startRecorded(withPrinter(tmux, fifo.path()), {.printAfterText = true}));
  ASSERT_TRUE(firstPrompt(tmux));

  const std::vector<std::string> fields = kAcmeLabel.fields();
  Keys keys;
  auto type = [&](const std::string& answer, int row, const std::string& shows) {
    tmux.typeText(answer);
    tmux.sendKeys({"Enter"});
    Keys more = typed(answer + "\r");
    keys.insert(keys.end(), more.begin(), more.end());
    return tmux.waitForText(row, shows);
  };
  for (std::size_t i = 0; i + 1 < fields.size(); ++i)
    ASSERT_TRUE(type(fields[i], 16, "")) << tmux.dump();
  ASSERT_TRUE(type(fields.back(), 16, "Enter Command: ")) << tmux.dump();
  ASSERT_TRUE(type("H66", 1, "HGT= 66")) << tmux.dump();
  ASSERT_TRUE(type("Q99", 1, "QTY= 99")) << tmux.dump();

  const std::string copy = labelCopy(kAcmeLines, 66);
  std::string all;
  for (int i = 0; i < 99; ++i)
    all += copy;
  std::string printed;
  auto draining = [&](const std::function<bool(const TmuxHarness::PaneRows&)>& until) {
    return tmux.waitFor(
        [&](const TmuxHarness::PaneRows& screen) {
          printed += fifo.drain();
          return until(screen);
        },
        60s);
  };
  tmux.typeText("P");
  keys.push_back("P");
  // The FIFO's page is full: the program waits for the printer.
  ASSERT_TRUE(tmux.waitFor([&](const TmuxHarness::PaneRows&) { return fifo.full(); }));
  tmux.resize(64, 20);
  ASSERT_TRUE(draining([](const TmuxHarness::PaneRows& screen) {
    return screen[0].find("needs 80 x 25") != std::string::npos;
  })) << tmux.dump();
  EXPECT_LT(printed.size(), all.size()) << "the run had ended before the notice";
  tmux.resize(80, 25);
  EXPECT_TRUE(draining([&](const TmuxHarness::PaneRows& screen) {
    return printed.size() >= all.size() && screen[15].find("Enter Command: ") != std::string::npos;
  })) << printed.size()
      << " of " << all.size() << " bytes\n"
      << tmux.dump();
  EXPECT_EQ(printed, all);
  EXPECT_TRUE(showsModelAfter(tmux, keys));
}

}  // namespace
}  // namespace labelwright::e2e
