#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "in_memory.h"
#include "in_memory_machine.h"
#include "terminal/display.h"
#include "terminal/key_source.h"
#include "workflow/workflow.h"

// The scripted sessions the benchmarks time: the real workflow, screen and keyboard models on
// in-memory seams, one key handed over each time the program waits, as a person types.
namespace labelwright::bench {

// One round of a typical session from the address prompt of a new label: the width set
// before the label, the label typed field by field with a correction and an abbreviation
// key, the other settings commands, one field replaced in edit mode, and N for the next
// label, which leaves the program where the round began.
std::vector<KeyText> sessionRound();

// The keys that set up a long print run from the address prompt: a label, a height of 66 and
// 99 copies; then P starts the run.
std::vector<KeyText> printRunKeys();

struct SessionResult {
  std::size_t keys = 0;
  // Row 16 when the program ran out of keys: tells whether the script went where it meant to.
  std::string promptRow;
  // Tones started: a refused command or a message beeps, which the scripts never mean to cause.
  int beeps = 0;
};

// Runs the workflow from start-up on `machine` while `keys` last, one key per wait; returns
// when the program waits with no key left.
template <class DisplayType>
SessionResult runSession(InMemoryMachine<DisplayType>& machine, const std::vector<KeyText>& keys) {
  std::size_t next = 0;
  machine.keys.onIdle([&] {
    if (next < keys.size()) machine.keys.press(keys[next++]);
  });
  try {
    runWorkflow(machine.screen, machine.keyboard, machine.printer);
  } catch (const KeysExhausted&) {
  }
  machine.keys.onIdle(nullptr);
  return SessionResult{next, machine.row(16), machine.tone.starts()};
}

// `rounds` rounds of `sessionRound`.
std::vector<KeyText> repeatedRounds(int rounds);

// A display that keeps only what the screen model hands over.
class CountingDisplay : public Display {
 public:
  void show(const ScreenGrid& cells, const CursorState& cursor) override;
  std::size_t frames() const { return frames_; }

 private:
  std::size_t frames_ = 0;
};

}  // namespace labelwright::bench
