#pragma once

// A small model of a terminal for tests: it applies the bytes a program writes (the ECMA-48
// subset the program uses, the bell, and UTF-8 text) to 25 x 80 cells, and reports anything it
// does not know, a control byte written as a cell included, to its ModelReport: a test fails
// there, a fuzz target stops. Terminals differ in what an erase leaves in the cells, so the model
// takes the rule of one of the three kinds. It also reads the SGR sequences that
// `tmux capture-pane -e` writes, for tests that look at a real pane's colours.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace labelwright::support {

// Select Graphic Rendition state: SGR codes for the colours (39 and 49 are the terminal's
// own), and the other looks.
struct Pen {
  int foreground = 39;
  int background = 49;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;

  bool plain() const { return *this == Pen{}; }
  friend bool operator==(const Pen&, const Pen&) = default;
};

inline std::string describe(const Pen& pen) {
  std::string text = std::to_string(pen.foreground) + " on " + std::to_string(pen.background);
  if (pen.bold) text += ", bold";
  if (pen.underline) text += ", underline";
  if (pen.blink) text += ", blink";
  if (pen.reverse) text += ", reverse";
  return text;
}

// Applies the parameters of one SGR sequence ("0;7", "39", "") to `pen`. Returns false on a
// code it does not know.
inline bool applySgr(Pen& pen, std::string_view parameters) {
  std::size_t from = 0;
  for (;;) {
    std::size_t to = parameters.find(';', from);
    std::string_view part = parameters.substr(from, to == std::string_view::npos ? to : to - from);
    int code = 0;
    for (char digit : part) {
      if (digit < '0' || digit > '9') return false;
      code = code * 10 + (digit - '0');
    }
    if (code == 0) {
      pen = Pen{};
    } else if (code == 1) {
      pen.bold = true;
    } else if (code == 22) {
      pen.bold = false;
    } else if (code == 4) {
      pen.underline = true;
    } else if (code == 24) {
      pen.underline = false;
    } else if (code == 5) {
      pen.blink = true;
    } else if (code == 25) {
      pen.blink = false;
    } else if (code == 7) {
      pen.reverse = true;
    } else if (code == 27) {
      pen.reverse = false;
    } else if ((code >= 30 && code <= 37) || code == 39 || (code >= 90 && code <= 97)) {
      pen.foreground = code;
    } else if ((code >= 40 && code <= 47) || code == 49 || (code >= 100 && code <= 107)) {
      pen.background = code;
    } else {
      return false;
    }
    if (to == std::string_view::npos) return true;
    from = to + 1;
  }
}

// A row that `tmux capture-pane -p -e` printed: the glyph and the pen of each column.
struct CapturedRow {
  std::vector<std::string> glyphs;
  std::vector<Pen> pens;

  // The column (1-based) where `text` starts, or 0.
  int find(std::string_view text) const {
    std::string joined;
    std::vector<std::size_t> starts;
    for (const std::string& glyph : glyphs) {
      starts.push_back(joined.size());
      joined += glyph;
    }
    std::size_t at = joined.find(text);
    for (std::size_t column = 0; at != std::string::npos && column < starts.size(); ++column) {
      if (starts[column] == at) return static_cast<int>(column) + 1;
    }
    return 0;
  }
};

inline CapturedRow readCapturedRow(std::string_view line) {
  CapturedRow row;
  Pen pen;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t end = line.find_first_not_of("0123456789;:", i + 2);
      if (end == std::string_view::npos) break;
      if (line[end] == 'm') applySgr(pen, line.substr(i + 2, end - i - 2));
      i = end + 1;
      continue;
    }
    auto byte = static_cast<unsigned char>(line[i]);
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    row.glyphs.emplace_back(line.substr(i, length));
    row.pens.push_back(pen);
    i += length;
  }
  return row;
}

// What an erase leaves in the cells it blanks.
enum class EraseRule {
  Background,      // the background of the pen only (xterm, tmux)
  WholePen,        // the whole pen (the Linux console, VTE, Konsole)
  DefaultColours,  // the terminal's default colours (no background-colour erase: GNU screen)
};

inline const char* nameOf(EraseRule rule) {
  switch (rule) {
    case EraseRule::Background:
      return "background erase";
    case EraseRule::WholePen:
      return "whole-pen erase";
    case EraseRule::DefaultColours:
      return "no background-colour erase";
  }
  return "?";
}

inline constexpr EraseRule kEraseRules[] = {EraseRule::Background, EraseRule::WholePen,
                                            EraseRule::DefaultColours};

// Where a terminal model reports a byte or a sequence that a terminal would not take as the
// model does: one that scrolls, moves off the screen, or that the model does not know.
class ModelReport {
 public:
  virtual void refuse(const std::string& what) = 0;

 protected:
  ~ModelReport() = default;
};

// A terminal with deferred wrap, as xterm, tmux and the Linux console have.
class TerminalModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  struct Cell {
    std::string glyph = " ";
    Pen pen;
  };

  explicit TerminalModel(ModelReport& report, EraseRule rule = EraseRule::Background)
      : report_(report), rule_(rule) {}

  void apply(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        i = sequence(bytes, i);
      } else if (byte == '\r') {
        column_ = 0;
        pendingWrap_ = false;
        ++i;
      } else if (byte == '\n') {
        if (row_ == kRows - 1) refuse("a line feed on the last row scrolls");
        if (row_ < kRows - 1) ++row_;
        ++i;
      } else if (byte == '\a') {
        ++bells_;
        ++i;
      } else if (byte == '\b') {
        if (pendingWrap_) refuse("backspace after column 80 is not portable");
        if (column_ == 0) refuse("backspace in column 1");
        if (column_ > 0) --column_;
        ++i;
      } else {
        if (byte < 0x20 || byte == 0x7F) {
          refuse("control byte " + std::to_string(byte) + " at " + std::to_string(i) +
                 " written as a cell");
        }
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        std::string glyph(bytes.substr(i, length));
        // UTF-8 of U+0080 to U+009F: a C1 control character, not a glyph.
        if (glyph.size() == 2 && glyph[0] == '\xc2' &&
            static_cast<unsigned char>(glyph[1]) < 0xA0) {
          refuse("C1 control at " + std::to_string(i));
        }
        put(glyph);
        i += length;
      }
    }
  }

  const Cell& at(int row, int column) const { return cells_[row - 1][column - 1]; }
  int row() const { return row_ + 1; }
  int column() const { return column_ + 1; }
  bool cursorVisible() const { return cursorVisible_; }
  bool synchronized() const { return synchronized_; }
  int bells() const { return bells_; }
  int windowRequests() const { return windowRequests_; }
  EraseRule rule() const { return rule_; }

 private:
  void refuse(const std::string& what) { report_.refuse(what); }

  void put(const std::string& glyph) {
    if (pendingWrap_) {
      if (row_ == kRows - 1) refuse("writing past column 80 of row 25 scrolls");
      if (row_ < kRows - 1) ++row_;
      column_ = 0;
      pendingWrap_ = false;
    }
    cells_[row_][column_] = Cell{glyph, pen_};
    if (column_ == kColumns - 1) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
  }

  Cell erased() const {
    switch (rule_) {
      case EraseRule::Background:
        return Cell{" ", Pen{39, pen_.background}};
      case EraseRule::WholePen:
        return Cell{" ", pen_};
      case EraseRule::DefaultColours:
        return Cell{" ", Pen{}};
    }
    return Cell{};
  }

  std::size_t sequence(std::string_view bytes, std::size_t start) {
    std::size_t i = start + 1;
    if (i >= bytes.size() || bytes[i] != '[') {
      refuse("only CSI sequences are expected");
      return bytes.size();
    }
    ++i;
    bool isPrivate = i < bytes.size() && bytes[i] == '?';
    if (isPrivate) ++i;
    std::size_t parametersStart = i;
    std::vector<int> params{0};
    bool given = false;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
      if (bytes[i] == ';') {
        params.push_back(0);
      } else {
        params.back() = params.back() * 10 + (bytes[i] - '0');
        given = true;
      }
      ++i;
    }
    if (i >= bytes.size()) {
      refuse("a sequence cut off");
      return bytes.size();
    }
    char final = bytes[i];
    int n = given ? std::max(params[0], 1) : 1;
    if (isPrivate && final == '$' && i + 1 < bytes.size() && bytes[i + 1] == 'p') {
      return i + 2;  // a question about a mode (DECRQM); the answer is input, not output
    }
    if (isPrivate) {
      if (final != 'h' && final != 'l')
        refuse(std::string("a private sequence ending in ") + final);
      if (params[0] == 25) cursorVisible_ = final == 'h';
      if (params[0] == 2026) synchronized_ = final == 'h';
      return i + 1;
    }
    if (final == 't') {
      // A window operation: only the request for a size (8 ; rows ; columns) is expected.
      if (params.size() != 3 || params[0] != 8) refuse("a window operation other than a size");
      ++windowRequests_;
      return i + 1;
    }
    if (final != 'm' && final != 'X') pendingWrap_ = false;
    switch (final) {
      case 'H':
        row_ = std::max(params[0], 1) - 1;
        column_ = params.size() > 1 ? std::max(params[1], 1) - 1 : 0;
        break;
      case 'A':
        row_ -= n;
        break;
      case 'B':
        row_ += n;
        break;
      case 'C':
        column_ = std::min(column_ + n, kColumns - 1);
        break;
      case 'D':
        column_ -= n;
        break;
      case 'G':
        column_ = n - 1;
        break;
      case 'J':
        if (params[0] != 2) refuse("an erase of part of the display");
        for (auto& line : cells_)
          line.fill(erased());
        break;
      case 'X':
        if (pendingWrap_) refuse("an erase of characters after column 80");
        for (int c = column_; c < std::min(column_ + n, kColumns); ++c)
          cells_[row_][c] = erased();
        break;
      case 'm':
        if (!applySgr(pen_, bytes.substr(parametersStart, i - parametersStart))) {
          refuse("SGR " + std::string(bytes.substr(parametersStart, i - parametersStart)));
        }
        break;
      default:
        refuse(std::string("unexpected sequence final ") + final);
    }
    if (row_ < 0 || row_ >= kRows || column_ < 0 || column_ >= kColumns) {
      refuse("a move off the screen");
    }
    row_ = std::clamp(row_, 0, kRows - 1);
    column_ = std::clamp(column_, 0, kColumns - 1);
    return i + 1;
  }

  ModelReport& report_;
  EraseRule rule_;
  std::array<std::array<Cell, kColumns>, kRows> cells_;
  Pen pen_;
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  bool cursorVisible_ = true;
  bool synchronized_ = false;
  int bells_ = 0;
  int windowRequests_ = 0;
};

}  // namespace labelwright::support
