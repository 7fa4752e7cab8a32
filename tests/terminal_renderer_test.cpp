#include "terminal/posix/terminal_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "terminal/posix/cp437.h"

namespace labelwright {
namespace {

const std::string kClear = "\x1b[m\x1b[H\x1b[2J";
const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";

// A small terminal with deferred wrap, as xterm, tmux and the Linux console have: it applies
// the renderer's bytes to 25 x 80 cells and fails the test on anything it does not know.
class MiniTerminal {
 public:
  struct Cell {
    std::string glyph = " ";
    int foreground = 39;
    int background = 49;
    bool bold = false;
    bool blink = false;
  };

  void apply(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        i = sequence(bytes, i);
      } else if (byte == '\r') {
        column_ = 0;
        pendingWrap_ = false;
        ++i;
      } else if (byte == '\n') {
        ASSERT_LT(row_, 24) << "a line feed on the last row scrolls";
        ++row_;
        ++i;
      } else if (byte == '\b') {
        ASSERT_FALSE(pendingWrap_) << "backspace after column 80 is not portable";
        ASSERT_GT(column_, 0);
        --column_;
        ++i;
      } else {
        ASSERT_GE(byte, 0x20) << "control byte " << int(byte) << " written as a cell";
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        put(bytes.substr(i, length));
        i += length;
      }
    }
  }

  const Cell& at(int row, int column) const { return cells_[row - 1][column - 1]; }
  int row() const { return row_ + 1; }
  int column() const { return column_ + 1; }
  bool cursorVisible() const { return cursorVisible_; }
  bool synchronized() const { return synchronized_; }

 private:
  void put(const std::string& glyph) {
    if (pendingWrap_) {
      ASSERT_LT(row_, 24) << "writing past column 80 of row 25 scrolls";
      ++row_;
      column_ = 0;
      pendingWrap_ = false;
    }
    cells_[row_][column_] = Cell{glyph, pen_.foreground, pen_.background, pen_.bold, pen_.blink};
    if (column_ == 79) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
  }

  std::size_t sequence(const std::string& bytes, std::size_t start) {
    std::size_t i = start + 1;
    EXPECT_EQ(bytes[i], '[') << "only CSI sequences are expected";
    ++i;
    bool priv = i < bytes.size() && bytes[i] == '?';
    if (priv) ++i;
    std::vector<int> params{0};
    bool given = false;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
      if (bytes[i] == ';') {
        params.push_back(0);
      } else {
        params.back() = params.back() * 10 + (bytes[i] - '0');
        given = true;
      }
      ++i;
    }
    char final = bytes[i];
    int n = given ? std::max(params[0], 1) : 1;
    if (priv) {
      EXPECT_TRUE(final == 'h' || final == 'l');
      if (params[0] == 25) cursorVisible_ = final == 'h';
      if (params[0] == 2026) synchronized_ = final == 'h';
      return i + 1;
    }
    if (final != 'm' && final != 'X') pendingWrap_ = false;
    switch (final) {
      case 'H':
        row_ = std::max(params[0], 1) - 1;
        column_ = params.size() > 1 ? std::max(params[1], 1) - 1 : 0;
        break;
      case 'A':
        row_ -= n;
        break;
      case 'B':
        row_ += n;
        break;
      case 'C':
        column_ = std::min(column_ + n, 79);
        break;
      case 'D':
        column_ -= n;
        break;
      case 'G':
        column_ = n - 1;
        break;
      case 'J':
        EXPECT_EQ(params[0], 2);
        for (auto& line : cells_)
          line.fill(Cell{" ", 39, pen_.background});
        break;
      case 'X':
        EXPECT_FALSE(pendingWrap_);
        for (int c = column_; c < std::min(column_ + n, 80); ++c) {
          cells_[row_][c] = Cell{" ", 39, pen_.background};
        }
        break;
      case 'm':
        for (int p : params) {
          if (p == 0)
            pen_ = Cell{};
          else if (p == 1)
            pen_.bold = true;
          else if (p == 22)
            pen_.bold = false;
          else if (p == 5)
            pen_.blink = true;
          else if (p == 25)
            pen_.blink = false;
          else if ((p >= 30 && p <= 39) || (p >= 90 && p <= 97))
            pen_.foreground = p;
          else if (p >= 40 && p <= 49)
            pen_.background = p;
          else
            ADD_FAILURE() << "SGR " << p;
        }
        break;
      default:
        ADD_FAILURE() << "unexpected sequence final " << final;
    }
    EXPECT_TRUE(row_ >= 0 && row_ < 25 && column_ >= 0 && column_ < 80);
    return i + 1;
  }

  std::array<std::array<Cell, 80>, 25> cells_;
  Cell pen_;
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  bool cursorVisible_ = true;
  bool synchronized_ = false;
};

// The ANSI colours of the PC colours 0 to 7, written out as the terminal names them.
constexpr int kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kMagenta = 5, kCyan = 6,
              kWhite = 7;
constexpr int kAnsiOfPc[8] = {kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kYellow, kWhite};

// Checks that the terminal shows the frame: every glyph, and the colours of every cell
// (only the background of blanks).
void expectShows(const MiniTerminal& terminal, const ScreenGrid& cells, bool boldForBright) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ScreenCell& cell = cells.at(row, column);
      const MiniTerminal::Cell& shown = terminal.at(row, column);
      int background = (cell.attribute >> 4) & 7;
      int foreground = cell.attribute & 15;
      SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column));
      EXPECT_EQ(shown.background, background == 0 ? 49 : 40 + kAnsiOfPc[background]);
      if (cp437IsBlank(cell.character)) {
        EXPECT_EQ(shown.glyph, " ");
        continue;
      }
      ASSERT_EQ(shown.glyph, cp437Glyph(cell.character));
      int expected = foreground == 7  ? 39
                     : foreground < 8 ? 30 + kAnsiOfPc[foreground]
                     : boldForBright  ? 30 + kAnsiOfPc[foreground - 8]
                                      : 90 + kAnsiOfPc[foreground - 8];
      EXPECT_EQ(shown.foreground, expected);
      EXPECT_EQ(shown.bold, boldForBright && foreground >= 8);
      EXPECT_EQ(shown.blink, (cell.attribute & 0x80) != 0);
    }
  }
}

void write(ScreenGrid& cells, int row, int column, const std::string& text,
           std::uint8_t attribute = 0x07) {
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
    cells.at(16, cursor.column) = ScreenCell{static_cast<std::uint8_t>(typed), 0x07};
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
      {0x07, false, ""},
      {0x01, false, "\x1b[34m"},     // blue
      {0x04, false, "\x1b[31m"},     // red
      {0x03, false, "\x1b[36m"},     // cyan
      {0x06, false, "\x1b[33m"},     // brown
      {0x0A, false, "\x1b[92m"},     // light green
      {0x0B, false, "\x1b[96m"},     // light cyan
      {0x0F, false, "\x1b[97m"},     // white
      {0x70, false, "\x1b[30;47m"},  // black on light grey
      {0x1E, false, "\x1b[93;44m"},  // yellow on blue
      {0x47, false, "\x1b[41m"},     // light grey on red
      {0x87, false, "\x1b[5m"},      // blinking
      {0x0E, true, "\x1b[1;33m"},    // yellow as bold brown on the Linux console
      {0x0C, true, "\x1b[1;31m"},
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
  write(cells, 1, 1, "H", 0x70);
  write(cells, 1, 2, "GT=");
  EXPECT_EQ(renderer.render(cells, CursorState{}), "\x1b[30;47mH\x1b[mGT=");
  // Bright and normal text of one background change only the foreground.
  write(cells, 2, 1, "a", 0x0A);
  write(cells, 2, 2, "b", 0x02);
  EXPECT_EQ(renderer.render(cells, CursorState{}), "\r\n\x1b[92ma\x1b[32mb");
}

TEST(TerminalRenderer, EveryGlyphIsCodePage437AndNoControlByteIsWritten) {
  TerminalRenderer renderer;
  ScreenGrid cells;
  for (int code = 0; code < 256; ++code) {
    cells.at(1 + code / 80, 1 + code % 80) = ScreenCell{static_cast<std::uint8_t>(code), 0x07};
  }
  MiniTerminal terminal;
  terminal.apply(renderer.render(cells, CursorState{}));
  expectShows(terminal, cells, false);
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

TEST(TerminalRenderer, LargeFramesAreSynchronizedWhereSupported) {
  TerminalRenderer renderer(RendererOptions{false, true});
  ScreenGrid cells;
  write(cells, 23, 1, std::string(80, '*'), 0x70);
  MiniTerminal terminal;
  std::string big = renderer.render(cells, CursorState{});
  EXPECT_EQ(big.substr(0, 8), "\x1b[?2026h");
  EXPECT_EQ(big.substr(big.size() - 8), "\x1b[?2026l");
  write(cells, 16, 40, "J");
  EXPECT_EQ(renderer.render(cells, CursorState{}).find("2026"), std::string::npos);
}

TEST(TerminalRenderer, InvalidatedTerminalIsClearedAndRepainted) {
  TerminalRenderer renderer;
  ScreenGrid cells;
  write(cells, 1, 1, "HGT=");
  CursorState cursor{16, 40, true};
  renderer.render(cells, cursor);
  renderer.invalidate();
  MiniTerminal terminal;
  terminal.apply(renderer.render(cells, cursor));
  expectShows(terminal, cells, false);
  EXPECT_EQ(terminal.row(), 16);
  EXPECT_EQ(terminal.column(), 40);
  EXPECT_TRUE(terminal.cursorVisible());
}

// Random frames, each rendered as a change of the one before: whatever the renderer
// chooses, the terminal must end up showing the frame with the cursor in its place.
TEST(TerminalRenderer, RandomChangesLeaveTheTerminalShowingTheFrame) {
  for (bool boldForBright : {false, true}) {
    std::mt19937 random(boldForBright ? 7 : 11);
    TerminalRenderer renderer(RendererOptions{boldForBright, true});
    MiniTerminal terminal;
    ScreenGrid cells;
    CursorState cursor;
    const std::uint8_t attributes[] = {0x07, 0x70, 0x0A, 0x0B, 0x0F, 0x87, 0x1E, 0x47, 0x00};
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
      ASSERT_NO_FATAL_FAILURE(expectShows(terminal, cells, boldForBright)) << "frame " << frame;
      ASSERT_EQ(terminal.cursorVisible(), cursor.visible);
      if (cursor.visible) {
        ASSERT_EQ(terminal.row(), cursor.row) << "frame " << frame;
        ASSERT_EQ(terminal.column(), cursor.column) << "frame " << frame;
      }
    }
  }
}

}  // namespace
}  // namespace labelwright
