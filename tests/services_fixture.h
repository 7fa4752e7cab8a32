#pragma once

#include <string>

#include "terminal/in_memory.h"
#include "terminal/keyboard.h"
#include "terminal/screen.h"

namespace labelwright {

// The screen and keyboard over in-memory seams.
struct Services {
  MemoryDisplay display;
  MemoryTone tone;
  ManualClock clock;
  ScriptedKeys keys;
  Screen screen{display, tone, clock, keys};
  Keyboard keyboard{screen, keys};

  // The characters of one row, columns 1 to 80.
  std::string row(int number) const {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) {
      text.push_back(static_cast<char>(screen.cell(number, column).character));
    }
    return text;
  }

  // The characters from `column` on, `length` of them.
  std::string text(int number, int column, int length) const {
    return row(number).substr(column - 1, length);
  }

  std::pair<int, int> cursor() const { return {screen.cursorRow(), screen.cursorColumn()}; }
};

}  // namespace labelwright
