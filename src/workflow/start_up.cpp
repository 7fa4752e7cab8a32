/*
 * Puts the settings and the message pause back to their defaults, clears the screen, draws the
 * title bar and hands over to label entry.
 */
#include "workflow/start_up.h"

#include <string>

#include "workflow/layout.h"

namespace labelwright {
namespace {

constexpr char kDoubleHorizontal = static_cast<char>(205);

}  // namespace

Step startUp(Workflow& flow) {
  flow.settings = LabelSettings{};
  // Taken from the settings just reset, so it starts at 5.
  flow.previewColumn = flow.settings.tab;
  flow.pauseCount = kMessagePauseSteps;
  flow.firstEntry = true;
  flow.keyboard.hideKeyLine();
  flow.screen.clearScreen();
  flow.doubleLine = std::string(kScreenColumns, kDoubleHorizontal);
  drawTitleBar(flow);
  return Step::EnterLabel;
}

}  // namespace labelwright
