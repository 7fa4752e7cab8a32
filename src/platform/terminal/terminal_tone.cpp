/*
 * Sounds the tone by ringing the terminal's bell.
 */
#include "platform/terminal/terminal_tone.h"

namespace labelwright {

TerminalTone::TerminalTone(TerminalSession& session) : session_(session) {
  // Linux console sequences: bell pitch 800 Hz, length 220 ms.
  if (session_.linuxConsole()) session_.write("\x1b[10;800]\x1b[11;220]");
}

void TerminalTone::start() {
  session_.write("\a");
}

}  // namespace labelwright
