#pragma once

#include <string>
#include <utility>

#include "in_memory.h"
#include "terminal/keyboard.h"
#include "terminal/printer.h"
#include "terminal/screen.h"

namespace labelwright {

// 80 characters of one row; code 0 shows as a blank.
inline std::string rowText(const ScreenGrid& cells, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    char character = static_cast<char>(cells.at(row, column).character);
    text.push_back(character == '\0' ? ' ' : character);
  }
  return text;
}

// Whether the row shows only blanks.
inline bool rowBlank(const ScreenGrid& cells, int row) {
  return rowText(cells, row) == std::string(kScreenColumns, ' ');
}

inline std::string textAt(const ScreenGrid& cells, int row, int column, std::size_t length) {
  return rowText(cells, row).substr(column - 1, length);
}

// The program's three services over the in-memory seams, built in the order they need each
// other: what the tests, the fuzz targets, the soak and the benchmarks run the models and the
// workflow on.
template <class DisplayType = MemoryDisplay, class ClockType = ManualClock>
struct InMemoryMachine {
  explicit InMemoryMachine(bool printerPresent = true) : port(printerPresent) {}
  // The printer on `printerPort` instead of `port`, for a measure of another port.
  explicit InMemoryMachine(PrinterPort& printerPort) : printer(&printerPort) {}
  InMemoryMachine(const InMemoryMachine&) = delete;
  InMemoryMachine& operator=(const InMemoryMachine&) = delete;

  DisplayType display;
  MemoryTone tone;
  ClockType clock;
  ScriptedKeys keys;
  MemoryPrinterPort port;
  Screen screen{display, tone, clock, keys};
  Keyboard keyboard{screen, keys};
  Printer printer{&port};

  std::string row(int number) const { return rowText(screen.cells(), number); }
  std::string text(int number, int column, std::size_t length) const {
    return textAt(screen.cells(), number, column, length);
  }

  std::pair<int, int> cursor() const { return {screen.cursorRow(), screen.cursorColumn()}; }
};

}  // namespace labelwright
