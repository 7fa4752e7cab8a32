// What a page printer's run costs beyond a line printer's: the labels set as a PDF document,
// one page a copy, as the spooler port does at the end of P.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/printer/text_pages.h"

namespace labelwright::bench {
namespace {

// The label the tests type, at tab 5 and height 6, as the line printer gets it.
constexpr const char* kLabel =
    "    Ann Smith\r\n    Acme Tools\r\n    12 Elm Street\r\n    Springfield   IL  62704\r\n"
    "\r\n\r\n";

// A 30252 Address label, 1.125 × 3.5 in, with the sample driver's margins.
constexpr PageMedia kAddressLabel{2858, 8890, 71, 71, 526, 526};

void BM_PdfOfTheRun(benchmark::State& state) {
  std::vector<TextPage> pages(static_cast<std::size_t>(state.range(0)));
  for (TextPage& page : pages)
    page.put(kLabel);
  std::size_t size = 0;
  for (auto _ : state) {
    std::string pdf = pdfDocument(pages, kAddressLabel);
    size = pdf.size();
    benchmark::DoNotOptimize(pdf);
  }
  state.counters["pdf_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PdfOfTheRun)->Arg(1)->Arg(99);

}  // namespace
}  // namespace labelwright::bench
