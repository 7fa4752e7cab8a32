#include "platform/terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/cp437.h"
#include "test_terminal.h"

namespace labelwright {
namespace {

const std::string kClear = "\x1b[m\x1b[H\x1b[2J";
const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";

using support::EraseRule;
using support::showsFrame;
using support::TestTerminal;

void write(ScreenGrid& cells, int row, int column, const std::string& text,
           std::uint8_t attribute = kNormalColors.attribute()) {
  for (char c : text)
    cells.at(row, column++) = ScreenCell{static_cast<std::uint8_t>(c), attribute};
}

TEST(TerminalRenderer, FirstFrameClearsAndAnUnchangedFrameWritesNothing) {
  TerminalRenderer renderer;
  ScreenGrid cells;
  CursorState cursor;
  EXPECT_EQ(renderer.render(cells, cursor), kClear + kHide);
  EXPECT_EQ(renderer.render(cells, cursor), "");

  // A cursor that only moves costs the move; shown, it costs the mark once.
  cursor = CursorState{16, 40, true};
  EXPECT_EQ(renderer.render(cells, cursor), "\x1b[16;40H" + kShow);
  EXPECT_EQ(renderer.render(cells, cursor), "");
  cursor.column = 1;
  EXPECT_EQ(renderer.render(cells, cursor), "\r");

  // Codes 0 and 255 look as blank as the blank the terminal already has.
  cells.at(25, 1).character = 0;
  cells.at(25, 2).character = 255;
  EXPECT_EQ(renderer.render(cells, cursor), "");
}

TEST(TerminalRenderer, TypedCharacterCostsOneByte) {
  TerminalRenderer renderer;
  ScreenGrid cells;
  write(cells, 16, 1, "Hit <RET>, or enter name of RECIPIENT: ");
  CursorState cursor{16, 40, true};
  renderer.render(cells, cursor);

  for (char typed : std::string("Jane")) {
    cells.at(16, cursor.column) =
        ScreenCell{static_cast<std::uint8_t>(typed), kNormalColors.attribute()};
    ++cursor.column;
    EXPECT_EQ(renderer.render(cells, cursor), std::string(1, typed));
  }
  // Backspace: the blank goes where the cursor then stands.
  --cursor.column;
  cells.at(16, cursor.column).character = ' ';
  EXPECT_EQ(renderer.render(cells, cursor), "\b \b");
}

TEST(TerminalRenderer, ColoursFollowThePcPaletteOrder) {
  struct Case {
    std::uint8_t attribute;
    bool boldForBright;
    std::string sgr;
  } cases[] = {
      {kNormalColors.attribute(), false, ""},  // the terminal's own colours
      // Black is named, for light themes.
      {attributeOf(kBlue, kBlack), false, "\x1b[34;40m"},
      {attributeOf(kRed, kBlack), false, "\x1b[31;40m"},
      {attributeOf(kCyan, kBlack), false, "\x1b[36;40m"},
      {attributeOf(kBrown, kBlack), false, "\x1b[33;40m"},
      {kLightGreenOnBlack.attribute(), false, "\x1b[92;40m"},
      {kLightCyanOnBlack.attribute(), false, "\x1b[96;40m"},
      {attributeOf(kWhite, kBlack), false, "\x1b[97;40m"},
      {attributeOf(kBlack, kBlack), false, "\x1b[30;40m"},
      {kReverseVideo.attribute(), false, "\x1b[30;47m"},
      {attributeOf(kYellow, kBlue), false, "\x1b[93;44m"},
      {attributeOf(kLightGrey, kRed), false, "\x1b[37;41m"},  // grey is named too
      {attributeOf(kLightGrey + kBlinking, kBlack), false, "\x1b[5m"},
      // Bright colours as bold on the Linux console: yellow is bold brown.
      {attributeOf(kYellow, kBlack), true, "\x1b[1;33;40m"},
      {attributeOf(kLightRed, kBlack), true, "\x1b[1;31;40m"},
  };
  for (const Case& c : cases) {
    TerminalRenderer renderer(RendererOptions{c.boldForBright, false});
    ScreenGrid cells;
    cells.at(1, 1) = ScreenCell{'X', c.attribute};
    EXPECT_EQ(renderer.render(cells, CursorState{}), kClear + kHide + c.sgr + "X")
        << "attribute " << int(c.attribute);
  }
}

TEST(TerminalRenderer, AttributeChangesAreMinimal) {
  TerminalRenderer renderer;
  ScreenGrid cells;
  renderer.render(cells, CursorState{});
  // The status bar pattern: a reverse letter, then normal text.
  write(cells, 1, 1, "H", kReverseVideo.attribute());
  write(cells, 1, 2, "GT=");
  EXPECT_EQ(renderer.render(cells, CursorState{}), "\x1b[30;47mH\x1b[mGT=");
  // Bright and normal text of one background change only the foreground.
  write(cells, 2, 1, "a", kLightGreenOnBlack.attribute());
  write(cells, 2, 2, "b", attributeOf(kGreen, kBlack));
  EXPECT_EQ(renderer.render(cells, CursorState{}), "\r\n\x1b[92;40ma\x1b[32mb");
}

TEST(TerminalRenderer, EveryGlyphIsCodePage437AndNoControlByteIsWritten) {
  TerminalRenderer renderer;
  ScreenGrid cells;
  for (int code = 0; code < 256; ++code) {
    cells.at(1 + code / 80, 1 + code % 80) =
        ScreenCell{static_cast<std::uint8_t>(code), kNormalColors.attribute()};
  }
  TestTerminal terminal;
  terminal.apply(renderer.render(cells, CursorState{}));
  EXPECT_TRUE(showsFrame(terminal, cells, CursorState{}));
  EXPECT_EQ(terminal.at(1, 2).glyph, "\u263A");   // 1
  EXPECT_EQ(terminal.at(1, 28).glyph, "\u2190");  // 27, the left arrow of the key line
  EXPECT_EQ(terminal.at(2, 48).glyph, "\u2302");  // 127
  EXPECT_EQ(terminal.at(3, 46).glyph, "\u2550");  // 205, the double line
  EXPECT_EQ(terminal.at(4, 16).glyph, " ");       // 255
}

TEST(TerminalRenderer, CharacterInColumn80IsFollowedByAnAbsoluteMoveOrCarriageReturn) {
  TerminalRenderer renderer;
  ScreenGrid cells;
  CursorState cursor{16, 1, true};
  renderer.render(cells, cursor);
  write(cells, 2, 1, std::string(80, '\xcd'));
  write(cells, 3, 1, "x");
  cursor = CursorState{3, 2, true};
  std::string bytes = renderer.render(cells, cursor);
  std::size_t afterRow = bytes.rfind("\xe2\x95\x90") + 3;
  EXPECT_EQ(bytes.substr(afterRow), "\r\nx");
}

TEST(TerminalRenderer, BlankRunsAreErased) {
  TerminalRenderer renderer;
  ScreenGrid cells;
  write(cells, 12, 5, "Springfield   IL  62701");
  renderer.render(cells, CursorState{});
  write(cells, 12, 1, std::string(80, ' '));
  EXPECT_EQ(renderer.render(cells, CursorState{}), "\x1b[5G\x1b[23X");
}

// The terminal's answer to the question the program asks at the start decides whether large
// frames are grouped; small frames never are.
TEST(TerminalRenderer, LargeFramesAreSynchronizedOnceTheTerminalSaysItCan) {
  struct Case {
    std::string_view answer;
    bool synchronized;
  };
  for (const Case& c :
       {Case{"\x1b[?2026;1$y", true}, Case{"\x1b[?2026;2$y", true}, Case{"\x1b[?2026;0$y", false},
        Case{"\x1b[?2026;4$y", false}, Case{"\x1b[?1;2c", false}}) {
    TerminalRenderer renderer;
    renderer.takeReport(c.answer);
    ScreenGrid cells;
    write(cells, 23, 1, std::string(80, '*'), kReverseVideo.attribute());
    std::string big = renderer.render(cells, CursorState{});
    EXPECT_EQ(big.starts_with("\x1b[?2026h") && big.ends_with("\x1b[?2026l"), c.synchronized)
        << c.answer.substr(1);
    write(cells, 16, 40, "J");
    EXPECT_EQ(renderer.render(cells, CursorState{}).find("2026"), std::string::npos);
  }
}

// A terminal smaller than 80 x 25 is asked to become exactly that, a larger dimension kept,
// so that no window is ever asked to shrink. The Linux console is asked nothing.
TEST(TerminalRenderer, StartAsksATerminalTooSmallToGrowToEightyByTwentyFive) {
  const std::string query = "\x1b[?2026$p";
  struct Case {
    int columns;
    int rows;
    std::string request;
  };
  for (const Case& c : {Case{80, 24, "\x1b[8;25;80t"}, Case{79, 25, "\x1b[8;25;80t"},
                        Case{70, 30, "\x1b[8;30;80t"}, Case{120, 24, "\x1b[8;25;120t"},
                        Case{40, 10, "\x1b[8;25;80t"}, Case{80, 25, ""}, Case{200, 60, ""}}) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    EXPECT_EQ(TerminalRenderer().startSequence(c.columns, c.rows), query + c.request);
    std::string console = TerminalRenderer({.linuxConsole = true}).startSequence(c.columns, c.rows);
    EXPECT_EQ(console.find("\x1b[8;"), std::string::npos) << console.substr(1);
    EXPECT_EQ(console.find("2026"), std::string::npos) << console.substr(1);
  }
  // The terminal models take the request as a request: it changes no cell.
  TestTerminal terminal;
  terminal.apply(TerminalRenderer().startSequence(80, 24));
  EXPECT_EQ(terminal.windowRequests(), 1);
  EXPECT_EQ(terminal.at(1, 1).glyph, " ");
}

TEST(TerminalRenderer, InvalidatedTerminalIsClearedAndRepainted) {
  TerminalRenderer renderer;
  ScreenGrid cells;
  write(cells, 1, 1, "HGT=");
  CursorState cursor{16, 40, true};
  renderer.render(cells, cursor);
  renderer.invalidate();
  TestTerminal terminal;
  terminal.apply(renderer.render(cells, cursor));
  EXPECT_TRUE(showsFrame(terminal, cells, cursor));
}

// The command prompt after a refresh: "Command" in reverse, the blanks after the prompt,
// the cursor at column 40. Whatever was there before, the cell under the cursor must end in
// the normal colours, or a terminal that erases with the whole pen draws the cursor black on
// black.
TEST(TerminalRenderer, CursorAtTheCommandPromptIsVisibleOnEveryKindOfTerminal) {
  for (EraseRule rule : support::kEraseRules) {
    TerminalRenderer renderer;
    TestTerminal terminal(rule);
    ScreenGrid cells;
    write(cells, 16, 40, "Jane Doe and a longer name");
    write(cells, 25, 1, "1P.O. B 2St.", kReverseVideo.attribute());
    CursorState cursor{16, 66, true};
    terminal.apply(renderer.render(cells, cursor));

    write(cells, 16, 25, "Enter ");
    write(cells, 16, 31, "Command", kReverseVideo.attribute());
    write(cells, 16, 38, ": " + std::string(41, ' '));
    write(cells, 25, 1, std::string(80, ' '));
    cursor = CursorState{16, 40, true};
    terminal.apply(renderer.render(cells, cursor));
    EXPECT_TRUE(showsFrame(terminal, cells, cursor));
  }
}

// The title bar is grey with runs of blanks; a terminal without background-colour erase
// would show erased runs in its default colours.
TEST(TerminalRenderer, ColouredBlanksAreWrittenNotErased) {
  TerminalRenderer renderer;
  TestTerminal terminal(EraseRule::DefaultColours);
  ScreenGrid cells;
  write(cells, 23, 1,
        " --=<(               Labelwright mailing labels  *  Ver 1.0               )>=--",
        kReverseVideo.attribute());
  std::string bytes = renderer.render(cells, CursorState{});
  terminal.apply(bytes);
  EXPECT_TRUE(showsFrame(terminal, cells, CursorState{}));
  EXPECT_EQ(bytes.find("X"), std::string::npos) << "no erase in the title bar";
}

// Faults a renderer could make, written out as their bytes: each kind of terminal catches the
// faults that show on it, so each model can fail where its terminals would.
TEST(TerminalRenderer, EachTerminalModelCatchesTheFaultsThatShowOnIt) {
  struct Fault {
    const char* what;
    std::string bytes;  // after a clear in the default pen
    void (*draw)(ScreenGrid&);
    std::vector<EraseRule> caughtBy;
  };
  const Fault faults[] = {
      {"an erase after reverse text, with only the background reset",
       "\x1b[16;38H: \x1b[16;31H\x1b[30;47mCommand\x1b[49m\x1b[2C\x1b[X",
       [](ScreenGrid& cells) {
         write(cells, 16, 31, "Command", kReverseVideo.attribute());
         write(cells, 16, 38, ": ");
       },
       {EraseRule::WholePen}},
      {"a run of grey blanks erased",
       "\x1b[23H\x1b[30;47m\x1b[20X\x1b[m",
       [](ScreenGrid& cells) {
         write(cells, 23, 1, std::string(20, ' '), kReverseVideo.attribute());
       },
       {EraseRule::Background, EraseRule::DefaultColours}},
      {"black on a coloured pair left to the terminal's default",
       "\x1b[92mHi\x1b[m",
       [](ScreenGrid& cells) { write(cells, 1, 1, "Hi", kLightGreenOnBlack.attribute()); },
       {EraseRule::Background, EraseRule::WholePen, EraseRule::DefaultColours}},
  };
  for (const Fault& fault : faults) {
    ScreenGrid cells;
    fault.draw(cells);
    for (EraseRule rule : support::kEraseRules) {
      TestTerminal terminal(rule);
      terminal.apply("\x1b[m\x1b[H\x1b[2J" + fault.bytes + "\x1b[?25l");
      bool caught = !showsFrame(terminal, cells, CursorState{});
      bool expected =
          std::find(fault.caughtBy.begin(), fault.caughtBy.end(), rule) != fault.caughtBy.end();
      EXPECT_EQ(caught, expected) << fault.what << ", " << nameOf(rule);
    }
  }
}

// Random frames, each rendered as a change of the one before: whatever the renderer
// chooses, every kind of terminal must end up showing the frame with the cursor in its place.
TEST(TerminalRenderer, RandomChangesLeaveEveryKindOfTerminalShowingTheFrame) {
  const std::uint8_t attributes[] = {
      kNormalColors.attribute(),      kReverseVideo.attribute(),
      kLightGreenOnBlack.attribute(), kLightCyanOnBlack.attribute(),
      attributeOf(kWhite, kBlack),    attributeOf(kLightGrey + kBlinking, kBlack),
      attributeOf(kYellow, kBlue),    attributeOf(kLightGrey, kRed),
      attributeOf(kBlack, kBlack)};
  for (bool boldForBright : {false, true}) {
    for (EraseRule rule : support::kEraseRules) {
      SCOPED_TRACE(nameOf(rule));
      std::mt19937 random(boldForBright ? 7 : 11);
      TerminalRenderer renderer(RendererOptions{boldForBright, true});
      TestTerminal terminal(rule);
      ScreenGrid cells;
      CursorState cursor;
      for (int frame = 0; frame < 400; ++frame) {
        int changes = static_cast<int>(random() % 6);
        for (int change = 0; change < changes; ++change) {
          int row = 1 + static_cast<int>(random() % 25);
          int column = 1 + static_cast<int>(random() % 80);
          int length = 1 + static_cast<int>(random() % (81 - column));
          std::uint8_t attribute = attributes[random() % std::size(attributes)];
          bool blanks = random() % 3 == 0;
          for (int c = column; c < column + length; ++c) {
            auto code = static_cast<std::uint8_t>(blanks ? ' ' : random() % 256);
            cells.at(row, c) = ScreenCell{code, attribute};
          }
        }
        if (random() % 2 == 0) {
          cursor = CursorState{1 + static_cast<int>(random() % 25),
                               1 + static_cast<int>(random() % 80), random() % 4 != 0};
        }
        if (random() % 50 == 0) renderer.invalidate();
        terminal.apply(renderer.render(cells, cursor));
        ASSERT_FALSE(terminal.synchronized()) << "frame " << frame << " left unfinished";
        ASSERT_TRUE(showsFrame(terminal, cells, cursor, boldForBright)) << "frame " << frame;
      }
    }
  }
}

}  // namespace
}  // namespace labelwright
