/*
 * Drives a Screen over an in-memory display, tone, clock and key source, and checks what it leaves
 * in its cells, cursor and attribute. The text tests place the cursor with locate, write through
 * printText, printNumber or endLine, then compare rows and cursor. Rows and columns count from 1,
 * and rows 1 to 24 scroll apart from row 25. The later tests check timing, program end and present
 * through the recorded tone starts, slept time and shown frames.
 */
#include "terminal/screen.h"

#include <gtest/gtest.h>

#include "in_memory_machine.h"

namespace labelwright {
namespace {

using Cursor = std::pair<int, int>;

// googletest builds a new fixture for each test, so no cursor, colour or tone count carries over.
// The reference is bound to a member of s, so s must stay declared first.
class ScreenTest : public ::testing::Test {
 protected:
  InMemoryMachine<> s;
  Screen& screen = s.screen;
};

TEST_F(ScreenTest, StartsBlankInNormalColoursWithHiddenCursorAtTopLeft) {
  EXPECT_EQ(s.cursor(), Cursor(1, 1));
  EXPECT_FALSE(screen.cursorVisible());
  EXPECT_EQ(screen.currentAttribute(), kNormalColors.attribute());
  for (int row = 1; row <= kScreenRows; ++row)
    EXPECT_EQ(s.row(row), std::string(80, ' '));
}

TEST_F(ScreenTest, LocateChecksItsArgumentsAndChangesNothingWhenIllegal) {
  // The cursor is made visible first, so a refused call that still applied its flag 0 would be
  // noticed below.
  ASSERT_TRUE(screen.locate(5, 7, 1));
  struct Case {
    int row, column;
  };
  // The first four are each one step outside rows 1 to 25 or columns 1 to 80; the last is wrong in
  // both.
  for (Case bad : {Case{0, 1}, Case{26, 1}, Case{1, 0}, Case{1, 81}, Case{-3, 200}}) {
    CallResult result = screen.locate(bad.row, bad.column, 0);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error(), "Illegal function call");
  }
  EXPECT_EQ(s.cursor(), Cursor(5, 7));
  EXPECT_TRUE(screen.cursorVisible());

  // Row 25 is a legal target only while the key line is hidden. Showing the key line does not move
  // a cursor already standing there.
  EXPECT_TRUE(screen.locate(25, 80));
  s.keyboard.showKeyLine();
  EXPECT_FALSE(screen.locate(25, 1));
  EXPECT_EQ(s.cursor(), Cursor(25, 80));
}

TEST_F(ScreenTest, LocateWithoutFlagKeepsVisibility) {
  // Both states are tried, because an omitted flag that simply meant 0 or 1 would still pass one
  // half.
  screen.locate(3, 3, 1);
  screen.locate(4, 4);
  EXPECT_TRUE(screen.cursorVisible());
  screen.locate(4, 4, 0);
  screen.locate(6, 6);
  EXPECT_FALSE(screen.cursorVisible());
}

TEST_F(ScreenTest, SetColorComputesTheAttribute) {
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  // The low four bits hold the foreground, the next three the background and the top bit blinking.
  // Light grey 7 plus blinking 16 on blue gives 0x07 + 0x10 + 0x80 = 0x97. Only three background
  // bits count, so 4 on 9 gives the same 0x14 as 4 on 1.
  for (Case c : {Case{kLightGrey, kBlack, 0x07}, Case{kBlack, kLightGrey, 0x70},
                 Case{kLightCyan, kBlack, 0x0B}, Case{kLightGreen, kBlack, 0x0A},
                 Case{kLightGrey + kBlinking, kBlue, 0x97}, Case{31, 15, 0xFF}, Case{4, 9, 0x14}}) {
    ASSERT_TRUE(screen.setColor(c.foreground, c.background));
    EXPECT_EQ(screen.currentAttribute(), c.attribute) << c.foreground << " on " << c.background;
  }
  // Foregrounds end at 31 and backgrounds at 15. A refused call leaves the attribute of the last
  // accepted case, 0x14.
  EXPECT_FALSE(screen.setColor(32, 0));
  EXPECT_FALSE(screen.setColor(0, 16));
  EXPECT_FALSE(screen.setColor(-1, 0));
  EXPECT_EQ(screen.currentAttribute(), 0x14);
}

TEST_F(ScreenTest, TextIsWrittenInTheCurrentAttributeAndMovesTheCursor) {
  screen.locate(16, 1);
  screen.printText("Hit <RET>, or enter name of RECIPIENT: ");
  // The prompt has 39 characters, so writing from column 1 ends with the cursor in column 40.
  EXPECT_EQ(s.cursor(), Cursor(16, 40));
  screen.setColor(kReverseVideo);
  screen.printText("X");
  EXPECT_EQ(screen.cell(16, 40), (ScreenCell{'X', kReverseVideo.attribute()}));
  // A colour change applies to later writing only; the cell before the X keeps its old attribute.
  EXPECT_EQ(screen.cell(16, 39), (ScreenCell{' ', kNormalColors.attribute()}));
}

TEST_F(ScreenTest, FitRuleMovesAnItemThatDoesNotFitToTheNextRow) {
  struct Case {
    int column;
    std::string text;
    Cursor firstCharacterAt, cursorAfter;
  };
  // An item fits when column + length - 1 is at most 80: 78 + 3 - 1 = 80 stays, 79 + 3 - 1 = 81
  // moves. The 85 characters fill row 5 and put five on row 6, leaving the cursor in column 6.
  const Case cases[] = {
      {78, "abc", {5, 78}, {6, 1}},               // ends exactly in column 80
      {79, "abc", {6, 1}, {6, 4}},                // one too long: starts on the next row
      {1, std::string(85, 'x'), {5, 1}, {6, 6}},  // longer than a row: wraps
  };
  for (const Case& c : cases) {
    screen.clearScreen();
    screen.locate(5, c.column);
    screen.printText(c.text);
    EXPECT_EQ(screen.cell(c.firstCharacterAt.first, c.firstCharacterAt.second).character,
              static_cast<std::uint8_t>(c.text[0]))
        << c.column;
    EXPECT_EQ(s.cursor(), c.cursorAfter) << c.column;
  }
}

TEST_F(ScreenTest, EmptyTextWritesNothingAndNeverBreaksTheLine) {
  screen.locate(5, 80);
  screen.printText("");
  EXPECT_EQ(s.cursor(), Cursor(5, 80));
}

TEST_F(ScreenTest, LineEndsAfterFullRowsLeaveAnUntouchedRowBetween) {
  // 39 + 42 - 1 = 80, so the text fills the row and the cursor has already wrapped to row 17. The
  // line end then moves down once more, which leaves row 17 empty.
  screen.locate(16, 39);
  screen.printText(std::string(42, ' '));
  EXPECT_EQ(s.cursor(), Cursor(17, 1));
  screen.endLine();
  EXPECT_EQ(s.cursor(), Cursor(18, 1));

  screen.locate(2, 1);
  screen.printText(std::string(80, '='));
  screen.endLine();
  EXPECT_EQ(s.cursor(), Cursor(4, 1));
}

TEST_F(ScreenTest, WritingPastRow24ScrollsTheTextWindowButNotRow25) {
  screen.locate(25, 1);
  screen.printText("keys");  // row 25 written while the key line is hidden
  screen.locate(1, 1);
  screen.printText("top");
  // Ten characters from column 71 fill row 24. The wrap scrolls at once, so the digits end up on
  // row 23 and "top" leaves the screen.
  screen.locate(24, 71);
  // The colour is set before the scroll so that the attribute of the new blank row 24 can be told
  // from the normal one.
  screen.setColor(kReverseVideo);
  screen.printText("0123456789");
  EXPECT_EQ(s.text(23, 71, 10), "0123456789");
  EXPECT_EQ(s.row(24), std::string(80, ' '));
  EXPECT_EQ(screen.cell(24, 1).attribute, kReverseVideo.attribute());
  EXPECT_EQ(s.text(25, 1, 4), "keys");
  EXPECT_NE(s.text(1, 1, 3), "top");
  EXPECT_EQ(s.cursor(), Cursor(24, 1));
}

TEST_F(ScreenTest, LineEndOnRow25ScrollsRows1To24) {
  screen.locate(24, 1);
  screen.printText("last");
  screen.locate(25, 1);
  screen.printText("bottom");
  // There is no row below 25, so the cursor goes to row 24 after the rows above have moved up by
  // one; row 25 itself stays.
  screen.endLine();
  EXPECT_EQ(s.cursor(), Cursor(24, 1));
  EXPECT_EQ(s.text(23, 1, 4), "last");
  EXPECT_EQ(s.text(25, 1, 6), "bottom");
}

TEST_F(ScreenTest, ControlCodesMoveTheCursorOrActInsteadOfBeingWritten) {
  struct Case {
    const char* name;
    Cursor start;
    std::string text;
    Cursor after;
  };
  // Tab stops are eight columns apart, starting at 1: from 40 the next is 41, from 41 it is 49,
  // and from 73 it would be 81, so the cursor wraps.
  const Case cases[] = {
      {"tab at a stop-1 column", {3, 40}, "\t", {3, 41}},
      {"tab from a stop", {3, 41}, "\t", {3, 49}},
      {"tab from 73 wraps", {3, 73}, "\t", {4, 1}},
      {"line feed", {3, 10}, "\n", {4, 1}},
      {"carriage return", {3, 10}, "\r", {4, 1}},
      {"right", {3, 10}, "\x1c", {3, 11}},
      {"right from 80", {3, 80}, "\x1c", {4, 1}},
      {"left", {3, 10}, "\x1d", {3, 9}},
      {"left from column 1", {5, 1}, "\x1d", {4, 80}},
      {"left at the top left", {1, 1}, "\x1d", {1, 1}},
      {"bell", {3, 10}, "\a", {3, 10}},
  };
  for (const Case& c : cases) {
    screen.clearScreen();
    screen.locate(c.start.first, c.start.second);
    screen.printText(c.text);
    EXPECT_EQ(s.cursor(), c.after) << c.name;
    // A blank start row shows that the code was acted on and did not leave a glyph there.
    EXPECT_EQ(s.row(c.start.first), std::string(80, ' ')) << c.name;
  }
}

TEST_F(ScreenTest, TabWritesBlanksInTheCurrentAttribute) {
  screen.locate(3, 41);
  screen.setColor(kReverseVideo);
  screen.printText("\t");
  // The tab fills columns 41 to 48 and stops short of 49, where the cursor lands.
  for (int column = 41; column <= 48; ++column) {
    EXPECT_EQ(screen.cell(3, column), (ScreenCell{' ', kReverseVideo.attribute()})) << column;
  }
  EXPECT_EQ(screen.cell(3, 49).attribute, kNormalColors.attribute());
}

TEST_F(ScreenTest, OtherControlCodesAreGlyphs) {
  screen.locate(3, 1);
  // The list form keeps the leading zero byte; a string built from a plain literal would end there
  // and be empty.
  std::string codes = {'\0', '\x01', '\x08', '\x0b', '\x1b', '\x1f', '\x7f', '\xff'};
  screen.printText(codes);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(screen.cell(3, static_cast<int>(i) + 1).character,
              static_cast<std::uint8_t>(codes[i]));
  }
  EXPECT_EQ(s.cursor(), Cursor(3, 9));
}

TEST_F(ScreenTest, FormFeedClearsTheScreenAndTheRestIsWrittenFromTheTop) {
  screen.locate(10, 10);
  // The form feed acts in the middle of one call: "before" is wiped, and "after" starts at row 1,
  // column 1.
  screen.printText("before\fafter");
  EXPECT_EQ(s.row(10), std::string(80, ' '));
  EXPECT_EQ(s.text(1, 1, 5), "after");
  EXPECT_EQ(s.cursor(), Cursor(1, 6));
}

TEST_F(ScreenTest, NumbersHaveASignPositionAndATrailingBlank) {
  struct Case {
    double value;
    std::string written;
  };
  for (Case c :
       {Case{6, " 6 "}, Case{66, " 66 "}, Case{0, " 0 "}, Case{-5, "-5 "}, Case{99, " 99 "}}) {
    screen.clearScreen();
    screen.locate(1, 5);
    screen.printNumber(c.value);
    // One cell more than the number is read, so an extra character written after it would be
    // caught.
    EXPECT_EQ(s.text(1, 5, static_cast<int>(c.written.size()) + 1), c.written + " ");
    EXPECT_EQ(s.cursor(), Cursor(1, 5 + static_cast<int>(c.written.size())));
  }
  // " 66 " takes four cells with its sign position and trailing blank, and 78 + 4 - 1 = 81, so the
  // whole number moves to row 2.
  screen.locate(1, 78);
  screen.printNumber(66);
  EXPECT_EQ(s.text(2, 1, 4), " 66 ");
}

TEST_F(ScreenTest, ClearScreenUsesTheCurrentAttributeAndRedrawsAShownKeyLine) {
  s.keyboard.assignFunctionKey(2, "St.");
  s.keyboard.showKeyLine();
  // The visible cursor shows that clearing sends it home without hiding it.
  screen.locate(9, 9, 1);
  screen.setColor(kReverseVideo);
  screen.clearScreen();
  EXPECT_EQ(s.cursor(), Cursor(1, 1));
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_EQ(screen.cell(12, 40), (ScreenCell{' ', kReverseVideo.attribute()}));
  // With a grey background the key texts are not in reverse video.
  EXPECT_EQ(s.text(25, 9, 4), "2St.");
  // Column 9 holds the key number in the current attribute, and its text starts in column 10.
  EXPECT_EQ(screen.cell(25, 10).attribute, kNormalColors.attribute());
  EXPECT_EQ(screen.cell(25, 9).attribute, kReverseVideo.attribute());
}

TEST_F(ScreenTest, BeepReturnsAtOnceButASecondBeepWaitsForTheFirstTone) {
  screen.beep();
  EXPECT_EQ(s.tone.starts(), 1);
  EXPECT_EQ(s.clock.slept().count(), 0);
  // The clock has not moved since the first beep, so the second sleeps for the full tone length
  // before it starts its own.
  screen.beep();
  EXPECT_EQ(s.tone.starts(), 2);
  EXPECT_EQ(s.clock.slept(), kToneLength);
  // Advancing the clock by hand lets the tone run out and does not count as sleep, so the slept
  // total stays the same.
  s.clock.advance(std::chrono::seconds(1));
  screen.beep();
  EXPECT_EQ(s.clock.slept(), kToneLength);
}

TEST_F(ScreenTest, BeepWithABreakPendingStopsTheProgram) {
  screen.locate(16, 40, 1);
  screen.printText("typed");
  // The break is pending before the beep, so the tone must not start. The cursor's line is ended
  // first, which puts "*Break" on row 17 and the cursor on row 18.
  s.keys.raiseInterrupt();
  try {
    screen.beep();
    FAIL() << "beep returned";
  } catch (const ProgramFinished& finished) {
    EXPECT_EQ(finished.exitStatus, kInterruptedExitStatus);
  }
  EXPECT_EQ(s.text(17, 1, 6), "*Break");
  EXPECT_EQ(s.tone.starts(), 0);
  EXPECT_EQ(s.cursor(), Cursor(18, 1));
  // The test never calls present, so the last picture must have been shown on the way out.
  EXPECT_EQ(s.display.shownCells(), screen.cells());
}

TEST_F(ScreenTest, FinishEndsTheLineHidesTheKeyLineAndShowsTheLastScreen) {
  s.keyboard.assignFunctionKey(1, "P.O. Box");
  s.keyboard.showKeyLine();
  screen.locate(12, 30, 0);
  screen.printText("left in place");
  screen.beep();
  // From row 23 the line end reaches row 24 without scrolling, so the text on row 12 can be
  // checked in place.
  screen.locate(23, 1);
  EXPECT_THROW(screen.finish(), ProgramFinished);
  EXPECT_EQ(s.cursor(), Cursor(24, 1));
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_FALSE(screen.keyLineShown());
  EXPECT_EQ(s.text(12, 30, 13), "left in place");
  // Hiding the key line leaves character code 0 in row 25, not a space.
  EXPECT_EQ(screen.cell(25, 1), (ScreenCell{0, kNormalColors.attribute()}));
  EXPECT_EQ(s.tone.stops(), 1);
  EXPECT_EQ(s.display.shownCells(), screen.cells());
  EXPECT_EQ(s.display.shownCursor(), (CursorState{24, 1, true}));
}

TEST_F(ScreenTest, PresentShowsOnlyChangedFrames) {
  screen.present();
  std::size_t frames = s.display.frameCount();
  screen.present();
  EXPECT_EQ(s.display.frameCount(), frames);
  // A cursor move alone makes a new frame, even though no cell has changed.
  screen.locate(2, 2);
  screen.present();
  EXPECT_EQ(s.display.frameCount(), frames + 1);
  screen.printText("x");
  screen.present();
  EXPECT_EQ(s.display.frameCount(), frames + 2);
  EXPECT_EQ(s.display.shownCells().at(2, 2).character, 'x');
}

}  // namespace
}  // namespace labelwright
