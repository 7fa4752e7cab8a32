#include "workflow/printing.h"

#include <array>
#include <string>

#include "workflow/layout.h"
#include "workflow/screen_map.h"
#include "workflow/waits.h"

namespace labelwright {
namespace {

constexpr int kLabelLines = 4;

}  // namespace

void printLabel(Workflow& flow) {
  Printer& printer = flow.printer;
  const LabelRecord& label = flow.label;
  const int tab = flow.settings.tab;
  printer.printerTopOfForm();
  for (const std::string* line : std::array{&label.recipient, &label.business, &label.address}) {
    printer.printerTab(tab);
    printer.printerText(*line);
    printer.printerEndLine();
  }
  // Each piece of the city line is fitted to the printer line on its own.
  printer.printerTab(tab);
  for (std::string_view piece : cityLinePieces(label))
    printer.printerText(piece);
  printer.printerEndLine();
  for (int line = kLabelLines; line < flow.settings.height; ++line)
    printer.printerEndLine();
}

Step printRun(Workflow& flow) {
  Screen& screen = flow.screen;
  flow.printStarted = true;
  const int copies = flow.settings.quantity;
  for (int copy = 0; copy < copies; ++copy) {
    // The status bar counts the copies still to print after this one.
    --flow.settings.quantity;
    drawQuantity(flow);
    // The printer blocks; the countdown must be on the display meanwhile.
    screen.present();
    printLabel(flow);
    screen.locate(kPromptRow, kAnswerColumn, kCursorHidden);
    printLine(screen, "Printing .....");
  }
  try {
    flow.printer.printerEndJob();
  } catch (const PrinterFailure&) {
    // A printer that takes the run as one job (a spooler) may still fail it now, and cannot
    // tell how many copies reached paper: all of them are owed. No copy is being printed,
    // so the failure reaction has none to put back.
    flow.settings.quantity = copies;
    flow.printStarted = false;
    throw;
  }
  flow.settings.quantity = 1;
  flow.printStarted = false;
  return Step::ShowCommandPrompt;
}

Step refuseWithoutAddress(Workflow& flow) {
  showTimedMessage(flow, "Need address ...");
  return Step::ShowCommandPrompt;
}

Step feedLine(Workflow& flow) {
  flow.printer.printerEndLine();
  flow.printer.printerEndJob();
  return Step::RunDispatcher;
}

Step feedForm(Workflow& flow) {
  flow.printer.printerFormFeed();
  flow.printer.printerEndJob();
  return Step::RunDispatcher;
}

Step reportPrinterFailure(Workflow& flow) {
  showTimedMessage(flow, "Printer unavailable ...");
  if (flow.printStarted) {
    // The interrupted copy was already counted off; it still has to be printed.
    ++flow.settings.quantity;
    flow.printStarted = false;
  }
  return Step::ShowCommandPrompt;
}

}  // namespace labelwright
