#pragma once

#include <array>
#include <cassert>
#include <cstdint>

namespace labelwright {

// The 25 x 80 grid. Rows 1 to 24 are the text window, the only rows that scroll; row 25 is
// kept for the function-key line.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kTextWindowRows = 24;
inline constexpr int kKeyLineRow = kScreenRows;

// The colours of the PC text palette. All 16 can be a foreground, only 0 to 7 a background.
inline constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
                     kBrown = 6, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10,
                     kLightCyan = 11, kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15;
// Added to a foreground, makes it blink.
inline constexpr int kBlinking = 16;

// A PC text attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blinking. A
// background of 8 or more is the one 8 below it.
constexpr std::uint8_t attributeOf(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground >= kBlinking ? 0x80 : 0) + (background % 8) * 16 +
                                   foreground % kBlinking);
}
constexpr int foregroundOf(std::uint8_t attribute) {
  return attribute & 0x0F;
}
constexpr int backgroundOf(std::uint8_t attribute) {
  return (attribute >> 4) & 0x07;
}
constexpr bool blinks(std::uint8_t attribute) {
  return (attribute & 0x80) != 0;
}

// A foreground on a background, as `Screen::setColor` takes them.
struct ColorPair {
  int foreground;
  int background;

  constexpr std::uint8_t attribute() const { return attributeOf(foreground, background); }
  friend bool operator==(const ColorPair&, const ColorPair&) = default;
};

// The pairs the screen is drawn in. Light grey on black is the normal colours, in which the
// screen starts and which every coloured piece is followed by.
inline constexpr ColorPair kNormalColors{kLightGrey, kBlack};        // attribute 07
inline constexpr ColorPair kReverseVideo{kBlack, kLightGrey};        // attribute 70
inline constexpr ColorPair kLightCyanOnBlack{kLightCyan, kBlack};    // attribute 0B
inline constexpr ColorPair kLightGreenOnBlack{kLightGreen, kBlack};  // attribute 0A
static_assert(kNormalColors.attribute() == 0x07 && kReverseVideo.attribute() == 0x70);
static_assert(kLightCyanOnBlack.attribute() == 0x0B && kLightGreenOnBlack.attribute() == 0x0A);

// One character cell of the text screen: a code page 437 character code and a PC text
// attribute.
struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = kNormalColors.attribute();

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
