// Printing: 99 copies of a 66-line label through the real workflow into sinks that take every
// byte at once, so that any limit found is the program's own.
#include <benchmark/benchmark.h>

#include <chrono>

#include "in_memory.h"
#include "print_port.h"
#include "session_script.h"

namespace labelwright::bench {
namespace {

// Times the run from its first printed byte to the command prompt after the last copy,
// including the countdown frames between the copies.
void timePrintRun(benchmark::State& state, PrinterPort& sink, std::size_t& bytes) {
  static const std::vector<KeyText> keys = printRunKeys();
  TimedPort port(sink);
  InMemoryMachine<CountingDisplay> machine(port);
  runSession(machine, keys);
  auto end = std::chrono::steady_clock::now();
  if (!port.firstSend()) {
    state.SkipWithError("nothing was printed");
    return;
  }
  state.SetIterationTime(std::chrono::duration<double>(end - *port.firstSend()).count());
  bytes = port.bytes();
}

void BM_PrintRunMemoryPort(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    MemoryPrinterPort sink;
    timePrintRun(state, sink, bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PrintRunMemoryPort)->UseManualTime()->Unit(benchmark::kMillisecond);

// The real device port, opened on /dev/null in place of the printer.
void BM_PrintRunDevNull(benchmark::State& state) {
  std::size_t bytes = 0;
  std::size_t calls = 0;
  for (auto _ : state) {
    auto system = std::make_unique<CountingSystem>();
    CountingSystem& counting = *system;
    SteadyClock clock;
    auto sink = openPrinterDevice(std::move(system), clock, kNullDevice);
    if (!sink->found()) {
      state.SkipWithError("cannot open /dev/null");
      return;
    }
    std::size_t before = counting.calls();
    timePrintRun(state, *sink, bytes);
    calls = counting.calls() - before;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["seam_calls_per_byte"] = static_cast<double>(calls) / static_cast<double>(bytes);
}
BENCHMARK(BM_PrintRunDevNull)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace labelwright::bench
