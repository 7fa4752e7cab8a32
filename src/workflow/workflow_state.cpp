#include "workflow/workflow.h"

namespace labelwright {

// Stand-in until the workflow is built: shows the empty screen and ends.
int runWorkflow(Screen& screen, Keyboard&, Printer&, Clock&) {
  screen.clearScreen();
  screen.present();
  return 0;
}

}  // namespace labelwright
