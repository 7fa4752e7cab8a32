#include <unistd.h>

#include <cstdio>
#include <exception>

#include "terminal/keyboard.h"
#include "terminal/posix/printer_choice.h"
#include "terminal/posix/steady_clock.h"
#include "terminal/posix/terminal_display.h"
#include "terminal/posix/terminal_keys.h"
#include "terminal/posix/terminal_session.h"
#include "terminal/posix/terminal_tone.h"
#include "terminal/printer.h"
#include "terminal/screen.h"
#include "workflow/workflow.h"

int main() {
  using namespace labelwright;
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fputs("labelwright: standard input and output must be a terminal\n", stderr);
    return 2;
  }
  TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
  if (!session.begin()) {
    std::fputs("labelwright: cannot set up the terminal\n", stderr);
    return 2;
  }
  try {
    TerminalDisplay display(session);
    TerminalKeys keys(session, display);
    TerminalTone tone(session);
    SteadyClock clock;
    Screen screen(display, tone, clock);
    Keyboard keyboard(screen, keys);
    auto port = openPrinter([&screen] { screen.present(); });
    Printer printer(port.get());
    int status = runWorkflow(screen, keyboard, printer, clock);
    session.end();
    return status;
  } catch (const std::exception& error) {
    session.end();
    std::fprintf(stderr, "\r\nlabelwright: %s\n", error.what());
    return 70;
  }
}
