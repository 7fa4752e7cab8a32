// One measured run for tools that watch a whole process (callgrind, strace), not a timer:
//   labelwright_probe keys model|rendered ROUNDS   a scripted session of ROUNDS rounds
//   labelwright_probe print devnull|memory          one print run of 99 copies of 66 lines
// It prints what it did as "name value" lines.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "in_memory.h"
#include "print_port.h"
#include "rendered_display.h"
#include "session_script.h"

namespace {

using namespace labelwright;
using namespace labelwright::bench;

int usage() {
  std::fputs("usage: labelwright_probe keys model|rendered ROUNDS | print devnull|memory\n",
             stderr);
  return 2;
}

int probeKeys(std::string_view display, int rounds) {
  const std::vector<KeyText> keys = repeatedRounds(rounds);
  if (display == "model") {
    InMemoryMachine<CountingDisplay> counting;
    SessionResult result = runSession(counting, keys);
    std::printf("keys %zu\nframes %zu\n", result.keys, counting.display.frames());
  } else if (display == "rendered") {
    InMemoryMachine<RenderedDisplay> rendered;
    SessionResult result = runSession(rendered, keys);
    std::printf("keys %zu\nframes %zu\nbytes %zu\n", result.keys, rendered.display.frames(),
                rendered.display.bytes());
  } else {
    return usage();
  }
  return 0;
}

int probePrint(std::string_view sink) {
  const std::vector<KeyText> keys = printRunKeys();
  if (sink == "memory") {
    InMemoryMachine<CountingDisplay> machine;
    runSession(machine, keys);
    std::printf("printed %zu\n", machine.port.bytes().size());
  } else if (sink == "devnull") {
    SteadyClock clock;
    auto port = openPrinterDevice(posixPrinterSystem(pollOnly()), clock, kNullDevice);
    TimedPort timed(*port);
    InMemoryMachine<CountingDisplay> machine(timed);
    runSession(machine, keys);
    std::printf("printed %zu\n", timed.bytes());
  } else {
    return usage();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string_view what = argv[1];
  if (what == "keys" && argc == 4) return probeKeys(argv[2], std::atoi(argv[3]));
  if (what == "print" && argc == 3) return probePrint(argv[2]);
  return usage();
}
