#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario.h"

namespace labelwright::scenario {
namespace {

using namespace std::chrono_literals;

std::string blanks(std::size_t count) {
  return std::string(count, ' ');
}

std::string emptyLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i)
    lines += "\r\n";
  return lines;
}

// The Acme label at tab 5 and height 6.
const std::string kAcmeBytes =
    "    Ann Smith\r\n    Acme Tools\r\n    12 Elm Street\r\n    Springfield   IL  62704\r\n"
    "\r\n\r\n";

std::string quantityShown(const ScreenGrid& cells) {
  return textAt(cells, 1, 32, 3);
}

TEST(PrintRunTest, CountsDownEachCopyAndGoesBackToOne) {
  Session session;
  std::vector<std::string> countdown;
  std::vector<bool> printingShown;
  // Runs while bytes go out, but adds an entry only when the quantity has changed, so both vectors
  // keep the same length, one entry per quantity seen.
  session.port.onSend([&](std::size_t) {
    // What the display showed while the printer was busy.
    std::string shown = quantityShown(session.display.shownCells());
    if (countdown.empty() || countdown.back() != shown) {
      countdown.push_back(shown);
      printingShown.push_back(textAt(session.display.shownCells(), 16, 40, 14) == "Printing .....");
    }
  });
  session.then(labelKeys(kAcmeLabel) + typed("Q3\r")).then("P");
  session.run();

  // The quantity has already dropped from 3 to 2 at the first byte: it shows the copies still to
  // come after the current one.
  EXPECT_EQ(countdown, (std::vector<std::string>{" 2 ", " 1 ", " 0 "}));
  EXPECT_EQ(printingShown, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(session.port.bytes(), kAcmeBytes + kAcmeBytes + kAcmeBytes);
  EXPECT_EQ(quantityShown(session.lastWait().cells), " 1 ");
  EXPECT_EQ(rowText(session.lastWait().cells, 16), kCommandPromptRow);
}

TEST(PrintRunTest, LabelBytesFollowTabAndHeight) {
  const TypedLabel label{"Ann Smith", "Acme Tool Works Inc", "12 Elm Street", "Springfield", "IL",
                         "62704"};
  struct Case {
    std::string settings;
    std::string bytes;
  };
  // The trailing line ends are the height less the four address lines, and none below that: 6 adds
  // 2, 66 adds 62, and 3 prints the same as 4. At tab 62, 61 + 19 = 80 ends the line, and the
  // label's own line end then leaves an empty one; 61 + 11 + 3 + 2 + 2 = 79 leaves one column for
  // five ZIP digits.
  const Case cases[] = {
      {"",  // tab 5, height 6
       "    Ann Smith\r\n    Acme Tool Works Inc\r\n    12 Elm Street\r\n"
       "    Springfield   IL  62704\r\n\r\n\r\n"},
      {"T1\rH3\r",
       "Ann Smith\r\nAcme Tool Works Inc\r\n12 Elm Street\r\nSpringfield   IL  62704\r\n"},
      {"T1\rH4\r",
       "Ann Smith\r\nAcme Tool Works Inc\r\n12 Elm Street\r\nSpringfield   IL  62704\r\n"},
      // At tab 62 the 19-character business reaches the 80th printer column, which ends the
      // line by itself, and the ZIP no longer fits after the state.
      {"T62\rH4\r", blanks(61) + "Ann Smith\r\n" + blanks(61) + "Acme Tool Works Inc\r\n\r\n" +
                        blanks(61) + "12 Elm Street\r\n" + blanks(61) + "Springfield   IL  " +
                        "\r\n62704\r\n"},
      {"H66\r",
       "    Ann Smith\r\n    Acme Tool Works Inc\r\n    12 Elm Street\r\n"
       "    Springfield   IL  62704\r\n" +
           emptyLines(62)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("settings " + c.settings);
    Session session;
    session.then(labelKeys(label) + typed(c.settings) + typed("P"));
    session.run();
    EXPECT_EQ(session.port.bytes(), c.bytes);
  }
}

TEST(PrintRunTest, SingleNameLabelPrintsAnEmptyFirstLine) {
  Session session;
  session.then(typed("\rAcme\r1 Main\rTown\r\r\rP"));
  session.run();
  // Empty fields keep their tab and separators: four blanks for the name line, and 3 + 2 blanks
  // after Town around the empty state.
  EXPECT_EQ(session.port.bytes(), "    \r\n    Acme\r\n    1 Main\r\n    Town     \r\n\r\n\r\n");
}

TEST(PrintRunTest, FailureDuringSecondOfFiveCopiesPutsBackFourCopies) {
  Session session;
  // The fourth byte of the second copy, one of its leading blanks, is refused.
  session.port.failOnAttempt(kAcmeBytes.size() + 3, PrinterStatus{.ioError = true});
  session.then(labelKeys(kAcmeLabel) + typed("Q5\r")).then("P").then("P");
  session.run();

  ASSERT_EQ(session.waits.size(), 4u);
  EXPECT_EQ(session.display.framesShowing(16, 40, "Printer unavailable ..."), 1);
  // The first copy took the quantity to 4 and the second to 3; the broken copy is added back.
  EXPECT_EQ(quantityShown(session.waits[2].cells), " 4 ");
  EXPECT_EQ(rowText(session.waits[2].cells, 16), kCommandPromptRow);
  // The next run prints the four copies still owed; the broken line is finished by the tab.
  EXPECT_EQ(session.port.bytes(), kAcmeBytes + kAcmeBytes + kAcmeBytes + kAcmeBytes + kAcmeBytes);
  // Three blanks of the broken line were accepted, so tab 5 sends just the fourth and the partial
  // copy becomes part of the next: 1 + 4 whole copies.
  EXPECT_EQ(quantityShown(session.waits[3].cells), " 1 ");
}

TEST(PrintRunTest, FailureDuringFirstCopyKeepsTheQuantity) {
  Session session;
  // Attempt 0 is the very first byte, so no copy is complete and the quantity returns to 3, not 2.
  session.port.failOnAttempt(0, PrinterStatus{.timedOut = true});
  session.then(labelKeys(kAcmeLabel) + typed("Q3\r")).then("P");
  session.run();
  EXPECT_EQ(quantityShown(session.lastWait().cells), " 3 ");
  EXPECT_TRUE(session.port.bytes().empty());
}

TEST(PrintRunTest, FeedFailureLeavesTheQuantityUnchanged) {
  struct Case {
    const char* name;
    bool printerPresent;
    KeyText feedKey;
  };
  const Case cases[] = {
      {"L failing", true, "L"}, {"F failing", true, "F"}, {"no printer", false, "L"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.printerPresent);
    // One copy printed first, then the feed fails at its first byte.
    session.port.failOnAttempt(kAcmeBytes.size(), PrinterStatus{.ioError = true, .paperOut = true});
    // P uses up the attempts before the scheduled one, so the feed's first byte is refused. Q3
    // comes after it because a wrong return to 1 would not show at quantity 1.
    session.then(labelKeys(kAcmeLabel) + typed("P") + typed("Q3\r")).then(Keys{c.feedKey});
    session.run();
    // Without a printer, P fails as well as L, which makes two messages.
    EXPECT_EQ(session.display.framesShowing(16, 40, "Printer unavailable ..."),
              c.printerPresent ? 1 : 2);
    EXPECT_EQ(quantityShown(session.lastWait().cells), " 3 ");
    EXPECT_EQ(rowText(session.lastWait().cells, 16), kCommandPromptRow);
    EXPECT_EQ(session.port.bytes(), c.printerPresent ? kAcmeBytes : "");
  }
}

TEST(PrintJobTest, EachPrintCommandIsOneJob) {
  Session session;
  session.then(labelKeys(kAcmeLabel) + typed("Q3\r")).then("P").then("L").then("F");
  session.run();
  EXPECT_EQ(session.port.jobs(),
            (std::vector<std::string>{kAcmeBytes + kAcmeBytes + kAcmeBytes, "\r\n", "\f\r\n"}));
}

// A printer that takes each command as one job (a spooler) can fail it after its last byte.
TEST(PrintJobTest, FailureAtTheEndOfAJobOwesTheWholeRun) {
  struct Case {
    const char* name;
    std::string command;
    PrinterStatus status;
  };
  const Case cases[] = {
      {"P, printer unreachable", "P", {.unavailable = true}},
      {"P, job refused", "P", {.ioError = true}},
      {"P, job held up", "P", {.timedOut = true}},
      {"L", "L", {.timedOut = true}},
      {"F", "F", {.ioError = true}},
  };
  const std::string fiveCopies = kAcmeBytes + kAcmeBytes + kAcmeBytes + kAcmeBytes + kAcmeBytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    // Applies to the next job end only: the command under test fails and the P after it goes
    // through.
    session.port.failNextJobEnd(c.status);
    session.then(labelKeys(kAcmeLabel) + typed("Q5\r")).then(c.command).then("P");
    session.run();

    ASSERT_EQ(session.waits.size(), 4u);
    EXPECT_EQ(session.display.framesShowing(16, 40, "Printer unavailable ..."), 1);
    // All five copies are owed after a failed run, and a feed leaves the quantity alone.
    EXPECT_EQ(quantityShown(session.waits[2].cells), " 5 ");
    EXPECT_EQ(rowText(session.waits[2].cells, 16), kCommandPromptRow);
    EXPECT_EQ(session.port.jobs().back(), fiveCopies);
    EXPECT_EQ(quantityShown(session.waits[3].cells), " 1 ");
  }
}

// A printer whose forms are pages (a label printer's queue) gets each copy as a page of its own,
// with the bytes a line printer gets for it; F is one blank page, and L is no page at all. A
// line printer gets the same commands as bytes alone.
TEST(PrintJobTest, EachCopyIsAFormAndFIsABlankOne) {
  for (bool pages : {true, false}) {
    SCOPED_TRACE(pages ? "page printer" : "line printer");
    Session session;
    if (pages) session.port.takePages();
    session.then(labelKeys(kAcmeLabel) + typed("Q3\r")).then("P").then("L").then("F").then("P");
    session.run();
    const std::string formFeed = pages ? "" : "\f\r\n";
    EXPECT_EQ(session.port.jobs(), (std::vector<std::string>{kAcmeBytes + kAcmeBytes + kAcmeBytes,
                                                             "\r\n", formFeed, kAcmeBytes}));
    const std::vector<std::string> expected =
        pages ? std::vector<std::string>{kAcmeBytes, kAcmeBytes, kAcmeBytes, "", kAcmeBytes}
              : std::vector<std::string>{};
    EXPECT_EQ(session.port.pages(), expected);
  }
}

TEST(PrintRunTest, NeedAddressRefusesAndPausesExactlyOneMessage) {
  Session session;
  // Recipient and city are filled in; only the street address counts.
  session.then(typed("Ann\r\r\rTown\r\r\rQ2\r"));
  for (int i = 0; i < 5; ++i)
    session.then("P");
  session.run();

  ASSERT_EQ(session.waits.size(), 7u);
  EXPECT_EQ(session.display.framesShowing(16, 40, "Need address ..."), 5);
  for (std::size_t wait = 2; wait < 7; ++wait) {
    // 6000 * 250 microseconds is 1.5 seconds. The difference between neighbouring waits ties one
    // pause and one beep to each P, which totals alone would not show.
    EXPECT_EQ(session.waits[wait].slept - session.waits[wait - 1].slept, 6000 * 250us);
    EXPECT_EQ(session.waits[wait].beeps - session.waits[wait - 1].beeps, 1);
  }
  EXPECT_EQ(session.clock.sleeps(), 5);
  EXPECT_TRUE(session.port.bytes().empty());
  EXPECT_EQ(quantityShown(session.lastWait().cells), " 2 ");
  EXPECT_EQ(rowText(session.lastWait().cells, 16), kCommandPromptRow);
}

}  // namespace
}  // namespace labelwright::scenario
