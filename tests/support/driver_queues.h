#pragma once

// The label printers' queues the end-to-end tests make on a private CUPS server, with the
// real Debian drivers, and what each reports and prints: shared by the tests of the queues
// themselves and those of the program printing on them.

#include <ostream>

#include "printer_data.h"

namespace labelwright::e2e {

using printer_data::PrinterLanguage;

struct DriverQueue {
  const char* name;
  const char* model;
  const char* media;  // the PPD's PageSize choice made the default; "" keeps the PPD's
  const char* package;
  PrinterLanguage language;
  int dotsPerInch;
  double pageWidth, pageHeight;  // the default media, in points
  // What the server reports of the default media over IPP, as ipptool shows it.
  const char* mediaDefault;
  const char* mediaColDefault;
  // The point of the page, from its top left corner, where the label's first dot is. Each
  // driver prints the page's imageable area only, from its corner; printer-driver-ptouch puts
  // that corner 5 dots in from the label's left edge.
  double originLeft, originTop;
};

// Names the queue in the test's name and its messages.
inline void PrintTo(const DriverQueue& queue, std::ostream* out) {
  *out << queue.name;
}

inline const DriverQueue kQueues[] = {
    {"cups_dymo", "drv:///sample.drv/dymo.ppd", "", "cups", PrinterLanguage::kLabelWriter, 300, 81,
     252, "custom_28.58x88.9mm_28.58x88.9mm",
     "{media-size={x-dimension=2858 y-dimension=8890} media-bottom-margin=526 "
     "media-left-margin=71 media-right-margin=71 media-top-margin=526}",
     2, 14.9},
    {"labelwriter_shipping", "dymo:0/cups/model/lw450.ppd", "w167h288", "printer-driver-dymo",
     PrinterLanguage::kLabelWriter, 300, 166.56, 288, "custom_58.76x101.6mm_58.76x101.6mm",
     "{media-size={x-dimension=5876 y-dimension=10160} media-bottom-margin=152 "
     "media-left-margin=144 media-right-margin=102 media-top-margin=593}",
     4.08, 16.8},
    {"labelwriter_address", "dymo:0/cups/model/lw450.ppd", "w79h252", "printer-driver-dymo",
     PrinterLanguage::kLabelWriter, 300, 78.96, 252, "custom_27.86x88.9mm_27.86x88.9mm",
     "{media-size={x-dimension=2786 y-dimension=8890} media-bottom-margin=152 "
     "media-left-margin=152 media-right-margin=102 media-top-margin=584}",
     4.32, 16.56},
    {"brother_ql570", "ptouch:0/ppd/ptouch-driver/Brother-QL-570-ptouch-ql.ppd", "62mm",
     "printer-driver-ptouch", PrinterLanguage::kBrotherQl, 300, 176, 284,
     "custom_62.09x100.19mm_62.09x100.19mm",
     "{media-size={x-dimension=6209 y-dimension=10019} media-bottom-margin=296 "
     "media-left-margin=152 media-right-margin=152 media-top-margin=296}",
     4.32 - 5 * 72.0 / 300, 8.4},
    {"zebra_zpl", "drv:///sample.drv/zebra.ppd", "", "cups", PrinterLanguage::kZpl, 203, 288, 360,
     "custom_4x5in_4x5in",
     "{media-size={x-dimension=10160 y-dimension=12700} media-bottom-margin=0 "
     "media-left-margin=0 media-right-margin=0 media-top-margin=0}",
     0, 0},
    {"zebra_epl2", "drv:///sample.drv/zebraep2.ppd", "", "cups", PrinterLanguage::kEpl2, 203, 288,
     360, "custom_4x5in_4x5in",
     "{media-size={x-dimension=10160 y-dimension=12700} media-bottom-margin=0 "
     "media-left-margin=0 media-right-margin=0 media-top-margin=0}",
     0, 0},
};

}  // namespace labelwright::e2e
