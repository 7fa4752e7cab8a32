// The real program ended from outside, or crashing, in the middle of what it does: a timed
// message, the sign-off pause, the size notice, a field being typed, edit mode, a crash on the
// libcups thread. Whatever it was doing, the terminal comes back as it was. The interrupt key does
// not end it, and without a terminal it refuses to start and touches nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "program_in_tmux.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;

using Reach = std::function<::testing::AssertionResult(TmuxHarness&)>;

// The places to be caught in. Timed messages last 1.5 s and the sign-off 3.75 s, far longer
// than a signal takes to arrive once the screen shows them.
const Reach kInTimedMessage = [](TmuxHarness& tmux) {
  if (auto prompt = escapeToCommandPrompt(tmux); !prompt) return prompt;
  tmux.typeText("P");  // no street address yet
  return shows(tmux, 16, "Need address ...");
};

const Reach kInSignOffPause = [](TmuxHarness& tmux) {
  if (auto prompt = escapeToCommandPrompt(tmux); !prompt) return prompt;
  tmux.sendKeys({"Escape"});
  if (auto question = shows(tmux, 16, "Terminate program? "); !question) return question;
  tmux.typeText("y");
  return shows(tmux, 1, "** Program compliments of **");
};

const Reach kInSizeNotice = [](TmuxHarness& tmux) {
  if (auto started = firstPrompt(tmux); !started) return started;
  tmux.resize(60, 20);
  return shows(tmux, 1, "80 x 25");
};

const Reach kTypingAField = [](TmuxHarness& tmux) {
  if (auto started = firstPrompt(tmux); !started) return started;
  tmux.typeText("Jane");
  return shows(tmux, 16, "RECIPIENT: Jane");
};

const Reach kInEditMode = [](TmuxHarness& tmux) {
  if (auto started = firstPrompt(tmux); !started) return started;
  for (int field = 0; field < 6; ++field)
    tmux.sendKeys({"Enter"});
  if (auto prompt = shows(tmux, 16, "Enter Command: "); !prompt) return prompt;
  tmux.typeText("E");
  return shows(tmux, 16, "Select item to EDIT: ");
};

const Reach kAtTerminateQuestion = [](TmuxHarness& tmux) {
  if (auto prompt = escapeToCommandPrompt(tmux); !prompt) return prompt;
  tmux.sendKeys({"Escape"});
  return shows(tmux, 16, "Terminate program? ");
};

struct SignalCase {
  const char* name;
  const Reach* reach;
  int signo;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.name;
}

class EndingSignalTest : public ProgramInTmuxTest,
                         public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndingSignalTest, RestoresTheTerminalAndExitsWithTheSignal) {
  const SignalCase& c = GetParam();
  ASSERT_TRUE(startProgram({.printAfterText = true}));
  ASSERT_TRUE((*c.reach)(tmux));
  std::optional<pid_t> program = tmux.programPid(kProgram);
  ASSERT_TRUE(program);
  ASSERT_EQ(kill(*program, c.signo), 0);
  EXPECT_EQ(tmux.waitForFile("status"), std::to_string(128 + c.signo) + "\n") << tmux.dump();
  expectTerminalRestored(tmux);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignalTest,
    ::testing::Values(SignalCase{"TermInTimedMessage", &kInTimedMessage, SIGTERM},
                      SignalCase{"HupInSignOffPause", &kInSignOffPause, SIGHUP},
                      SignalCase{"QuitInSizeNotice", &kInSizeNotice, SIGQUIT},
                      SignalCase{"TermTypingAField", &kTypingAField, SIGTERM},
                      SignalCase{"SegvInTimedMessage", &kInTimedMessage, SIGSEGV},
                      SignalCase{"AbrtInSignOffPause", &kInSignOffPause, SIGABRT},
                      SignalCase{"AbrtInSizeNotice", &kInSizeNotice, SIGABRT},
                      SignalCase{"BusInEditMode", &kInEditMode, SIGBUS},
                      SignalCase{"FpeAtTerminateQuestion", &kAtTerminateQuestion, SIGFPE},
                      SignalCase{"IllTypingAField", &kTypingAField, SIGILL}),
    [](const ::testing::TestParamInfo<SignalCase>& caseInfo) { return caseInfo.param.name; });

// Each case of these tests has a tmux server of its own.
class InterruptKeyTest : public TmuxTest {};
class WithoutATerminalTest : public TmuxTest {};

// The interrupt key is the Ctrl-Break: it reaches the program as code 3 and never ends it,
// whether it comes as Ctrl-C from the keyboard or as SIGINT from outside.
TEST_F(InterruptKeyTest, NeverEndsTheProgram) {
  struct Case {
    const char* name;
    const Reach* reach;
    std::function<void(TmuxHarness&, pid_t)> interrupt;
    // What shows that the program carried on, and went on reading keys.
    std::function<::testing::AssertionResult(TmuxHarness&)> carriesOn;
  };
  auto ctrlC = [](TmuxHarness& tmux, pid_t) { tmux.sendKeys({"C-c"}); };
  auto sigint = [](TmuxHarness&, pid_t program) { kill(program, SIGINT); };
  auto answersEscape = [](TmuxHarness& tmux) {
    if (auto prompt = shows(tmux, 16, "Enter Command: "); !prompt) return prompt;
    tmux.sendKeys({"Escape"});
    return shows(tmux, 16, "Terminate program? ");
  };
  const Case cases[] = {
      // In a field, code 3 is a character like any other: its glyph is typed.
      {"CtrlCTypingAField", &kTypingAField, ctrlC,
       [](TmuxHarness& tmux) { return shows(tmux, 16, "RECIPIENT: Jane\u2665"); }},
      {"SigintInTimedMessage", &kInTimedMessage, sigint, answersEscape},
      {"CtrlCInTimedMessage", &kInTimedMessage, ctrlC, answersEscape},
      {"CtrlCInEditMode", &kInEditMode, ctrlC,
       [](TmuxHarness& tmux) {
         tmux.sendKeys({"Escape"});
         return shows(tmux, 16, "Enter Command: ");
       }},
      {"CtrlCInSizeNotice", &kInSizeNotice, ctrlC,
       [](TmuxHarness& tmux) {
         tmux.resize(80, 25);
         return shows(tmux, 16, "RECIPIENT: \u2665");
       }},
      // The sign-off is not cut short: it runs to its normal end.
      {"SigintInSignOffPause", &kInSignOffPause, sigint,
       [](TmuxHarness& tmux) {
         if (tmux.waitForFile("status", std::chrono::seconds(20)) == "0\n") {
           return shows(tmux, 1, "** Program compliments of **");
         }
         return ::testing::AssertionFailure() << "the sign-off did not end with status 0";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxHarness tmux;
    ASSERT_TRUE(tmux.startRecorded(shellQuote(kProgram), {.printAfterText = true}));
    ASSERT_TRUE((*c.reach)(tmux));
    std::optional<pid_t> program = tmux.programPid(kProgram);
    ASSERT_TRUE(program);
    c.interrupt(tmux, *program);
    EXPECT_TRUE(c.carriesOn(tmux));
    if (!std::filesystem::exists(tmux.folder() / "status")) {
      EXPECT_EQ(kill(*program, 0), 0) << "the program has gone";
    }
  }
}

// Standard input or output not a terminal: one line on standard error, exit status 2, and
// not a byte to the terminal nor a change to its settings.
TEST_F(WithoutATerminalTest, RefusesWithOneLineAndTouchesNothing) {
  struct Case {
    const char* name;
    const char* redirections;
  };
  for (Case c :
       {Case{"OutputToAFile", "> out 2> err"}, Case{"InputFromAFile", "< /dev/null 2> err"},
        Case{"InputFromAPipe", "2> err < /dev/zero"},
        Case{"NeitherATerminal", "< /dev/null > out 2> err"}}) {
    SCOPED_TRACE(c.name);
    TmuxHarness tmux;
    std::ofstream(tmux.folder() / "out").close();
    ASSERT_TRUE(
        tmux.startRecorded(shellQuote(kProgram) + " " + c.redirections, {.printAfterText = true}));
    ASSERT_EQ(tmux.waitForFile("status"), "2\n") << tmux.dump();
    std::string error = contentsOf(tmux.folder() / "err");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    EXPECT_EQ(contentsOf(tmux.folder() / "out"), "");
    // The pane holds only what the wrapper printed afterwards, from the top left corner.
    EXPECT_EQ(tmux.row(1).substr(0, kAfterText.size() + 1), kAfterText + " ") << tmux.dump();
    EXPECT_EQ(tmux.waitForFile("stty.after"), tmux.waitForFile("stty.before"));
    EXPECT_TRUE(afterTextPlain(tmux));
  }
}

// The one way the interrupt key ends the program, by design: pressed while nothing reads
// keys, it stays pending, and the next beep stops the program with "*Break" instead of
// sounding. Here the beep is the one of the printer failure after the time-out of a printer
// that takes no more. The program ends as an interrupted program does, with status 130, and the
// terminal restored.
TEST_F(InterruptKeyTest, PendingAtABeepStopsWithBreakAndRestoresTheTerminal) {
  if (auto refusal = printerNamespaceRefusal()) GTEST_SKIP() << *refusal;
  TmuxHarness tmux;
  StalledFifo fifo(tmux.folder());
  ASSERT_TRUE(fifo.ready());
  ASSERT_TRUE(tmux.startRecorded(withPrinter(tmux, fifo.path()), {.printAfterText = true}));
  ASSERT_TRUE(printIntoStalledFifo(tmux, fifo));
  tmux.sendKeys({"C-c"});
  EXPECT_EQ(tmux.waitForFile("status", 40s), "130\n") << tmux.dump();
  EXPECT_TRUE(showsBreak(tmux));
  expectTerminalRestored(tmux);
}

// A crash on the thread that calls libcups restores the terminal as one on the program's own
// thread does. The libcups.so.2 put first in LD_LIBRARY_PATH crashes as it is loaded, and the
// program loads it on that thread at its first spooler print, so it is given no printer device.
TEST_F(ProgramInTmuxTest, CrashOnTheLibcupsThreadRestoresTheTerminal) {
#if !LABELWRIGHT_SPOOLER
  GTEST_SKIP() << "built without the spooler port (cups/cups.h was not found)";
#endif
  if (auto refusal = printerNamespaceRefusal()) GTEST_SKIP() << *refusal;
  ASSERT_TRUE(
      tmux.startRecorded("env LD_LIBRARY_PATH=" + shellQuote(LABELWRIGHT_CRASHING_LIBCUPS_DIR) +
                             " " + withPrinter(tmux, std::nullopt),
                         {.printAfterText = true}));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel)) << contentsOf(tmux.folder() / "namespace.failed");
  tmux.typeText("P");
  EXPECT_EQ(tmux.waitForFile("status"), std::to_string(128 + SIGSEGV) + "\n") << tmux.dump();
  expectTerminalRestored(tmux);
}

}  // namespace
}  // namespace labelwright::e2e
