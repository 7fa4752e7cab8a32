/*
 * Runs the whole program through a Session and checks how the H, W, T and Q commands change the
 * numbers in row 1, the questions and the label preview. Each batch passed to then is followed by
 * a recorded wait, and waits[0] precedes the first batch, so a run has one more wait than batches.
 * The tests compare the cells, cursor and beep counts of those waits. Messages that are gone by
 * the next wait are looked up among the display's frames.
 */
#include <gtest/gtest.h>

#include <string>

#include "scenario.h"

namespace labelwright::scenario {
namespace {

// The keys are those typed between the command letter and Enter, and the beeps are those of that
// last entry alone.
struct SettingCase {
  char key;
  Keys typedKeys;
  int expected;
  int beeps;
};

// The first column of the setting's four-cell number field in row 1; the default branch serves Q.
int valueColumn(char key) {
  switch (key) {
    case 'H':
      return 5;
    case 'W':
      return 14;
    case 'T':
      return 23;
    default:
      return 32;
  }
}

// Each setting is first set to a two-digit value, so a fall-back also shows that the shorter
// number leaves no stale digit behind.
std::string earlierValue(char key) {
  // Each value lies inside its setting's range and differs from its fall-back, so a fall-back is a
  // visible change.
  switch (key) {
    case 'H':
      return "66";
    case 'W':
      return "25";
    case 'T':
      return "62";
    default:
      return "99";
  }
}

TEST(SettingsTest, RangesAndFallBacks) {
  // Accepted ranges are 3 to 66 for H, 20 to 40 for W and 1 to 62 for T; outside them, or when
  // empty, they become 6, 32 and 5. An empty Q gives 1. A third digit is refused with a beep, so
  // 753 leaves 75. In the last case Backspace then removes the 5 and the 4 makes 74, while the
  // letter, Escape, cursor and function keys add no beep.
  const SettingCase cases[] = {
      {'H', typed(""), 6, 0},
      {'H', typed("0"), 6, 0},
      {'H', typed("00"), 6, 0},
      {'H', typed("2"), 6, 0},
      {'H', typed("3"), 3, 0},
      {'H', typed("66"), 66, 0},
      {'H', typed("67"), 6, 0},
      {'H', typed("07"), 7, 0},
      {'W', typed(""), 32, 0},
      {'W', typed("19"), 32, 0},
      {'W', typed("20"), 20, 0},
      {'W', typed("40"), 40, 0},
      {'W', typed("41"), 32, 0},
      {'T', typed(""), 5, 0},
      {'T', typed("0"), 5, 0},
      {'T', typed("1"), 1, 0},
      {'T', typed("62"), 62, 0},
      {'T', typed("63"), 5, 0},
      {'Q', typed(""), 1, 0},
      {'Q', typed("99"), 99, 0},
      {'Q', typed("753"), 75, 1},
      {'Q', typed("753A") + Keys{kEscape, kCursorUp, functionKey(1), kBackspace} + typed("4"), 74,
       1},
  };
  for (const SettingCase& c : cases) {
    std::string digits;
    for (const KeyText& key : c.typedKeys)
      digits += key.size() == 1 ? key : "<ext>";
    SCOPED_TRACE(std::string(1, c.key) + " '" + digits + "'");
    Session session;
    Keys setEarlier = Keys{kEscape} + typed(std::string(1, c.key) + earlierValue(c.key) + "\r");
    session.then(setEarlier).then(typed(std::string(1, c.key))).then(c.typedKeys + Keys{kEnter});
    session.run();
    // Three batches give four waits; the assertion stops the test before waits[3] is read from a
    // shorter list.
    ASSERT_EQ(session.waits.size(), 4u);
    EXPECT_EQ(session.waits[3].beeps - session.waits[2].beeps, c.beeps);
    std::string shown = " " + std::to_string(c.expected) + " ";
    // A one-digit number fills three cells. Padding to four also covers the cell where the earlier
    // value's second character could linger.
    shown.resize(4, ' ');
    EXPECT_EQ(session.text(1, valueColumn(c.key), 4), shown);
    EXPECT_EQ(session.row(16), kCommandPromptRow);
    EXPECT_TRUE(rowBlank(session.cells(), 15));
  }
}

TEST(SettingsTest, QuestionsStandOnThePromptRows) {
  Session session;
  // From the second batch on, the Enter answers the open question with nothing and the letter
  // opens the next, so waits 1 to 4 show H, W, T and Q.
  session.then(Keys{kEscape} + typed("H")).then("\rW").then("\rT").then("\rQ");
  session.run();
  ASSERT_EQ(session.waits.size(), 5u);
  const ScreenGrid& height = session.waits[1].cells;
  EXPECT_EQ(rowText(height, 15), modelRow("Enter number of linefeeds from the top of"));
  EXPECT_EQ(rowText(height, 16), modelRow(" the first label to top of next label: "));
  EXPECT_EQ(session.waits[1].cursor, (CursorState{16, 40, true}));
  EXPECT_EQ(rowText(session.waits[2].cells, 16),
            modelRow("       Enter character WIDTH of label: "));
  // Only the height question uses row 15, and its first line must be gone when the next question
  // appears.
  EXPECT_TRUE(rowBlank(session.waits[2].cells, 15));
  EXPECT_EQ(rowText(session.waits[3].cells, 16),
            modelRow("       Enter number of spaces to TAB: "));
  EXPECT_EQ(session.waits[3].cursor, (CursorState{16, 39, true}));
  EXPECT_EQ(rowText(session.waits[4].cells, 16),
            modelRow("Enter QUANTITY of this label to print: "));
}

TEST(SettingsTest, TabMovesThePreviewUpToColumnForty) {
  Session session;
  // The setting itself goes to 62, but the preview is indented by 39 blanks at most. With 10 it is
  // indented by 9, so the text starts in column 10.
  session.then(labelKeys(kAcmeLabel) + typed("T62\r")).then("T10\r");
  session.run();
  const ScreenGrid& atTab62 = session.waits[1].cells;
  EXPECT_EQ(textAt(atTab62, 1, 23, 4), " 62 ");
  EXPECT_EQ(rowText(atTab62, 9), modelRow(std::string(39, ' ') + "Ann Smith"));
  EXPECT_EQ(rowText(atTab62, 12), modelRow(std::string(39, ' ') + "Springfield   IL  62704"));
  EXPECT_EQ(rowText(session.lastWait().cells, 10), modelRow(std::string(9, ' ') + "Acme Tools"));
}

TEST(SettingsTest, WidthIsRefusedWhileTheLabelHasAStreetAddress) {
  Session session;
  // The third answer is the street address and the others are left empty.
  session.then(typed("\r\r1 Main\r\r\r\r")).then("W");
  session.run();
  ASSERT_EQ(session.waits.size(), 3u);
  EXPECT_EQ(session.display.framesShowing(16, 40, "Cannot change WIDTH until NEXT label."), 1);
  EXPECT_EQ(session.waits[2].beeps - session.waits[1].beeps, 1);
  // The refusal leaves the same picture as before, so the message can only be found in the frame
  // history.
  EXPECT_EQ(session.waits[2].cells, session.waits[1].cells);
  EXPECT_EQ(session.text(1, 14, 4), " 32 ");
}

TEST(SettingsTest, NarrowerWidthThatNoLongerFitsTheCityLineLeadsToEditMode) {
  const std::string city(20, 'c');
  Session session;
  // No street address, so W may change the width; the city line is 32 characters.
  session.then(typed("Ann\r\r\r" + city + "\rIL\r62704\r")).then("W25\r").then("S");
  session.run();
  ASSERT_EQ(session.waits.size(), 4u);
  EXPECT_EQ(session.display.framesShowing(16, 40, "Line WIDTH exceeded, EDIT state & zip."), 1);
  const ScreenGrid& edit = session.waits[2].cells;
  EXPECT_EQ(rowText(edit, 16), modelRow("                  Select item to EDIT: "));
  EXPECT_EQ(textAt(edit, 19, 7, 12), "<R>ecipient,");
  // State and ZIP are emptied; the city line of 25 characters fits the new width.
  EXPECT_EQ(rowText(edit, 12), modelRow("    " + city + "     "));
  // The refresh stopped at the preview, so the status bar still shows the width before.
  EXPECT_EQ(textAt(edit, 1, 14, 4), " 32 ");
  // S is taken as the choice of an item, which shows that edit mode was entered without being
  // asked for.
  EXPECT_EQ(textAt(session.lastWait().cells, 16, 1, 39), "   Enter new information for item <S>: ");
}

}  // namespace
}  // namespace labelwright::scenario
