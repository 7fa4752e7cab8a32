// The interrupt key typed together with other keys, as a fast typist over ssh or a paste sends
// them: one write to the terminal holds them all. The Ctrl-Break takes effect as soon as the
// program learns of it, so the next key poll delivers it as code 3 before every key still
// waiting, those typed just before it included; the screen then is the screen model's after
// code 3 and then those keys.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exclusive_device.h"
#include "platform/printer/printer_device.h"
#include "printer_namespace.h"
#include "program_in_tmux.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;
using scenario::operator+;

const KeyText kBreak(1, '\x03');

struct TogetherCase {
  const char* name;
  // Typed one key at a time, each read before the next: brings the program to the prompt.
  Keys before;
  // The row 16 text that shows the program has read `before`.
  std::string waitFor;
  // Sent in one send-keys, so that the terminal hands them on in one piece.
  std::vector<std::string> together;
  // What the keyboard should deliver for `together`: the break first.
  Keys delivered;
};

// Types `keys`, each run of characters as text and each Enter as the key.
void typeApart(TmuxHarness& tmux, const Keys& keys) {
  std::string text;
  for (const KeyText& key : keys) {
    if (key != kEnter) {
      text += key;
      continue;
    }
    if (!text.empty()) tmux.typeText(text);
    text.clear();
    tmux.sendKeys({"Enter"});
  }
  if (!text.empty()) tmux.typeText(text);
}

const Keys kUpToState = typed("Bob") + Keys{kEnter, kEnter} + typed("Main St") + Keys{kEnter} +
                        typed("Reno") + Keys{kEnter};

// Each case of these tests has a tmux server of its own.
class InterruptKeyOrderTest : public TmuxTest {};

TEST_F(InterruptKeyOrderTest, TypedWithOtherKeysComesBeforeThem) {
  const TogetherCase cases[] = {
      // The break is stored in the state as its glyph; the Enter then ends the field.
      {"BeforeEnterAtTheStatePrompt",
       kUpToState,
       "Enter STATE: ",
       {"C-c", "Enter"},
       Keys{kBreak, kEnter}},
      // Typed after "ab" but delivered before it.
      {"AmongLettersInAField",
       {},
       "RECIPIENT: ",
       {"ab", "C-c", "cd", "Enter"},
       Keys{kBreak} + typed("abcd") + Keys{kEnter}},
      // The function key's text is not broken open: the break comes first, the text whole.
      {"AfterAFunctionKey", {}, "RECIPIENT: ", {"F1", "C-c"}, Keys{kBreak, functionKey(1)}},
      // In a full field the break is taken first and refused with a beep like the two letters,
      // so no break is left pending at a beep: three beeps, and the program goes on.
      {"BehindRefusedKeysInAFullField",
       typed(std::string(32, 'n')),
       "RECIPIENT: " + std::string(32, 'n'),
       {"x", "y", "C-c"},
       Keys{kBreak} + typed("xy")},
  };
  for (const TogetherCase& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxHarness tmux;
    ASSERT_TRUE(tmux.startRecorded(shellQuote(kProgram)));
    ASSERT_TRUE(firstPrompt(tmux));
    typeApart(tmux, c.before);
    ASSERT_TRUE(shows(tmux, 16, c.waitFor));
    std::vector<std::string> argv = {"send-keys", "-t", "e2e"};
    argv.insert(argv.end(), c.together.begin(), c.together.end());
    tmux.tmux(argv);
    EXPECT_TRUE(showsModelAfter(tmux, c.before + c.delivered));
    // The program still reads keys: one Enter more shows the model's next screen.
    tmux.sendKeys({"Enter"});
    EXPECT_TRUE(showsModelAfter(tmux, c.before + c.delivered + Keys{kEnter}));
    EXPECT_FALSE(std::filesystem::exists(tmux.folder() / "status")) << "the program ended";
  }
}

// At the command prompt the break is taken, and ignored, before the P typed with it: nothing is
// left pending when the printer's failure beeps, and the program goes on. Were the P taken
// first, the break would come in while the printer is waited for, and the failure's beep
// would stop the program with "*Break".
TEST_F(InterruptKeyOrderTest, TypedWithPAtTheCommandPromptIsTakenBeforeThePrintRun) {
  if (auto refusal = printerNamespaceRefusal()) GTEST_SKIP() << *refusal;
  TmuxHarness tmux;
  StalledFifo fifo(tmux.folder());
  ASSERT_TRUE(fifo.ready());
  ASSERT_TRUE(tmux.startRecorded(withPrinter(tmux, fifo.path())));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  ASSERT_TRUE(set(tmux, "Q", "QUANTITY", 99));
  ASSERT_TRUE(shows(tmux, 1, "QTY= 99"));
  tmux.sendKeys({"C-c", "P"});
  ASSERT_TRUE(tmux.waitFor([&](const TmuxHarness::PaneRows&) { return fifo.full(); }))
      << tmux.dump();
  // The printer goes away while the program waits for it to take the next byte.
  fifo.closeReader();
  ASSERT_TRUE(shows(tmux, 16, "Printer unavailable ..."));
  // The message's pause over, the command prompt stands alone again.
  EXPECT_TRUE(tmux.waitFor([](const TmuxHarness::PaneRows& screen) {
    return screen[15].find("Enter Command: ") != std::string::npos &&
           screen[15].find("Printer") == std::string::npos;
  })) << tmux.dump();
  EXPECT_FALSE(std::filesystem::exists(tmux.folder() / "status"))
      << "the program ended: " << tmux.dump();
}

// The interrupt key pressed during a print run to a printer that takes every byte at once,
// so that the run never waits, and the printer then fails: the break is learned while the run
// goes on, before the failure's beep, which therefore stops the program with "*Break". Were
// it learned only at the next wait, the beep would sound and the break come later as a key.
TEST_F(InterruptKeyOrderTest, PressedDuringAPrintRunThatNeverWaitsIsPendingAtTheFailuresBeep) {
  if (auto refusal = printerNamespaceRefusal()) GTEST_SKIP() << *refusal;
  if (auto refusal = ExclusiveDevice::refusal()) GTEST_SKIP() << *refusal;
  TmuxHarness tmux;
  ExclusiveDevice device(tmux.folder());
  ASSERT_TRUE(device.ready()) << device.failure();
  ASSERT_TRUE(tmux.startRecorded(withPrinter(tmux, device.path())));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  ASSERT_TRUE(set(tmux, "Q", "QUANTITY", 99));
  std::optional<pid_t> program = tmux.programPid(kProgram);
  ASSERT_TRUE(program);

  // The run is held inside one write while the key is typed, then goes on: some bytes later
  // the printer fails.
  constexpr std::size_t kHeldAt = 1000;
  device.holdWritesAt(kHeldAt);
  device.failWritesFrom(kHeldAt + 3 * kLookAroundBytes);
  tmux.typeText("P");
  ASSERT_TRUE(tmux.waitFor([&](const TmuxHarness::PaneRows&) { return device.holdingAWrite(); }))
      << tmux.dump();
  tmux.sendKeys({"C-c"});
  ASSERT_TRUE(tmux.waitFor([&](const TmuxHarness::PaneRows&) { return !readEverything(*program); }))
      << "the interrupt key never reached the terminal";
  device.letWritesOn();

  EXPECT_EQ(tmux.waitForFile("status", 30s), "130\n") << tmux.dump();
  EXPECT_TRUE(showsBreak(tmux));
}

}  // namespace
}  // namespace labelwright::e2e
