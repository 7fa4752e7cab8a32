// The real program inside GNU screen inside tmux. Screen's default is no background-colour
// erase: an erased cell shows its default colours whatever pen erased it, so every coloured
// cell must be written, not erased.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_in_tmux.h"
#include "terminal_model.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

bool screenInstalled() {
  return runCommand({"sh", "-c", "command -v screen"}).status == 0;
}

// Starts the program in GNU screen with its defaults and no start-up message. Screen ends
// with its terminal instead of detaching, so that no screen and no program outlive the test.
bool startInScreen(TmuxHarness& tmux) {
  std::filesystem::path folder = tmux.folder();
  std::filesystem::create_directory(folder / "screens");
  std::filesystem::permissions(folder / "screens", std::filesystem::perms::owner_all);
  std::ofstream(folder / "screenrc") << "startup_message off\nautodetach off\n";
  return tmux.start("SCREENDIR=" + shellQuote((folder / "screens").string()) + " screen -U -c " +
                    shellQuote((folder / "screenrc").string()) + " " + shellQuote(kProgram));
}

class GnuScreenTest : public ProgramInTmuxTest {};

TEST_F(GnuScreenTest, TitleBarIsReverseOnAllEightyColumnsAndTheKeysWork) {
  if (!screenInstalled()) GTEST_SKIP() << "GNU screen is not installed";
  ASSERT_TRUE(startInScreen(tmux));
  ASSERT_TRUE(tmux.waitForText(16, "RECIPIENT: ")) << tmux.dump();
  ASSERT_TRUE(tmux.waitForText(23, "Labelwright mailing labels")) << tmux.dump();

  std::vector<support::Pen> pens = support::readCapturedRow(tmux.captureWithAttributes()[22]).pens;
  ASSERT_EQ(pens.size(), 80u);
  for (std::size_t column = 0; column < pens.size(); ++column) {
    EXPECT_EQ(pens[column].background, 47) << "column " << column + 1;
    EXPECT_EQ(pens[column].foreground, 30) << "column " << column + 1;
  }

  // Keys come through screen's own sequences: F2 types its abbreviation.
  tmux.typeText("12 Main ");
  tmux.sendKeys({"F2"});
  EXPECT_TRUE(tmux.waitForText(16, "RECIPIENT: 12 Main St.")) << tmux.dump();
}

}  // namespace
}  // namespace labelwright::e2e
