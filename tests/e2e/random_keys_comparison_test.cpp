// The same random typing two ways: into the real program in tmux, and into the workflow on the
// in-memory services, where keys are handed to the keyboard exactly as the rules of the
// keyboard say they arrive. The workflow is the same code on both sides, so wherever the
// screens differ at a wait for a key, or the printed bytes differ at the end, the terminal
// layer is at fault: its key decoding, its signals, its timing or its rendering.
//
// A script is a list of batches, each sent in one write as keys typed together arrive. Some
// hold the interrupt key, which the keyboard delivers before every key still waiting; some end
// with ESC, which the next batch follows only after the escape time; some are typed while the
// program is busy: in a message's pause, or while a print run waits for a printer that has
// stopped taking bytes. The in-memory run decides, batch by batch, where each one arrives, and
// the real program is then typed at in the same places.
//
// The seeds below run in CI; LABELWRIGHT_COMPARISON_SEED (and LABELWRIGHT_COMPARISON_BATCHES)
// run one more seed, for as long as wanted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal/cp437.h"
#include "printer_namespace.h"
#include "program_in_tmux.h"
#include "tmux_harness.h"
#include "workflow/screen_map.h"
#include "workflow/workflow.h"
#include "workflow/workflow_state.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;
using scenario::Keys;

const std::vector<std::uint32_t> kCiSeeds = {28, 42, 60, 64, 111, 130, 208, 258};
constexpr int kCiBatches = 80;

// The pipe of the printer's FIFO holds one page: the program's next byte waits for the reader.
constexpr std::size_t kPipeBytes = 4096;

// One key: what tmux is told to send, and the key the keyboard then delivers.
struct KeyChoice {
  std::string tmux;
  KeyText key;
};

// Where a batch reaches the program.
enum class Arrival {
  AtAWait,      // the program waits for a key and has read everything before
  InAPause,     // a message's pause
  InAPrintRun,  // a print run waits for the printer to take a byte
};

struct Batch {
  std::vector<KeyChoice> keys;  // in the order typed; the interrupt key among them
  Arrival arrival = Arrival::AtAWait;
  // In a pause: the rows shown while the program pauses.
  std::vector<std::string> pauseRows;
  bool endsWithEscape() const { return !keys.empty() && keys.back().tmux == "Escape"; }
};

bool isInterrupt(const KeyChoice& choice) {
  return choice.tmux == "C-c";
}

// Random keys a person might type, with the interrupt key among them, weighted by the prompt
// towards what a user would type there, so that the scripts reach the printer and the
// messages. Not Y, which would end the program at the terminate question, nor Ctrl-G, whose
// bell rings at every redraw; ESC only last in a batch, since ESC with the next key of the same
// write is Alt with that key.
class RandomBatches {
 public:
  explicit RandomBatches(std::uint32_t seed) : random_(seed) {}

  // The next batch, typed at a prompt that row 16 shows.
  Batch next(const std::string& prompt) {
    Batch batch;
    // Most scripts start with a label that can be printed, and print runs long enough to fill
    // the printer's pipe come from a quantity of two digits.
    if (first_ && (first_ = false, chance(70))) {
      for (char c : std::string(
               "Robert Bobson\rAcme Tool Company\r1234 West Elm Street\rReno\rNV\r89501\r")) {
        batch.keys.push_back(c == '\r' ? KeyChoice{"Enter", "\r"} : letter(c));
      }
      return batch;
    }
    if (prompt.find("Enter Command: ") != std::string::npos && chance(15)) {
      batch.keys = {letter('Q'), from("456789"), from("0123456789"), {"Enter", "\r"}};
      return batch;
    }
    const int count = 1 + static_cast<int>(random_() % 4);
    for (int i = 0; i < count; ++i) {
      KeyChoice choice = oneKey(prompt);
      if (choice.tmux == "Escape" && i + 1 < count) continue;
      batch.keys.push_back(std::move(choice));
      if (batch.endsWithEscape()) break;
    }
    if (batch.keys.empty()) batch.keys.push_back(letter('N'));
    return batch;
  }

  bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }

 private:
  static KeyChoice letter(char c) {
    return c == ' ' ? KeyChoice{"Space", " "} : KeyChoice{std::string(1, c), KeyText(1, c)};
  }

  KeyChoice from(const std::string& letters) { return letter(letters[random_() % letters.size()]); }

  KeyChoice oneKey(const std::string& prompt) {
    static const std::vector<KeyChoice> kNamed = {
        {"Enter", "\r"},        {"Enter", "\r"},        {"Enter", "\r"},
        {"Escape", "\x1b"},     {"BSpace", "\b"},       {"Space", " "},
        {"F1", scanKey(59)},    {"F2", scanKey(60)},    {"F3", scanKey(61)},
        {"F5", scanKey(63)},    {"F8", scanKey(66)},    {"F10", scanKey(68)},
        {"F11", scanKey(133)},  {"Up", scanKey(72)},    {"Down", scanKey(80)},
        {"Left", scanKey(75)},  {"Right", scanKey(77)}, {"Home", scanKey(71)},
        {"End", scanKey(79)},   {"IC", scanKey(82)},    {"DC", scanKey(83)},
        {"PPage", scanKey(73)}, {"NPage", scanKey(81)}, {"BTab", scanKey(15)},
        {"M-a", scanKey(30)},   {"M-1", scanKey(120)},  {"C-a", "\x01"},
        {"C-l", "\x0c"},        {"C-s", "\x13"},        {"C-z", "\x1a"},
    };
    const KeyChoice enter = kNamed[0];
    auto at = [&prompt](const char* text) { return prompt.find(text) != std::string::npos; };
    const std::uint32_t pick = random_() % 100;
    if (pick < 8) return {"C-c", ""};
    if (pick < 60) {
      if (at("Enter Command: ")) return from("PPPPLFQQHHTWEENNN");
      if (at("Terminate program? ")) return from("NNNx");
      if (at("Select item to EDIT: ")) return from("RBACSZ");
      if (at("QUANTITY") || at("linefeeds") || at("WIDTH") || at("TAB")) {
        return pick < 45 ? from("99990123456789") : enter;
      }
      // A field: words, an abbreviation now and then, and Enter.
      if (pick < 20) return enter;
      if (pick < 25) return kNamed[6 + random_() % 6];
      return from("abcdefghijklmnoprstuvwABCDEFGHIJKLMNOPRSTUVW0123456789 .,-#");
    }
    if (pick < 92) return kNamed[random_() % kNamed.size()];
    const auto code = static_cast<std::uint8_t>(128 + random_() % 127);
    return {std::string(cp437Glyph(code)), KeyText(1, static_cast<char>(code))};
  }

  std::mt19937 random_;
  bool first_ = true;
};

std::string describe(const Batch& batch) {
  std::string text = "[";
  for (const KeyChoice& choice : batch.keys)
    text += (text.size() > 1 ? " " : "") + choice.tmux;
  text += batch.arrival == Arrival::InAPause      ? "] in a pause"
          : batch.arrival == Arrival::InAPrintRun ? "] in a print run"
                                                  : "]";
  return text;
}

// The screen, the cursor and the bytes printed so far, at a wait for a key.
struct Sight {
  TmuxHarness::PaneRows rows;
  TmuxHarness::Cursor cursor;
  std::size_t printed = 0;
};

Sight sightOf(const Screen& screen, std::size_t printed) {
  Sight sight;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line;
    for (int column = 1; column <= kScreenColumns; ++column)
      line += cp437Glyph(screen.cell(row, column).character);
    sight.rows.push_back(line);
  }
  sight.cursor = {screen.cursorRow(), screen.cursorColumn(), screen.cursorVisible()};
  sight.printed = printed;
  return sight;
}

// Time passes only when the program sleeps; a message's pause tells whoever listens as it
// begins, so that keys can arrive in it.
class PauseClock : public ManualClock {
 public:
  void sleepFor(Duration duration) override {
    if (duration >= kMessagePauseSteps * kDelayStep && onPause) onPause();
    ManualClock::sleepFor(duration);
  }
  std::function<void()> onPause;
};

// The script, decided by running it on the in-memory services: each batch with the place it
// arrives, and the sight at every wait for a key, before each batch and after the last. A
// program that the script ends (a Ctrl-Break pending at a beep) has its last screen last.
struct Script {
  std::vector<Batch> batches;
  std::vector<Sight> waits;
  std::string printed;
  std::optional<int> exitStatus;
};

Script runInMemory(std::uint32_t seed, int batchCount) {
  InMemoryMachine<MemoryDisplay, PauseClock> machine;
  RandomBatches random(seed);
  Script script;
  // The batch typed next: handed over at the next wait, unless the program is busy first (a
  // pause, or a print run that has filled the printer's pipe) and the batch was chosen to be
  // typed then.
  std::optional<Batch> upcoming;
  bool mayArriveBusy = false;
  std::size_t sentAtLastHandOver = 0;

  auto handOver = [&](Batch batch, Arrival arrival) {
    batch.arrival = arrival;
    for (const KeyChoice& choice : batch.keys) {
      if (isInterrupt(choice)) {
        machine.keys.raiseInterrupt();
      } else {
        machine.keys.press(choice.key);
      }
    }
    script.batches.push_back(std::move(batch));
    sentAtLastHandOver = machine.port.attempts();
  };
  auto arriveBusy = [&](Arrival arrival) {
    if (!upcoming || !mayArriveBusy) return;
    if (arrival == Arrival::InAPause) {
      upcoming->pauseRows = sightOf(machine.screen, 0).rows;
    }
    handOver(std::move(*upcoming), arrival);
    upcoming.reset();
  };
  // The screen is presented as the pause begins, so the rows are those the pause shows.
  machine.clock.onPause = [&] { arriveBusy(Arrival::InAPause); };
  // The byte that finds the pipe full, the reader having stopped when the batch was typed.
  machine.port.onSend([&](std::size_t attempt) {
    if (attempt - sentAtLastHandOver == kPipeBytes) arriveBusy(Arrival::InAPrintRun);
  });
  machine.keys.onIdle([&] {
    // Any tone of the batch before has ended by the time the user types again.
    machine.clock.advance(1s);
    script.waits.push_back(sightOf(machine.screen, machine.port.bytes().size()));
    if (static_cast<int>(script.batches.size()) >= batchCount) {
      upcoming.reset();
      return;
    }
    const std::string prompt = rowText(machine.screen.cells(), kPromptRow);
    handOver(upcoming ? std::move(*upcoming) : random.next(prompt), Arrival::AtAWait);
    // Typed next, at the prompt the program shows now: near enough, whatever this batch does.
    upcoming = random.next(prompt);
    mayArriveBusy = random.chance(40);
  });
  try {
    script.exitStatus = runWorkflow(machine.screen, machine.keyboard, machine.printer);
    script.waits.push_back(sightOf(machine.screen, machine.port.bytes().size()));
  } catch (const KeysExhausted&) {
  }
  script.printed = machine.port.bytes();
  return script;
}

// A FIFO as the printer, read by a thread that keeps every byte and stops reading when told,
// so that the program's next byte waits for it.
class PrinterFifo {
 public:
  explicit PrinterFifo(const std::filesystem::path& folder) : path_(folder / "printer") {
    if (mkfifo(path_.c_str(), 0600) != 0) return;
    reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0 || fcntl(reader_, F_SETPIPE_SZ, static_cast<int>(kPipeBytes)) < 0) return;
    thread_ = std::thread([this] { read(); });
  }
  ~PrinterFifo() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (reader_ >= 0) close(reader_);
  }
  PrinterFifo(const PrinterFifo&) = delete;
  PrinterFifo& operator=(const PrinterFifo&) = delete;

  bool ready() const { return thread_.joinable(); }
  const std::filesystem::path& path() const { return path_; }
  void stop() { stopped_ = true; }
  void resume() { stopped_ = false; }
  bool full() const { return held() >= static_cast<int>(kPipeBytes); }
  bool empty() const { return held() == 0; }
  std::string printed() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  void read() {
    while (!done_) {
      if (stopped_) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      pollfd input{reader_, POLLIN, 0};
      if (poll(&input, 1, 10) <= 0) continue;
      char buffer[4096];
      ssize_t got = ::read(reader_, buffer, sizeof buffer);
      if (got <= 0) {
        // No writer at the moment: the program opens the printer again for its next command.
        std::this_thread::sleep_for(2ms);
        continue;
      }
      std::lock_guard lock(mutex_);
      bytes_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int held() const {
    int bytes = -1;
    return ioctl(reader_, FIONREAD, &bytes) == 0 ? bytes : -1;
  }

  std::filesystem::path path_;
  int reader_ = -1;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::string bytes_;
};

class Comparison {
 public:
  Comparison(TmuxHarness& tmux, PrinterFifo& fifo, pid_t program, const Script& script)
      : tmux_(tmux), fifo_(fifo), program_(program), script_(script) {}

  // Types the script, comparing the screens at every wait, then the printed bytes.
  ::testing::AssertionResult run() {
    std::size_t wait = 0;
    for (std::size_t index = 0; index < script_.batches.size(); ++index) {
      const Batch& batch = script_.batches[index];
      if (batch.arrival == Arrival::AtAWait) {
        if (auto same = sameAsWait(wait++, index); !same) return same;
      } else if (auto busy = reachBusy(batch, index); !busy) {
        return busy;
      }
      // A print run that is to be typed into prints to a reader that stops before it starts,
      // the bytes before it taken.
      const bool printRunFollows = index + 1 < script_.batches.size() &&
                                   script_.batches[index + 1].arrival == Arrival::InAPrintRun;
      if (printRunFollows) {
        if (!waitUntil([&] { return fifo_.empty(); })) {
          return ::testing::AssertionFailure() << "the printer's pipe never emptied";
        }
        fifo_.stop();
      }
      if (auto read = send(batch); !read) return read << history(index + 1);
      if (batch.arrival == Arrival::InAPrintRun) fifo_.resume();
    }
    if (script_.exitStatus) {
      if (auto ended = endedAsTheModel(); !ended) return ended << history(script_.batches.size());
    } else if (auto same = sameAsWait(wait, script_.batches.size()); !same) {
      return same;
    }
    if (!waitUntil([&] { return fifo_.printed() == script_.printed; })) {
      return ::testing::AssertionFailure() << "printed " << fifo_.printed().size()
                                           << " bytes, the model " << script_.printed.size() << "\n"
                                           << history(script_.batches.size());
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static constexpr auto kDeadline = 15s;

  bool waitUntil(const std::function<bool()>& condition) {
    for (auto until = std::chrono::steady_clock::now() + kDeadline;
         std::chrono::steady_clock::now() < until;) {
      if (condition()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return condition();
  }

  // Sends the batch in one write and waits until the program has read it all, so that the
  // next batch cannot be read together with it.
  ::testing::AssertionResult send(const Batch& batch) {
    const long long before = bytesRead(program_);
    std::vector<std::string> argv = {"send-keys", "-t", "e2e"};
    for (const KeyChoice& choice : batch.keys)
      argv.push_back(choice.tmux);
    tmux_.tmux(argv);
    if (waitUntil([&] { return bytesRead(program_) > before && readEverything(program_); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the program never read " << describe(batch) << "\n"
                                         << tmux_.dump();
  }

  // The program ended where the model did, with its status and its last screen.
  ::testing::AssertionResult endedAsTheModel() {
    std::optional<std::string> status = tmux_.waitForFile("status", kDeadline);
    const std::string expected = std::to_string(*script_.exitStatus) + "\n";
    if (status != expected) {
      return ::testing::AssertionFailure()
             << "status " << status.value_or("none") << ", the model's " << expected;
    }
    const Sight& model = script_.waits.back();
    if (tmux_.waitFor([&](const TmuxHarness::PaneRows& shown) { return shown == model.rows; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the last screen:\n"
                                         << tmux_.dump() << "the model's:\n"
                                         << TmuxHarness::dump(model.rows);
  }

  std::string history(std::size_t upTo) const {
    std::ostringstream text;
    text << "batches so far:\n";
    for (std::size_t i = 0; i < upTo && i < script_.batches.size(); ++i)
      text << "  " << i << " " << describe(script_.batches[i]) << "\n";
    return text.str();
  }

  // The program waits for a key where the model did, showing what the model showed.
  ::testing::AssertionResult sameAsWait(std::size_t wait, std::size_t batchesBefore) {
    const Sight& model = script_.waits.at(wait);
    bool same = waitUntil([&] {
      if (!waitsForKeys(program_)) return false;
      TmuxHarness::Cursor cursor = tmux_.cursor();
      return tmux_.capture() == model.rows && cursor.row == model.cursor.row &&
             cursor.column == model.cursor.column && cursor.visible == model.cursor.visible;
    });
    if (same) return ::testing::AssertionSuccess();
    TmuxHarness::Cursor cursor = tmux_.cursor();
    return ::testing::AssertionFailure()
           << "at wait " << wait << ", the terminal (cursor " << cursor.row << "," << cursor.column
           << (cursor.visible ? "" : " hidden") << "):\n"
           << tmux_.dump() << "the model (cursor " << model.cursor.row << "," << model.cursor.column
           << (model.cursor.visible ? "" : " hidden") << "):\n"
           << TmuxHarness::dump(model.rows) << history(batchesBefore);
  }

  // Brings the program to where `batch` is to be typed while it is busy: a print run waiting
  // for the stopped reader, or the pause the model typed in, showing what the model showed.
  ::testing::AssertionResult reachBusy(const Batch& batch, std::size_t index) {
    // Had the batch before ended with ESC, these keys must come after its escape time.
    std::this_thread::sleep_for(kEscapeGap);
    bool reached = batch.arrival == Arrival::InAPrintRun
                       ? waitUntil([&] { return fifo_.full(); })
                       : tmux_.waitFor([&](const TmuxHarness::PaneRows& shown) {
                           return shown == batch.pauseRows;
                         });
    if (reached) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never busy for " << describe(batch) << "\n"
                                         << tmux_.dump() << history(index + 1);
  }

  TmuxHarness& tmux_;
  PrinterFifo& fifo_;
  pid_t program_;
  const Script& script_;
};

void compare(std::uint32_t seed, int batches) {
  if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  if (auto refusal = printerNamespaceRefusal()) GTEST_SKIP() << *refusal;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  const Script script = runInMemory(seed, batches);
  TmuxHarness tmux;
  PrinterFifo fifo(tmux.folder());
  ASSERT_TRUE(fifo.ready());
  ASSERT_TRUE(tmux.startRecorded(withPrinter(tmux, fifo.path())));
  std::optional<pid_t> program = tmux.programPid(kProgram);
  ASSERT_TRUE(program);
  Comparison comparison(tmux, fifo, *program, script);
  EXPECT_TRUE(comparison.run());
}

class RandomKeysComparison : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomKeysComparison, TheRealProgramShowsWhatTheModelShows) {
  compare(GetParam(), kCiBatches);
}

INSTANTIATE_TEST_SUITE_P(CiSeeds, RandomKeysComparison, ::testing::ValuesIn(kCiSeeds));

TEST(RandomKeysComparisonGiven, SeedFromTheEnvironment) {
  const char* seed = std::getenv("LABELWRIGHT_COMPARISON_SEED");
  if (seed == nullptr) GTEST_SKIP() << "LABELWRIGHT_COMPARISON_SEED is not set";
  const char* batches = std::getenv("LABELWRIGHT_COMPARISON_BATCHES");
  compare(static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)),
          batches != nullptr ? std::atoi(batches) : 500);
}

}  // namespace
}  // namespace labelwright::e2e
