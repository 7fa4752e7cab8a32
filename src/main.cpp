#include <unistd.h>

#include <cstdio>
#include <exception>

#include "terminal/keyboard.h"
#include "terminal/posix/printer_choice.h"
#include "terminal/posix/terminal_io.h"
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
    // The terminal shows the frames, gives the keys and is where every wait happens.
    TerminalIo terminal(session);
    TerminalTone tone(session);
    Screen screen(terminal, tone, terminal, terminal);
    Keyboard keyboard(screen, terminal);
    ChosenPrinter chosen =
        openPrinter([&screen] { screen.present(); }, terminal.waitFunction(), terminal);
    terminal.setErrand(chosen.errand);
    Printer printer(chosen.port.get());
    int status = runWorkflow(screen, keyboard, printer, terminal);
    // What the printer's port still has to do gets a last try before the program goes.
    if (chosen.errand != nullptr && chosen.errand->dueAt()) chosen.errand->run();
    session.end();
    return status;
  } catch (const std::exception& error) {
    session.end();
    std::fprintf(stderr, "\r\nlabelwright: %s\n", error.what());
    return 70;
  }
}
