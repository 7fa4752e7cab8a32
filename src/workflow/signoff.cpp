/*
 * Shows the closing screen and finishes with the display. The lines of a constant table are placed
 * one by one on a cleared screen, and the contact line is added below them. The screen is then
 * held for a pause before the cursor is parked for `finish`. Unlike the label activities, it
 * returns no next step.
 */
#include "workflow/signoff.h"

#include <array>
#include <string_view>

#include "workflow/layout.h"
#include "workflow/screen_map.h"
#include "workflow/waits.h"

namespace labelwright {
namespace {

struct SignOffLine {
  int row;
  int column;
  std::string_view text;
  std::size_t length;  // the length the column was chosen for, so the line stays centred
  ColorPair colors;
};

constexpr std::array<SignOffLine, 16> kPublisherLines{{
    {3, 27, "Bramblewick Data Works, Ltd.", 28, kLightGreenOnBlack},
    {4, 27, "Small-office software makers", 28, kNormalColors},
    {6, 34, "Offering you:", 13, kNormalColors},
    {8, 23, "Complete services in office software", 36, kNormalColors},
    {9, 24, "Custom programs for any application", 35, kNormalColors},
    {10, 27, "Mailing and address software", 28, kNormalColors},
    {11, 30, "Training and tutoring", 21, kNormalColors},
    {12, 29, "Installation and set-up", 23, kNormalColors},
    {13, 31, "Data entry services", 19, kNormalColors},
    {14, 33, "Printer supplies", 16, kNormalColors},
    {16, 39, "for", 3, kNormalColors},
    {18, 38, "homes", 5, kNormalColors},
    {19, 38, "shops", 5, kNormalColors},
    {20, 35, "small firms", 11, kNormalColors},
    {21, 35, "associations", 12, kNormalColors},
    {22, 34, "public offices", 14, kNormalColors},
}};

// A text changed without its `length` stops the build, a reminder that its column needs choosing
// again. For example, 28 characters from column 27 end in column 54 and leave 26 blank columns on
// either side.
constexpr bool lengthsAsDesigned() {
  for (const SignOffLine& line : kPublisherLines) {
    if (line.text.size() != line.length) return false;
  }
  return true;
}
static_assert(lengthsAsDesigned());

constexpr std::string_view kContactLeadIn = "For inquiries, write to ";
constexpr std::string_view kContactAddress = "Bramblewick Data Works, 9 Lantern Row, Fernhollow";
// A character written in column 80 of row 24 would scroll the whole screen up.
static_assert(kContactColumn - 1 + kContactLeadIn.size() + kContactAddress.size() == 76);

}  // namespace

void signOff(Workflow& flow) {
  Screen& screen = flow.screen;
  // The lines below cover only their own columns, so anything not cleared here would still show
  // between them.
  screen.clearScreen();
  screen.locate(kComplimentsRow, kComplimentsColumn);
  printLine(screen, "** Program compliments of **");
  for (const SignOffLine& line : kPublisherLines) {
    // A coloured line is followed by the normal colours again; the others need no change.
    const bool coloured = line.colors != kNormalColors;
    if (coloured) screen.setColor(line.colors);
    screen.locate(line.row, line.column);
    printLine(screen, line.text);
    if (coloured) screen.setColor(kNormalColors);
  }
  screen.locate(kContactRow, kContactColumn, kCursorHidden);
  screen.printText(kContactLeadIn);
  screen.setColor(kLightGreenOnBlack);
  screen.printText(kContactAddress);
  screen.setColor(kNormalColors);
  // The pause comes before the cursor is moved and shown again, so the finished screen stands
  // undisturbed meanwhile.
  pauseFor(flow, kSignOffPauseSteps);
  screen.locate(kSignOffCursorRow, 1, kCursorShown);
  screen.finish();
}

}  // namespace labelwright
