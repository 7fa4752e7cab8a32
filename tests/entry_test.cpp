/*
 * Plays scripted keys into the program and checks the screen it shows when it waits for more. A
 * test queues groups of keys on a Session with then, calls run, and afterwards reads
 * session.waits: entry 0 is the start screen and entry n the screen after group n, so adding or
 * splitting a group shifts the later indexes. Rows and columns count from 1. The beep count is a
 * running total, which is why tests subtract two waits.
 */
#include <gtest/gtest.h>

#include <string>

#include "scenario.h"

namespace labelwright::scenario {
namespace {

// Must fill all 80 columns. The column numbers in the start-up test are positions in it: the W of
// WTH is the tenth character.
const std::string kStartStatusBar =
    "HGT= 6   WTH= 32  TAB= 5   QTY= 1   PRINT   L-FEED   F-FEED   EDIT   NEXT    ESC";
const std::string kAbbreviationLine =
    "1P.O. B 2St.    3Ave.   4Blvd.  5Dr.    6Hwy.   7Road   8Inc.   9Corp.  0Co.    ";

TEST(StartUpTest, ShowsStatusBarTitleAndRecipientPrompt) {
  Session session;
  session.run();
  const ScreenGrid& screen = session.waits.at(0).cells;

  EXPECT_EQ(rowText(screen, 1), kStartStatusBar);
  for (int column : {1, 10, 19, 28, 37, 45, 54, 63, 70, 78, 79, 80}) {
    EXPECT_EQ(attributeAt(screen, 1, column), kReverseVideo.attribute())
        << "command letter at column " << column;
  }
  // Columns 6, 15, 16, 24 and 33 hold the values 6, 32, 5 and 1; the rest are the characters right
  // after a command letter, so a highlight that runs on too far is caught.
  for (int column : {2, 6, 15, 16, 24, 33, 38, 46, 55, 64, 71}) {
    EXPECT_EQ(attributeAt(screen, 1, column), kNormalColors.attribute()) << "column " << column;
  }
  EXPECT_EQ(rowText(screen, 2), std::string(80, static_cast<char>(205)));

  std::string title = rowText(screen, 23);
  EXPECT_EQ(title.substr(0, 6), " --=<(");
  EXPECT_EQ(title.substr(74), ")>=-- ");
  std::string block = "Labelwright mailing labels  *  Ver 1.0";
  std::size_t at = title.find(block);
  // Stops here when the block is missing, since npos would make the sum below meaningless. The
  // ornaments take 6 columns on either side and the block 38, which leaves 80 - 12 - 38 = 30
  // blanks, 15 on each side, and puts the block at index 21. A block of odd length could not pass.
  ASSERT_NE(at, std::string::npos);
  // Centred: as many blanks before the title block as after it.
  EXPECT_EQ(at - 6, 80 - 6 - (at + block.size()));
  for (int column = 1; column <= 80; ++column)
    EXPECT_EQ(attributeAt(screen, 23, column), kReverseVideo.attribute());

  EXPECT_EQ(rowText(screen, 16), modelRow("Hit <RET>, or enter name of RECIPIENT: "));
  EXPECT_EQ(session.waits[0].cursor, (CursorState{16, 40, true}));

  EXPECT_EQ(textAt(screen, 18, 40, 41), "or ESC to enter command mode if req'd.   ");
  EXPECT_EQ(attributeAt(screen, 18, 42), kNormalColors.attribute());
  for (int column = 43; column <= 45; ++column)
    EXPECT_EQ(attributeAt(screen, 18, column), kReverseVideo.attribute());
  EXPECT_EQ(attributeAt(screen, 18, 46), kNormalColors.attribute());

  EXPECT_EQ(rowText(screen, 25), kAbbreviationLine);
  EXPECT_EQ(attributeAt(screen, 25, 1), kNormalColors.attribute());
  EXPECT_EQ(attributeAt(screen, 25, 2), kReverseVideo.attribute());

  for (int row : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 19, 20, 21, 22, 24}) {
    EXPECT_TRUE(rowBlank(screen, row)) << "row " << row;
  }
}

TEST(AddressEntryTest, PreviewGrowsFieldByField) {
  Session session;
  session.then("Ann Smith\r")
      .then("Acme Tools\r")
      .then("12 Elm Street\r")
      .then("Springfield\r")
      .then("IL\r")
      .then("62704\r");
  session.run();

  struct Expected {
    std::string prompt;
    std::string previewRows[4];
  };
  // Wait n shows the first n answers and asks for the next. The recipient appears on the first
  // line before the business is known; the city line puts three blanks before the state and two
  // before the ZIP.
  const Expected road[] = {
      {"Hit <RET>, or enter name of RECIPIENT: ", {"", "", "", ""}},
      {" Hit <RET>, or enter name of BUSINESS: ", {"Ann Smith", "", "", ""}},
      {"            Enter full street ADDRESS: ", {"Ann Smith", "Acme Tools", "", ""}},
      {"                           Enter CITY: ", {"Ann Smith", "Acme Tools", "12 Elm Street", ""}},
      {"                          Enter STATE: ",
       {"Ann Smith", "Acme Tools", "12 Elm Street", "Springfield     "}},
      {"                       Enter ZIP Code: ",
       {"Ann Smith", "Acme Tools", "12 Elm Street", "Springfield   IL  "}},
      {"                        Enter Command: ",
       {"Ann Smith", "Acme Tools", "12 Elm Street", "Springfield   IL  62704"}},
  };
  // Six answers and the start screen make seven waits; a shorter run must stop here because the
  // loop indexes waits by step.
  ASSERT_EQ(session.waits.size(), std::size(road));
  for (std::size_t step = 0; step < std::size(road); ++step) {
    SCOPED_TRACE("wait " + std::to_string(step));
    const Snapshot& wait = session.waits[step];
    EXPECT_EQ(rowText(wait.cells, 16), modelRow(road[step].prompt));
    EXPECT_EQ(wait.cursor, (CursorState{16, 40, true}));
    for (int line = 0; line < 4; ++line) {
      EXPECT_EQ(rowText(wait.cells, 9 + line), modelRow("    " + road[step].previewRows[line]));
    }
    // The hint goes with the first key; the key line stays until the command prompt.
    EXPECT_EQ(rowBlank(wait.cells, 18), step > 0);
    EXPECT_EQ(rowBlank(wait.cells, 25), step == 6);
  }
  EXPECT_EQ(attributeAt(session.cells(), 16, 31), kReverseVideo.attribute());
  EXPECT_EQ(attributeAt(session.cells(), 16, 30), kNormalColors.attribute());
  EXPECT_EQ(attributeAt(session.cells(), 16, 38), kNormalColors.attribute());
  EXPECT_EQ(session.row(1), kStartStatusBar);
}

TEST(AddressEntryTest, OneNameStandsOnTheBusinessLine) {
  struct Case {
    std::string recipient;
    std::string business;
    std::string businessPrompt;
    std::string line1;
    std::string line2;
    bool hasBusiness;
  };
  // An empty recipient takes the <RET> offer out of the business prompt, although an empty
  // business is still accepted, as the last case shows. A recipient alone drops to the second line
  // but does not count as a business.
  const Case cases[] = {
      {"Ann", "Acme", " Hit <RET>, or enter name of BUSINESS: ", "Ann", "Acme", true},
      {"Ann", "", " Hit <RET>, or enter name of BUSINESS: ", "", "Ann", false},
      {"", "Acme", "               Enter name of BUSINESS: ", "", "Acme", true},
      {"", "", "               Enter name of BUSINESS: ", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("recipient '" + c.recipient + "', business '" + c.business + "'");
    Session session;
    // The four bare Enters leave address, city, state and ZIP empty, so wait 2 is the command
    // prompt, wait 3 the item list and wait 4 the screen after B.
    session.then(typed(c.recipient) + Keys{kEnter})
        .then(typed(c.business) + Keys{kEnter} + typed("\r\r\r\r"))
        .then("E")
        .then("B");
    session.run();
    ASSERT_EQ(session.waits.size(), 5u);
    EXPECT_EQ(textAt(session.waits[1].cells, 16, 1, 39), c.businessPrompt);
    const ScreenGrid& prompt = session.waits[2].cells;
    EXPECT_EQ(rowText(prompt, 16), kCommandPromptRow);
    EXPECT_EQ(rowText(prompt, 9), modelRow("    " + c.line1));
    EXPECT_EQ(rowText(prompt, 10), modelRow("    " + c.line2));
    // B edits only a separate business; otherwise it is refused and the list is shown again.
    std::string afterB = textAt(session.waits[4].cells, 16, 1, 39);
    EXPECT_EQ(afterB, c.hasBusiness ? "   Enter new information for item <B>: "
                                    : "                  Select item to EDIT: ");
    EXPECT_EQ(session.waits[4].beeps - session.waits[3].beeps, c.hasBusiness ? 0 : 1);
  }
}

TEST(AddressEntryTest, EscapeAsFirstKeyGoesToCommandPromptWithNothingEntered) {
  struct Case {
    const char* name;
    Keys keys;
    bool reachesPrompt;
  };
  // What matters is whether the field is empty when ESC comes, not whether a key was pressed
  // before it: Backspace and a cursor key put nothing in, while after an x the ESC is ignored.
  const Case cases[] = {
      {"ESC", Keys{kEscape}, true},
      {"Backspaces then ESC", Keys{kBackspace, kBackspace, kEscape}, true},
      {"cursor key then ESC", Keys{kCursorUp, kEscape}, true},
      {"a letter then ESC", Keys{"x", kEscape}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.then(c.keys).then("E");
    session.run();
    ASSERT_EQ(session.waits.size(), 3u);
    const Snapshot& afterKeys = session.waits[1];
    if (!c.reachesPrompt) {
      EXPECT_EQ(textAt(afterKeys.cells, 16, 1, 41), "Hit <RET>, or enter name of RECIPIENT: x ");
      EXPECT_TRUE(rowBlank(afterKeys.cells, 18));
      continue;
    }
    EXPECT_EQ(rowText(afterKeys.cells, 16), kCommandPromptRow);
    for (int row : {9, 10, 11, 12, 18, 25})
      EXPECT_TRUE(rowBlank(afterKeys.cells, row)) << row;
    // Nothing was typed on this label yet, so there is nothing to edit: E is ignored.
    EXPECT_EQ(session.waits[2].cells, afterKeys.cells);
    EXPECT_EQ(session.waits[2].cursor, afterKeys.cursor);
  }
}

TEST(AddressEntryTest, BackspaceAndFieldLimit) {
  Session session;
  // 33 characters into a 32-character field, then two Backspaces.
  session.then(typed(std::string(33, 'a')))
      .then(Keys{kBackspace, kBackspace})
      .then(Keys{kEnter, kBackspace});
  session.run();
  // The 33rd character is refused with one beep, and column 72, just past the field's 40 to 71,
  // stays blank.
  EXPECT_EQ(session.waits[1].beeps - session.waits[0].beeps, 1);
  EXPECT_EQ(textAt(session.waits[1].cells, 16, 40, 33), std::string(32, 'a') + " ");
  EXPECT_EQ(textAt(session.waits[2].cells, 16, 40, 33), std::string(30, 'a') + "   ");
  EXPECT_EQ(session.waits[2].cursor, (CursorState{16, 70, true}));
  // Backspace on an empty field changes nothing.
  EXPECT_EQ(session.waits[3].cursor, (CursorState{16, 40, true}));
  EXPECT_EQ(rowText(session.waits[3].cells, 9), modelRow("    " + std::string(30, 'a')));
}

TEST(AbbreviationKeysTest, FunctionKeyTypesIntoFieldUpToTheWidth) {
  Session session;
  // Width 20, then a new label: 15 characters and F1 leave room for "P.O. " only.
  session.then(Keys{kEscape})
      .then("W")
      .then("20\r")
      .then("N")
      .then(typed("Fifteen chars..") + Keys{functionKey(1)})
      .then(Keys{kEnter} + typed("Acme ") + Keys{functionKey(10), kEnter});
  session.run();
  ASSERT_EQ(session.waits.size(), 7u);
  const Snapshot& before = session.waits[4];
  const Snapshot& after = session.waits[5];
  // 15 characters and the 5 of "P.O. " fill the width of 20; the three that do not fit beep once
  // each. The text of F1 is thus eight characters long, more than its cell on the key line shows.
  EXPECT_EQ(after.beeps - before.beeps, 3);
  EXPECT_EQ(textAt(after.cells, 16, 40, 21), "Fifteen chars..P.O.  ");
  EXPECT_EQ(textAt(session.lastWait().cells, 10, 5, 9), "Acme Co. ");
  // The command prompt had emptied row 25; the new label begun with N brought the keys back.
  EXPECT_EQ(rowText(session.lastWait().cells, 25), kAbbreviationLine);
}

}  // namespace
}  // namespace labelwright::scenario
