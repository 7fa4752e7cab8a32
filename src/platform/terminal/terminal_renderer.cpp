#include "platform/terminal/terminal_renderer.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

#include "platform/terminal/cp437.h"
#include "terminal/tone.h"

namespace labelwright {
namespace {

// ANSI colour numbers of the PC colours 0 to 7, which order red and blue the other way.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::size_t kSynchronizeAbove = 64;  // bytes; smaller frames go out plain

// The terminal's vocabulary: every escape sequence the renderer sends, named once, as a
// terminal description names its capabilities. Those without numbers are whole; those with
// numbers are the control sequence introducer, the numbers and a final byte.
constexpr std::string_view kBell = "\a";
constexpr std::string_view kCancel = "\x18";        // CAN: ends a sequence cut off in the middle
constexpr std::string_view kDefaultPen = "\x1b[m";  // SGR with no parameter
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";       // home, then erase it all
constexpr std::string_view kHideCursor = "\x1b[?25l";            // DECTCEM reset
constexpr std::string_view kShowCursor = "\x1b[?25h";            // DECTCEM set
constexpr std::string_view kBeginSynchronized = "\x1b[?2026h";   // mode 2026 set
constexpr std::string_view kEndSynchronized = "\x1b[?2026l";     // mode 2026 reset
constexpr std::string_view kSynchronizedQuery = "\x1b[?2026$p";  // DECRQM: mode 2026?
// The answers (DECRPM) that say the terminal knows mode 2026: set (1) or reset (2); 0 and 4
// say it does not.
constexpr std::string_view kSynchronizedKnownSet = "\x1b[?2026;1$y";
constexpr std::string_view kSynchronizedKnownReset = "\x1b[?2026;2$y";

constexpr std::string_view kCsi = "\x1b[";
// Final bytes.
constexpr char kCursorUp = 'A';          // CUU
constexpr char kCursorDown = 'B';        // CUD
constexpr char kCursorForward = 'C';     // CUF
constexpr char kCursorBackward = 'D';    // CUB
constexpr char kCursorColumn = 'G';      // CHA
constexpr char kCursorPosition = 'H';    // CUP
constexpr char kEraseCharacters = 'X';   // ECH
constexpr char kGraphicRendition = 'm';  // SGR
constexpr char kWindowOperation = 't';   // xterm's window operations
constexpr char kConsoleSetting = ']';    // the Linux console's own settings
// The numbers that say which window operation, and which console setting.
constexpr int kResizeWindow = 8;        // CSI 8 ; rows ; columns t
constexpr int kConsoleBellPitch = 10;   // CSI 10 ; hertz ], none for the default
constexpr int kConsoleBellLength = 11;  // CSI 11 ; milliseconds ], none for the default
// Graphic renditions besides the colours.
constexpr int kSgrReset = 0;
constexpr int kSgrBold = 1;
constexpr int kSgrNotBold = 22;
constexpr int kSgrBlink = 5;
constexpr int kSgrNotBlinking = 25;

// CSI, `numbers` separated by semicolons, and `final`.
std::string controlSequence(std::initializer_list<int> numbers, char final) {
  std::string sequence(kCsi);
  for (const int* number = numbers.begin(); number != numbers.end(); ++number) {
    if (number != numbers.begin()) sequence += ';';
    sequence += std::to_string(*number);
  }
  sequence += final;
  return sequence;
}

// A control sequence of one number, left out when it is 1, the default of every sequence
// sent this way.
std::string csi(int number, char final) {
  return number == 1 ? controlSequence({}, final) : controlSequence({number}, final);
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
    return controlSequence({kConsoleBellPitch, kToneFrequency}, kConsoleSetting) +
           controlSequence({kConsoleBellLength, static_cast<int>(milliseconds)}, kConsoleSetting);
  }
  std::string start(kSynchronizedQuery);
  if (columns < kScreenColumns || rows < kScreenRows) {
    // The window-size request of xterm's window operations (CSI 8 ; rows ; columns t), asking
    // for both numbers so that no terminal reads a missing one its own way. A dimension
    // already large enough is kept, so the window never shrinks. Terminals that refuse it
    // (xterm without allowWindowOps, st, kitty, alacritty) or ignore it (tmux, GNU screen)
    // stay as they are, and the notice says what to do.
    start += controlSequence(
        {kResizeWindow, std::max(rows, kScreenRows), std::max(columns, kScreenColumns)},
        kWindowOperation);
  }
  return start;
}

std::string TerminalRenderer::restoreSequence() const {
  // The console's bell gets its own pitch and length again; elsewhere no frame is left
  // half grouped.
  std::string restore(kDefaultPen);
  restore += kShowCursor;
  if (options_.linuxConsole) {
    restore += controlSequence({kConsoleBellPitch}, kConsoleSetting);
    restore += controlSequence({kConsoleBellLength}, kConsoleSetting);
  } else {
    restore += kEndSynchronized;
  }
  return restore;
}

std::string TerminalRenderer::restoreAfterSignalSequence() const {
  std::string restore(kCancel);
  restore += restoreSequence();
  restore += controlSequence({kScreenRows}, kCursorPosition);
  restore += "\r\n";
  return restore;
}

void TerminalRenderer::takeReport(std::string_view report) {
  if (report == kSynchronizedKnownSet || report == kSynchronizedKnownReset) {
    options_.synchronizedUpdate = true;
  }
}

std::string TerminalRenderer::bell() {
  return std::string(kBell);
}

std::string TerminalRenderer::notice(std::string_view text) {
  invalidate();
  std::string notice(kDefaultPen);
  notice += kHideCursor;
  notice += kClearScreen;
  notice += text;
  return notice;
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
  if (target.bold != pen_.bold) add(changes, target.bold ? kSgrBold : kSgrNotBold);
  if (target.foreground != pen_.foreground) add(changes, target.foreground);
  if (target.background != pen_.background) add(changes, target.background);
  if (target.blink != pen_.blink) add(changes, target.blink ? kSgrBlink : kSgrNotBlinking);

  // Everything reset, then what differs from the default pen; to reach the default pen
  // itself, no number at all.
  const Pen defaults{};
  std::string reset;
  if (target.bold) add(reset, kSgrBold);
  if (target.foreground != defaults.foreground) add(reset, target.foreground);
  if (target.background != defaults.background) add(reset, target.background);
  if (target.blink) add(reset, kSgrBlink);
  if (!reset.empty()) reset.insert(0, std::to_string(kSgrReset) + ';');

  out += kCsi;
  out += reset.size() < changes.size() ? reset : changes;
  out += kGraphicRendition;
  pen_ = target;
}

std::string TerminalRenderer::moveSequence(int row, int column) const {
  // CUP, without the numbers that are 1 at its end. Built by appending: gcc 12 at -O3 warns
  // falsely (-Wrestrict) about chains of +.
  std::string best(kCsi);
  if (row != 1 || column != 1) best += std::to_string(row);
  if (column != 1) {
    best += ';';
    best += std::to_string(column);
  }
  best += kCursorPosition;
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  std::string fromColumnOne = column == 1 ? "" : csi(column - 1, kCursorForward);
  if (row == row_) {
    if (!pendingWrap_) {
      if (column == column_) return "";
      if (column > column_) consider(csi(column - column_, kCursorForward));
      if (column < column_) {
        consider(csi(column_ - column, kCursorBackward));
        if (column_ - column <= 3) consider(std::string(column_ - column, '\b'));
      }
    }
    consider("\r" + fromColumnOne);
    consider(controlSequence({column}, kCursorColumn));
  } else if (row > row_) {
    // Output post-processing is off, so a line feed only moves down.
    std::string down = "\r";
    down.append(static_cast<std::size_t>(row - row_), '\n');
    down += fromColumnOne;
    consider(std::move(down));
    if (!pendingWrap_ && column == column_) {
      consider(std::string(row - row_, '\n'));
      consider(csi(row - row_, kCursorDown));
    }
  } else if (!pendingWrap_ && column == column_) {
    consider(csi(row_ - row, kCursorUp));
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
  std::string erase = controlSequence({count}, kEraseCharacters);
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
    out += kDefaultPen;
    out += kClearScreen;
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
    out += kHideCursor;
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
      out += kShowCursor;
      cursorVisible_ = true;
    }
  }
  if (options_.synchronizedUpdate && out.size() > kSynchronizeAbove) {
    out.insert(0, kBeginSynchronized);
    out += kEndSynchronized;
  }
  return out;
}

}  // namespace labelwright
