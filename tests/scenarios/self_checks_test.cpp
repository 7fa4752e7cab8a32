// The assertions on grid and table indexes. They are compiled in wherever NDEBUG is not set,
// which the sanitizer build makes sure of; there an index outside its table must stop the
// program at once instead of reading a neighbouring row.
#include <gtest/gtest.h>

#include "in_memory_machine.h"
#include "terminal/printer.h"
#include "terminal/screen_cell.h"

namespace labelwright {
namespace {

TEST(SelfChecks, AnIndexOutsideItsTableStopsTheProgram) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out of this build";
#else
  ScreenGrid grid;
  EXPECT_DEATH(grid.at(kScreenRows + 1, 1), "contains");
  EXPECT_DEATH(grid.at(1, 0), "contains");
  EXPECT_DEATH(grid.at(0, kScreenColumns), "contains");
  InMemoryMachine<> services;
  EXPECT_DEATH(services.keyboard.functionKeyText(kFunctionKeyCount + 1), "kFunctionKeyCount");
  EXPECT_DEATH(PrinterFailure(static_cast<PrinterFailureKind>(4)), "kFailures");
#endif
}

}  // namespace
}  // namespace labelwright
