/*
 * Signs off after a label has been entered and checks the closing screen, the pause before the end
 * and the exit status. The expected lines are held in a table that is compared with the last
 * picture on the display, first for text and position, then for colour. Time is read from the
 * session's own clock.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scenario.h"

namespace labelwright::scenario {
namespace {

using namespace std::chrono_literals;

TEST(SignOffTest, ShowsThePublisherScreenAndEndsWithStatusZero) {
  // The answer is accepted in either case, and each run needs a Session of its own because a run
  // ends the program.
  for (const char* answer : {"Y", "y"}) {
    SCOPED_TRACE(answer);
    Session session;
    // Keys typed during the pause neither shorten it nor get read.
    session.then(labelKeys(kAcmeLabel) + Keys{kEscape}).then(typed(std::string(answer) + "abc"));
    session.run();

    ASSERT_EQ(session.exitStatus, 0);
    // The three keys still waiting are the "abc" typed after the answer.
    EXPECT_EQ(session.keys.waiting(), 3u);
    // The pause is 15000 steps of 250 microseconds, 3.75 seconds, counted from the wait at which
    // the answer was given.
    EXPECT_EQ(session.clock.slept() - session.lastWait().slept, 15000 * 250us);

    const ScreenGrid& shown = session.display.shownCells();
    EXPECT_EQ(shown, session.cells());
    EXPECT_EQ(rowText(shown, 1), modelRow(std::string(26, ' ') + "** Program compliments of **"));
    // Every line of the publisher's screen, at its place; each is centred on the row to
    // within one column, and the contact line ends before column 80.
    struct Line {
      int row;
      int column;
      std::string text;
    };
    const Line lines[] = {{3, 27, "Bramblewick Data Works, Ltd."},
                          {4, 27, "Small-office software makers"},
                          {6, 34, "Offering you:"},
                          {8, 23, "Complete services in office software"},
                          {9, 24, "Custom programs for any application"},
                          {10, 27, "Mailing and address software"},
                          {11, 30, "Training and tutoring"},
                          {12, 29, "Installation and set-up"},
                          {13, 31, "Data entry services"},
                          {14, 33, "Printer supplies"},
                          {16, 39, "for"},
                          {18, 38, "homes"},
                          {19, 38, "shops"},
                          {20, 35, "small firms"},
                          {21, 35, "associations"},
                          {22, 34, "public offices"},
                          {24, 4,
                           "For inquiries, write to Bramblewick Data Works, 9 Lantern Row, "
                           "Fernhollow"}};
    for (const Line& line : lines) {
      EXPECT_EQ(rowText(shown, line.row),
                modelRow(std::string(static_cast<std::size_t>(line.column - 1), ' ') + line.text));
      int before = line.column - 1;
      int after = kScreenColumns - before - static_cast<int>(line.text.size());
      // The blanks on both sides are compared. Row 9 has 23 before and 80 - 23 - 35 = 22 after: an
      // odd length cannot be centred exactly. Row 24 starts at column 4 and is exempt.
      if (line.row != 24) {
        EXPECT_LE(std::abs(before - after), 1) << "row " << line.row;
      }
    }
    // The green covers just the 28 characters of row 3, and row 4 is back in the normal colours.
    for (int column = 27; column <= 54; ++column)
      EXPECT_EQ(attributeAt(shown, 3, column), kLightGreenOnBlack.attribute());
    EXPECT_EQ(attributeAt(shown, 4, 27), kNormalColors.attribute());
    EXPECT_EQ(attributeAt(shown, 24, 4), kNormalColors.attribute());
    // The contact line has 73 characters, so column 76 is its last; the colour changes within the
    // line.
    EXPECT_EQ(attributeAt(shown, 24, 76), kLightGreenOnBlack.attribute());
    // The title bar went with the screen clear; nothing scrolled.
    for (int row : {2, 5, 7, 15, 17, 23, 25})
      EXPECT_TRUE(rowBlank(shown, row)) << "row " << row;
    EXPECT_EQ(session.display.shownCursor(), (CursorState{24, 1, true}));
  }
}

}  // namespace
}  // namespace labelwright::scenario
