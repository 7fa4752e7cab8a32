#pragma once

// The terminal model and the frame check as GoogleTest tests use them: what the model refuses
// fails the test under way, and whether it shows a frame is an assertion.

#include <gtest/gtest.h>

#include <string>

#include "frame_check.h"
#include "terminal_model.h"

namespace labelwright::support {

// Each refusal of a terminal model is a failure of the test under way.
class FailTheTest : public ModelReport {
 public:
  void refuse(const std::string& what) override { ADD_FAILURE() << what; }
};

inline ModelReport& failTheTest() {
  static FailTheTest report;
  return report;
}

// A terminal model whose refusals fail the test under way.
class TestTerminal : public TerminalModel {
 public:
  explicit TestTerminal(EraseRule rule = EraseRule::Background)
      : TerminalModel(failTheTest(), rule) {}
};

// Whether the terminal shows the frame (see frameDifference).
inline ::testing::AssertionResult showsFrame(const TerminalModel& terminal, const ScreenGrid& cells,
                                             const CursorState& cursor,
                                             bool boldForBright = false) {
  std::string difference = frameDifference(terminal, cells, cursor, boldForBright);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}

}  // namespace labelwright::support
