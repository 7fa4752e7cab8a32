/*
 * Checks the bytes a Printer sends and the column it counts, using a MemoryPrinterPort that
 * records what it accepts and can be told to refuse a byte or the end of a job. Most tests share a
 * fixture that drives tab, text and line end in that order. The column outlives both a call and a
 * failure, so it is checked next to the bytes.
 */
#include "terminal/printer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "in_memory.h"

namespace labelwright {
namespace {

const std::string kLineEnd = "\r\n";

std::string blanks(int count) {
  return std::string(static_cast<std::size_t>(count), ' ');
}

class PrinterTest : public ::testing::Test {
 public:
  // A PrinterFailure from one of these calls skips the rest, so a refused byte leaves the line
  // open for the next tab to deal with.
  void printLine(int tab, const std::string& field) {
    printer.printerTab(tab);
    printer.printerText(field);
    printer.printerEndLine();
  }

  void printCityLine(int tab, const std::string& city, const std::string& state,
                     const std::string& zip) {
    printer.printerTab(tab);
    // Five separate fields, so the fit rule applies to each by itself and a line end can fall just
    // before the ZIP.
    for (const std::string& item : {city, std::string(3, ' '), state, std::string(2, ' '), zip}) {
      printer.printerText(item);
    }
    printer.printerEndLine();
  }

  MemoryPrinterPort port;
  Printer printer{&port};
};

TEST_F(PrinterTest, IsTestedForAndResetOnceAtStart) {
  EXPECT_TRUE(printer.printerAvailable());
  EXPECT_EQ(port.initialisations(), 1);
  EXPECT_EQ(printer.printerColumn(), 0);
  EXPECT_EQ(port.bytes(), "");
}

TEST_F(PrinterTest, LabelLinesFollowTabAndFitRules) {
  struct Case {
    const char* name;
    std::function<void(PrinterTest&)> print;
    std::string bytes;
  };
  const std::string name8 = "J. Smith";
  // Tab n sends blanks up to column n - 1, and a field that would pass column 80 starts a new
  // line: 61 + 32 = 93 moves, while 40 + 40 = 80 stays but ends the line by itself, hence two line
  // ends. The city line reaches 49 + 20 + 3 + 2 + 2 = 76, and five ZIP digits would make 81. Tab
  // 83 acts as 83 - 80 = 3, two blanks.
  const Case cases[] = {
      {"tab 5", [&](PrinterTest& t) { t.printLine(5, name8); }, blanks(4) + name8 + kLineEnd},
      {"tab 1", [&](PrinterTest& t) { t.printLine(1, name8); }, name8 + kLineEnd},
      {"tab 62, 32 characters", [](PrinterTest& t) { t.printLine(62, std::string(32, 'a')); },
       blanks(61) + kLineEnd + std::string(32, 'a') + kLineEnd},
      {"tab 41, 40 characters fill the line exactly",
       [](PrinterTest& t) { t.printLine(41, std::string(40, 'b')); },
       blanks(40) + std::string(40, 'b') + kLineEnd + kLineEnd},
      {"empty field", [](PrinterTest& t) { t.printLine(5, ""); }, blanks(4) + kLineEnd},
      {"tab 50 city line moves the zip",
       [](PrinterTest& t) { t.printCityLine(50, std::string(20, 'c'), "ST", "12345"); },
       blanks(49) + std::string(20, 'c') + "   ST  " + kLineEnd + "12345" + kLineEnd},
      {"tab 0 and below start at the margin", [](PrinterTest& t) { t.printLine(-4, "x"); },
       "x" + kLineEnd},
      {"tab past 80 wraps around", [](PrinterTest& t) { t.printLine(83, "x"); },
       blanks(2) + "x" + kLineEnd},
      {"line feed", [](PrinterTest& t) { t.printer.printerEndLine(); }, kLineEnd},
      {"form feed",
       [](PrinterTest& t) {
         t.printer.printerText("\f");
         t.printer.printerEndLine();
       },
       "\f" + kLineEnd},
  };
  for (const Case& c : cases) {
    // Clears the record, not the column. The cases share one printer, so each must end at column 0
    // or it would shift the next.
    port.clearBytes();
    c.print(*this);
    EXPECT_EQ(port.bytes(), c.bytes) << c.name;
    EXPECT_EQ(printer.printerColumn(), 0) << c.name;
  }
}

TEST_F(PrinterTest, ControlBytesDoNotMoveTheColumn) {
  printer.printerTab(5);
  printer.printerText("ab\fcd");
  EXPECT_EQ(port.bytes(), blanks(4) + "ab\fcd");
  // Nine bytes went out, but the form feed takes no column: 4 blanks + 4 letters = 8.
  EXPECT_EQ(printer.printerColumn(), 8);
}

// Tab 5 leaves the column at 4, already its own target. Tab 3 aims at column 2, which this line
// has passed.
TEST_F(PrinterTest, TabToTheCurrentColumnSendsNothing) {
  printer.printerTab(5);
  port.clearBytes();
  printer.printerTab(5);
  EXPECT_EQ(port.bytes(), "");
  printer.printerTab(3);  // behind the head: a new line first
  EXPECT_EQ(port.bytes(), kLineEnd + blanks(2));
}

TEST_F(PrinterTest, TextLongerThanALineWrapsAfterThe80thByte) {
  printer.printerText(std::string(100, 'w'));
  EXPECT_EQ(port.bytes(), std::string(80, 'w') + kLineEnd + std::string(20, 'w'));
  EXPECT_EQ(printer.printerColumn(), 20);
}

TEST_F(PrinterTest, EmptyTextNeverBreaksTheLine) {
  printer.printerText(std::string(79, 'x'));
  port.clearBytes();
  printer.printerText("");
  EXPECT_EQ(port.bytes(), "");
}

TEST(PrinterFailureTest, KindsCarryTheirCodesAndTexts) {
  struct Case {
    PrinterFailureKind kind;
    int code;
    const char* text;
  };
  for (Case c : {Case{PrinterFailureKind::DeviceTimeout, 24, "Device Timeout"},
                 Case{PrinterFailureKind::DeviceFault, 25, "Device Fault"},
                 Case{PrinterFailureKind::OutOfPaper, 27, "Out of Paper"},
                 Case{PrinterFailureKind::DeviceUnavailable, 68, "Device Unavailable"}}) {
    PrinterFailure failure(c.kind);
    EXPECT_EQ(failure.code(), c.code);
    EXPECT_EQ(failure.text(), c.text);
    EXPECT_STREQ(failure.what(), c.text);
  }
}

TEST_F(PrinterTest, StatusConditionsAreClassifiedInOrder) {
  struct Case {
    PrinterStatus status;
    std::optional<PrinterFailureKind> kind;
  };
  // The values are timedOut, ioError, paperOut and, where given, unavailable. Unavailable wins
  // over the other three; next an I/O error means out of paper if paperOut is set and a fault if
  // not, even with a timeout. Paper out alone raises nothing.
  const Case cases[] = {
      {{false, false, false}, std::nullopt},
      {{false, false, true}, std::nullopt},  // paper out without an error
      {{true, false, false}, PrinterFailureKind::DeviceTimeout},
      {{false, true, false}, PrinterFailureKind::DeviceFault},
      {{true, true, false}, PrinterFailureKind::DeviceFault},
      {{false, true, true}, PrinterFailureKind::OutOfPaper},
      {{true, true, true}, PrinterFailureKind::OutOfPaper},
      {{false, false, false, true}, PrinterFailureKind::DeviceUnavailable},
      {{true, true, true, true}, PrinterFailureKind::DeviceUnavailable},
  };
  // A byte and the end of a job report their status alike.
  for (bool atJobEnd : {false, true}) {
    for (const Case& c : cases) {
      std::optional<PrinterFailureKind> raised;
      try {
        if (atJobEnd) {
          port.failNextJobEnd(c.status);
          printer.printerEndJob();
        } else {
          port.failNext(c.status);
          printer.printerText("x");
        }
      } catch (const PrinterFailure& failure) {
        raised = failure.kind();
      }
      EXPECT_EQ(raised, c.kind) << "at job end " << atJobEnd << ": " << c.status.timedOut
                                << c.status.ioError << c.status.paperOut << c.status.unavailable;
    }
  }
}

TEST_F(PrinterTest, FailureStopsAtTheFailingByteAndTheColumnKeepsWhatWasAccepted) {
  // Paper runs out on the tenth character of the street address at tab 5.
  port.failOnAttempt(4 + 9, {false, true, true});
  try {
    printLine(5, "12 Main Street");
    FAIL() << "no failure raised";
  } catch (const PrinterFailure& failure) {
    EXPECT_EQ(failure.kind(), PrinterFailureKind::OutOfPaper);
  }
  // Attempts count from 0: 0 to 3 are the blanks, 4 to 12 the nine characters accepted here, and
  // 13 the refused "t".
  EXPECT_EQ(port.bytes(), blanks(4) + "12 Main S");
  EXPECT_EQ(printer.printerColumn(), 13);

  port.clearBytes();
  printLine(5, "Next");
  // The column is still 13, past the target of 4, so the tab first ends the broken line.
  EXPECT_EQ(port.bytes(), kLineEnd + blanks(4) + "Next" + kLineEnd);
}

TEST_F(PrinterTest, FailureOnTheAutomaticLineEndKeepsTheFullColumn) {
  // Attempts 0 to 79 are the letters, so 80 is the first byte of the automatic line end. Its
  // refusal must not reset the column as if the line had ended.
  port.failOnAttempt(80, {true, false, false});
  EXPECT_THROW(printer.printerText(std::string(80, 'a')), PrinterFailure);
  EXPECT_EQ(port.bytes(), std::string(80, 'a'));
  EXPECT_EQ(printer.printerColumn(), 80);
}

TEST(PrinterUnavailableTest, EveryOperationFailsAtOnceAndSendsNothing) {
  MemoryPrinterPort port(false);
  Printer printer(&port);
  EXPECT_FALSE(printer.printerAvailable());
  EXPECT_EQ(port.initialisations(), 0);
  Printer none(nullptr);
  EXPECT_FALSE(none.printerAvailable());

  auto kindOf = [](const std::function<void()>& operation) {
    try {
      operation();
    } catch (const PrinterFailure& failure) {
      return failure.kind();
    }
    // Reached when nothing was thrown. No check below expects this kind, so a missing failure
    // shows up as a mismatch.
    return PrinterFailureKind::DeviceTimeout;
  };
  for (Printer* p : {&printer, &none}) {
    EXPECT_EQ(kindOf([p] { p->printerEndLine(); }), PrinterFailureKind::DeviceUnavailable);
    EXPECT_EQ(kindOf([p] { p->printerTab(5); }), PrinterFailureKind::DeviceUnavailable);
    EXPECT_EQ(kindOf([p] { p->printerText(""); }), PrinterFailureKind::DeviceUnavailable);
    EXPECT_EQ(kindOf([p] { p->printerEndJob(); }), PrinterFailureKind::DeviceUnavailable);
  }
  EXPECT_EQ(port.attempts(), 0u);
  EXPECT_TRUE(port.jobs().empty());
}

}  // namespace
}  // namespace labelwright
