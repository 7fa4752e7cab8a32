// Drives the whole workflow with arbitrary keys on the in-memory services, with the interrupt
// key and printer failures mixed in, and checks its rules every time it waits for a key.
//
// Input: one byte a character key, except 0xFF, which starts one of
//   FF 00 s     the extended key 0, s
//   FF 01 n     F1 to F10 (n % 10)
//   FF 02       the interrupt key, pressed while the program waits
//   FF 03 b o   the printer fails, with status bits b, on the o % 16-th byte from now
//   FF 04 o     the interrupt key, pressed while the printer takes the o % 64-th byte from now
//   FF 05       the interrupt key, pressed during the next pause
//   FF 06..     the character 0xFF
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "workflow_watch.h"

using namespace labelwright;

namespace {

using fuzzing::Input;

// Queues what the next piece of input stands for; false when the input is over.
bool feedOne(watch::WatchedRun& run, Input& input) {
  while (!input.done()) {
    std::uint8_t byte = input.next();
    if (byte != 0xFF) {
      run.keys.press(KeyText(1, static_cast<char>(byte)));
      return true;
    }
    switch (input.next()) {
      case 0:
        run.keys.press(scanKey(input.next()));
        return true;
      case 1:
        run.keys.pressFunctionKey(1 + input.next() % 10);
        return true;
      case 2:
        run.keys.raiseInterrupt();
        return true;
      case 3: {
        std::uint8_t bits = input.next();
        run.port.failOnAttempt(run.port.attempts() + input.next() % 16,
                               PrinterStatus{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0});
        break;  // a failure alone is no key: go on to the next piece
      }
      case 4:
        run.interruptAtSend = run.port.attempts() + input.next() % 64;
        break;
      case 5:
        run.clock.interruptInNextPause = true;
        break;
      default:
        run.keys.press(KeyText(1, '\xff'));
        return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  watch::WatchedRun run;
  try {
    run.run([&input](watch::WatchedRun& watched) { return feedOne(watched, input); });
  } catch (const watch::InvariantBroken& broken) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.what.c_str());
    std::abort();
  }
  return 0;
}
