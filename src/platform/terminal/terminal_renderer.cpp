#include "platform/terminal/terminal_renderer.h"

#include <algorithm>
#include <array>

#include "platform/terminal/cp437.h"
#include "terminal/tone.h"

namespace labelwright {
namespace {

// ANSI colour numbers of the PC colours 0 to 7, which order red and blue the other way.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::size_t kSynchronizeAbove = 64;  // bytes; smaller frames go out plain

// Asks for the state of mode 2026, synchronized updates (DECRQM).
constexpr std::string_view kSynchronizedUpdateQuery = "\x1b[?2026$p";

std::string csi(int number, char final) {
  return number == 1 ? std::string("\x1b[") + final : "\x1b[" + std::to_string(number) + final;
}

}  // namespace

TerminalRenderer::TerminalRenderer(RendererOptions options) : options_(options) {}

void TerminalRenderer::invalidate() {
  known_ = false;
}

std::string TerminalRenderer::startSequence(int columns, int rows) const {
  if (options_.linuxConsole) {
    // The console's bell takes its pitch in hertz and its length in milliseconds. Its size is
    // the video mode's, which no sequence changes, and it knows no window request.
    const auto milliseconds =
        (kToneLength + std::chrono::microseconds(500)) / std::chrono::milliseconds(1);
    return "\x1b[10;" + std::to_string(kToneFrequency) + "]\x1b[11;" +
           std::to_string(milliseconds) + "]";
  }
  std::string start(kSynchronizedUpdateQuery);
  if (columns < kScreenColumns || rows < kScreenRows) {
    // The window-size request of xterm's window operations (CSI 8 ; rows ; columns t), asking
    // for both numbers so that no terminal reads a missing one its own way. A dimension
    // already large enough is kept, so the window never shrinks. Terminals that refuse it
    // (xterm without allowWindowOps, st, kitty, alacritty) or ignore it (tmux, GNU screen)
    // stay as they are, and the notice says what to do.
    start += "\x1b[8;" + std::to_string(std::max(rows, kScreenRows)) + ';' +
             std::to_string(std::max(columns, kScreenColumns)) + 't';
  }
  return start;
}

std::string TerminalRenderer::restoreSequence() const {
  // The console's bell gets its own pitch and length again; elsewhere no frame is left
  // half grouped.
  return std::string("\x1b[m\x1b[?25h") +
         (options_.linuxConsole ? "\x1b[10]\x1b[11]" : "\x1b[?2026l");
}

std::string TerminalRenderer::restoreAfterSignalSequence() const {
  // CAN ends a sequence cut off in the middle.
  return "\x18" + restoreSequence() + "\x1b[25H\r\n";
}

void TerminalRenderer::takeReport(std::string_view report) {
  // The answer: mode 2026 set (1) or reset (2), so known; 0 and 4 say it is not.
  if (report == "\x1b[?2026;1$y" || report == "\x1b[?2026;2$y") {
    options_.synchronizedUpdate = true;
  }
}

std::string TerminalRenderer::bell() {
  return "\a";
}

std::string TerminalRenderer::notice(std::string_view text) {
  invalidate();
  return "\x1b[m\x1b[?25l\x1b[H\x1b[2J" + std::string(text);
}

TerminalRenderer::Pen TerminalRenderer::penFor(std::uint8_t attribute) const {
  int foreground = foregroundOf(attribute);
  int background = backgroundOf(attribute);
  Pen pen;
  pen.blink = blinks(attribute);
  // Light grey on black are the terminal's own colours, so that normal text looks as the rest
  // of the terminal does and costs no colour changes. Every other pair names both its
  // colours, black and grey included, so that it looks the same on a light theme as on a dark.
  if (foreground == kNormalColors.foreground && background == kNormalColors.background) return pen;
  if (foreground < 8) {
    pen.foreground = 30 + kAnsiOfPc[foreground];
  } else if (options_.linuxConsole) {
    pen.foreground = 30 + kAnsiOfPc[foreground - 8];
    pen.bold = true;
  } else {
    pen.foreground = 90 + kAnsiOfPc[foreground - 8];
  }
  pen.background = 40 + kAnsiOfPc[background];
  return pen;
}

// Each attribute has a pen of its own, so two cells look the same when their glyphs are the
// same and so are their attributes.
bool TerminalRenderer::looksSame(const ScreenCell& a, const ScreenCell& b) {
  if (a.attribute != b.attribute) return false;
  bool blankA = cp437IsBlank(a.character);
  return blankA ? cp437IsBlank(b.character) : a.character == b.character;
}

void TerminalRenderer::changePen(std::string& out, const Pen& target) {
  if (target == pen_) return;
  std::string changes;
  auto add = [](std::string& list, int code) {
    if (!list.empty()) list += ';';
    list += std::to_string(code);
  };
  if (target.bold != pen_.bold) add(changes, target.bold ? 1 : 22);
  if (target.foreground != pen_.foreground) add(changes, target.foreground);
  if (target.background != pen_.background) add(changes, target.background);
  if (target.blink != pen_.blink) add(changes, target.blink ? 5 : 25);

  std::string reset;
  if (target.bold) add(reset, 1);
  if (target.foreground != 39) add(reset, target.foreground);
  if (target.background != 49) add(reset, target.background);
  if (target.blink) add(reset, 5);
  if (!reset.empty()) reset = "0;" + reset;

  out += "\x1b[";
  out += reset.size() < changes.size() ? reset : changes;
  out += 'm';
  pen_ = target;
}

std::string TerminalRenderer::moveSequence(int row, int column) const {
  // Built by appending: gcc 12 at -O3 warns falsely (-Wrestrict) about chains of +.
  std::string best = "\x1b[";
  if (row != 1 || column != 1) best += std::to_string(row);
  if (column != 1) {
    best += ';';
    best += std::to_string(column);
  }
  best += 'H';
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  std::string fromColumnOne = column == 1 ? "" : csi(column - 1, 'C');
  if (row == row_) {
    if (!pendingWrap_) {
      if (column == column_) return "";
      if (column > column_) consider(csi(column - column_, 'C'));
      if (column < column_) {
        consider(csi(column_ - column, 'D'));
        if (column_ - column <= 3) consider(std::string(column_ - column, '\b'));
      }
    }
    consider("\r" + fromColumnOne);
    consider("\x1b[" + std::to_string(column) + "G");
  } else if (row > row_) {
    // Output post-processing is off, so a line feed only moves down.
    std::string down = "\r";
    down.append(static_cast<std::size_t>(row - row_), '\n');
    down += fromColumnOne;
    consider(std::move(down));
    if (!pendingWrap_ && column == column_) {
      consider(std::string(row - row_, '\n'));
      consider(csi(row - row_, 'B'));
    }
  } else if (!pendingWrap_ && column == column_) {
    consider(csi(row_ - row, 'A'));
  }
  return best;
}

void TerminalRenderer::moveCursorTo(std::string& out, const ScreenGrid& cells, int row,
                                    int column) {
  if (row == row_ && column == column_ && !pendingWrap_) return;
  std::string move = moveSequence(row, column);
  // Rewriting the unchanged cells up to the target can be shorter than any move.
  if (row == row_ && !pendingWrap_ && column > column_) {
    std::string rewrite;
    for (int c = column_; c < column && rewrite.size() <= move.size(); ++c) {
      const ScreenCell& cell = cells.at(row, c);
      if (!(penFor(cell.attribute) == pen_)) {
        rewrite.assign(move.size() + 1, ' ');
        break;
      }
      rewrite += cp437Glyph(cell.character);
    }
    if (rewrite.size() <= move.size()) move = std::move(rewrite);
  }
  out += move;
  row_ = row;
  column_ = column;
  pendingWrap_ = false;
}

void TerminalRenderer::writeCell(std::string& out, int row, int column, const ScreenCell& cell) {
  changePen(out, penFor(cell.attribute));
  out += cp437Glyph(cell.character);
  shown_.at(row, column) = cell;
  if (column == kScreenColumns) {
    pendingWrap_ = true;
  } else {
    column_ = column + 1;
  }
}

// At a blank that differs and is drawn in the default pen: erases the blanks of that pen up
// to the last one that differs, when that is shorter than writing them; returns the column
// after the run, or 0 when nothing was erased.
int TerminalRenderer::eraseBlankRun(std::string& out, const ScreenGrid& cells, int row,
                                    int column) {
  auto erasable = [](const ScreenCell& cell) {
    return cp437IsBlank(cell.character) && cell.attribute == kNormalColors.attribute();
  };
  if (!erasable(cells.at(row, column))) return 0;
  int lastDiffering = column;
  for (int c = column; c <= kScreenColumns && erasable(cells.at(row, c)); ++c) {
    if (!looksSame(cells.at(row, c), shown_.at(row, c))) lastDiffering = c;
  }
  int count = lastDiffering - column + 1;
  std::string erase = "\x1b[" + std::to_string(count) + "X";
  if (static_cast<int>(erase.size()) >= count) return 0;
  changePen(out, Pen{});
  out += erase;
  for (int c = column; c <= lastDiffering; ++c)
    shown_.at(row, c) = cells.at(row, c);
  return lastDiffering + 1;
}

std::string TerminalRenderer::render(const ScreenGrid& cells, const CursorState& cursor) {
  std::string out;
  if (!known_) {
    out += "\x1b[m\x1b[H\x1b[2J";
    shown_ = ScreenGrid{};
    pen_ = Pen{};
    row_ = 1;
    column_ = 1;
    pendingWrap_ = false;
    cursorVisible_.reset();
    known_ = true;
  }
  // Hide a cursor that is going away before drawing, so it is not seen moving.
  if (!cursor.visible && cursorVisible_ != false) {
    out += "\x1b[?25l";
    cursorVisible_ = false;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    int column = 1;
    while (column <= kScreenColumns) {
      const ScreenCell& cell = cells.at(row, column);
      if (looksSame(cell, shown_.at(row, column))) {
        ++column;
        continue;
      }
      moveCursorTo(out, cells, row, column);
      if (int after = eraseBlankRun(out, cells, row, column); after != 0) {
        column = after;
        continue;
      }
      writeCell(out, row, column, cell);
      ++column;
    }
  }
  if (cursor.visible) {
    moveCursorTo(out, cells, cursor.row, cursor.column);
    if (cursorVisible_ != true) {
      out += "\x1b[?25h";
      cursorVisible_ = true;
    }
  }
  if (options_.synchronizedUpdate && out.size() > kSynchronizeAbove) {
    out = "\x1b[?2026h" + out + "\x1b[?2026l";
  }
  return out;
}

}  // namespace labelwright
