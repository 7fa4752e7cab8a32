#include "printer_data.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace labelwright::printer_data {
namespace {

constexpr unsigned char kEsc = 0x1b;

// Thrown where the data holds what a reader does not know; readPrinterData reports it.
struct Unreadable {
  std::string what;
};

// The bytes and the place reached in them.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  bool atEnd() const { return at_ >= bytes_.size(); }
  std::size_t offset() const { return at_; }
  // The byte `ahead` places on; the data must hold it.
  unsigned char peek(std::size_t ahead = 0) const {
    need(ahead + 1);
    return static_cast<unsigned char>(bytes_[at_ + ahead]);
  }
  unsigned char take() {
    unsigned char byte = peek();
    ++at_;
    return byte;
  }
  std::string_view take(std::size_t count) {
    need(count);
    std::string_view taken = bytes_.substr(at_, count);
    at_ += count;
    return taken;
  }
  void skip(std::size_t count) { take(count); }
  // The bytes up to the first of `ends` (or to the end), which is not taken.
  std::string_view takeUntilAny(std::string_view ends) {
    std::size_t end = bytes_.find_first_of(ends, at_);
    if (end == std::string_view::npos) end = bytes_.size();
    return take(end - at_);
  }

  [[noreturn]] void fail(const std::string& what) const { failAt(at_, what); }
  [[noreturn]] void failAt(std::size_t offset, const std::string& what) const {
    throw Unreadable{"at byte " + std::to_string(offset) + ": " + what};
  }

 private:
  void need(std::size_t count) const {
    if (bytes_.size() - at_ < count) fail("the data ends inside a command");
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

std::string hexByte(unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

// A label's dots while its data is read; it grows to the rows and dots placed.
class Canvas {
 public:
  void reach(int lines) {
    if (lines > static_cast<int>(rows_.size())) rows_.resize(static_cast<std::size_t>(lines));
  }
  void place(int x, int y) {
    if (x < 0 || y < 0) return;
    reach(y + 1);
    std::vector<std::uint8_t>& row = rows_[static_cast<std::size_t>(y)];
    if (static_cast<int>(row.size()) <= x) row.resize(static_cast<std::size_t>(x) + 1);
    row[static_cast<std::size_t>(x)] = 1;
  }
  // Places the set bits of `bits`, the first byte's high bit at dot `x` of line `y`.
  void placeBits(std::string_view bits, int x, int y, bool setMeansInk = true) {
    reach(y + 1);
    for (std::size_t i = 0; i < bits.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        bool set = (static_cast<unsigned char>(bits[i]) >> (7 - bit) & 1) != 0;
        if (set == setMeansInk) place(x + static_cast<int>(i) * 8 + bit, y);
      }
    }
    reachAcross(x + static_cast<int>(bits.size()) * 8);
  }
  void reachAcross(int dots) { across_ = std::max(across_, dots); }
  int lines() const { return static_cast<int>(rows_.size()); }

  // The label, `width` dots wide and `height` lines high, or as far as the data reached where
  // either is 0; dots beyond them are not printed.
  Label finish(int dotsPerInchAcross, int dotsPerInchDown, int width = 0, int height = 0) const {
    Label label;
    label.dotsPerInchAcross = dotsPerInchAcross;
    label.dotsPerInchDown = dotsPerInchDown;
    if (width == 0) {
      width = across_;
      for (const auto& row : rows_)
        width = std::max(width, static_cast<int>(row.size()));
    }
    label.width = width;
    label.height = height == 0 ? lines() : height;
    label.dots.assign(
        static_cast<std::size_t>(label.width) * static_cast<std::size_t>(label.height), 0);
    for (int y = 0; y < std::min(label.height, lines()); ++y) {
      const auto& row = rows_[static_cast<std::size_t>(y)];
      std::copy_n(row.begin(), std::min<std::size_t>(row.size(), static_cast<std::size_t>(width)),
                  label.dots.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    return label;
  }

 private:
  std::vector<std::vector<std::uint8_t>> rows_;
  int across_ = 0;
};

// --- DYMO LabelWriter ----------------------------------------------------------------------
// Commands are ESC and a letter with fixed arguments; a line is SYN and ESC D's count of bytes,
// or ETB and runs (bit 7 the colour, 1 for ink, the low 7 bits one less than the run's length)
// that cover as many dots. ESC B's count of blank bytes goes before each line. ESC L starts a
// label with its length; ESC E (form feed) or ESC G (short form feed) ends it, and one that
// follows the end of a label only feeds. ESC as the argument-less start of a command pads: the
// drivers send a hundred or more to finish whatever command the printer was left in.
PrinterData readLabelWriter(std::string_view bytes, int dotsPerInch) {
  PrinterData data;
  Cursor in(bytes);
  int bytesPerLine = 0;
  int dotTab = 0;
  bool twiceDown = false;
  std::optional<Canvas> label;
  auto start = [&] {
    if (!label) label.emplace();
  };
  while (!in.atEnd()) {
    const std::size_t at = in.offset();
    const unsigned char byte = in.take();
    if (byte == 0x16 || byte == 0x17) {
      start();
      const int y = label->lines();
      if (byte == 0x16) {
        label->placeBits(in.take(static_cast<std::size_t>(bytesPerLine)), dotTab * 8, y);
        continue;
      }
      label->reach(y + 1);
      for (int dot = 0; dot < bytesPerLine * 8;) {
        const unsigned char run = in.take();
        const int length = (run & 0x7f) + 1;
        if (dot + length > bytesPerLine * 8) in.failAt(at, "a compressed line runs past ESC D");
        for (int i = 0; i < length; ++i, ++dot)
          if (run & 0x80) label->place(dotTab * 8 + dot, y);
      }
      label->reachAcross((dotTab + bytesPerLine) * 8);
      continue;
    }
    if (byte != kEsc) in.failAt(at, "unknown byte " + hexByte(byte));
    const unsigned char command = in.peek();
    if (command == kEsc) continue;
    in.take();
    switch (command) {
      case '@':
        dotTab = 0;
        break;
      case 'Q':  // line tab: the drivers send 0
        if (in.take() != 0 || in.take() != 0) in.failAt(at, "ESC Q other than 0");
        break;
      case 'B':
        dotTab = in.take();
        break;
      case 'D':
        bytesPerLine = in.take();
        break;
      case 'L':  // the label's length, which the printer's sensor finds on die-cut labels
        in.skip(2);
        start();
        break;
      case 'f':
        if (in.take() != 1) in.failAt(at, "ESC f other than ESC f 1 (feed lines)");
        start();
        label->reach(label->lines() + in.take());
        break;
      case 'E':
      case 'G':
        if (label) {
          data.labels.push_back(
              label->finish(dotsPerInch, twiceDown ? 2 * dotsPerInch : dotsPerInch));
          label.reset();
        }
        break;
      case 'h':  // text quality: as many lines as dots an inch
      case 'i':  // barcode and graphics quality: twice as many lines
        twiceDown = command == 'i';
        break;
      case 'c':  // density, light to dark
      case 'd':
      case 'e':
      case 'g':
      case 'A':  // status request
        break;
      case 'q':  // roll select, '0' to '2'
        if (unsigned char roll = in.take(); roll < '0' || roll > '2')
          in.failAt(at, "ESC q " + hexByte(roll));
        break;
      default:
        in.failAt(at, "unknown command ESC " + hexByte(command));
    }
  }
  if (label) in.fail("the data ends inside a label, before ESC E or ESC G");
  return data;
}

// --- Brother QL raster ---------------------------------------------------------------------
// NUL bytes invalidate; ESC @ initialises; ESC i and a letter set a mode (ESC i z the print
// information, with the label's number of lines); g 0x00 n and n bytes is a line, pin 0 first,
// Z a blank line; FF prints the label and Control-Z prints the last one and feeds. printer-
// driver-ptouch sends the page mirrored (its left edge on the head's last pin), so that the
// label reads right when seen from its printed side: each line is turned back here.
PrinterData readBrotherQl(std::string_view bytes, int dotsPerInch) {
  constexpr int kPins = 720;
  PrinterData data;
  Cursor in(bytes);
  std::optional<Canvas> label;
  long announcedLines = -1;  // by ESC i z, for the label being read
  auto start = [&] {
    if (!label) label.emplace();
  };
  while (!in.atEnd()) {
    const std::size_t at = in.offset();
    const unsigned char byte = in.take();
    switch (byte) {
      case 0x00:
        break;
      case kEsc: {
        const unsigned char command = in.take();
        if (command == '@') break;
        if (command != 'i') in.failAt(at, "unknown command ESC " + hexByte(command));
        const unsigned char mode = in.take();
        switch (mode) {
          case 'S':  // status request
            break;
          case 'a':  // command mode: 1, raster
            if (in.take() != 1) in.failAt(at, "ESC i a other than raster mode");
            break;
          case '!':  // automatic status notification
          case 'M':  // various mode: auto cut
          case 'A':  // cut each n labels
            in.skip(1);
            break;
          case 'K':  // expanded mode: cut at the end
            if (in.take() & 0x40) in.failAt(at, "ESC i K with high-resolution printing");
            break;
          case 'd':  // margin (feed) amount, in dots
            in.skip(2);
            break;
          case 'z': {
            std::string_view information = in.take(10);
            long lines = 0;
            for (int i = 7; i >= 4; --i)
              lines = lines * 256 +
                      static_cast<unsigned char>(information[static_cast<std::size_t>(i)]);
            announcedLines = lines;
            start();
            break;
          }
          default:
            in.failAt(at, "unknown command ESC i " + hexByte(mode));
        }
        break;
      }
      case 'M':
        if (unsigned char compression = in.take(); compression != 0)
          in.failAt(at, "compression mode " + hexByte(compression) + " (only none is read)");
        break;
      case 'g': {
        if (in.take() != 0) in.failAt(at, "g with a first count other than 0");
        const unsigned char count = in.take();
        if (count * 8 > kPins) in.failAt(at, "a line longer than the head");
        std::string_view line = in.take(count);
        start();
        const int y = label->lines();
        label->reach(y + 1);
        for (int pin = 0; pin < count * 8; ++pin)
          if (static_cast<unsigned char>(line[static_cast<std::size_t>(pin / 8)]) >> (7 - pin % 8) &
              1)
            label->place(kPins - 1 - pin, y);
        break;
      }
      case 'Z':
        start();
        label->reach(label->lines() + 1);
        break;
      case 0x0c:
      case 0x1a:
        if (!label) in.failAt(at, "a print command without a label");
        if (announcedLines >= 0 && announcedLines != label->lines()) {
          in.failAt(at, "ESC i z announced " + std::to_string(announcedLines) + " lines, " +
                            std::to_string(label->lines()) + " came");
        }
        data.labels.push_back(label->finish(dotsPerInch, dotsPerInch, kPins));
        label.reset();
        announcedLines = -1;
        break;
      default:
        in.failAt(at, "unknown byte " + hexByte(byte));
    }
  }
  if (label) in.fail("the data ends inside a label, before FF or Control-Z");
  return data;
}

// --- EPL2 ----------------------------------------------------------------------------------
// A command a line. N clears the image buffer; q sets the label's width; GW x,y,w,h is
// followed by w × h bytes of graphic, a 0 bit printed; P n prints the buffer n times.
PrinterData readEpl2(std::string_view bytes, int dotsPerInch) {
  PrinterData data;
  Cursor in(bytes);
  std::optional<Canvas> image;
  int width = 0;
  auto numbers = [&](std::string_view text, std::size_t at) {
    std::vector<int> found;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = std::min(text.find(',', start), text.size());
      std::string_view field = text.substr(start, end - start);
      if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos)
        in.failAt(at, "a number expected in \"" + std::string(text) + "\"");
      found.push_back(std::stoi(std::string(field)));
      start = end + 1;
    }
    return found;
  };
  while (!in.atEnd()) {
    const std::size_t at = in.offset();
    std::string_view line = in.takeUntilAny("\n");
    if (!in.atEnd()) in.skip(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const char command = line[0];
    std::string_view arguments = line.substr(1);
    if (line == "N") {
      image.emplace();
    } else if (command == 'q') {
      width = numbers(arguments, at).at(0);
    } else if (line.substr(0, 2) == "GW") {
      std::vector<int> values = numbers(line.substr(2), at);
      if (values.size() != 4) in.failAt(at, "GW wants 4 numbers");
      if (!image) in.failAt(at, "GW before N");
      // The graphic began right after the command's line end, which takeUntilAny took.
      for (int row = 0; row < values[3]; ++row) {
        image->placeBits(in.take(static_cast<std::size_t>(values[2])), values[0], values[1] + row,
                         false);
      }
    } else if (command == 'P') {
      if (!image) in.failAt(at, "P before N");
      for (int copy = numbers(arguments, at).at(0); copy > 0; --copy)
        data.labels.push_back(image->finish(dotsPerInch, dotsPerInch, width));
    } else if (line == "C" || line == "ZT" || command == 'O' || command == 'S' || command == 'D' ||
               command == 'Q') {
      // cut, print from the top of the buffer, options, speed, density, label length
    } else {
      in.failAt(at, "unknown command \"" + std::string(line) + "\"");
    }
  }
  return data;
}

// --- ZPL -----------------------------------------------------------------------------------
// Commands start with ^ or ~ and two letters; their parameters run to the next ^ or ~.

// A stored graphic: its rows of bytes, a set bit printed.
struct Graphic {
  int bytesPerRow = 0;
  std::vector<std::string> rows;
};

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// ~DG's data in ZPL's compressed hex: G to Y repeat the next digit 1 to 19 times and g to z
// 20 to 400 times, adding up; a comma fills the row's rest with 0s and ! with Fs; a colon
// repeats the previous row. Line ends are ignored.
Graphic decodeGraphic(const Cursor& in, std::size_t at, int total, int bytesPerRow,
                      std::string_view hex) {
  if (bytesPerRow <= 0 || total % bytesPerRow != 0)
    in.failAt(at, "~DG's total is not a whole number of rows");
  const std::size_t digits = 2 * static_cast<std::size_t>(bytesPerRow);
  Graphic graphic;
  graphic.bytesPerRow = bytesPerRow;
  std::string row;
  std::string previous;
  int repeat = 0;
  auto endRow = [&] {
    std::string bytes;
    for (std::size_t i = 0; i < digits; i += 2)
      bytes += static_cast<char>(hexValue(row[i]) * 16 + hexValue(row[i + 1]));
    graphic.rows.push_back(bytes);
    previous = row;
    row.clear();
  };
  for (char c : hex) {
    if (c == '\n' || c == '\r' || c == ' ') continue;
    if (c >= 'G' && c <= 'Y') {
      repeat += c - 'F';
    } else if (c >= 'g' && c <= 'z') {
      repeat += 20 * (c - 'f');
    } else if (hexValue(c) >= 0) {
      row.append(static_cast<std::size_t>(std::max(repeat, 1)), c);
      repeat = 0;
      if (row.size() > digits) in.failAt(at, "a graphic row runs past its width");
    } else if (c == ',' || c == '!') {
      row.resize(digits, c == ',' ? '0' : 'F');
    } else if (c == ':') {
      if (!row.empty() || previous.empty()) in.failAt(at, "a colon with no row to repeat");
      row = previous;
    } else {
      in.failAt(at, std::string("unknown character '") + c + "' in ~DG's data");
    }
    if (row.size() == digits) endRow();
  }
  if (!row.empty() || repeat != 0) in.failAt(at, "~DG's data ends inside a row");
  if (static_cast<int>(graphic.rows.size()) * bytesPerRow != total) {
    in.failAt(at, "~DG promised " + std::to_string(total / bytesPerRow) + " rows, " +
                      std::to_string(graphic.rows.size()) + " came");
  }
  return graphic;
}

PrinterData readZpl(std::string_view bytes, int dotsPerInch) {
  PrinterData data;
  Cursor in(bytes);
  std::map<std::string, Graphic, std::less<>> stored;
  struct Field {
    int x = 0, y = 0;
    std::string graphic;
    int across = 1, down = 1;
  };
  struct Format {
    int width = 0, length = 0, homeX = 0, homeY = 0, copies = 1;
    bool inverted = false;
    Field field;
    std::vector<Field> fields;
  };
  std::optional<Format> format;
  auto split = [&](std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
      std::size_t end = std::min(text.find(',', start), text.size());
      parts.emplace_back(text.substr(start, end - start));
      if (end == text.size()) return parts;
      start = end + 1;
    }
  };
  auto number = [&](const std::string& text, std::size_t at) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
      in.failAt(at, "a number expected, not \"" + text + "\"");
    return std::stoi(text);
  };
  while (true) {
    std::string_view between = in.takeUntilAny("^~");
    if (between.find_first_not_of(" \r\n") != std::string_view::npos)
      in.fail("text outside a command");
    if (in.atEnd()) break;
    const std::size_t at = in.offset();
    const std::string command(in.take(3));
    std::string_view parameters = in.takeUntilAny("^~");
    while (!parameters.empty() && (parameters.back() == '\n' || parameters.back() == '\r'))
      parameters.remove_suffix(1);
    const bool inFormat = format.has_value();
    if (command == "~DG") {
      std::vector<std::string> parts = split(parameters);
      if (parts.size() < 4) in.failAt(at, "~DG wants a name, a total, a width and data");
      const std::size_t dataStart = parts[0].size() + parts[1].size() + parts[2].size() + 3;
      stored[parts[0]] = decodeGraphic(in, at, number(parts[1], at), number(parts[2], at),
                                       parameters.substr(dataStart));
    } else if (command == "^XA" && !inFormat) {
      format.emplace();
    } else if (command == "^XZ" && inFormat) {
      if (!format->fields.empty()) {
        Canvas canvas;
        for (const Field& field : format->fields) {
          const Graphic& graphic = stored.at(field.graphic);
          for (std::size_t row = 0; row < graphic.rows.size(); ++row) {
            const std::string& line = graphic.rows[row];
            for (int dot = 0; dot < graphic.bytesPerRow * 8; ++dot) {
              if (!(static_cast<unsigned char>(line[static_cast<std::size_t>(dot / 8)]) >>
                        (7 - dot % 8) &
                    1))
                continue;
              for (int i = 0; i < field.across; ++i)
                for (int j = 0; j < field.down; ++j)
                  canvas.place(format->homeX + field.x + dot * field.across + i,
                               format->homeY + field.y + static_cast<int>(row) * field.down + j);
            }
          }
          canvas.reach(format->homeY + field.y +
                       static_cast<int>(graphic.rows.size()) * field.down);
          canvas.reachAcross(format->homeX + field.x + graphic.bytesPerRow * 8 * field.across);
        }
        Label label = canvas.finish(dotsPerInch, dotsPerInch, format->width, format->length);
        label.halfTurned = format->inverted;
        for (int copy = 0; copy < format->copies; ++copy)
          data.labels.push_back(label);
      }
      format.reset();
    } else if (inFormat && command == "^FO") {
      std::vector<std::string> parts = split(parameters);
      format->field.x = number(parts.at(0), at);
      format->field.y = parts.size() > 1 ? number(parts[1], at) : 0;
    } else if (inFormat && command == "^XG") {
      std::vector<std::string> parts = split(parameters);
      if (!stored.count(parts[0])) in.failAt(at, "^XG of " + parts[0] + ", which is not stored");
      format->field.graphic = parts[0];
      format->field.across = parts.size() > 1 ? number(parts[1], at) : 1;
      format->field.down = parts.size() > 2 ? number(parts[2], at) : 1;
    } else if (inFormat && command == "^FS") {
      if (!format->field.graphic.empty()) format->fields.push_back(format->field);
      format->field = Field{};
    } else if (inFormat && command == "^PW") {
      format->width = number(std::string(parameters), at);
    } else if (inFormat && command == "^LL") {
      format->length = number(split(parameters).at(0), at);
    } else if (inFormat && command == "^LH") {
      std::vector<std::string> parts = split(parameters);
      format->homeX = number(parts.at(0), at);
      format->homeY = parts.size() > 1 ? number(parts[1], at) : 0;
    } else if (inFormat && command == "^PO") {
      if (parameters != "N" && parameters != "I") in.failAt(at, "^PO other than N or I");
      format->inverted = parameters == "I";
    } else if (inFormat && command == "^PQ") {
      format->copies = number(split(parameters).at(0), at);
    } else if (inFormat && command == "^LT") {
      if (number(std::string(parameters), at) != 0) in.failAt(at, "^LT other than 0");
    } else if (inFormat && command == "^ID") {
      stored.erase(std::string(parameters.substr(0, parameters.find('^'))));
    } else if ((inFormat && (command == "^MN" || command == "^MT" || command == "^MM" ||
                             command == "^PR" || command == "^JZ")) ||
               command == "~SD" || command == "~TA" || command == "^CN") {
      // media tracking and type, print mode, rate, reprint, darkness, tear-off, cutter
    } else {
      in.failAt(at,
                "unknown command " + command + (inFormat ? " inside" : " outside") + " a format");
    }
  }
  if (format) in.fail("the data ends inside a format, before ^XZ");
  return data;
}

}  // namespace

PrinterData readPrinterData(PrinterLanguage language, std::string_view bytes, int dotsPerInch) {
  try {
    switch (language) {
      case PrinterLanguage::kLabelWriter:
        return readLabelWriter(bytes, dotsPerInch);
      case PrinterLanguage::kZpl:
        return readZpl(bytes, dotsPerInch);
      case PrinterLanguage::kEpl2:
        return readEpl2(bytes, dotsPerInch);
      case PrinterLanguage::kBrotherQl:
        return readBrotherQl(bytes, dotsPerInch);
    }
    return PrinterData{{}, "unknown printer language"};
  } catch (const Unreadable& unreadable) {
    return PrinterData{{}, unreadable.what};
  }
}

}  // namespace labelwright::printer_data
