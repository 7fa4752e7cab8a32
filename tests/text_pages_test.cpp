#include "platform/printer/text_pages.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/cp437.h"
#include "tmux_harness.h"

namespace labelwright {
namespace {

using e2e::runCommand;

// Hundredths of a millimetre in points.
constexpr double pt(int hundredths) {
  return hundredths * 72.0 / 2540;
}

// A 1.125 x 3.5 in address label, and a 4 x 5 in shipping label, with margins of the kind
// label printers' queues report.
constexpr PageMedia kAddressLabel{2858, 8890, 525, 525, 150, 70};
constexpr PageMedia kFourByFive{10160, 12700, 525, 525, 150, 70};

// The top of the ink of a text's first line: Courier's ascender over its baseline.
constexpr double kInkTop = 9.44 - 7.55;

TextPage pageOf(std::string_view bytes) {
  TextPage page;
  page.put(bytes);
  return page;
}

// `count` lines of `width` letters each, after `indent` blank columns.
std::string lines(int count, int width, int indent) {
  std::string text;
  for (int line = 0; line < count; ++line) {
    text += std::string(indent, ' ');
    for (int column = 0; column < width; ++column)
      text += static_cast<char>('A' + column % 26);
    text += "\r\n";
  }
  return text;
}

TEST(TextPageTest, BytesLandWhereALinePrinterPutsThem) {
  using Lines = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"return and line feed", "AB\r\nC", {{"AB"}, {"C"}}},
      {"a line feed keeps the column", "AB\nC", {{"AB"}, {"  C"}}},
      {"blank lines before ink", "\r\n\r\nA", {{}, {}, {"A"}}},
      {"blanks take a column and leave no ink", std::string("A\0 \xFF", 4) + "B", {{"A   B"}}},
      {"control codes are glyphs", "\x01\x0C\x1B\x7F\x09\x08", {{"\x01\x0C\x1B\x7F\x09\x08"}}},
      {"a blank over ink leaves it", "AB\r  C", {{"ABC"}}},
      {"glyphs over glyphs are a second pass", "AB\r_", {{"AB", "_"}}},
      {"a third pass where the second is inked", "A\r_\r-", {{"A", "_", "-"}}},
      {"the second pass only where the first is inked", "AB\r _C", {{"ABC", " _"}}},
      {"no ink", std::string("  \r\n\r\n \0\xFF", 8), {}},
  };
  for (const Case& c : cases) {
    TextPage page = pageOf(c.bytes);
    EXPECT_EQ(page.lines(), c.lines) << c.name;
    EXPECT_EQ(page.hasInk(), !c.lines.empty()) << c.name;
  }
}

TEST(TextPagePlacementTest, TextIsTurnedOnlyWhenThatHoldsIt_ScaledOnlyWhenNothingHoldsIt) {
  struct Case {
    const char* name;
    PageMedia media;
    std::string text;
    PagePlacement placement;
  };
  // The address label is 81.01 x 252 pt; its margins are 14.88 pt at the sides and 4.25 and
  // 1.98 pt at the top and bottom. Turned, the text's top margin is the page's left one and its
  // right margin the page's top one.
  constexpr double kTurnedWidth = 252 - pt(150) - pt(70);
  const Case cases[] = {
      // The default label: 36 columns with its indent (259.2 pt) is longer than the page, but
      // its ink, 32 columns (230.4 pt), fits: it is moved left, not scaled.
      {"default label on the address label",
       kAddressLabel,
       lines(4, 32, 4),
       {.turned = true,
        .scale = 1,
        .right = (252 - pt(150)) - 36 * 7.2,
        .down = pt(525) - kInkTop}},
      {"shorter lines keep their indent",
       kAddressLabel,
       lines(4, 20, 4),
       {.turned = true, .scale = 1, .right = 0, .down = pt(525) - kInkTop}},
      {"ink longer than the printable length",
       kAddressLabel,
       lines(1, 35, 4),
       {.turned = true,
        .scale = kTurnedWidth / (35 * 7.2),
        .right = pt(70) - 4 * 7.2 * kTurnedWidth / (35 * 7.2),
        .down = pt(525) - kInkTop * kTurnedWidth / (35 * 7.2)}},
      {"narrow text stays upright; TAB 1 moves it right past the margin",
       kAddressLabel,
       lines(4, 7, 0),
       {.turned = false, .scale = 1, .right = pt(525), .down = pt(150) - kInkTop}},
      {"default label on a 4 x 5 in label",
       kFourByFive,
       lines(4, 32, 4),
       {.turned = false, .scale = 1, .right = 0, .down = pt(150) - kInkTop}},
      {"TAB 1 on a 4 x 5 in label",
       kFourByFive,
       lines(4, 32, 0),
       {.turned = false, .scale = 1, .right = pt(525), .down = pt(150) - kInkTop}},
      // 40 lines are 477.43 pt of ink: upright shrinks them to the 353.76 pt between the top
      // and bottom margins, turned to the 258.24 pt between the side margins.
      {"too tall either way: upright shrinks it less",
       kFourByFive,
       lines(40, 10, 0),
       {.turned = false,
        .scale = (360 - pt(150) - pt(70)) / (39 * 12 + 9.44 + 1.88 - kInkTop),
        .right = pt(525),
        .down = pt(150) - kInkTop * (360 - pt(150) - pt(70)) / (39 * 12 + 9.44 + 1.88 - kInkTop)}},
      // 10 lines of 60 columns: upright must shrink them to 51.25 pt across, turned to the
      // 51.25 pt between the side margins for their 117.43 pt of height.
      {"too big either way: turned shrinks it less",
       kAddressLabel,
       lines(10, 60, 0),
       {.turned = true,
        .scale = (pt(2858) - 2 * pt(525)) / (9 * 12 + 9.44 + 1.88 - kInkTop),
        .right = pt(70),
        .down = pt(525) - kInkTop * (pt(2858) - 2 * pt(525)) / (9 * 12 + 9.44 + 1.88 - kInkTop)}},
      {"square page, the same shrink either way: upright",
       PageMedia{10160, 10160, 500, 500, 500, 500},
       lines(60, 60, 0),
       {.turned = false,
        .scale = (pt(10160) - 2 * pt(500)) / (59 * 12 + 9.44 + 1.88 - kInkTop),
        .right = pt(500),
        .down = pt(500) - kInkTop * (pt(10160) - 2 * pt(500)) / (59 * 12 + 9.44 + 1.88 - kInkTop)}},
      {"side margins wider than the page are not kept to",
       PageMedia{2858, 8890, 1500, 1500, 150, 70},
       lines(4, 11, 0),
       {.turned = false, .scale = 1, .right = 0, .down = pt(150) - kInkTop}},
      {"blank page", kAddressLabel, "\r\n\r\n   \r\n", {}},
  };
  for (const Case& c : cases) {
    PagePlacement placed = placeOnPage(pageOf(c.text), c.media);
    EXPECT_EQ(placed.turned, c.placement.turned) << c.name;
    EXPECT_NEAR(placed.scale, c.placement.scale, 1e-9) << c.name;
    EXPECT_NEAR(placed.right, c.placement.right, 1e-9) << c.name;
    EXPECT_NEAR(placed.down, c.placement.down, 1e-9) << c.name;
  }
}

// A PDF document read through its cross-reference table.
class PdfReader {
 public:
  explicit PdfReader(std::string document) : pdf(std::move(document)) {
    std::size_t startxref = pdf.rfind("startxref\n");
    std::size_t xref = std::stoul(pdf.substr(startxref + 10));
    std::istringstream table(pdf.substr(xref));
    std::string keyword;
    std::size_t first = 0, count = 0;
    table >> keyword >> first >> count;
    EXPECT_EQ(keyword, "xref");
    EXPECT_EQ(first, 0u);
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t offset = 0, generation = 0;
      std::string use;
      table >> offset >> generation >> use;
      offsets.push_back(offset);
    }
    table >> keyword;
    EXPECT_EQ(keyword, "trailer");
    std::getline(table, trailer, '\n');
    std::getline(table, trailer, '\n');
  }

  // Object `number` from "N 0 obj" to its "endobj"; empty where the table points elsewhere.
  std::string object(std::size_t number) const {
    std::string head = std::to_string(number) + " 0 obj\n";
    std::size_t at = offsets.at(number);
    if (pdf.compare(at, head.size(), head) != 0) return {};
    std::size_t end = pdf.find("endobj", at);
    return pdf.substr(at + head.size(), end - at - head.size());
  }

  // The number after `key` in object `number`'s dictionary, as in "/Contents 7 0 R".
  std::size_t numberAfter(std::size_t number, std::string_view key) const {
    std::string text = object(number);
    return std::stoul(text.substr(text.find(key) + key.size()));
  }

  std::string pdf;
  std::vector<std::size_t> offsets;
  std::string trailer;
};

std::size_t occurrences(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != text.npos; at = text.find(word, at + 1))
    ++count;
  return count;
}

TEST(TextPageDocumentTest, IsAPdfWhoseTableFindsEveryObject) {
  const TextPage pages[] = {pageOf(lines(4, 32, 4)), pageOf("\r\n\r\n"), pageOf(lines(4, 7, 0))};
  PdfReader reader(pdfDocument(pages, kAddressLabel));
  EXPECT_TRUE(reader.pdf.starts_with("%PDF-1.4\n"));
  EXPECT_TRUE(reader.pdf.ends_with("%%EOF\n"));
  ASSERT_GT(reader.offsets.size(), 1u);
  for (std::size_t number = 1; number < reader.offsets.size(); ++number) {
    EXPECT_FALSE(reader.object(number).empty()) << "object " << number;
  }
  EXPECT_NE(reader.trailer.find("/Size " + std::to_string(reader.offsets.size())),
            std::string::npos)
      << reader.trailer;

  std::size_t root = std::stoul(reader.trailer.substr(reader.trailer.find("/Root ") + 6));
  std::size_t tree = reader.numberAfter(root, "/Pages ");
  std::string pageTree = reader.object(tree);
  EXPECT_NE(pageTree.find("/Count 3 "), std::string::npos) << pageTree;
  EXPECT_NE(pageTree.find("/MediaBox [0 0 81.0142 252]"), std::string::npos) << pageTree;
  EXPECT_EQ(occurrences(reader.pdf, "/Type /Font"), 1u);
  EXPECT_EQ(occurrences(reader.pdf, "/Type /Encoding"), 1u);

  // Each kid is a page of the tree; the blank one draws nothing.
  std::istringstream kids(pageTree.substr(pageTree.find("/Kids [") + 7));
  std::vector<std::string> streams;
  for (int page = 0; page < 3; ++page) {
    std::size_t number = 0, generation = 0;
    std::string reference;
    kids >> number >> generation >> reference;
    std::string text = reader.object(number);
    EXPECT_NE(text.find("/Type /Page "), std::string::npos) << text;
    EXPECT_EQ(reader.numberAfter(number, "/Parent "), tree);
    streams.push_back(reader.object(reader.numberAfter(number, "/Contents ")));
  }
  EXPECT_NE(streams[0].find("TJ"), std::string::npos) << streams[0];
  EXPECT_EQ(streams[1].find("TJ"), std::string::npos) << streams[1];
  EXPECT_NE(streams[1].find("/Length 0 "), std::string::npos) << streams[1];
}

TEST(TextPageDocumentTest, CopiesOfAPageShareItsContent) {
  std::vector<TextPage> copies(99, pageOf(lines(4, 32, 4)));
  PdfReader reader(pdfDocument(copies, kAddressLabel));
  EXPECT_EQ(occurrences(reader.pdf, "/Type /Page "), 99u);
  EXPECT_EQ(occurrences(reader.pdf, "\nstream\n"), 1u);
}

// A folder of the test's own for the documents and what the poppler tools make of them.
class TextPageToolsTest : public ::testing::Test {
 public:
  TextPageToolsTest() {
    std::string pattern = std::filesystem::temp_directory_path() / "labelwright-pdf-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
  }
  ~TextPageToolsTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string write(const std::string& document) {
    std::string path = folder / "pages.pdf";
    std::ofstream(path, std::ios::binary) << document;
    return path;
  }

  std::filesystem::path folder;
};

// Every code's glyph name, read back through poppler's glyph list, is the character the PC
// screen shows for that code.
TEST_F(TextPageToolsTest, EveryGlyphNameIsItsCodePage437Character) {
  if (runCommand({"pdftotext", "-v"}).status != 0) {
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
  TextPage page;
  std::string expected;
  for (int code = 0; code < 256; ++code) {
    std::uint8_t byte = code == 10 || code == 13 ? 'X' : static_cast<std::uint8_t>(code);
    page.put(byte);
    if (code % 16 == 15) page.put("\r\n");
    if (!cp437IsBlank(byte)) expected += cp437Glyph(byte);
  }
  std::string path = write(pdfDocument(std::span(&page, 1), kFourByFive));
  std::string text = runCommand({"pdftotext", "-enc", "UTF-8", path, "-"}).output;
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
  // Codes 10 and 13 move the print position, so they are put as X: their glyphs are never drawn.
  EXPECT_EQ(text, expected);
}

// A rendered page in grey levels, read from a PGM file.
struct Raster {
  int width = 0;
  int height = 0;
  std::string pixels;

  bool ink(int x, int y) const {
    return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * width + x]) < 128;
  }
};

Raster readPgm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  Raster raster;
  in >> magic >> raster.width >> raster.height >> maximum;
  in.get();
  raster.pixels.resize(static_cast<std::size_t>(raster.width) * raster.height);
  in.read(raster.pixels.data(), static_cast<std::streamsize>(raster.pixels.size()));
  EXPECT_EQ(magic, "P5") << path;
  return raster;
}

// A box on the page in points, from its top-left corner.
struct Box {
  double left, top, right, bottom;
};

// Where a box in the text's frame (points right and down from its top-left corner) lands on
// the page. Turned, the text's right runs up the page and its top is the page's left edge.
Box onPage(const Box& text, const PagePlacement& place, const PageMedia& media) {
  double s = place.scale;
  if (!place.turned) {
    return {place.right + s * text.left, place.down + s * text.top, place.right + s * text.right,
            place.down + s * text.bottom};
  }
  double length = pt(media.length);
  return {place.down + s * text.top, length - (place.right + s * text.right),
          place.down + s * text.bottom, length - (place.right + s * text.left)};
}

constexpr double kDotsPerPoint = 300.0 / 72;

// Whether any pixel whose centre lies in `box` is inked.
bool inkIn(const Raster& raster, const Box& box) {
  for (int y = 0; y < raster.height; ++y) {
    double centreY = (y + 0.5) / kDotsPerPoint;
    if (centreY < box.top || centreY > box.bottom) continue;
    for (int x = 0; x < raster.width; ++x) {
      double centreX = (x + 0.5) / kDotsPerPoint;
      if (centreX >= box.left && centreX <= box.right && raster.ink(x, y)) return true;
    }
  }
  return false;
}

// The number of inked pixels outside `box`, grown by a pixel for the anti-aliasing.
int inkOutside(const Raster& raster, const Box& box) {
  int count = 0;
  double grow = 1 / kDotsPerPoint;
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      double centreX = (x + 0.5) / kDotsPerPoint;
      double centreY = (y + 0.5) / kDotsPerPoint;
      bool inside = centreX >= box.left - grow && centreX <= box.right + grow &&
                    centreY >= box.top - grow && centreY <= box.bottom + grow;
      if (!inside && raster.ink(x, y)) ++count;
    }
  }
  return count;
}

// The pages as poppler draws them at 300 dpi: every inked cell has ink in its box, and no ink
// lies outside the block. The first and last lines hold only glyphs within Courier's ascender
// and descender: the box-drawing glyphs reach the whole line's height, to join their
// neighbours above and below, and the female sign rises above the ascender.
TEST_F(TextPageToolsTest, RenderedPagesHaveInkInEveryCellAndNoneOutsideTheBlock) {
  if (runCommand({"pdftoppm", "-v"}).status != 0) {
    GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  }
  const TextPage pages[] = {
      // Upright: é ü ñ ½ °, box drawing and the female sign (byte 12).
      pageOf("ABC 12\r\n\x82\x81\xA4\xAB\xF8\r\n\xC9\xCD\xBB \x0C\r\n\xC8\xCD\xBC \xB3\r\nXYZ"),
      // Turned.
      pageOf("    JANE DOE\r\n    12 MAIN ST \x82\x81\xA4\xAB\xF8\r\n"
             "    \xDA\xC4\xC2\xBF \x0C \xC0\xC4\xC1\xD9 \xB0\xB1\xB2\xDB\r\n    SPRINGFIELD IL "
             "62701"),
      // Turned and scaled down.
      pageOf("    THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n    \x0C\x0B\x03"),
  };
  ASSERT_FALSE(placeOnPage(pages[0], kAddressLabel).turned);
  ASSERT_TRUE(placeOnPage(pages[1], kAddressLabel).turned);
  ASSERT_LT(placeOnPage(pages[2], kAddressLabel).scale, 1);

  std::string path = write(pdfDocument(pages, kAddressLabel));
  ASSERT_EQ(runCommand({"pdftoppm", "-r", "300", "-gray", path, folder / "page"}).status, 0);
  std::vector<std::filesystem::path> rendered;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".pgm") rendered.push_back(entry.path());
  }
  std::sort(rendered.begin(), rendered.end());
  ASSERT_EQ(rendered.size(), std::size(pages));

  for (std::size_t index = 0; index < rendered.size(); ++index) {
    SCOPED_TRACE("page " + std::to_string(index + 1));
    Raster raster = readPgm(rendered[index]);
    ASSERT_EQ(raster.width, 338);  // 81.01 pt at 300 dpi
    ASSERT_EQ(raster.height, 1050);
    PagePlacement place = placeOnPage(pages[index], kAddressLabel);
    const auto& lines = pages[index].lines();
    Box block{1e9, 1e9, -1e9, -1e9};
    for (std::size_t line = 0; line < lines.size(); ++line) {
      for (const std::string& pass : lines[line]) {
        for (std::size_t column = 0; column < pass.size(); ++column) {
          if (pass[column] == ' ') continue;
          Box cell{column * 7.2, line * 12.0, (column + 1) * 7.2, (line + 1) * 12.0};
          EXPECT_TRUE(inkIn(raster, onPage(cell, place, kAddressLabel)))
              << "no ink for code " << int(static_cast<unsigned char>(pass[column])) << " at line "
              << line + 1 << ", column " << column + 1;
          block.left = std::min(block.left, cell.left);
          block.right = std::max(block.right, cell.right);
          block.top = std::min(block.top, line * 12 + kInkTop);
          block.bottom = std::max(block.bottom, line * 12 + 9.44 + 1.88);
        }
      }
    }
    EXPECT_EQ(inkOutside(raster, onPage(block, place, kAddressLabel)), 0);
  }
}

}  // namespace
}  // namespace labelwright
