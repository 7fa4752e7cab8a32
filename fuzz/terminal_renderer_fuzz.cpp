// Drives the renderer with arbitrary frames (runs of cells in any attribute, the cursor
// anywhere, shown or hidden), invalidations and changes of its options, and replays every
// frame's bytes into the terminal model under each of the three erase rules. Each terminal
// must then show exactly the frame: every glyph, every pen, and the cursor. The model also
// refuses any byte or sequence a terminal would take otherwise (a control byte as a cell, a
// scroll, a move off the screen).
//
// The input is one byte of options, then operations, each a byte and its arguments.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame_check.h"
#include "fuzz_input.h"
#include "platform/terminal/terminal_renderer.h"
#include "terminal_model.h"

using namespace labelwright;

namespace {

using fuzzing::check;
using fuzzing::Input;

// What a terminal model refuses is a finding.
class Findings : public support::ModelReport {
 public:
  void refuse(const std::string& what) override {
    std::fprintf(stderr, "%s\n", what.c_str());
    check(false, "the terminal model takes every byte the renderer sends");
  }
};

struct Terminals {
  Findings findings;
  std::array<support::TerminalModel, 3> models{
      support::TerminalModel(findings, support::kEraseRules[0]),
      support::TerminalModel(findings, support::kEraseRules[1]),
      support::TerminalModel(findings, support::kEraseRules[2])};

  void show(TerminalRenderer& renderer, const ScreenGrid& cells, const CursorState& cursor,
            bool boldForBright) {
    std::string bytes = renderer.render(cells, cursor);
    // Nothing sent for the frame last checked leaves the terminals as they were checked.
    if (bytes.empty() && checked && cells == checkedCells && cursor == checkedCursor) return;
    checked = true;
    checkedCells = cells;
    checkedCursor = cursor;
    for (support::TerminalModel& model : models) {
      model.apply(bytes);
      std::string difference = support::frameDifference(model, cells, cursor, boldForBright);
      if (!difference.empty()) std::fprintf(stderr, "%s\n", difference.c_str());
      check(difference.empty(), "every kind of terminal ends on the frame");
      check(!model.synchronized(), "a synchronized update is closed in the frame that opens it");
    }
  }

  bool checked = false;
  ScreenGrid checkedCells;
  CursorState checkedCursor;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  std::uint8_t options = input.next();
  const bool boldForBright = (options & 1) != 0;
  TerminalRenderer renderer(RendererOptions{boldForBright, (options & 2) != 0});
  Terminals terminals;
  ScreenGrid cells;
  CursorState cursor;

  while (!input.done()) {
    std::uint8_t operation = input.next();
    switch (operation % 8) {
      case 0:
      case 1:
      case 2: {  // a run of cells on one row: its own bytes, blanks, or one glyph repeated
        int row = 1 + input.next() % kScreenRows;
        int column = 1 + input.next() % kScreenColumns;
        int length = 1 + input.next() % (kScreenColumns - column + 1);
        std::uint8_t attribute = input.next();
        std::uint8_t glyph = input.next();
        int mode = (operation >> 3) % 3;
        for (int c = column; c < column + length; ++c) {
          std::uint8_t character = mode == 0 ? input.next() : mode == 1 ? ' ' : glyph;
          cells.at(row, c) = ScreenCell{character, attribute};
        }
        break;
      }
      case 3:
        cursor.row = 1 + input.next() % kScreenRows;
        cursor.column = 1 + input.next() % kScreenColumns;
        cursor.visible = input.next() % 4 != 0;
        break;
      case 4:
      case 5:
        terminals.show(renderer, cells, cursor, boldForBright);
        break;
      case 6:
        if (operation & 8) {
          renderer.invalidate();
        } else {
          renderer.setSynchronizedUpdate((operation & 16) != 0);
        }
        break;
      default: {  // every cell at once, as a clear or a full refresh does
        ScreenCell fill{input.next(), input.next()};
        for (int row = 1; row <= kScreenRows; ++row) {
          for (int column = 1; column <= kScreenColumns; ++column)
            cells.at(row, column) = fill;
        }
      }
    }
  }
  terminals.show(renderer, cells, cursor, boldForBright);
  return 0;
}
