#pragma once

// Readers of what a label printer is sent: the bytes a CUPS driver's filter made for it, read
// back into the labels the printer would print, each a bitmap of dots. The end-to-end tests
// give them what a private cupsd's capture backend received (cups_server.h).
//
//   PrinterData data = readPrinterData(PrinterLanguage::kZpl, contentsOf(capture), 203);
//   ASSERT_EQ(data.error, "");
//   data.labels.size(), data.labels[0].ink(x, y)
//
// Each reader knows the commands its driver sends and nothing more: anything else is an error
// that names the byte, so a driver that changes its output is noticed rather than misread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace labelwright::printer_data {

// The printer languages, with the drivers whose output is read.
enum class PrinterLanguage {
  // DYMO LabelWriter raster: CUPS's sample DYMO driver (rastertolabel) and printer-driver-dymo
  // (raster2dymolw). Lines of dots across the head, the first line at the label's top edge;
  // ESC i (barcode and graphics quality) puts the lines at twice the resolution down.
  kLabelWriter,
  // ZPL from CUPS's sample Zebra ZPL driver: a ~DG graphic in ZPL's compressed hex, recalled by
  // a ^XA...^XZ format for each label.
  kZpl,
  // EPL2 from CUPS's sample Zebra EPL2 driver: N, then GW graphic lines, then P for each label.
  kEpl2,
  // Brother QL raster from printer-driver-ptouch: 90-byte lines across the 720 pins of the head.
  kBrotherQl,
};

// One label as the printer prints it, seen from its printed side with the edge that leaves
// the printer first at the top: row 0 is the first line printed (for ZPL see `halfTurned`) and
// dot 0 of a row is at the label's left. The rows run to the last line the data places,
// printed or fed blank; a label with no line at all is 0 high.
struct Label {
  int width = 0;   // dots across
  int height = 0;  // lines
  int dotsPerInchAcross = 0;
  int dotsPerInchDown = 0;
  // ZPL's ^POI: the printer turns the whole image half a turn, so that row 0 leaves the
  // printer last instead of first. The rows stay as the format lays them out.
  bool halfTurned = false;
  std::vector<std::uint8_t> dots;  // row after row, 1 where the dot is printed

  bool ink(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           dots[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)] != 0;
  }
};

struct PrinterData {
  std::vector<Label> labels;  // in the order they are printed, each copy its own
  std::string error;          // what could not be read, with its offset; empty if all was read
};

// Reads `bytes` as the printer of `language` would. `dotsPerInch` is the resolution of that
// printer's head, which none of these languages sends (300 for the LabelWriters and the QL
// series; 203, 300 or 600 for a Zebra).
PrinterData readPrinterData(PrinterLanguage language, std::string_view bytes, int dotsPerInch);

}  // namespace labelwright::printer_data
