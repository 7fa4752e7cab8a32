#include <gtest/gtest.h>

#include <string>

#include "scenario.h"

namespace labelwright::scenario {
namespace {

const TypedLabel kTwoNames{"Ann", "Acme", "1 Main", "Town", "ST", "12345"};
const TypedLabel kOneName{"Ann", "", "1 Main", "Town", "ST", "12345"};
const std::string kSelectPrompt = "                  Select item to EDIT: ";
const std::string kWidthMessage = "Line WIDTH exceeded, EDIT state & zip.";

std::string previewLine(const ScreenGrid& cells, int row) {
  std::string line = rowText(cells, row).substr(4);
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(EditModeTest, ItemRulesWithAndWithoutBusiness) {
  struct Case {
    const char* name;
    const TypedLabel& label;
    Keys edits;
    std::string lines[4];
  };
  const Case cases[] = {
      {"R, two names", kTwoNames, typed("RBob\r"), {"Bob", "Acme", "1 Main", "Town   ST  12345"}},
      {"R empty, two names", kTwoNames, typed("R\r"), {"", "Acme", "1 Main", "Town   ST  12345"}},
      {"B, two names", kTwoNames, typed("BCorp\r"), {"Ann", "Corp", "1 Main", "Town   ST  12345"}},
      // An empty business brings the recipient down; B and R still see a separate business.
      {"B empty, two names", kTwoNames, typed("B\r"), {"", "Ann", "1 Main", "Town   ST  12345"}},
      {"B empty then R",
       kTwoNames,
       typed("B\rRBob\r"),
       {"Bob", "Ann", "1 Main", "Town   ST  12345"}},
      {"B empty then B", kTwoNames, typed("B\rBNew\r"), {"", "New", "1 Main", "Town   ST  12345"}},
      {"R, one name", kOneName, typed("RBob\r"), {"", "Bob", "1 Main", "Town   ST  12345"}},
      {"R empty, one name", kOneName, typed("R\r"), {"", "", "1 Main", "Town   ST  12345"}},
      {"B, one name", kOneName, typed("B"), {"", "Ann", "1 Main", "Town   ST  12345"}},
      {"A, C, S, Z",
       kTwoNames,
       typed("A2 Oak\rCVale\rSNY\rZ10001\r"),
       {"Ann", "Acme", "2 Oak", "Vale   NY  10001"}},
      {"A, C, S, Z emptied", kOneName, typed("A\rC\rS\rZ\r"), {"", "Ann", "", ""}},
      {"lower case, ESC in the field",
       kTwoNames,
       typed("ax") + Keys{kEscape} + typed("y\r"),
       {"Ann", "Acme", "xy", "Town   ST  12345"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.then(labelKeys(c.label) + typed("E")).then(c.edits);
    session.run();
    const ScreenGrid& list = session.lastWait().cells;
    EXPECT_EQ(rowText(list, 16), modelRow(kSelectPrompt));
    for (int line = 0; line < 4; ++line)
      EXPECT_EQ(previewLine(list, 9 + line), c.lines[line]);
  }
}

TEST(EditModeTest, ItemPromptShowsTheCapitalLetter) {
  Session session;
  session.then(labelKeys(kTwoNames) + typed("E")).then("a");
  session.run();
  EXPECT_EQ(session.row(16), modelRow("   Enter new information for item <A>: "));
  EXPECT_EQ(session.lastWait().cursor, (CursorState{16, 40, true}));
  EXPECT_EQ(session.row(25).substr(0, 8), "1P.O. B ");
}

TEST(EditModeTest, BusinessOnASingleNameLabelIsRefused) {
  Session session;
  session.then(labelKeys(kOneName) + typed("E")).then("B");
  session.run();
  ASSERT_EQ(session.waits.size(), 3u);
  EXPECT_EQ(session.display.framesShowing(16, 40, "No BUSINESS exists on this label."), 1);
  EXPECT_EQ(session.waits[2].cells, session.waits[1].cells);
  EXPECT_EQ(session.waits[2].beeps - session.waits[1].beeps, 1);
}

TEST(EditModeTest, FunctionKeyTextSelectsItemsOnceTheKeysAreLoaded) {
  Session session;
  session.then(labelKeys(kTwoNames) + typed("E"))
      .then(typed("A2 Oak\r"))
      .then(Keys{functionKey(2)});
  session.run();
  ASSERT_EQ(session.waits.size(), 4u);
  // The command prompt emptied the keys, and E does not load them.
  EXPECT_TRUE(rowBlank(session.waits[1].cells, 25));
  EXPECT_EQ(rowText(session.waits[2].cells, 25).substr(8, 8), "2St.    ");
  // F2 types "St.": the S selects the state item and the rest is typed into it.
  EXPECT_EQ(textAt(session.lastWait().cells, 16, 1, 41),
            "   Enter new information for item <S>: t.");
}

TEST(EditModeTest, TooWideCityLineDuringEntrySkipsTheZip) {
  Session session;
  // City 20, state 8 and no ZIP yet: 33 characters on a label 32 wide.
  session.then(typed("Ann\rAcme\r1 Main\r" + std::string(20, 'c') + "\rSTATE890\r")).then("S");
  session.run();
  ASSERT_EQ(session.waits.size(), 3u);
  EXPECT_EQ(session.display.framesShowing(16, 40, kWidthMessage), 1);
  EXPECT_EQ(session.display.framesShowing(16, 1, "                       Enter ZIP Code: "), 0);
  const ScreenGrid& list = session.waits[1].cells;
  EXPECT_EQ(rowText(list, 16), modelRow(kSelectPrompt));
  EXPECT_EQ(previewLine(list, 12), std::string(20, 'c'));
  // The entry's abbreviation keys are still loaded.
  EXPECT_FALSE(rowBlank(list, 25));
  EXPECT_EQ(textAt(session.lastWait().cells, 16, 1, 39), "   Enter new information for item <S>: ");
}

TEST(EditModeTest, TooWideCityLineAfterAnItemEdit) {
  Session session;
  // City 20, state 4 and ZIP 5 make 34 characters.
  session
      .then(labelKeys({"Ann", "Acme", "1 Main", std::string(20, 'c'), "ST", "12345"}) + typed("E"))
      .then("SSTAT\r");
  session.run();
  EXPECT_EQ(session.display.framesShowing(16, 40, kWidthMessage), 1);
  EXPECT_EQ(session.row(16), modelRow(kSelectPrompt));
  EXPECT_EQ(session.text(12, 5, 26), std::string(20, 'c') + "      ");
  EXPECT_EQ(session.text(19, 7, 11), "<R>ecipient");
}

TEST(EditModeTest, CityTooLongOnItsOwnIsReportedOnceAndCanBeShortened) {
  struct Road {
    const char* name;
    Keys keys;
  };
  const Road roads[] = {
      {"typed during the entry", typed("Ann\rAcme\r\r" + std::string(28, 'c') + "\r")},
      {"narrower width", typed("Ann\rAcme\r\r" + std::string(18, 'c') + "\r\r\rW20\r")},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    Session session;
    session.then(road.keys)
        .then("A9 Oak\r")
        .then(Keys{kEscape})
        .then("CShort\r")
        .then("SIL\rZ62704\r")
        .then(Keys{kEscape});
    session.run();
    ASSERT_EQ(session.waits.size(), 7u);
    FrameLog& display = session.display;

    // Reported once, then the item selection with the city line left out of the preview.
    const ScreenGrid& reported = session.waits[1].cells;
    EXPECT_EQ(rowText(reported, 16), modelRow(kSelectPrompt));
    EXPECT_TRUE(rowBlank(reported, 12));
    EXPECT_EQ(session.waits[1].cursor, (CursorState{16, 40, true}));
    EXPECT_EQ(session.waits[1].slept, std::chrono::microseconds(1500000));

    // Any other edit still works; the label is still too wide, so the message comes once more.
    EXPECT_EQ(previewLine(session.waits[2].cells, 11), "9 Oak");
    EXPECT_EQ(rowText(session.waits[2].cells, 16), modelRow(kSelectPrompt));
    EXPECT_EQ(session.waits[2].slept, std::chrono::microseconds(3000000));
    // ESC cannot leave while the city line does not fit: the command prompt would need it.
    EXPECT_EQ(rowText(session.waits[3].cells, 16), modelRow(kSelectPrompt));
    EXPECT_EQ(session.waits[3].slept, std::chrono::microseconds(4500000));

    // C shortens the city; S and Z complete the line; ESC now reaches the command prompt.
    EXPECT_EQ(previewLine(session.waits[4].cells, 12), "Short");
    EXPECT_EQ(session.waits[4].slept, std::chrono::microseconds(4500000));
    EXPECT_EQ(previewLine(session.waits[5].cells, 12), "Short   IL  62704");
    EXPECT_EQ(rowText(session.waits[6].cells, 16), kCommandPromptRow);
    EXPECT_TRUE(rowBlank(session.waits[6].cells, 19));
    EXPECT_EQ(display.framesShowing(16, 40, kWidthMessage), 3);
  }
}

}  // namespace
}  // namespace labelwright::scenario
