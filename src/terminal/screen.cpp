/*
 * Keeps the text screen as a grid in memory and turns each written byte into a cell change or a
 * cursor action. A text or number is measured once against the rest of its line, then written byte
 * by byte; filling column 80 ends the line, which scrolls rows 1 to 24 when the cursor is at the
 * bottom. The display sees none of this until `present`, which pauses, beeps and the end of the
 * program call themselves. A waiting break is noticed only in a beep and leaves through the
 * exception that `finish` throws.
 */
#include "terminal/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace labelwright {
namespace {

constexpr std::size_t kKeySlotWidth = 8;
constexpr std::size_t kShownTextBytes = 6;
constexpr std::uint8_t kLeftArrowGlyph = 27;

// Stops are columns 1, 9, 17 and so on up to 73. Column 1 counts too, so a tab that wraps past
// column 80 ends at the start of the next line.
bool isTabStop(int column) {
  return column % 8 == 1;
}

// The written form of a number: a sign position, then the digits.
std::string writtenForm(double value) {
  char digits[32];
  double magnitude = std::fabs(value);
  // Whole numbers below ten million keep all their digits; the rest get up to seven significant
  // ones, so 12 gives " 12", -0.5 gives "-0.5" and 10000000 gives " 1E+07".
  if (magnitude == std::floor(magnitude) && magnitude < 1e7) {
    std::snprintf(digits, sizeof digits, "%.0f", magnitude);
  } else {
    std::snprintf(digits, sizeof digits, "%.7G", magnitude);
  }
  return std::string(value < 0 ? "-" : " ") + digits;
}

}  // namespace

Screen::Screen(Display& display, Tone& tone, Clock& clock, InterruptSource& interrupts)
    : display_(display), tone_(tone), clock_(clock), interrupts_(interrupts) {}

CallResult Screen::locate(int row, int column) {
  // While the key line is on, row 25 is refused, so that text cannot be placed over it.
  int lastRow = keyLineShown_ ? kTextWindowRows : kScreenRows;
  if (row < 1 || row > lastRow || column < 1 || column > kScreenColumns) {
    return CallResult::illegalFunctionCall();
  }
  cursor_.row = row;
  cursor_.column = column;
  return CallResult::ok();
}

CallResult Screen::locate(int row, int column, int visible) {
  CallResult result = locate(row, column);
  if (result) cursor_.visible = visible != 0;
  return result;
}

CallResult Screen::setColor(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    return CallResult::illegalFunctionCall();
  }
  foreground_ = foreground;
  background_ = background;
  // Foreground 31 on background 9 gives 128 + 16 + 15 = 159: blinking white on blue.
  attribute_ = attributeOf(foreground, background);
  return CallResult::ok();
}

void Screen::printText(std::string_view text) {
  if (text.empty()) return;
  applyFitRule(text.size());
  for (char byte : text)
    writeCharacter(static_cast<std::uint8_t>(byte));
}

void Screen::printNumber(double value) {
  // The trailing blank counts for the fit: 12 needs four columns, so at column 78, with three
  // left, it moves to the next line.
  std::string item = writtenForm(value) + " ";
  applyFitRule(item.size());
  for (char byte : item)
    writeCharacter(static_cast<std::uint8_t>(byte));
}

void Screen::applyFitRule(std::size_t length) {
  auto spaceLeft = static_cast<std::size_t>(kScreenColumns + 1 - cursor_.column);
  // At column 75 six columns are left, so seven bytes move down. At column 1 a text of over 80
  // bytes stays and wraps, as moving it would only leave an empty row.
  if (length > spaceLeft && cursor_.column != 1) endLine();
}

void Screen::writeCharacter(std::uint8_t code) {
  switch (code) {
    case kBellCode:
      beep();
      break;
    case kTabCode:
      // Writes at least one blank, so a tab from stop 9 goes on to 17, overwriting the cells
      // between.
      do {
        putAtCursor(' ');
      } while (!isTabStop(cursor_.column));
      break;
    case kLineFeedCode:
    case kCarriageReturnCode:
      endLine();
      break;
    case kFormFeedCode:
      clearScreen();
      break;
    case kCursorRightCode:
      if (cursor_.column == kScreenColumns) {
        endLine();
      } else {
        ++cursor_.column;
      }
      break;
    case kCursorLeftCode:
      if (cursor_.column > 1) {
        --cursor_.column;
      } else if (cursor_.row > 1) {
        --cursor_.row;
        cursor_.column = kScreenColumns;
      }
      break;
    default:
      putAtCursor(code);
  }
}

void Screen::putAtCursor(std::uint8_t code) {
  cells_.at(cursor_.row, cursor_.column) = ScreenCell{code, attribute_};
  // Wrapping at once keeps the column within 1 to 80; a byte written at row 24, column 80
  // therefore scrolls immediately.
  if (cursor_.column == kScreenColumns) {
    endLine();
  } else {
    ++cursor_.column;
  }
}

void Screen::endLine() {
  cursor_.column = 1;
  // From row 25 the cursor also comes back to row 24, after a scroll that leaves row 25 as it is.
  if (cursor_.row < kTextWindowRows) {
    ++cursor_.row;
  } else {
    scrollTextWindow();
    cursor_.row = kTextWindowRows;
  }
}

void Screen::scrollTextWindow() {
  // Going from the top down, each row is copied up before it is overwritten itself.
  for (int row = 1; row < kTextWindowRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      cells_.at(row, column) = cells_.at(row + 1, column);
    }
  }
  for (int column = 1; column <= kScreenColumns; ++column) {
    cells_.at(kTextWindowRows, column) = ScreenCell{' ', attribute_};
  }
}

void Screen::clearScreen() {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      cells_.at(row, column) = ScreenCell{' ', attribute_};
    }
  }
  if (keyLineShown_) drawKeyLine();
  cursor_.row = 1;
  cursor_.column = 1;
}

void Screen::beep() {
  // A Ctrl-Break that no key poll has delivered stops the program instead of the beep. One
  // pressed while this beep waits for an earlier tone to end silences that tone at once, so
  // it is looked for again after the wait.
  stopIfBreakWaiting();
  Clock::Duration now = clock_.now();
  if (now < toneEndsAt_) {
    // Two tones follow each other without a gap: let the first one finish.
    pause(toneEndsAt_ - now);
    stopIfBreakWaiting();
  }
  present();
  tone_.start();
  // A beep 0.1 s after this start finds 0.1197 s left and waits that long.
  toneEndsAt_ = clock_.now() + kToneLength;
}

void Screen::stopIfBreakWaiting() {
  if (!interrupts_.takeInterrupt()) return;
  stopTone();
  endLine();
  printText("*Break");
  // Throws, so the beep that found the break does not start its tone.
  finish(kInterruptedExitStatus);
}

void Screen::stopTone() {
  if (clock_.now() < toneEndsAt_) {
    tone_.stop();
    // Without this, the next beep would wait for a tone that is already silent.
    toneEndsAt_ = clock_.now();
  }
}

void Screen::finish(int exitStatus) {
  endLine();
  if (keyLineShown_) {
    keyLineShown_ = false;
    // Must come before `present`, so that the last frame left on the display has no key line.
    blankRow25();
  }
  stopTone();
  cursor_.visible = true;
  present();
  throw ProgramFinished{exitStatus};
}

void Screen::showKeyLine(const KeyLineTexts& texts) {
  keyLineShown_ = true;
  keyLineTexts_ = texts;
  drawKeyLine();
}

void Screen::hideKeyLine() {
  keyLineShown_ = false;
  blankRow25();
}

// Each key has 8 columns: its digit ("0" for F10) and the first bytes of its text, with at
// least one blank after them. Texts stand out in reverse video, or in the normal colours on a
// coloured background.
void Screen::drawKeyLine() {
  std::uint8_t textAttribute =
      background_ == kBlack ? kReverseVideo.attribute() : kNormalColors.attribute();
  int column = 1;
  for (std::size_t key = 0; key < keyLineTexts_.size(); ++key) {
    auto digit = static_cast<std::uint8_t>('0' + (key + 1) % 10);
    cells_.at(kKeyLineRow, column++) = ScreenCell{digit, attribute_};
    const std::string& text = keyLineTexts_[key];
    std::size_t shown = std::min(text.size(), kShownTextBytes);
    for (std::size_t i = 0; i < shown; ++i) {
      auto byte = static_cast<std::uint8_t>(text[i]);
      // Stored directly in the cell, so a control code in a key text is shown and not carried out.
      cells_.at(kKeyLineRow, column++) =
          ScreenCell{byte == kCarriageReturnCode ? kLeftArrowGlyph : byte, textAttribute};
    }
    // Fills the slot to eight columns: "St." gets four blanks, while "P.O. Box" is cut to "P.O. B"
    // and gets one.
    for (std::size_t i = shown; i < kKeySlotWidth - 1; ++i)
      cells_.at(kKeyLineRow, column++) = ScreenCell{' ', attribute_};
  }
}

void Screen::blankRow25() {
  for (int column = 1; column <= kScreenColumns; ++column) {
    cells_.at(kKeyLineRow, column) = ScreenCell{0, attribute_};
  }
}

void Screen::pause(Clock::Duration duration) {
  present();
  clock_.sleepFor(duration);
}

void Screen::present() {
  // `shownOnce_` lets the first frame through even if it equals the default grid and cursor.
  if (shownOnce_ && shownCells_ == cells_ && shownCursor_ == cursor_) return;
  display_.show(cells_, cursor_);
  shownCells_ = cells_;
  shownCursor_ = cursor_;
  shownOnce_ = true;
}

}  // namespace labelwright
