// Label printers behind a private CUPS server (cups_server.h): queues made with the real
// drivers, a PDF of one page a label printed on each through the real filters (pdftopdf,
// Ghostscript or Poppler to CUPS raster, then the driver's own), and the data the printer
// would receive read back into its labels (printer_data.h), to see where the ink lands.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cups_server.h"
#include "driver_queues.h"
#include "printer_data.h"
#include "printer_namespace.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using printer_data::Label;
using printer_data::PrinterData;
using printer_data::PrinterLanguage;

// A rectangle on a page, in points from its top left corner.
struct Box {
  double left, top, width, height;
};

// A PDF whose pages are `width` × `height` points, each with its boxes filled black.
std::string pdfOf(double width, double height, const std::vector<std::vector<Box>>& pages) {
  auto number = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return std::string(text);
  };
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const std::vector<Box>& boxes : pages) {
    const std::size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    std::string drawing = "0 g\n";
    for (const Box& box : boxes) {
      drawing += number(box.left) + " " + number(height - box.top - box.height) + " " +
                 number(box.width) + " " + number(box.height) + " re f\n";
    }
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(width) + " " +
                      number(height) + "] /Contents " + std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing +
                      "endstream");
  }
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The boxes of page `page` of the test's PDF: one near the top right that stays, one lower
// down on the left that moves down a page at a time, so that a label turned, mirrored or out of
// order shows. All lie well inside every driver's imageable area.
std::vector<Box> boxesOfPage(const DriverQueue& queue, int page) {
  const double w = queue.pageWidth, h = queue.pageHeight;
  return {{0.6 * w, 0.15 * h, 0.2 * w, 0.04 * h},
          {0.15 * w, (0.45 + 0.1 * page) * h, 0.3 * w, 0.06 * h}};
}

class LabelPrinterQueue : public ::testing::TestWithParam<DriverQueue> {
 protected:
  void SetUp() override {
    const DriverQueue& queue = GetParam();
    if (auto refusal = CupsServer::driverRefusal(queue.model, queue.package))
      GTEST_SKIP() << *refusal;
    ASSERT_TRUE(cups.start({{.name = queue.name, .model = queue.model, .media = queue.media}}));
  }

  // Prints `pdf` on the queue and reads what its printer was sent.
  PrinterData print(const std::string& pdf) {
    const std::filesystem::path file = cups.folder() / "labels.pdf";
    std::ofstream(file, std::ios::binary) << pdf;
    CommandResult lp = cups.client({"lp", "-d", GetParam().name, file.string()});
    EXPECT_NE(lp.output.find("request id is"), std::string::npos) << lp.output;
    EXPECT_TRUE(cups.waitForFinishedJobs(1));
    return printer_data::readPrinterData(
        GetParam().language, contentsOf(cups.capture(GetParam().name)), GetParam().dotsPerInch);
  }

  CupsServer cups;
};

// The dots of `label` that differ from the boxes drawn where `boxes` are on the page, beyond
// `slack` dots of their edges; a description of the first few, or empty.
std::string misplacedInk(const Label& label, const DriverQueue& queue,
                         const std::vector<Box>& boxes, int slack) {
  struct Dots {
    double left, top, right, bottom;
  };
  std::vector<Dots> expected;
  for (const Box& box : boxes) {
    auto across = [&](double points) {
      return (points - queue.originLeft) * label.dotsPerInchAcross / 72;
    };
    auto down = [&](double points) {
      return (points - queue.originTop) * label.dotsPerInchDown / 72;
    };
    expected.push_back({across(box.left), down(box.top), across(box.left + box.width),
                        down(box.top + box.height)});
  }
  auto within = [](const Dots& box, int x, int y, double grow) {
    return x + 0.5 >= box.left - grow && x + 0.5 <= box.right + grow && y + 0.5 >= box.top - grow &&
           y + 0.5 <= box.bottom + grow;
  };
  int wrong = 0;
  std::ostringstream said;
  // The boxes' inside must be inked to the last dot, however wide the label reaches.
  int width = label.width, height = label.height;
  for (const Dots& box : expected) {
    width = std::max(width, static_cast<int>(std::ceil(box.right)));
    height = std::max(height, static_cast<int>(std::ceil(box.bottom)));
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool inside = false, near = false;
      for (const Dots& box : expected) {
        inside = inside || within(box, x, y, -slack);
        near = near || within(box, x, y, slack);
      }
      if (label.ink(x, y) == inside || (label.ink(x, y) && near)) continue;
      if (++wrong <= 5)
        said << (inside ? "no ink" : "ink") << " at dot " << x << ", line " << y << "\n";
    }
  }
  if (wrong == 0) return "";
  said << wrong << " dots wrong; the label is " << label.width << " × " << label.height
       << " dots\n";
  return said.str();
}

TEST_P(LabelPrinterQueue, ReportsItsDefaultMediaWithItsMargins) {
  if (runCommand({"sh", "-c", "command -v ipptool"}).status != 0)
    GTEST_SKIP() << "ipptool is not installed (Debian: cups-ipp-utils)";
  const std::string shown =
      cups.printerAttributes(GetParam().name, "media-default,media-col-default");
  EXPECT_NE(shown.find(std::string("media-default (keyword) = ") + GetParam().mediaDefault),
            std::string::npos)
      << shown;
  EXPECT_NE(
      shown.find(std::string("media-col-default (collection) = ") + GetParam().mediaColDefault),
      std::string::npos)
      << shown;
}

TEST_P(LabelPrinterQueue, PrintsEachPageOnALabelOfItsOwnWhereThePagePutsTheInk) {
  const DriverQueue& queue = GetParam();
  std::vector<std::vector<Box>> pages;
  for (int page = 0; page < 3; ++page)
    pages.push_back(boxesOfPage(queue, page));
  PrinterData data = print(pdfOf(queue.pageWidth, queue.pageHeight, pages));
  ASSERT_EQ(data.error, "");
  ASSERT_EQ(data.labels.size(), 3u);
  for (std::size_t page = 0; page < pages.size(); ++page) {
    const Label& label = data.labels[page];
    EXPECT_EQ(label.dotsPerInchAcross, queue.dotsPerInch);
    EXPECT_EQ(label.dotsPerInchDown, queue.dotsPerInch);
    // The sample ZPL driver has the printer turn the image, so that the page's top leaves it
    // first.
    EXPECT_EQ(label.halfTurned, queue.language == PrinterLanguage::kZpl);
    EXPECT_EQ(misplacedInk(label, queue, pages[page], 2), "") << "on label " << page + 1;
  }
}

TEST_P(LabelPrinterQueue, PrintsABlankPageAsABlankLabel) {
  const DriverQueue& queue = GetParam();
  PrinterData data = print(pdfOf(queue.pageWidth, queue.pageHeight, {{}}));
  ASSERT_EQ(data.error, "");
  ASSERT_EQ(data.labels.size(), 1u);
  EXPECT_EQ(misplacedInk(data.labels[0], queue, {}, 0), "");
}

INSTANTIATE_TEST_SUITE_P(Drivers, LabelPrinterQueue, ::testing::ValuesIn(kQueues),
                         [](const ::testing::TestParamInfo<DriverQueue>& each) {
                           return std::string(each.param.name);
                         });

}  // namespace
}  // namespace labelwright::e2e
