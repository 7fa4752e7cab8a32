#pragma once

// The screen model: an 80 x 25 grid of cells of code page 437 characters and PC attribute
// bytes, with the cursor, the current colours and the rules every write follows (the fit rule,
// wrapping at column 80, the scrolling text window of rows 1 to 24, row 25 kept for the
// function-key line). It knows no terminal. The workflow writes into the grid; the grid reaches
// the user only through `present`, which hands the whole frame to the `Display` before each
// wait (for a key, a pause, the tone, the printer), so that everything written is on the
// screen while the program waits and nothing is drawn twice.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/call_result.h"
#include "terminal/clock.h"
#include "terminal/display.h"
#include "terminal/key_source.h"
#include "terminal/screen_cell.h"
#include "terminal/tone.h"

namespace labelwright {

// Raised by `Screen::finish`: the program ends with this exit status once the stack has
// unwound to `main`. The last screen stays on the display.
struct ProgramFinished {
  int exitStatus = 0;
};

// The exit status of a program stopped by the interrupt key, as shells report it (128 + 2).
inline constexpr int kInterruptedExitStatus = 130;

// The third argument of `Screen::locate`.
inline constexpr int kCursorHidden = 0;
inline constexpr int kCursorShown = 1;

// The texts of F1 to F10, as the function-key line on row 25 shows them.
using KeyLineTexts = std::array<std::string, kFunctionKeyCount>;

// The character codes that the screen carries out when they are written, instead of showing
// their glyphs.
inline constexpr std::uint8_t kBellCode = 7;
inline constexpr std::uint8_t kTabCode = 9;
inline constexpr std::uint8_t kLineFeedCode = 10;
inline constexpr std::uint8_t kFormFeedCode = 12;  // clears the screen
inline constexpr std::uint8_t kCarriageReturnCode = 13;
inline constexpr std::uint8_t kCursorRightCode = 28;
inline constexpr std::uint8_t kCursorLeftCode = 29;

// The 80 x 25 colour text screen: cells, cursor, colours, the text window of rows 1 to 24
// that scrolls, and the tone. Row 25 holds the function-key line while `Keyboard` has it on;
// the screen keeps the line's texts so that a clear can draw it again.
class Screen {
 public:
  // `interrupts` tells of a Ctrl-Break that no key poll has delivered: a beep then stops the
  // program instead of sounding.
  Screen(Display& display, Tone& tone, Clock& clock, InterruptSource& interrupts);

  CallResult locate(int row, int column);
  // `visible` 0 hides the cursor, any other value shows it.
  CallResult locate(int row, int column, int visible);
  CallResult setColor(int foreground, int background);
  CallResult setColor(ColorPair colors) { return setColor(colors.foreground, colors.background); }
  void printText(std::string_view text);
  void printNumber(double value);
  void endLine();
  void clearScreen();
  void beep();
  int cursorRow() const { return cursor_.row; }
  int cursorColumn() const { return cursor_.column; }
  // Ends the program with `exitStatus`: 0 for the sign-off, kInterruptedExitStatus for a
  // stop by Ctrl-Break.
  [[noreturn]] void finish(int exitStatus = 0);

  bool cursorVisible() const { return cursor_.visible; }
  int foregroundColor() const { return foreground_; }
  int backgroundColor() const { return background_; }
  std::uint8_t currentAttribute() const { return attribute_; }
  const ScreenCell& cell(int row, int column) const { return cells_.at(row, column); }
  const ScreenGrid& cells() const { return cells_; }

  // Hands the frame to the display when it differs from the last one shown. Called before
  // every wait, so that each change is visible while the program waits.
  void present();
  // Shows the frame, then waits `duration` on the screen's clock; reads no key.
  void pause(Clock::Duration duration);

  // The function-key line. Showing it draws `texts` on row 25 in the current colours;
  // hiding it blanks row 25 in the current attribute. Both draw every time they are called.
  bool keyLineShown() const { return keyLineShown_; }
  void showKeyLine(const KeyLineTexts& texts);
  void hideKeyLine();

  // Silences a tone that is still sounding.
  void stopTone();

 private:
  void writeCharacter(std::uint8_t code);
  void putAtCursor(std::uint8_t code);
  void applyFitRule(std::size_t length);
  void scrollTextWindow();
  void drawKeyLine();
  void blankRow25();
  void stopIfBreakWaiting();

  Display& display_;
  Tone& tone_;
  Clock& clock_;
  InterruptSource& interrupts_;
  ScreenGrid cells_;
  CursorState cursor_;
  int foreground_ = kNormalColors.foreground;
  int background_ = kNormalColors.background;
  std::uint8_t attribute_ = kNormalColors.attribute();
  bool keyLineShown_ = false;
  KeyLineTexts keyLineTexts_;
  Clock::Duration toneEndsAt_{0};
  ScreenGrid shownCells_;
  CursorState shownCursor_;
  bool shownOnce_ = false;
};

}  // namespace labelwright
