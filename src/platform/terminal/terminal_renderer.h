#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/screen_cell.h"

namespace labelwright {

// How the terminal is driven; the defaults suit xterm and its descendants.
struct RendererOptions {
  // The Linux console: it shows bright colours as bold (others take SGR 90 to 97), its bell
  // can be given the tone's pitch and length, and it answers no query.
  bool linuxConsole = false;
  // The terminal understands synchronized update marks (mode 2026).
  bool synchronizedUpdate = false;
};

// Every byte sequence the program sends to its terminal: the frames, the notice of a terminal
// too small, the bell, what the program sets when it takes the terminal and what puts it back,
// the question whether the terminal groups a frame's bytes into one update, with the reading
// of its answer, and the request to a terminal too small to grow. Nothing else in the program
// writes an escape sequence.
//
// Frames of the screen model become ECMA-48 bytes for a terminal whose top left 80 x 25 cells
// are ours. The renderer remembers what the terminal shows and sends only what differs:
// cursor moves chosen by length, attribute changes by difference, erasures for runs of blanks.
//
// Every cell is drawn in its own colours, blanks included, because terminals differ in what an
// erase leaves in the cells: only the background of the pen (xterm, tmux), the whole pen (the
// Linux console, VTE, Konsole, which then draw the cursor in the foreground left there), or
// the default colours (GNU screen and others without background-colour erase). So an erase is
// used only with the default pen, where all three leave the same cells: the default colours.
// Coloured blanks are written as spaces.
class TerminalRenderer {
 public:
  explicit TerminalRenderer(RendererOptions options = {});

  void setSynchronizedUpdate(bool supported) { options_.synchronizedUpdate = supported; }

  // What the program sends when it takes the terminal, which is `columns` x `rows` cells: on
  // the Linux console the bell's pitch and length; elsewhere the question whether frames can be
  // grouped into one update and, when the terminal is smaller than 80 x 25, the request to be
  // made that size. It is sent once: a terminal made smaller later is not asked again.
  std::string startSequence(int columns, int rows) const;
  // What puts the terminal's looks back when the program ends: the default pen, the cursor
  // shown, and what `startSequence` changed. After a signal or a crash a sequence cut off in
  // the middle is ended first, and the cursor goes below the program's 25 rows, so that the
  // shell's prompt does not land inside them.
  std::string restoreSequence() const;
  std::string restoreAfterSignalSequence() const;
  // Reads a report the terminal sent (a CSI sequence with private parameters): the answer to
  // the question of `startSequence`. Other reports change nothing.
  void takeReport(std::string_view report);

  // The terminal's bell.
  static std::string bell();
  // A blank terminal with `text` at its top left and the cursor hidden, in place of a frame;
  // the next frame paints every cell.
  std::string notice(std::string_view text);

  // Forgets what the terminal shows: the next frame clears it and paints every cell.
  void invalidate();

  // The bytes that take the terminal from what it shows to `cells` with `cursor`.
  std::string render(const ScreenGrid& cells, const CursorState& cursor);

 private:
  // Select Graphic Rendition state as the terminal holds it.
  struct Pen {
    int foreground = 39;  // SGR code: 39 default, 30-37, 90-97
    int background = 49;  // SGR code: 49 default, 40-47
    bool bold = false;
    bool blink = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };

  Pen penFor(std::uint8_t attribute) const;
  static bool looksSame(const ScreenCell& a, const ScreenCell& b);
  void changePen(std::string& out, const Pen& target);
  std::string moveSequence(int row, int column) const;
  void moveCursorTo(std::string& out, const ScreenGrid& cells, int row, int column);
  void writeCell(std::string& out, int row, int column, const ScreenCell& cell);
  int eraseBlankRun(std::string& out, const ScreenGrid& cells, int row, int column);

  RendererOptions options_;
  bool known_ = false;  // whether `shown_`, the pen and the cursor reflect the terminal
  ScreenGrid shown_;
  Pen pen_;
  int row_ = 1;
  int column_ = 1;
  // After a character in column 80 the terminal holds the cursor there until the next
  // character, or moves it past the edge on a wider terminal: its column is not known.
  bool pendingWrap_ = false;
  std::optional<bool> cursorVisible_;  // as the terminal shows it; unknown after a clear
};

}  // namespace labelwright
