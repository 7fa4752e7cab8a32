#pragma once

#include <chrono>
#include <optional>

#include "platform/errand.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_renderer.h"
#include "platform/terminal/terminal_session.h"
#include "platform/wait_function.h"
#include "terminal/clock.h"
#include "terminal/display.h"
#include "terminal/key_source.h"

namespace labelwright {

// The program's terminal: the frames it shows, the keys it reads, the bell it rings, and the
// time it waits. The bytes it writes are all its renderer's; the session below writes them.
//
// Every wait of the program is a wait in this object, whatever it waits for: a key, a
// message's pause, the end of a tone, a busy printer. While it waits it goes on taking in
// what the terminal sends, so each key is decoded with the time it arrived and an ESC typed
// while the program was busy stays an ESC; a wait whose time is already up still takes in
// what the terminal holds. A read that ends while the terminal holds more leaves what waits at
// its end for the rest, so that a sequence is never cut in two by the end of a read, however
// late the rest is read. The terminal is read only when it has input and the key queue has
// room: a paste larger than the queue waits in the terminal, where nothing is lost, and is
// read as the keys are taken. Its size is asked for only after it has changed.
//
// The loop of calls that platform/errand.h describes starts here: a wait runs the errand it
// is given, a printer port's errand waits through main's printer wait, and that wait shows the
// frame and waits again in this object. A wait runs no errand while one it ran is still under
// way (`runningErrand_`).
//
// The frame shown is the top left 80 x 25 cells. A terminal that is smaller at the start is
// asked once to grow to that size; a terminal that is smaller when a frame is shown gets a
// short notice instead, and showing the frame waits until it has been enlarged.
class TerminalIo : public Display, public KeySource, public Clock {
 public:
  explicit TerminalIo(TerminalSession& session);

  // Takes the terminal (see TerminalSession::begin) and sends what the program sets at the
  // start; false when the terminal refused its settings.
  bool begin();

  void show(const ScreenGrid& cells, const CursorState& cursor) override;

  // The keys already taken in; never reads the terminal.
  std::optional<KeyText> nextKey() override;
  bool takeInterrupt() override;
  void waitForInput() override;

  Duration now() override;
  void sleepFor(Duration duration) override;

  // A wait for a device, as WaitFunction describes it, that takes in keys meanwhile.
  int waitFor(int fd, short events, std::chrono::milliseconds timeout);

  // Rings the terminal's bell.
  void ringBell();

  // The errand every wait runs when it is due (none: `nullptr`).
  void setErrand(Errand* errand) { errand_ = errand; }

 private:
  // What a wait is for, besides its deadline and its device.
  enum class Until { Deadline, KeyOrInterrupt, LargeEnough };

  // Waits until `until` holds, `deadline` has passed or `device` shows one of its events;
  // returns the events found on `device`.
  short wait(Until until, std::optional<Duration> deadline, pollfd* device = nullptr);
  // Whether what the wait is for has come.
  bool reached(Until until) const;
  // When the errand is due, and the descriptor it waits on; none inside its own run.
  std::optional<Duration> errandDue() const;
  pollfd errandWatch() const;
  // The earliest of the deadline, the errand's time and, waiting for a key, the ESC's.
  std::optional<Duration> wakeTime(Until until, std::optional<Duration> deadline) const;
  // The hang-up, the input and the resize a wait in the terminal found.
  void takeWhatCame(const TerminalSession::Readiness& ready);
  void runErrand();
  void takeInput();
  void takeResize();
  void paintFrame();
  bool largeEnough() const;
  void showNotice();

  TerminalSession& session_;
  KeyDecoder decoder_;
  TerminalRenderer renderer_;
  TerminalSize size_;
  // The last frame the program asked to show, painted again after a resize.
  ScreenGrid cells_;
  CursorState cursor_;
  bool hasFrame_ = false;
  // Whether the terminal shows the too-small notice rather than a frame.
  bool noticeShown_ = false;
  Errand* errand_ = nullptr;
  bool runningErrand_ = false;  // set by a ReentryGuard while a wait runs the errand
};

}  // namespace labelwright
