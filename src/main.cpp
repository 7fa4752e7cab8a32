#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/printer/printer_choice.h"
#include "platform/terminal/terminal_io.h"
#include "platform/terminal/terminal_session.h"
#include "platform/terminal/terminal_tone.h"
#include "terminal/keyboard.h"
#include "terminal/printer.h"
#include "terminal/screen.h"
#include "workflow/workflow.h"

int main() {
  using namespace labelwright;
#if defined(__GLIBC__)
  // Every thread allocates from the program's one heap (the spooler port calls libcups on a
  // thread of its own). A heap of its own would reserve a thread 64 MiB of address space; where
  // a limit on that (ulimit -v) refuses it, the C library would map pages of their own for each
  // of the thread's allocations instead, and soon run out.
  mallopt(M_ARENA_MAX, 1);
#endif
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fputs("labelwright: standard input and output must be a terminal\n", stderr);
    return 2;
  }
  TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
  // The terminal shows the frames, gives the keys and is where every wait happens.
  TerminalIo terminal(session);
  if (!terminal.begin()) {
    std::fputs("labelwright: cannot set up the terminal\n", stderr);
    return 2;
  }
  try {
    TerminalTone tone(terminal);
    Screen screen(terminal, tone, terminal, terminal);
    Keyboard keyboard(screen, terminal);
    // The one wait of the printer ports: the frame is shown, then the terminal waits, taking in
    // keys, for the device or the time-out. The calls loop here: the terminal's waits run the
    // printer port's errand, and the port's waits are this one (see platform/errand.h for where
    // the loop is cut).
    WaitFunction printerWait = [&screen, &terminal](int fd, short events,
                                                    std::chrono::milliseconds timeout) {
      screen.present();
      return terminal.waitFor(fd, events, timeout);
    };
    ChosenPrinter chosen = openPrinter(printerWait, terminal);
    terminal.setErrand(chosen.errand);
    Printer printer(chosen.port.get());
    int status = runWorkflow(screen, keyboard, printer);
    // What the printer's port still has to do gets a last try before the program goes.
    if (chosen.errand != nullptr) chosen.errand->atExit();
    session.end();
    return status;
  } catch (const std::exception& error) {
    session.end();
    std::fprintf(stderr, "\r\nlabelwright: %s\n", error.what());
    return 70;
  }
}
