#pragma once

#include <array>
#include <cassert>
#include <cstdint>

namespace labelwright {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One character cell of the text screen: a code page 437 character code and a PC text
// attribute (bits 0-3 foreground, bits 4-6 background, bit 7 blinking).
struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;

  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// The 25 x 80 cells, addressed 1-based as the user sees them. A position outside the screen
// is a bug in the caller: the screen's own operations refuse such positions before they
// reach the grid.
class ScreenGrid {
 public:
  static constexpr bool contains(int row, int column) {
    return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
  }

  ScreenCell& at(int row, int column) {
    assert(contains(row, column));
    return cells_[row - 1][column - 1];
  }
  const ScreenCell& at(int row, int column) const {
    assert(contains(row, column));
    return cells_[row - 1][column - 1];
  }

  friend bool operator==(const ScreenGrid&, const ScreenGrid&) = default;

 private:
  std::array<std::array<ScreenCell, kScreenColumns>, kScreenRows> cells_{};
};

struct CursorState {
  int row = 1;
  int column = 1;
  bool visible = false;

  friend bool operator==(const CursorState&, const CursorState&) = default;
};

}  // namespace labelwright
