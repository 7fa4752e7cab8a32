#include "platform/printer/text_pages.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <map>
#include <optional>

namespace labelwright {
namespace {

// The line printer's pitch: 10 characters and 6 lines to the inch, which Courier at 12 pt
// (600 units of 1000 an advance) gives exactly.
constexpr double kFontSize = 12;
constexpr int kAdvance = 600;
constexpr double kColumnPitch = kFontSize * kAdvance / 1000;
constexpr double kLinePitch = 12;
// Courier's baseline below the top of its line, and its ascender and descender.
constexpr double kBaseline = 9.44;
constexpr double kAscender = 7.55;
constexpr double kDescender = 1.88;

constexpr double points(int hundredthsOfMillimetre) {
  return hundredthsOfMillimetre * 72.0 / 2540;
}

// The glyph of each code page 437 character by its Adobe Glyph List name, in the order and
// rows of the Unicode table in src/platform/terminal/cp437.cpp. Two take the uniXXXX form:
// the list's own Omega is the ohm sign and its name for U+2219 is bulletoperator, which the
// Courier fonts printers carry name uni03A9 and uni2219. The blanks (0 and 255) are spaces;
// they are never drawn.
constexpr std::array<std::string_view, 256> kGlyphNames = {
    // 0 to 31: the pictures of the control codes
    "space", "smileface", "invsmileface", "heart", "diamond", "club", "spade", "bullet",    //
    "invbullet", "circle", "invcircle", "male", "female", "musicalnote", "musicalnotedbl",  //
    "sun",                                                                                  //
    "triagrt", "triaglf", "arrowupdn", "exclamdbl", "paragraph", "section", "filledrect",   //
    "arrowupdnbse",                                                                         //
    "arrowup", "arrowdown", "arrowright", "arrowleft", "orthogonal", "arrowboth", "triagup",
    "triagdn",
    // 32 to 126: ASCII
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",  //
    "zero", "one", "two", "three", "four", "five", "six", "seven",                        //
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",        //
    "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",      //
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash",    //
    "bracketright", "asciicircum", "underscore",                                          //
    "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",   //
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde",
    // 127: the house
    "house",
    // 128 to 175: accented letters, currency, punctuation
    "Ccedilla", "udieresis", "eacute", "acircumflex", "adieresis", "agrave", "aring",
    "ccedilla",  //
    "ecircumflex", "edieresis", "egrave", "idieresis", "icircumflex", "igrave", "Adieresis",
    "Aring",                                                                               //
    "Eacute", "ae", "AE", "ocircumflex", "odieresis", "ograve", "ucircumflex", "ugrave",   //
    "ydieresis", "Odieresis", "Udieresis", "cent", "sterling", "yen", "peseta", "florin",  //
    "aacute", "iacute", "oacute", "uacute", "ntilde", "Ntilde", "ordfeminine", "ordmasculine",
    "questiondown", "revlogicalnot", "logicalnot", "onehalf", "onequarter", "exclamdown",
    "guillemotleft", "guillemotright",
    // 176 to 223: shades and box drawing
    "ltshade", "shade", "dkshade", "SF110000", "SF090000", "SF190000", "SF200000", "SF210000",  //
    "SF220000", "SF230000", "SF240000", "SF250000", "SF260000", "SF270000", "SF280000",
    "SF030000",  //
    "SF020000", "SF070000", "SF060000", "SF080000", "SF100000", "SF050000", "SF360000",
    "SF370000",  //
    "SF380000", "SF390000", "SF400000", "SF410000", "SF420000", "SF430000", "SF440000",
    "SF450000",  //
    "SF460000", "SF470000", "SF480000", "SF490000", "SF500000", "SF510000", "SF520000",
    "SF530000",                                                                               //
    "SF540000", "SF040000", "SF010000", "block", "dnblock", "lfblock", "rtblock", "upblock",  //
    // 224 to 255: Greek letters and mathematics
    "alpha", "germandbls", "Gamma", "pi", "Sigma", "sigma", "mu", "tau",                  //
    "Phi", "Theta", "uni03A9", "delta", "infinity", "phi", "epsilon", "intersection",     //
    "equivalence", "plusminus", "greaterequal", "lessequal", "integraltp", "integralbt",  //
    "divide", "approxequal",                                                              //
    "degree", "uni2219", "periodcentered", "radical", "nsuperior", "twosuperior", "filledbox",
    "space",  //
};

static_assert(kGlyphNames[127] == "house" && kGlyphNames[205] == "SF430000" &&
                  kGlyphNames[254] == "filledbox",
              "every row of the table holds its 8 or 16 names");

bool isBlank(std::uint8_t code) {
  return code == 0 || code == ' ' || code == 255;
}

// The box round the ink, in points in the text's frame, measured down from its top.
struct Block {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

std::optional<Block> inkBlock(const TextPage& page) {
  std::optional<std::size_t> firstLine, lastLine, firstColumn, lastColumn;
  const auto& lines = page.lines();
  for (std::size_t line = 0; line < lines.size(); ++line) {
    for (const std::string& pass : lines[line]) {
      std::size_t first = pass.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      std::size_t last = pass.find_last_not_of(' ');
      if (!firstLine) firstLine = line;
      lastLine = line;
      firstColumn = std::min(firstColumn.value_or(first), first);
      lastColumn = std::max(lastColumn.value_or(last), last);
    }
  }
  if (!firstLine) return std::nullopt;
  double top = *firstLine * kLinePitch + kBaseline - kAscender;
  double bottom = *lastLine * kLinePitch + kBaseline + kDescender;
  double left = *firstColumn * kColumnPitch;
  double right = (*lastColumn + 1) * kColumnPitch;
  return Block{left, top, right - left, bottom - top};
}

// A page as the text sees it, upright or turned, in points: its size and its margins on the
// text's left, right, top and bottom.
struct Frame {
  double width = 0;
  double height = 0;
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
};

// Margins that leave nothing between them cannot be kept to: the text then uses the whole
// page that way rather than vanish.
std::pair<double, double> keptMargins(int size, int before, int after) {
  before = std::max(before, 0);
  after = std::max(after, 0);
  if (before + after >= size) return {0, 0};
  return {points(before), points(after)};
}

Frame frameOf(const PageMedia& media, bool turned) {
  auto [left, right] = keptMargins(media.width, media.left, media.right);
  auto [top, bottom] = keptMargins(media.length, media.top, media.bottom);
  double width = points(media.width);
  double length = points(media.length);
  // Turned counter-clockwise, the text's top is the page's left edge and its left is the
  // page's bottom edge.
  if (turned) return Frame{length, width, bottom, top, left, right};
  return Frame{width, length, left, right, top, bottom};
}

// The largest scale, up to 1, at which the block fits the frame's printable area.
double fittingScale(const Block& block, const Frame& frame) {
  double across = (frame.width - frame.left - frame.right) / block.width;
  double down = (frame.height - frame.top - frame.bottom) / block.height;
  return std::min({1.0, across, down});
}

// How far the box from `start` of `size` moves to lie between `low` and `high`. A box that
// was scaled to fit exactly may come out a rounding larger than the room: it then starts at
// `low`.
double moveInside(double start, double size, double low, double high) {
  return std::max(low, std::min(start, high - size)) - start;
}

std::string number(double value) {
  std::array<char, 32> text{};
  auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 4).ptr;
  std::string_view digits(text.data(), static_cast<std::size_t>(end - text.data()));
  while (digits.ends_with('0'))
    digits.remove_suffix(1);
  if (digits.ends_with('.')) digits.remove_suffix(1);
  if (digits == "-0") return "0";
  return std::string(digits);
}

void appendHex(std::string& out, std::uint8_t code) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  out += kDigits[code >> 4];
  out += kDigits[code & 0xF];
}

// One pass over a line: its glyphs in one TJ, the blank cells between them as moves of a
// column, so that no blank needs a glyph.
void appendPass(std::string& out, std::string_view pass) {
  out += '[';
  bool inString = false;
  std::size_t gap = 0;
  for (char cell : pass.substr(pass.find_first_not_of(' '))) {
    if (cell == ' ') {
      if (inString) out += '>';
      inString = false;
      ++gap;
      continue;
    }
    if (gap > 0) out += ' ' + std::to_string(-static_cast<long>(gap) * kAdvance) + ' ';
    gap = 0;
    if (!inString) out += '<';
    inString = true;
    appendHex(out, static_cast<std::uint8_t>(cell));
  }
  if (inString) out += '>';
  out += "] TJ\n";
}

// The page's content stream: the placement as one matrix from the text's frame (y up, its
// top-left corner at the origin) to the page, then the glyphs.
std::string pageContent(const TextPage& page, const PageMedia& media) {
  if (!page.hasInk()) return {};
  PagePlacement place = placeOnPage(page, media);
  double s = place.scale;
  std::string out;
  if (place.turned) {
    // The text's right runs up the page and its top is at the page's left edge.
    out += "0 " + number(s) + ' ' + number(-s) + " 0 " + number(place.down) + ' ' +
           number(place.right) + " cm\n";
  } else {
    out += number(s) + " 0 0 " + number(s) + ' ' + number(place.right) + ' ' +
           number(points(media.length) - place.down) + " cm\n";
  }
  out += "BT\n/F1 " + number(kFontSize) + " Tf\n";
  // Td moves from the start of the previous pass.
  double x = 0;
  double y = 0;
  const auto& lines = page.lines();
  for (std::size_t line = 0; line < lines.size(); ++line) {
    for (const std::string& pass : lines[line]) {
      std::size_t first = pass.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      double passX = first * kColumnPitch;
      double passY = -(line * kLinePitch + kBaseline);
      out += number(passX - x) + ' ' + number(passY - y) + " Td\n";
      x = passX;
      y = passY;
      appendPass(out, pass);
    }
  }
  out += "ET\n";
  return out;
}

// The document's objects, numbered from 1: these first, then a page object for each page,
// then the pages' content streams, one for each different content, so that copies of a page
// share one.
enum FixedObject { kCatalog = 1, kPageTree, kFont, kEncoding, kWidths, kFirstPage };

std::string encodingObject() {
  std::string out = "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [0";
  for (std::size_t code = 0; code < kGlyphNames.size(); ++code) {
    out += (code % 16 == 0) ? "\n/" : " /";
    out += kGlyphNames[code];
  }
  out += "] >>";
  return out;
}

std::string widthsObject() {
  std::string out = "[";
  for (std::size_t code = 0; code < 256; ++code) {
    out += (code % 32 == 0) ? "\n" : " ";
    out += std::to_string(kAdvance);
  }
  out += "]";
  return out;
}

}  // namespace

void TextPage::put(std::uint8_t byte) {
  switch (byte) {
    case 13:
      column_ = 0;
      return;
    case 10:
      ++line_;
      return;
  }
  if (!isBlank(byte)) {
    if (lines_.size() <= line_) lines_.resize(line_ + 1);
    auto& passes = lines_[line_];
    auto free = std::find_if(passes.begin(), passes.end(), [this](const std::string& pass) {
      return pass.size() <= column_ || pass[column_] == ' ';
    });
    if (free == passes.end()) free = passes.emplace(passes.end());
    if (free->size() <= column_) free->resize(column_ + 1, ' ');
    (*free)[column_] = static_cast<char>(byte);
  }
  ++column_;
}

void TextPage::put(std::string_view bytes) {
  for (char byte : bytes)
    put(static_cast<std::uint8_t>(byte));
}

bool TextPage::hasInk() const {
  return !lines_.empty();
}

PagePlacement placeOnPage(const TextPage& page, const PageMedia& media) {
  std::optional<Block> block = inkBlock(page);
  if (!block) return {};
  Frame upright = frameOf(media, false);
  Frame turned = frameOf(media, true);
  double uprightScale = fittingScale(*block, upright);
  double turnedScale = fittingScale(*block, turned);
  bool turn = uprightScale < 1 && turnedScale > uprightScale;
  const Frame& frame = turn ? turned : upright;
  double s = turn ? turnedScale : uprightScale;
  double left = block->left * s;
  double top = block->top * s;
  return PagePlacement{
      .turned = turn,
      .scale = s,
      .right = moveInside(left, block->width * s, frame.left, frame.width - frame.right),
      .down = moveInside(top, block->height * s, frame.top, frame.height - frame.bottom),
  };
}

std::string pdfDocument(std::span<const TextPage> pages, const PageMedia& media) {
  assert(!pages.empty());
  assert(media.width > 0 && media.length > 0);

  std::map<std::string, int> contentNumbers;
  std::vector<const std::string*> contents;  // in the order of their numbers
  std::vector<int> contentOfPage;
  int next = kFirstPage + static_cast<int>(pages.size());
  for (const TextPage& page : pages) {
    auto [it, added] = contentNumbers.try_emplace(pageContent(page, media), next);
    if (added) {
      contents.push_back(&it->first);
      ++next;
    }
    contentOfPage.push_back(it->second);
  }

  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;  // of object 1 on
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };

  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    kids += (i == 0 ? "" : " ") + std::to_string(kFirstPage + i) + " 0 R";
  }
  // The page size and the font are the same for every page, so the page tree holds them once
  // and the pages inherit them.
  object("<< /Type /Pages /Count " + std::to_string(pages.size()) + " /Kids [" + kids +
         "]\n/MediaBox [0 0 " + number(points(media.width)) + ' ' + number(points(media.length)) +
         "]\n/Resources << /Font << /F1 " + std::to_string(kFont) + " 0 R >> >> >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 0 /LastChar 255 /Widths " +
         std::to_string(kWidths) + " 0 R /Encoding " + std::to_string(kEncoding) + " 0 R >>");
  object(encodingObject());
  object(widthsObject());
  for (int content : contentOfPage) {
    object("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(content) + " 0 R >>");
  }
  for (const std::string* content : contents) {
    object("<< /Length " + std::to_string(content->size()) + " >>\nstream\n" + *content +
           "\nendstream");
  }

  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    std::string digits = std::to_string(offset);
    out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace labelwright
