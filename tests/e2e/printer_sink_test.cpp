// The real program printing to a real kernel object at /dev/lp0. Each test runs the program in a
// private mount namespace whose /dev is a fresh tmpfs holding only the terminal's nodes and
// the sink under test, so nothing on the machine's own /dev is touched or needed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "printer_namespace.h"
#include "printer_program.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;

// The program's own time-out for a byte the printer does not take is about 10 s.
constexpr auto kPrinterTimeout = 10s;

class PrinterSinkTest : public PrinterProgramTest {};

TEST_F(PrinterSinkTest, RegularFileReceivesExactlyThePrintedBytes) {
  const std::filesystem::path sink = tmux.folder() / "printed";
  std::ofstream(sink).close();
  ASSERT_TRUE(startWith(sink));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  ASSERT_TRUE(set(tmux, "Q", "QUANTITY", 2));

  tmux.typeText("P");
  const std::string twoCopies = repeated(labelBytes(6), 2);
  EXPECT_TRUE(fileHolds(sink, twoCopies));
  EXPECT_TRUE(showsQuantity(1));

  tmux.typeText("L");
  EXPECT_TRUE(fileHolds(sink, twoCopies + "\r\n"));
  tmux.typeText("F");
  EXPECT_TRUE(fileHolds(sink, twoCopies + "\r\n\f\r\n"));
}

TEST_F(PrinterSinkTest, RegularFileKeepsWhatItHeldAndGainsTheLabel) {
  const std::filesystem::path sink = tmux.folder() / "printed";
  const std::string kept(201, 'x');
  std::ofstream(sink) << kept;
  ASSERT_TRUE(startWith(sink));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  tmux.typeText("P");
  EXPECT_TRUE(fileHolds(sink, kept + labelBytes(6)));
}

// The printer switched off and on again while the program waits: its node at /dev/lp0 goes
// and a new one comes. Each P goes to the node there when it starts; with none, P fails at
// once and keeps the quantity.
TEST_F(PrinterSinkTest, PrinterSwitchedOffAndOnAgainPrintsToItsNewNode) {
  const std::filesystem::path folder = tmux.folder();
  for (const char* name : {"before", "after", "again"})
    std::ofstream(folder / name).close();
  const std::string label = labelBytes(6);
  ASSERT_TRUE(startWith(folder / "before"));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  tmux.typeText("P");
  ASSERT_TRUE(fileHolds(folder / "before", label));
  ASSERT_TRUE(showsQuantity(1));

  ASSERT_TRUE(removePrinterDevice(folder));
  ASSERT_TRUE(makePrinterDevice(folder, folder / "after"));
  tmux.typeText("P");
  EXPECT_TRUE(fileHolds(folder / "after", label));
  EXPECT_TRUE(showsQuantity(1));
  EXPECT_EQ(contentsOf(folder / "before"), label);

  ASSERT_TRUE(removePrinterDevice(folder));
  tmux.typeText("P");
  EXPECT_TRUE(tmux.waitForText(16, "Printer unavailable ...", kPrinterTimeout / 2)) << tmux.dump();
  EXPECT_TRUE(showsQuantity(1));

  ASSERT_TRUE(makePrinterDevice(folder, folder / "again"));
  tmux.typeText("P");
  EXPECT_TRUE(fileHolds(folder / "again", label));
  EXPECT_TRUE(showsQuantity(1));
  EXPECT_EQ(contentsOf(folder / "after"), label);
}

// A /dev/lp0 that is missing, or that cannot be opened or written, is reported at once.
struct UnavailableCase {
  const char* name;
  // Makes the sink in the test's folder; none means no /dev/lp0.
  std::optional<std::filesystem::path> (*makeSink)(const std::filesystem::path& folder);
};

void PrintTo(const UnavailableCase& c, std::ostream* out) {
  *out << c.name;
}

class UnavailablePrinterTest : public PrinterSinkTest,
                               public ::testing::WithParamInterface<UnavailableCase> {};

TEST_P(UnavailablePrinterTest, PrintAndFeedReportTheFailureAndKeepTheQuantity) {
  const std::optional<std::filesystem::path> sink = GetParam().makeSink(tmux.folder());
  ASSERT_TRUE(startWith(sink));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  ASSERT_TRUE(set(tmux, "Q", "QUANTITY", 3));

  tmux.typeText("P");
  EXPECT_TRUE(tmux.waitForText(16, "Printer unavailable ...")) << tmux.dump();
  EXPECT_TRUE(showsQuantity(3));

  tmux.typeText("L");
  EXPECT_TRUE(tmux.waitForText(16, "Printer unavailable ...")) << tmux.dump();
  EXPECT_TRUE(showsQuantity(3));

  if (sink && std::filesystem::is_fifo(*sink)) {
    // A reader that comes later gets nothing: the program never held the FIFO.
    int reader = open(sink->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    char byte = 0;
    EXPECT_EQ(read(reader, &byte, 1), 0);
    close(reader);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, UnavailablePrinterTest,
    ::testing::Values(UnavailableCase{"NoDevice",
                                      [](const std::filesystem::path&) {
                                        return std::optional<std::filesystem::path>();
                                      }},
                      UnavailableCase{"FullDevice",
                                      [](const std::filesystem::path&) {
                                        return std::optional<std::filesystem::path>("/dev/full");
                                      }},
                      UnavailableCase{"FifoWithoutReader",
                                      [](const std::filesystem::path& folder) {
                                        std::filesystem::path fifo = folder / "fifo";
                                        mkfifo(fifo.c_str(), 0600);
                                        return std::optional(fifo);
                                      }}),
    [](const ::testing::TestParamInfo<UnavailableCase>& caseInfo) { return caseInfo.param.name; });

TEST_F(PrinterSinkTest, StalledFifoTimesOutAndThePrintRunCanBeResumed) {
  StalledFifo fifo(tmux.folder());
  ASSERT_TRUE(fifo.ready());
  const int pipeSize = fifo.pipeSize();

  ASSERT_TRUE(startWith(fifo.path()));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  ASSERT_TRUE(set(tmux, "H", "top of next label", 66));
  ASSERT_TRUE(set(tmux, "Q", "QUANTITY", 99));
  const std::string copy = labelBytes(66);
  ASSERT_GT(99 * copy.size(), static_cast<std::size_t>(pipeSize));

  auto pressed = std::chrono::steady_clock::now();
  tmux.typeText("P");
  ASSERT_TRUE(tmux.waitForText(16, "Printer unavailable ...", 3 * kPrinterTimeout)) << tmux.dump();
  // Waited for, not failed at once.
  EXPECT_GT(std::chrono::steady_clock::now() - pressed, kPrinterTimeout / 2);

  // Everything the pipe took is the start of the run, and the bar shows what is left.
  const std::string taken = fifo.drain();
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(pipeSize));
  EXPECT_EQ(taken, repeated(copy, 99).substr(0, taken.size()));
  const int completed = static_cast<int>(taken.size() / copy.size());
  EXPECT_TRUE(showsQuantity(99 - completed));

  // The program goes on: a line feed reaches the FIFO now that it is read again.
  tmux.typeText("L");
  std::string fed;
  EXPECT_TRUE(tmux.waitFor([&](const TmuxHarness::PaneRows&) {
    fed += fifo.drain();
    return fed == "\r\n";
  })) << "the FIFO got "
      << fed.size() << " bytes";
}

// A pipe with a one-page buffer says it cannot take a byte once it holds one, although it
// still can. L and F end with their bytes in the pipe, and the key typed after them is taken at
// once: a pipe keeps what it was given when it is closed, so nothing is waited for.
TEST_F(PrinterSinkTest, KeyAfterAFeedIsTakenAtOnceWhileThePipeHoldsItsBytes) {
  StalledFifo fifo(tmux.folder());
  ASSERT_TRUE(fifo.ready());
  ASSERT_TRUE(startWith(fifo.path()));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  for (const char* feed : {"L", "F"}) {
    tmux.typeText(std::string(feed) + "H");
    EXPECT_TRUE(tmux.waitForText(16, "top of next label", kPrinterTimeout / 2))
        << feed << " then H\n"
        << tmux.dump();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(showsQuantity(1));
  }
  EXPECT_EQ(fifo.drain(), "\r\n\f\r\n");
}

}  // namespace
}  // namespace labelwright::e2e
