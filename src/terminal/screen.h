#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "terminal/call_result.h"
#include "terminal/clock.h"
#include "terminal/display.h"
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

// The 80 x 25 colour text screen: cells, cursor, colours, the text window of rows 1 to 24
// that scrolls, and the tone. Row 25 belongs to the function-key line of `Keyboard`.
class Screen {
 public:
  static constexpr Clock::Duration kToneLength{219700};

  Screen(Display& display, Tone& tone, Clock& clock);

  CallResult locate(int row, int column);
  CallResult locate(int row, int column, int visible);
  CallResult setColor(int foreground, int background);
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

  // The function-key line, drawn by the keyboard through these.
  bool keyLineShown() const { return keyLineShown_; }
  void setKeyLineShown(bool shown) { keyLineShown_ = shown; }
  void putCell(int row, int column, std::uint8_t character, std::uint8_t attribute);
  void setKeyLineDrawer(std::function<void()> drawKeyLine) {
    drawKeyLine_ = std::move(drawKeyLine);
  }

  // Asks the keyboard whether a Ctrl-Break waits undelivered; `beep` then stops the program.
  void setBreakProbe(std::function<bool()> breakPending) {
    breakPending_ = std::move(breakPending);
  }
  void stopTone();

 private:
  void writeCharacter(std::uint8_t code);
  void putAtCursor(std::uint8_t code);
  void applyFitRule(std::size_t length);
  void scrollTextWindow();
  void blankRow25();

  Display& display_;
  Tone& tone_;
  Clock& clock_;
  ScreenGrid cells_;
  CursorState cursor_;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = 0x07;
  bool keyLineShown_ = false;
  Clock::Duration toneEndsAt_{0};
  std::function<void()> drawKeyLine_;
  std::function<bool()> breakPending_;
  ScreenGrid shownCells_;
  CursorState shownCursor_;
  bool shownOnce_ = false;
};

}  // namespace labelwright
