// Drives the printer's byte rule with arbitrary item sequences, tab values and failures.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "in_memory.h"
#include "terminal/printer.h"

using namespace labelwright;

namespace {

void check(bool condition, int line = __builtin_LINE()) {
  if (!condition) std::fprintf(stderr, "invariant broken at line %d\n", line);
  if (!condition) std::abort();
}

// The printable bytes since the last 13 in the stream. No printer line may pass the width.
int lastLineLength(const std::string& bytes) {
  int length = 0;
  for (char byte : bytes) {
    auto code = static_cast<std::uint8_t>(byte);
    if (code == 13) {
      length = 0;
    } else if (code >= 32) {
      ++length;
    }
    check(length <= Printer::kPrinterWidth);
  }
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryPrinterPort port;
  Printer printer(&port);
  std::size_t at = 0;
  bool failed = false;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    std::uint8_t operation = next();
    if (operation % 8 == 7) {
      // Fail one of the next few bytes with an arbitrary status.
      std::uint8_t bits = next();
      port.failOnAttempt(port.attempts() + next() % 8,
                         PrinterStatus{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0});
      continue;
    }
    try {
      switch (operation % 4) {
        case 0:
          printer.printerTab(static_cast<std::int8_t>(next()));
          break;
        case 1: {
          std::size_t length = next() % 100;
          std::string text;
          for (std::size_t i = 0; i < length && at < size; ++i)
            text.push_back(static_cast<char>(next()));
          printer.printerText(text);
          break;
        }
        default:
          printer.printerEndLine();
      }
    } catch (const PrinterFailure&) {
      failed = true;
    }
    int line = lastLineLength(port.bytes());
    // Until a failure interrupts a line end, the column is exactly what the stream shows.
    if (!failed) check(printer.printerColumn() == line);
    check(printer.printerColumn() >= 0 && printer.printerColumn() <= Printer::kPrinterWidth);
  }
  return 0;
}
