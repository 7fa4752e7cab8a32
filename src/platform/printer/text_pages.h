#pragma once

// What a line printer would have been sent, set as a PDF document for a printer whose page is
// one label: one page for each form. Nothing here knows of labels, queues or libcups.
//
// The text is set as the line printer sets it, 10 characters and 6 lines to the inch: Courier
// at 12 pt, 7.2 pt a column and 12 pt a line. In the text's frame, measured in points from
// its top-left corner, the cell of line i and column j (both from 1) has its left edge at
// (j - 1) * 7.2 and its baseline at (i - 1) * 12 + 9.44 below the top. The block is the box
// round the inked cells only: from the left edge of the first inked column to the right edge
// of the last, and from Courier's ascender (7.55 pt above the baseline) on the first inked
// line to its descender (1.88 pt below) on the last. The blank lines and columns round the ink
// take no room in the block, but they set where it stands: the text frame's top-left corner is
// the page's, so a tab's blanks still push the ink to the right.
//
// Where the text goes on the page:
// - It is set upright, unless only the page turned a quarter holds the block. Turned, the
//   text is rotated 90 degrees counter-clockwise, as a landscape page is: its lines run up the
//   page, the text's top is the page's left edge and its left is the page's bottom edge, and
//   the page's margins go round with it (the text's top margin is the page's left margin).
//   Where neither holds the block, it goes the way that shrinks it less, upright on a tie.
// - Nothing is lost. In the chosen frame the printable area is the page less its margins. A
//   block that fits there keeps its size and its place, moved only as far as it must be to lie
//   inside the printable area. A block larger than the printable area either way is scaled
//   down evenly, with one factor for both directions, to the largest size that fits, and then
//   moved inside in the same way. A block that fits is never scaled.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace labelwright {

// A page and its hardware margins, in hundredths of a millimetre, as IPP's media-col gives
// them: x-dimension, y-dimension and the four media margins. The width and length are
// positive; margins that leave no printable width (or length) between them are not kept to.
struct PageMedia {
  int width = 0;
  int length = 0;
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The text of one page, as a line printer puts the bytes on paper. A return (13) goes back to
// column 1 of the same line and a line feed (10) to the next line in the same column; every
// other byte is a code page 437 glyph in the cell at the print position, which then moves on
// one column. The control codes are glyphs too: a 12 typed into a label is the female sign,
// not a new page. Codes 0, 32 and 255 are blank cells, and a blank leaves what is already
// printed in its cell. Lines and columns have no end: the caller wraps its lines.
class TextPage {
 public:
  void put(std::uint8_t byte);
  void put(std::string_view bytes);

  bool hasInk() const;

  // The ink, line by line from line 1. Each line holds one or more passes of the print head
  // over it: a second pass only where a return led to glyphs over glyphs. A pass holds the
  // line's cells from column 1, each a code or a space for a blank cell.
  const std::vector<std::vector<std::string>>& lines() const { return lines_; }

 private:
  std::vector<std::vector<std::string>> lines_;
  std::size_t line_ = 0;  // from 0
  std::size_t column_ = 0;
};

// Where a page's text goes. The text frame's top-left corner lands `right` and `down` points
// from the top-left corner of the page as the text sees it (turned, the page's bottom-left
// corner), and the text is drawn at `scale`. A page without ink is upright at scale 1.
struct PagePlacement {
  bool turned = false;
  double scale = 1;
  double right = 0;
  double down = 0;
};

PagePlacement placeOnPage(const TextPage& page, const PageMedia& media);

// A PDF 1.4 document of the pages, at least one, each the size of the media (width by length,
// as given) with its text placed by placeOnPage. Courier is not embedded: the printer or its
// filter uses its own.
std::string pdfDocument(std::span<const TextPage> pages, const PageMedia& media);

}  // namespace labelwright
