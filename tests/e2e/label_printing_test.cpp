// The program printing on label printers: a private CUPS server's queue made with a real
// Debian driver is the default destination, and what the driver's filters send the printer is
// read back into its labels (printer_data.h). Each label must be a page of its own with the ink
// of every character where its cell is, and nothing of a label may be lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cups_server.h"
#include "driver_queues.h"
#include "platform/printer/text_pages.h"
#include "printer_data.h"
#include "printer_program.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using printer_data::Label;
using printer_data::PrinterData;

// The line printer's cell: 10 characters and 6 lines an inch, with the baseline of Courier at
// 12 pt and its ascender and descender.
constexpr double kAdvance = 7.2;
constexpr double kLineHeight = 12;
constexpr double kBaseline = 9.44;
constexpr double kAscender = 7.55;
constexpr double kDescender = 1.88;
// Glyphs that reach past Courier's ascender or descender (box drawing fills its whole line).
constexpr double kOverhang = 1.5;

// The queue's default media, as the server reports it in media-col-default.
PageMedia mediaOf(const DriverQueue& queue) {
  const std::string reported = queue.mediaColDefault;
  auto value = [&reported](const std::string& name) {
    const std::size_t at = reported.find(name + "=");
    return at == std::string::npos ? 0 : std::stoi(reported.substr(at + name.size() + 1));
  };
  return {value("x-dimension"),        value("y-dimension"),      value("media-left-margin"),
          value("media-right-margin"), value("media-top-margin"), value("media-bottom-margin")};
}

// A box on the page, in points from its top left corner.
struct PageBox {
  double left, top, right, bottom;
};

// Where a box of the text's frame lands on the page, by `placement` (see placeOnPage): upright,
// scaled and moved; turned, the text's top is the page's left edge and its lines run up it.
PageBox onPage(const PagePlacement& placement, const DriverQueue& queue, double left, double top,
               double right, double bottom) {
  const double s = placement.scale;
  const double x0 = placement.right + s * left, x1 = placement.right + s * right;
  const double y0 = placement.down + s * top, y1 = placement.down + s * bottom;
  if (!placement.turned) return {x0, y0, x1, y1};
  return {y0, queue.pageHeight - x1, y1, queue.pageHeight - x0};
}

// The label's inked cells, as boxes on the page.
std::vector<PageBox> inkedCells(const TextPage& page, const PagePlacement& placement,
                                const DriverQueue& queue) {
  std::vector<PageBox> cells;
  for (std::size_t line = 0; line < page.lines().size(); ++line) {
    std::size_t columns = 0;
    for (const std::string& pass : page.lines()[line])
      columns = std::max(columns, pass.size());
    for (std::size_t column = 0; column < columns; ++column) {
      const bool inked = std::ranges::any_of(page.lines()[line], [column](const std::string& pass) {
        return column < pass.size() && pass[column] != ' ';
      });
      if (!inked) continue;
      const double baseline = static_cast<double>(line) * kLineHeight + kBaseline;
      cells.push_back(onPage(placement, queue, static_cast<double>(column) * kAdvance,
                             baseline - kAscender, static_cast<double>(column + 1) * kAdvance,
                             baseline + kDescender));
    }
  }
  return cells;
}

// What is wrong with `label` as the print of `page`: a cell without ink in its box, or ink
// outside every inked cell; empty when nothing is.
std::string misprinted(const Label& label, const TextPage& page, const DriverQueue& queue) {
  const PagePlacement placement = placeOnPage(page, mediaOf(queue));
  const std::vector<PageBox> cells = inkedCells(page, placement, queue);
  auto dotX = [&](double points) {
    return (points - queue.originLeft) * label.dotsPerInchAcross / 72;
  };
  auto dotY = [&](double points) {
    return (points - queue.originTop) * label.dotsPerInchDown / 72;
  };
  std::ostringstream said;
  int wrong = 0;
  for (const PageBox& cell : cells) {
    bool inked = false;
    for (int y = static_cast<int>(dotY(cell.top)); y < dotY(cell.bottom) && !inked; ++y) {
      for (int x = static_cast<int>(dotX(cell.left)); x < dotX(cell.right) && !inked; ++x)
        inked = label.ink(x, y);
    }
    if (!inked && ++wrong <= 5) {
      said << "no ink in the cell at " << cell.left << ", " << cell.top << " pt\n";
    }
  }
  const double slack = 2 + kOverhang * placement.scale * label.dotsPerInchAcross / 72;
  for (int y = 0; y < label.height; ++y) {
    for (int x = 0; x < label.width; ++x) {
      if (!label.ink(x, y)) continue;
      const bool inACell = std::ranges::any_of(cells, [&](const PageBox& cell) {
        return x + 0.5 >= dotX(cell.left) - slack && x + 0.5 <= dotX(cell.right) + slack &&
               y + 0.5 >= dotY(cell.top) - slack && y + 0.5 <= dotY(cell.bottom) + slack;
      });
      if (!inACell && ++wrong <= 10)
        said << "ink outside the text at dot " << x << ", line " << y << "\n";
    }
  }
  if (wrong > 0) said << wrong << " faults in all\n";
  return said.str();
}

// The bytes of one label as a line printer gets them: each line after tab − 1 blanks.
std::string labelLines(const std::vector<std::string>& lines, int tab) {
  std::string bytes;
  for (const std::string& line : lines)
    bytes += std::string(static_cast<std::size_t>(tab - 1), ' ') + line + "\r\n";
  return bytes;
}

TextPage pageOf(const std::string& bytes) {
  TextPage page;
  page.put(bytes);
  return page;
}

class LabelPrinting : public SpoolerProgramTest, public ::testing::WithParamInterface<DriverQueue> {
 protected:
  void SetUp() override {
    SpoolerProgramTest::SetUp();
    if (IsSkipped()) return;
    const DriverQueue& queue = GetParam();
    if (auto refusal = CupsServer::driverRefusal(queue.model, queue.package))
      GTEST_SKIP() << *refusal;
    ASSERT_TRUE(cups.start(
        {{.name = queue.name, .isDefault = true, .model = queue.model, .media = queue.media}}));
    ASSERT_TRUE(startWith(std::nullopt, cups.environment()));
  }

  // Waits until `jobs` jobs have been printed, and reads what the printer was sent.
  PrinterData printed(int jobs) {
    EXPECT_TRUE(cups.waitForFinishedJobs(jobs));
    return printer_data::readPrinterData(
        GetParam().language, contentsOf(cups.capture(GetParam().name)), GetParam().dotsPerInch);
  }
};

TEST_P(LabelPrinting, ThreeCopiesAreThreeLabelsWithEveryCharacterInItsCell) {
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  ASSERT_TRUE(set(tmux, "Q", "QUANTITY", 3));
  tmux.typeText("P");
  ASSERT_TRUE(showsQuantity(1));
  PrinterData data = printed(1);
  ASSERT_EQ(data.error, "");
  ASSERT_EQ(data.labels.size(), 3u);
  const TextPage label = pageOf(labelLines(kAcmeLines, 5));
  for (std::size_t copy = 0; copy < 3; ++copy)
    EXPECT_EQ(misprinted(data.labels[copy], label, GetParam()), "") << "copy " << copy + 1;
  EXPECT_EQ(tmux.row(16).find("Printer unavailable"), std::string::npos);
}

// The labels that are hard to print: in the printer's margins, longer than the label, and in
// the glyphs of code page 437, a Ctrl-L among them.
TEST_P(LabelPrinting, NothingOfALabelIsLost) {
  struct Case {
    const char* name;
    int tab;
    scenario::TypedLabel typed;
    std::vector<std::string> lines;  // as the printer gets them, in code page 437
  };
  const std::string longLine = "Springfield Industrial Estate 12";  // 32 characters
  const Case cases[] = {
      {"tab 1", 1, kAcmeLabel, kAcmeLines},
      {"32 characters from tab 5",
       5,
       {"Ann Smith", "Acme Tools", longLine, "Springfield", "IL", "62704"},
       {"Ann Smith", "Acme Tools", longLine, "Springfield   IL  62704"}},
      {"code page 437",
       5,
       {"Zoë Müller ½°", "╔═╗ Señor \x0c", "12 Rue Éclair", "Köln", "NW", "50667"},
       {"Zo\x89 M\x81ller \xAB\xF8", "\xC9\xCD\xBB Se\xA4or \x0c",
        "12 Rue \x90"
        "clair",
        "K\x94ln   NW  50667"}},
  };
  int jobs = 0;
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (first) {
      ASSERT_TRUE(typeLabel(tmux, c.typed));
      first = false;
    } else {
      tmux.typeText("N");
      ASSERT_TRUE(typeLabel(tmux, c.typed));
    }
    ASSERT_TRUE(set(tmux, "T", "TAB", c.tab));
    tmux.typeText("P");
    ASSERT_TRUE(showsQuantity(1));
    PrinterData data = printed(++jobs);
    ASSERT_EQ(data.error, "");
    ASSERT_EQ(data.labels.size(), static_cast<std::size_t>(jobs));
    EXPECT_EQ(misprinted(data.labels.back(), pageOf(labelLines(c.lines, c.tab)), GetParam()), "");
  }
}

// F feeds one blank label, a job of its own; L sends nothing, since the printer finds the top
// of each label by itself, and is no failure.
TEST_P(LabelPrinting, FormFeedIsOneBlankLabelAndLineFeedIsNothing) {
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  tmux.typeText("F");
  PrinterData data = printed(1);
  ASSERT_EQ(data.error, "");
  ASSERT_EQ(data.labels.size(), 1u);
  EXPECT_EQ(misprinted(data.labels[0], TextPage{}, GetParam()), "");

  tmux.typeText("LP");
  ASSERT_TRUE(showsQuantity(1));
  data = printed(2);
  ASSERT_EQ(data.labels.size(), 2u) << "L made a label";
  EXPECT_EQ(misprinted(data.labels[1], pageOf(labelLines(kAcmeLines, 5)), GetParam()), "");
  EXPECT_EQ(cups.finishedJobs(), 2);
  EXPECT_EQ(tmux.row(16).find("Printer unavailable"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Drivers, LabelPrinting, ::testing::ValuesIn(kQueues),
                         [](const ::testing::TestParamInfo<DriverQueue>& each) {
                           return std::string(each.param.name);
                         });

}  // namespace
}  // namespace labelwright::e2e
