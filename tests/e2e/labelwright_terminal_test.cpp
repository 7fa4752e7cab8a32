// The real program in a real terminal: tmux at 80 x 25, keys typed as a person would type
// them, and the screen read back with its attributes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "program_in_tmux.h"
#include "terminal_model.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

// Black on light grey, however the terminal chose to say it.
struct Style {
  support::Pen pen;
  bool inverse() const {
    return pen.reverse || (pen.background == 47 && (pen.foreground == 30 || pen.foreground == 39));
  }
  int background() const { return pen.background; }
};

// The style of each of the 80 cells of a row captured with its escape sequences.
std::vector<Style> stylesOf(const std::string& line) {
  std::vector<Style> cells;
  for (const support::Pen& pen : support::readCapturedRow(line).pens)
    cells.push_back(Style{pen});
  cells.resize(80);
  return cells;
}

std::string fromColumn(const std::string& row, int column, std::size_t length) {
  return row.substr(static_cast<std::size_t>(column - 1), length);
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

const std::string kStatusBar =
    "HGT= 6   WTH= 32  TAB= 5   QTY= 1   PRINT   L-FEED   F-FEED   EDIT   NEXT    ESC";
const std::string kKeyLine =
    "1P.O. B 2St.    3Ave.   4Blvd.  5Dr.    6Hwy.   7Road   8Inc.   9Corp.  0Co.";
const std::string kCommandPrompt = "                        Enter Command: ";

// Each test starts at the first prompt.
class LabelwrightTerminal : public ProgramInTmuxTest {
 protected:
  void SetUp() override {
    ProgramInTmuxTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(firstPrompt(tmux));
  }
};

TEST_F(LabelwrightTerminal, StartUpScreenShowsEveryFixedPart) {
  TmuxHarness::PaneRows screen = tmux.capture();
  std::vector<std::string> styled = tmux.captureWithAttributes();
  ASSERT_GE(styled.size(), 25u);

  EXPECT_EQ(screen[0], kStatusBar);
  std::vector<Style> status = stylesOf(styled[0]);
  for (int column : {1, 10, 19, 28, 37, 45, 54, 63, 70, 78, 79, 80}) {
    EXPECT_TRUE(status[column - 1].inverse()) << "status bar column " << column;
  }
  for (int column : {2, 6, 11, 38, 77}) {
    EXPECT_FALSE(status[column - 1].inverse()) << "status bar column " << column;
  }
  EXPECT_EQ(screen[1], repeated("\u2550", 80));

  EXPECT_EQ(trimmed(screen[15]), "Hit <RET>, or enter name of RECIPIENT:");
  EXPECT_EQ(fromColumn(screen[17], 40, 38), "or ESC to enter command mode if req'd.");
  std::vector<Style> hint = stylesOf(styled[17]);
  EXPECT_FALSE(hint[41].inverse());
  EXPECT_TRUE(hint[42].inverse() && hint[43].inverse() && hint[44].inverse());
  EXPECT_FALSE(hint[45].inverse());

  EXPECT_EQ(screen[22].substr(0, 6), " --=<(");
  EXPECT_NE(screen[22].find("Ver 1.0"), std::string::npos);
  EXPECT_EQ(screen[22].substr(74), ")>=-- ");
  std::vector<Style> title = stylesOf(styled[22]);
  for (int column = 1; column < 80; ++column)
    EXPECT_EQ(title[column - 1].background(), 47);

  // The key line: digits in the normal colours, texts in reverse, as the table has it.
  EXPECT_EQ(trimmed(screen[24]), kKeyLine);
  std::vector<Style> keys = stylesOf(styled[24]);
  for (int key = 0; key < 10; ++key) {
    EXPECT_FALSE(keys[key * 8].inverse()) << "digit of key " << key + 1;
    EXPECT_TRUE(keys[key * 8 + 1].inverse()) << "text of key " << key + 1;
    EXPECT_FALSE(keys[key * 8 + 7].inverse()) << "blank after key " << key + 1;
  }

  for (int row : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 20, 21, 22, 24}) {
    EXPECT_EQ(trimmed(screen[row - 1]), "") << "row " << row;
  }
  TmuxHarness::Cursor cursor = tmux.cursor();
  EXPECT_EQ(cursor.row, 16);
  EXPECT_EQ(cursor.column, 40);
  EXPECT_TRUE(cursor.visible);
}

TEST_F(LabelwrightTerminal, WholeLabelTypedWithAnAbbreviationKeyBuildsThePreview) {
  tmux.typeText("Jane Doe");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText(16, "BUSINESS: ")) << tmux.dump();
  tmux.typeText("Acme Tools");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText(16, "ADDRESS: ")) << tmux.dump();
  tmux.sendKeys({"F1"});
  tmux.typeText(" 12");
  ASSERT_TRUE(tmux.waitForText(16, "ADDRESS: P.O. Box 12")) << tmux.dump();
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText(16, "CITY: ")) << tmux.dump();
  tmux.typeText("Springfield");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText(16, "STATE: ")) << tmux.dump();
  tmux.typeText("IL");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText(16, "ZIP Code: ")) << tmux.dump();
  tmux.typeText("62701");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText(16, "Enter Command: ")) << tmux.dump();

  TmuxHarness::PaneRows screen = tmux.capture();
  EXPECT_EQ(trimmed(screen[8]), "    Jane Doe");
  EXPECT_EQ(trimmed(screen[9]), "    Acme Tools");
  EXPECT_EQ(trimmed(screen[10]), "    P.O. Box 12");
  EXPECT_EQ(trimmed(screen[11]), "    Springfield   IL  62701");
  EXPECT_EQ(screen[0], kStatusBar);

  // The command prompt, with "Command" in reverse video and the key line gone.
  EXPECT_EQ(trimmed(screen[15]), trimmed(kCommandPrompt));
  std::vector<Style> prompt = stylesOf(tmux.captureWithAttributes()[15]);
  EXPECT_FALSE(prompt[29].inverse());
  for (int column = 31; column <= 37; ++column)
    EXPECT_TRUE(prompt[column - 1].inverse());
  EXPECT_FALSE(prompt[37].inverse());
  EXPECT_EQ(trimmed(screen[24]), "");
  EXPECT_EQ(tmux.cursor().column, 40);
}

TEST_F(LabelwrightTerminal, TerminateAndSignOffLeaveTheScreenAndTheTerminalAsTheyWere) {
  ASSERT_TRUE(escapeToCommandPrompt(tmux));
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForText(16, "Terminate program? ")) << tmux.dump();
  tmux.sendKeys({"y"});
  ASSERT_TRUE(tmux.waitForText(1, "** Program compliments of **")) << tmux.dump();
  ASSERT_EQ(tmux.waitForFile("status", std::chrono::seconds(30)), "0\n");

  TmuxHarness::PaneRows screen = tmux.capture();
  EXPECT_EQ(screen[0].find("** Program compliments of **"), 26u);
  EXPECT_EQ(trimmed(screen[22]), "");  // the title bar went with the sign-off's clear
  EXPECT_NE(trimmed(screen[23]), "");  // the contact line
  TmuxHarness::Cursor cursor = tmux.cursor();
  EXPECT_EQ(cursor.row, 24);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(tmux.waitForFile("stty.after"), tmux.waitForFile("stty.before"));
}

// A check that the program blocks while it waits, not a timing test: a program that polls
// the keyboard in a loop would use a whole core over the window, one that blocks nearly
// nothing. It runs alone, as every suite named "...Alone" does (tests/CMakeLists.txt), so that
// no other test's load is counted.
class LabelwrightTerminalAlone : public LabelwrightTerminal {};

TEST_F(LabelwrightTerminalAlone, IdleAtTheCommandPromptUsesNoProcessor) {
  ASSERT_TRUE(escapeToCommandPrompt(tmux));
  std::optional<pid_t> program = tmux.programPid(kProgram);
  ASSERT_TRUE(program);
  auto cpuTicks = [pid = *program] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int index = 3; fields >> field; ++index) {
      if (index == 14) utime = std::stoll(field);
      if (index == 15) {
        stime = std::stoll(field);
        break;
      }
    }
    return utime + stime;
  };
  long long ticksPerSecond = sysconf(_SC_CLK_TCK);
  long long startTicks = cpuTicks();
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double used = static_cast<double>(cpuTicks() - startTicks) / static_cast<double>(ticksPerSecond);
  EXPECT_LT(used / seconds, 0.01) << used << " s of processor time in " << seconds << " s";
}

}  // namespace
}  // namespace labelwright::e2e
