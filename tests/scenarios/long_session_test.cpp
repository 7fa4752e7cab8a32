#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "scenario.h"

namespace labelwright::scenario {
namespace {

// One round of a working session: a new label, printed, edited, and the terminate question
// answered with N. Six commands: N, P, E, ESC, ESC and N.
Keys oneRound() {
  return typed("N") + labelKeys({"", "Acme", "1 Main", "Town", "", ""}) + typed("PEA2 Main\r") +
         Keys{kEscape, kEscape} + typed("N");
}

constexpr int kCommandsPerRound = 6;
constexpr int kRoundsPerBatch = 50;

TEST(LongSessionTest, StackStaysFlatOverAHundredThousandCommands) {
  Session session;
  session.display.recording = false;
  int commands = 0;
  const auto* base = reinterpret_cast<const char*>(__builtin_frame_address(0));
  std::ptrdiff_t deepestAfterThousand = 0;
  std::ptrdiff_t deepest = 0;
  const Keys batch = [] {
    Keys keys;
    for (int round = 0; round < kRoundsPerBatch; ++round)
      keys = keys + oneRound();
    return keys;
  }();

  session.keys.onIdle([&] {
    // Every wait comes at the command prompt; a session that nested its activities would
    // wait deeper each round.
    char here = 0;
    std::ptrdiff_t depth = base - &here;
    if (depth > deepest) deepest = depth;
    if (commands <= 1000) deepestAfterThousand = deepest;
    if (commands >= 100000) return;
    for (const KeyText& key : batch)
      session.keys.press(key);
    commands += kRoundsPerBatch * kCommandsPerRound;
    session.port.clearBytes();
  });
  // ESC at the first prompt: the session starts at the command prompt.
  session.keys.press(kEscape);
  session.run();

  EXPECT_GE(commands, 100000);
  EXPECT_GT(deepestAfterThousand, 0);
  EXPECT_EQ(deepest, deepestAfterThousand);
  // The last round ended at the command prompt with the label edited.
  EXPECT_EQ(session.row(16), kCommandPromptRow);
  EXPECT_EQ(session.text(11, 5, 6), "2 Main");
}

}  // namespace
}  // namespace labelwright::scenario
