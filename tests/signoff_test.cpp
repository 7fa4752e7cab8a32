#include <gtest/gtest.h>

#include <string>

#include "workflow_fixture.h"

namespace labelwright::scenario {
namespace {

using namespace std::chrono_literals;

TEST(SignOffTest, ShowsThePublisherScreenAndEndsWithStatusZero) {
  for (const char* answer : {"Y", "y"}) {
    SCOPED_TRACE(answer);
    Session session;
    // Keys typed during the pause neither shorten it nor get read.
    session.then(labelKeys(kAcmeLabel) + Keys{kEscape}).then(typed(std::string(answer) + "abc"));
    session.run();

    ASSERT_EQ(session.exitStatus, 0);
    EXPECT_EQ(session.keys.waiting(), 3u);
    EXPECT_EQ(session.clock.slept() - session.lastWait().slept, 15000 * 250us);

    const ScreenGrid& shown = session.display.shownCells();
    EXPECT_EQ(shown, session.cells());
    EXPECT_EQ(rowText(shown, 1), padded(std::string(26, ' ') + "** Program compliments of **"));
    struct Line {
      int row;
      int column;
      std::size_t length;
    };
    const Line lines[] = {{3, 27, 28},  {4, 27, 28},  {6, 34, 13},  {8, 23, 36},  {9, 24, 35},
                          {10, 27, 28}, {11, 30, 21}, {12, 29, 23}, {13, 31, 19}, {14, 33, 16},
                          {16, 39, 3},  {18, 38, 5},  {19, 38, 5},  {20, 35, 11}, {21, 35, 12},
                          {22, 34, 14}, {24, 4, 73}};
    for (const Line& line : lines) {
      std::string row = rowText(shown, line.row);
      EXPECT_EQ(row.find_first_not_of(' '), static_cast<std::size_t>(line.column - 1))
          << "row " << line.row;
      EXPECT_EQ(row.find_last_not_of(' '), line.column + line.length - 2) << "row " << line.row;
    }
    for (int column = 27; column <= 54; ++column)
      EXPECT_EQ(attributeAt(shown, 3, column), 0x0A);
    EXPECT_EQ(attributeAt(shown, 4, 27), 0x07);
    EXPECT_EQ(attributeAt(shown, 24, 4), 0x07);
    EXPECT_EQ(attributeAt(shown, 24, 76), 0x0A);
    // The title bar went with the screen clear; nothing scrolled.
    for (int row : {2, 5, 7, 15, 17, 23, 25})
      EXPECT_TRUE(rowBlank(shown, row)) << "row " << row;
    EXPECT_EQ(session.display.shownCursor(), (CursorState{24, 1, true}));
  }
}

}  // namespace
}  // namespace labelwright::scenario
