// Key handling cost: whole sessions through the real workflow and screen model, timed per key.
#include <benchmark/benchmark.h>

#include <string>

#include "in_memory.h"
#include "rendered_display.h"
#include "session_script.h"

namespace labelwright::bench {
namespace {

constexpr int kRounds = 10;

// Ends where it began, at the recipient prompt of a new label, and nothing was refused;
// anything else means the script no longer fits the workflow and the figure would time
// something else.
bool endedAtAddressPrompt(const SessionResult& result) {
  return result.beeps == 0 && result.promptRow.find("RECIPIENT") != std::string::npos;
}

void reportPerKey(benchmark::State& state, std::size_t keys) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys));
  state.counters["keys"] = static_cast<double>(keys);
  state.counters["time_per_key"] =
      benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The session's keys with the screen model's frames handed to `DisplayType`: a display that
// only counts them, or the in-memory display of the tests, which copies every frame.
template <typename DisplayType>
void BM_KeysOnDisplay(benchmark::State& state) {
  const std::vector<KeyText> keys = repeatedRounds(kRounds);
  SessionResult result;
  for (auto _ : state) {
    InMemoryMachine<DisplayType> machine;
    result = runSession(machine, keys);
    benchmark::DoNotOptimize(&machine.display);
  }
  if (!endedAtAddressPrompt(result)) state.SkipWithError("the session script went astray");
  reportPerKey(state, result.keys);
}
BENCHMARK(BM_KeysOnDisplay<CountingDisplay>)
    ->Name("BM_KeysScreenModel")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeysOnDisplay<MemoryDisplay>)
    ->Name("BM_KeysMemoryDisplay")
    ->Unit(benchmark::kMicrosecond);

// The same keys with every frame diffed into terminal bytes by the real renderer.
void BM_KeysRendered(benchmark::State& state) {
  const std::vector<KeyText> keys = repeatedRounds(kRounds);
  SessionResult result;
  std::size_t bytes = 0;
  std::size_t frames = 0;
  for (auto _ : state) {
    InMemoryMachine<RenderedDisplay> machine;
    result = runSession(machine, keys);
    bytes = machine.display.bytes();
    frames = machine.display.frames();
  }
  if (!endedAtAddressPrompt(result)) state.SkipWithError("the session script went astray");
  reportPerKey(state, result.keys);
  state.counters["bytes_per_key"] = static_cast<double>(bytes) / static_cast<double>(result.keys);
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_KeysRendered)->Unit(benchmark::kMicrosecond);

// The renderer alone on a frame that did not change: what a refresh of an unchanged screen
// costs in time and bytes.
void BM_RenderUnchangedFrame(benchmark::State& state) {
  InMemoryMachine<> session;
  runSession(session, sessionRound());
  const MemoryDisplay& model = session.display;
  TerminalRenderer renderer;
  const CursorState cursor = model.shownCursor();
  renderer.render(model.shownCells(), cursor);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = renderer.render(model.shownCells(), cursor);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderUnchangedFrame);

// The renderer painting a whole frame on a terminal it knows nothing of.
void BM_RenderFullFrame(benchmark::State& state) {
  InMemoryMachine<> session;
  runSession(session, sessionRound());
  const MemoryDisplay& model = session.display;
  TerminalRenderer renderer;
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.invalidate();
    std::string out = renderer.render(model.shownCells(), model.shownCursor());
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderFullFrame);

}  // namespace
}  // namespace labelwright::bench
