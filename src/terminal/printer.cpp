/*
 * Turns text, tabs and line ends into single bytes for a `PrinterPort` and keeps the printer
 * column in step with them. Public operations first check availability, then pass their bytes
 * through `sendByte`, which adds line feeds and automatic line ends, or call the port's form and
 * job hooks. Each status that comes back goes through `raiseFailure`, whose exception takes its
 * code and text from one table.
 */
#include "terminal/printer.h"

#include <array>
#include <cassert>

namespace labelwright {
namespace {

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kFirstPrintable = 32;
constexpr std::string_view kFormFeed = "\f";

struct FailureRow {
  PrinterFailureKind kind;
  int code;
  std::string_view text;
};

constexpr std::array<FailureRow, 4> kFailures{{
    {PrinterFailureKind::DeviceTimeout, 24, "Device Timeout"},
    {PrinterFailureKind::DeviceFault, 25, "Device Fault"},
    {PrinterFailureKind::OutOfPaper, 27, "Out of Paper"},
    {PrinterFailureKind::DeviceUnavailable, 68, "Device Unavailable"},
}};

// `kFailures` is indexed by the `PrinterFailureKind`, so its rows stand in the enumeration's
// order.
constexpr bool rowsInKindOrder() {
  for (std::size_t index = 0; index < kFailures.size(); ++index) {
    if (static_cast<std::size_t>(kFailures[index].kind) != index) return false;
  }
  return true;
}
static_assert(rowsInKindOrder());

const FailureRow& rowOf(PrinterFailureKind kind) {
  auto index = static_cast<std::size_t>(kind);
  assert(index < kFailures.size());
  return kFailures[index];
}

}  // namespace

PrinterFailure::PrinterFailure(PrinterFailureKind kind)
    : std::runtime_error(std::string(rowOf(kind).text)), kind_(kind) {}

int PrinterFailure::code() const {
  return rowOf(kind_).code;
}

std::string_view PrinterFailure::text() const {
  return rowOf(kind_).text;
}

// The null test must come first, since `found` is called through the pointer. Later calls rely on
// `available_` alone to keep a null port from being used.
Printer::Printer(PrinterPort* port) : port_(port), available_(port != nullptr && port->found()) {
  if (available_) port_->initialise();
}

void Printer::requireAvailable() const {
  if (!available_) throw PrinterFailure(PrinterFailureKind::DeviceUnavailable);
}

void Printer::raiseFailure(const PrinterStatus& status) {
  // A printer that could not be reached reports nothing else. Several conditions at once are
  // tested in this order; paper out alone is no failure.
  if (!status.failed()) return;
  if (status.unavailable) throw PrinterFailure(PrinterFailureKind::DeviceUnavailable);
  // Paper out counts only together with an I/O error: with a timeout instead, the result is Device
  // Timeout.
  if (status.paperOut && status.ioError) throw PrinterFailure(PrinterFailureKind::OutOfPaper);
  if (status.ioError) throw PrinterFailure(PrinterFailureKind::DeviceFault);
  if (status.timedOut) throw PrinterFailure(PrinterFailureKind::DeviceTimeout);
}

void Printer::handOver(std::uint8_t byte) {
  raiseFailure(port_->send(byte));
}

// The column changes only after `handOver` returns, so a refused byte is not counted. A carriage
// return brings its own line feed, and the column goes to 0 once both are accepted. Codes below 32
// do not move it.
void Printer::sendByte(std::uint8_t byte) {
  handOver(byte);
  if (byte == kCarriageReturn) {
    sendByte(kLineFeed);
    column_ = 0;
  } else if (byte >= kFirstPrintable) {
    if (++column_ == kPrinterWidth) sendByte(kCarriageReturn);
  }
}

void Printer::printerTab(int column) {
  requireAvailable();
  // Columns are 1-based and wrap at 80: 10 gives target 9, 81 gives 0. From column 20, target 9
  // takes a line end and nine spaces.
  int target = column < 1 ? 0 : (column - 1) % kPrinterWidth;
  if (target < column_) sendByte(kCarriageReturn);
  while (column_ < target)
    sendByte(' ');
}

void Printer::printerText(std::string_view text) {
  requireAvailable();
  if (text.empty()) return;
  // With 75 columns used, a 10-byte text starts a new line, as only 5 remain. At column 0 a longer
  // text is split by `sendByte`.
  if (static_cast<int>(text.size()) > kPrinterWidth - column_ && column_ != 0) {
    sendByte(kCarriageReturn);
  }
  for (char byte : text)
    sendByte(static_cast<std::uint8_t>(byte));
}

void Printer::printerEndLine() {
  requireAvailable();
  sendByte(kCarriageReturn);
}

void Printer::printerTopOfForm() {
  requireAvailable();
  raiseFailure(port_->beginForm());
}

void Printer::printerFormFeed() {
  requireAvailable();
  if (std::optional<PrinterStatus> fed = port_->feedForm()) {
    raiseFailure(*fed);
    return;
  }
  printerText(kFormFeed);
  printerEndLine();
}

void Printer::printerEndJob() {
  requireAvailable();
  raiseFailure(port_->endJob());
}

}  // namespace labelwright
