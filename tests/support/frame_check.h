#pragma once

// Whether a terminal model shows a frame of the screen model exactly: the glyph and the pen of
// every cell, blanks included, and the cursor. Shared by the renderer's tests and its fuzz
// target, which replay the renderer's bytes into the model.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/cp437.h"
#include "terminal/screen_cell.h"
#include "terminal_model.h"

namespace labelwright::support {

// The ANSI colours of the PC colours 0 to 7, written out as the terminal names them.
inline constexpr int kAnsiBlack = 0, kAnsiRed = 1, kAnsiGreen = 2, kAnsiYellow = 3, kAnsiBlue = 4,
                     kAnsiMagenta = 5, kAnsiCyan = 6, kAnsiWhite = 7;
inline constexpr int kAnsiOfPc[8] = {kAnsiBlack, kAnsiBlue,    kAnsiGreen,  kAnsiCyan,
                                     kAnsiRed,   kAnsiMagenta, kAnsiYellow, kAnsiWhite};

// The pen a cell of `attribute` must be drawn in: light grey on black in the terminal's own
// colours, every other pair in both its colours, black and grey included.
inline Pen expectedPen(std::uint8_t attribute, bool boldForBright) {
  int foreground = foregroundOf(attribute);
  int background = backgroundOf(attribute);
  Pen pen;
  pen.blink = blinks(attribute);
  if (foreground == kNormalColors.foreground && background == kNormalColors.background) return pen;
  pen.background = 40 + kAnsiOfPc[background];
  pen.foreground = foreground < 8  ? 30 + kAnsiOfPc[foreground]
                   : boldForBright ? 30 + kAnsiOfPc[foreground - 8]
                                   : 90 + kAnsiOfPc[foreground - 8];
  pen.bold = boldForBright && foreground >= 8;
  return pen;
}

// What the terminal shows otherwise than the frame, the first difference found; empty when it
// shows the frame: every glyph and the pen of every cell, blanks included, and the cursor where
// the frame has it, on a cell drawn in that cell's own colours.
inline std::string frameDifference(const TerminalModel& terminal, const ScreenGrid& cells,
                                   const CursorState& cursor, bool boldForBright = false) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ScreenCell& cell = cells.at(row, column);
      const TerminalModel::Cell& shown = terminal.at(row, column);
      std::string_view glyph = cp437IsBlank(cell.character) ? " " : cp437Glyph(cell.character);
      Pen pen = expectedPen(cell.attribute, boldForBright);
      if (shown.glyph != glyph || shown.pen != pen) {
        bool underCursor = cursor.visible && cursor.row == row && cursor.column == column;
        return std::string(nameOf(terminal.rule())) + ": row " + std::to_string(row) + ", column " +
               std::to_string(column) + (underCursor ? " (under the cursor)" : "") + " shows '" +
               shown.glyph + "' in " + describe(shown.pen) + ", not '" + std::string(glyph) +
               "' in " + describe(pen);
      }
    }
  }
  if (terminal.cursorVisible() != cursor.visible) {
    return std::string("cursor ") + (cursor.visible ? "hidden" : "shown");
  }
  if (cursor.visible && (terminal.row() != cursor.row || terminal.column() != cursor.column)) {
    return "cursor at " + std::to_string(terminal.row()) + "," + std::to_string(terminal.column()) +
           ", not " + std::to_string(cursor.row) + "," + std::to_string(cursor.column);
  }
  return "";
}

}  // namespace labelwright::support
