#include "workflow/signoff.h"

#include <array>
#include <string_view>

#include "workflow/layout.h"
#include "workflow/routines.h"

namespace labelwright {
namespace {

struct SignOffLine {
  int row;
  int column;
  std::string_view text;
  std::size_t length;  // the length the column was chosen for, so the line stays centred
};

constexpr int kPublisherNameRow = 3;

constexpr std::array<SignOffLine, 16> kPublisherLines{{
    {3, 27, "Bramblewick Data Works, Ltd.", 28},
    {4, 27, "Small-office software makers", 28},
    {6, 34, "Offering you:", 13},
    {8, 23, "Complete services in office software", 36},
    {9, 24, "Custom programs for any application", 35},
    {10, 27, "Mailing and address software", 28},
    {11, 30, "Training and tutoring", 21},
    {12, 29, "Installation and set-up", 23},
    {13, 31, "Data entry services", 19},
    {14, 33, "Printer supplies", 16},
    {16, 39, "for", 3},
    {18, 38, "homes", 5},
    {19, 38, "shops", 5},
    {20, 35, "small firms", 11},
    {21, 35, "associations", 12},
    {22, 34, "public offices", 14},
}};

constexpr bool lengthsAsDesigned() {
  for (const SignOffLine& line : kPublisherLines) {
    if (line.text.size() != line.length) return false;
  }
  return true;
}
static_assert(lengthsAsDesigned());

constexpr int kContactRow = 24;
constexpr int kContactColumn = 4;
constexpr std::string_view kContactLeadIn = "For inquiries, write to ";
constexpr std::string_view kContactAddress = "Bramblewick Data Works, 9 Lantern Row, Fernhollow";
// A character written in column 80 of row 24 would scroll the whole screen up.
static_assert(kContactColumn - 1 + kContactLeadIn.size() + kContactAddress.size() == 76);

}  // namespace

void signOff(Workflow& flow) {
  Screen& screen = flow.screen;
  screen.clearScreen();
  screen.locate(1, 27);
  printLine(screen, "** Program compliments of **");
  for (const SignOffLine& line : kPublisherLines) {
    if (line.row == kPublisherNameRow) screen.setColor(kLightGreen, kBlack);
    screen.locate(line.row, line.column);
    printLine(screen, line.text);
    if (line.row == kPublisherNameRow) screen.setColor(kGrey, kBlack);
  }
  screen.locate(kContactRow, kContactColumn, 0);
  screen.printText(kContactLeadIn);
  screen.setColor(kLightGreen, kBlack);
  screen.printText(kContactAddress);
  screen.setColor(kGrey, kBlack);
  pauseFor(flow, kSignOffPauseSteps);
  screen.locate(23, 1, 1);
  screen.finish();
}

}  // namespace labelwright
