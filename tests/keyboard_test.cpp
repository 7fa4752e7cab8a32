/*
 * Checks how key presses come out of the keyboard and how the function key texts are drawn on row
 * 25 of the screen. The tests queue presses in the in-memory machine, then poll one key at a time
 * and compare what arrives, or read screen cells back with their colours. A function key press
 * expands into its assigned text during polling, so the order of assigning, pressing and polling
 * decides the result. The keyboard, key queue, screen and tone belong to one machine per test, so
 * no assignment carries over.
 */
#include "terminal/keyboard.h"

#include <gtest/gtest.h>

#include <array>

#include "in_memory_machine.h"

namespace labelwright {
namespace {

constexpr std::array<const char*, 10> kAbbreviations{"P.O. Box", "St.",  "Ave.", "Blvd.", "Dr.",
                                                     "Hwy.",     "Road", "Inc.", "Corp.", "Co."};

// A key without a character arrives as two bytes, a zero and then its scan code. For function keys
// in these tests the code is 58 plus the key number: key 3 gives 61, key 10 gives 68.
KeyText scan(int code) {
  return KeyText{'\0', static_cast<char>(code)};
}

class KeyboardTest : public ::testing::Test {
 protected:
  void loadAbbreviations() {
    for (int key = 1; key <= 10; ++key)
      keyboard.assignFunctionKey(key, kAbbreviations[key - 1]);
  }

  InMemoryMachine<> s;
  // Bound to a member of s, so s must stay declared before it.
  Keyboard& keyboard = s.keyboard;
};

TEST_F(KeyboardTest, PollReturnsNothingWhenNoKeyWaits) {
  EXPECT_EQ(keyboard.pollKey(), "");
  EXPECT_EQ(keyboard.pollKey(), "");
}

TEST_F(KeyboardTest, KeysArriveInTheOrderPressed) {
  s.keys.type("ab\r");
  s.keys.press(scan(72));
  s.keys.type("\x03");
  EXPECT_EQ(keyboard.pollKey(), "a");
  EXPECT_EQ(keyboard.pollKey(), "b");
  EXPECT_EQ(keyboard.pollKey(), "\r");
  EXPECT_EQ(keyboard.pollKey(), scan(72));
  EXPECT_EQ(keyboard.pollKey(), "\x03");  // Ctrl-C is an ordinary key
  EXPECT_EQ(keyboard.pollKey(), "");
}

TEST_F(KeyboardTest, FunctionKeyTypesItsTextOneCharacterPerPollBeforeTheNextKey) {
  loadAbbreviations();
  s.keys.pressFunctionKey(1);
  s.keys.type("x");
  std::string delivered;
  for (int poll = 1; poll <= 8; ++poll)
    delivered += keyboard.pollKey();
  EXPECT_EQ(delivered, "P.O. Box");
  EXPECT_EQ(keyboard.pollKey(), "x");  // the ninth poll
}

TEST_F(KeyboardTest, FunctionKeyWithoutTextGivesItsScanCode) {
  keyboard.assignFunctionKey(5, "");
  s.keys.pressFunctionKey(5);
  // Key 10 was never assigned, so it shows that a key starts without text, just like key 5 after
  // its empty assignment.
  s.keys.pressFunctionKey(10);
  EXPECT_EQ(keyboard.pollKey(), scan(63));
  EXPECT_EQ(keyboard.pollKey(), scan(68));
}

TEST_F(KeyboardTest, TheTextIsTheOneAssignedWhenTheKeyIsPolled) {
  s.keys.pressFunctionKey(3);
  // The press is already queued here, so getting "A" shows that the queue holds the key and not
  // its text.
  keyboard.assignFunctionKey(3, "Ave.");
  EXPECT_EQ(keyboard.pollKey(), "A");

  // Without these polls the next one would return "v" from the started text instead of reaching
  // the new press.
  for (int poll = 0; poll < 3; ++poll)
    keyboard.pollKey();  // the rest of "Ave."
  s.keys.pressFunctionKey(3);
  keyboard.assignFunctionKey(3, "");
  EXPECT_EQ(keyboard.pollKey(), scan(61));
}

TEST_F(KeyboardTest, AStartedTextIsDeliveredInFullEvenIfTheKeyIsReassigned) {
  keyboard.assignFunctionKey(4, "Blvd.");
  s.keys.pressFunctionKey(4);
  EXPECT_EQ(keyboard.pollKey(), "B");
  keyboard.assignFunctionKey(4, "");
  std::string rest;
  for (int poll = 0; poll < 4; ++poll)
    rest += keyboard.pollKey();
  EXPECT_EQ(rest, "lvd.");
}

TEST_F(KeyboardTest, AssignedTextsKeepTheirFirst15Bytes) {
  keyboard.assignFunctionKey(7, "abcdefghijklmnopqrst");
  EXPECT_EQ(keyboard.functionKeyText(7), "abcdefghijklmno");
  s.keys.pressFunctionKey(7);
  std::string delivered;
  // The first empty poll ends the loop, so a sixteenth byte would show up in the result.
  for (KeyText key = keyboard.pollKey(); !key.empty(); key = keyboard.pollKey())
    delivered += key;
  EXPECT_EQ(delivered, "abcdefghijklmno");
}

TEST_F(KeyboardTest, AssignRejectsKeyNumbersOutside1To10) {
  for (int key : {0, 11, -1}) {
    CallResult result = keyboard.assignFunctionKey(key, "x");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error(), "Illegal function call");
  }
  EXPECT_TRUE(keyboard.assignFunctionKey(10, "x"));
}

TEST_F(KeyboardTest, CtrlBreakDropsTheRestOfATextAndArrivesAsCode3) {
  loadAbbreviations();
  s.keys.pressFunctionKey(1);
  s.keys.type("z");
  EXPECT_EQ(keyboard.pollKey(), "P");
  s.screen.beep();
  // At this point ".O. Box" is still undelivered and "z" is queued behind it. The break discards
  // only the former, so "z" follows the code 3.
  s.keys.raiseInterrupt();
  EXPECT_EQ(keyboard.pollKey(), "\x03");
  EXPECT_EQ(keyboard.pendingKeyText(), "");
  EXPECT_EQ(s.tone.stops(), 1);  // the tone is silenced
  EXPECT_EQ(keyboard.pollKey(), "z");
}

TEST_F(KeyboardTest, KeyLineShowsDigitsAndUpToSixTextBytesPerKey) {
  loadAbbreviations();
  keyboard.showKeyLine();
  // Each key fills 8 columns: its digit, six text bytes padded with blanks, and a blank. Ten keys
  // make 80 columns, key 10 shows the digit 0, and "P.O. Box" is cut to "P.O. B".
  EXPECT_EQ(s.row(25),
            "1P.O. B 2St.    3Ave.   4Blvd.  5Dr.    6Hwy.   7Road   8Inc.   9Corp.  0Co.    ");
  // Digits and blanks in the normal colours, texts in reverse video.
  for (int column : {1, 8, 9, 13, 73, 80})
    EXPECT_EQ(s.screen.cell(25, column).attribute, kNormalColors.attribute()) << column;
  // Reverse video covers only the text itself: "St." of key 2 sits in columns 10 to 12, so column
  // 13 is already padding in normal colours.
  for (int column : {2, 7, 12, 76})
    EXPECT_EQ(s.screen.cell(25, column).attribute, kReverseVideo.attribute()) << column;
}

TEST_F(KeyboardTest, KeyLineShowsCarriageReturnAsTheLeftArrowGlyph) {
  keyboard.assignFunctionKey(1, "ok\r");
  keyboard.showKeyLine();
  // The digit is in column 1 and "ok" in 2 and 3, which puts the carriage return in column 4.
  EXPECT_EQ(s.screen.cell(25, 4).character, 27);
}

// The digits are drawn in the colours current at drawing time, which tells a redraw.
TEST_F(KeyboardTest, ShowDoesNotRedrawAShownLineButAssignAlwaysDoes) {
  keyboard.assignFunctionKey(2, "St.");
  keyboard.showKeyLine();
  s.screen.setColor(kReverseVideo);
  keyboard.showKeyLine();
  EXPECT_EQ(s.screen.cell(25, 9), (ScreenCell{'2', kNormalColors.attribute()}));
  // The text is unchanged, so the new colour can only come from an unconditional redraw.
  keyboard.assignFunctionKey(2, "St.");
  EXPECT_EQ(s.screen.cell(25, 9), (ScreenCell{'2', kReverseVideo.attribute()}));
}

TEST_F(KeyboardTest, HidingOrAssigningWhileHiddenBlanksRow25InTheCurrentAttribute) {
  keyboard.assignFunctionKey(2, "St.");
  keyboard.showKeyLine();
  s.screen.setColor(kReverseVideo);
  keyboard.hideKeyLine();
  EXPECT_FALSE(s.screen.keyLineShown());
  for (int column = 1; column <= 80; ++column) {
    // Blanked cells hold character 0, not a space.
    EXPECT_EQ(s.screen.cell(25, column), (ScreenCell{0, kReverseVideo.attribute()})) << column;
  }
  s.screen.setColor(kNormalColors);
  keyboard.assignFunctionKey(2, "");
  EXPECT_EQ(s.screen.cell(25, 1), (ScreenCell{0, kNormalColors.attribute()}));
}

TEST_F(KeyboardTest, KeyLineOperationsLeaveTheCursorAlone) {
  s.screen.locate(16, 40, 1);
  loadAbbreviations();
  keyboard.showKeyLine();
  keyboard.hideKeyLine();
  EXPECT_EQ(s.cursor(), (std::pair<int, int>(16, 40)));
  EXPECT_TRUE(s.screen.cursorVisible());
}

TEST_F(KeyboardTest, WaitingBringsTheDisplayUpToDateFirst) {
  s.screen.locate(3, 3);
  s.screen.printText("shown before the wait");
  // The key is queued beforehand so that the wait has input to end on; the display must be brought
  // up to date even then.
  s.keys.type("k");
  keyboard.waitForInput();
  EXPECT_EQ(s.display.shownCells(), s.screen.cells());
}

}  // namespace
}  // namespace labelwright
