#include "terminal/screen.h"

#include <gtest/gtest.h>

#include "terminal/in_memory.h"

namespace labelwright {
namespace {

TEST(ScreenTest, StartsBlankWithHiddenCursor) {
  MemoryDisplay display;
  MemoryTone tone;
  ManualClock clock;
  Screen screen(display, tone, clock);
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_FALSE(screen.cursorVisible());
}

}  // namespace
}  // namespace labelwright
