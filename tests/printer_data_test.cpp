// The readers of label printers' data on hand-written bytes: the commands the drivers send
// rarely or not by default (copies, fills, a repeated row, the finer line spacing), and data
// they must refuse. What the real drivers send is read in tests/e2e/label_printer_queues_test.cpp.

#include "printer_data.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace labelwright::printer_data {
namespace {

using namespace std::string_literals;

// A label drawn as text, one row a string, '#' for a printed dot.
std::vector<std::string> picture(const Label& label) {
  // Each string is label.width long and there is one for each row, so comparing pictures checks
  // the label's size as well as its dots.
  std::vector<std::string> rows;
  for (int y = 0; y < label.height; ++y) {
    std::string row;
    for (int x = 0; x < label.width; ++x)
      row += label.ink(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

struct ReadCase {
  const char* what;
  PrinterLanguage language;
  std::string bytes;
  int labels;
  std::vector<std::string> first;  // the first label's picture
  // Every case is read with 8 as the given resolution, so 8 here means the data left it alone; the
  // LabelWriter case expects 16.
  int dotsPerInchDown = 8;
};

// Names the case in the test's name and its messages.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.what;
}

class PrinterDataReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PrinterDataReads, TheLabelsThePrinterPrints) {
  const ReadCase& c = GetParam();
  PrinterData data = readPrinterData(c.language, c.bytes, 8);
  ASSERT_EQ(data.error, "");
  // A fatal check, because the lines below index the first label. Later labels are checked by
  // their number only.
  ASSERT_EQ(static_cast<int>(data.labels.size()), c.labels);
  EXPECT_EQ(picture(data.labels[0]), c.first);
  EXPECT_EQ(data.labels[0].dotsPerInchDown, c.dotsPerInchDown);
}

// Bytes holding a NUL need the s suffix, or the string would end there. Letters that are also hex
// digits are written as escapes after \x1b (\x44 for D), since the compiler would read them into
// the escape. In the ZPL case, 6 bytes at 2 a row make 3 rows: HF is FF, ! fills the row with
// ones, : repeats it and the comma leaves zeros. Offsets 1 and 1 move it right by 2, and width 12
// cuts it off.
const ReadCase kReads[] = {
    {"labelwriter_dot_tab_compressed_and_fine_lines",
     PrinterLanguage::kLabelWriter,
     "\x1b\x1b\x1b@\x1bi\x1bL\x00\x03\x1b\x42\x01\x1b\x44\x01\x17\x82\x04\x1b\x66\x01\x01"
     "\x1b\x42\x00\x1b\x44\x02\x16\x80\x01\x1bG\x1b\x45"s,
     1,
     {"........###.....", "................", "#..............#"},
     16},
    {"zpl_counts_fills_repeats_and_copies",
     PrinterLanguage::kZpl,
     "~DGR:X.GRF,6,2,\nHF!:,\n^XA^POI^PW12^LH1,0^FO1,0^XGR:X.GRF,1,1^FS^PQ2^XZ\n"
     "^XA^IDR:X.GRF^FS^XZ\n",
     2,
     {"..##########", "..##########", "............"}},
    {"epl2_prints_the_cleared_bits_as_often_as_asked",
     PrinterLanguage::kEpl2,
     "\nN\nq16\nGW8,1,1,2\n\x0f\xf0\nP3\n"s,
     3,
     {"................", "........####....", "............####"}},
    {"brother_ql_lines_turned_back_and_blank_lines",
     PrinterLanguage::kBrotherQl,
     "\x00\x00\x1b@\x1biz\x00\x0a\x3e\x00\x02\x00\x00\x00\x00\x00g\x00\x01\xc0Z\x0c"
     "g\x00\x01\x80\x1a"s,
     2,
     {std::string(718, '.') + "##", std::string(720, '.')}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrinterDataReads, ::testing::ValuesIn(kReads),
                         [](const ::testing::TestParamInfo<ReadCase>& each) {
                           // This becomes part of the test's name, so it must be unique and hold
                           // only letters, digits and underscores.
                           return std::string(each.param.what);
                         });

TEST(PrinterDataRefuses, WhatItDoesNotKnowAndDataCutShort) {
  // The two short LabelWriter inputs differ in the row length: with 2 bytes a row, the single \xff
  // leaves the row unfinished; with 1 it completes the row, but the label is never ended.
  const struct {
    PrinterLanguage language;
    std::string bytes;
    const char* said;
  } kRefused[] = {
      {PrinterLanguage::kLabelWriter, "\x1b@\x1bz\x1b\x45"s, "unknown command ESC 0x7a"},
      {PrinterLanguage::kLabelWriter, "\x1b\x44\x02\x16\xff"s, "ends inside a command"},
      {PrinterLanguage::kLabelWriter, "\x1b\x44\x01\x16\xff"s, "ends inside a label"},
      {PrinterLanguage::kZpl, "~DGR:X.GRF,4,2,FFFF\n^XA^XZ"s, "promised 2 rows, 1 came"},
      {PrinterLanguage::kZpl, "^XA^FO0,0^XGR:Y.GRF,1,1^FS^XZ"s, "not stored"},
      {PrinterLanguage::kEpl2, "N\nA10,10,0,1,1,1,N,\"text\"\nP1\n"s, "unknown command"},
      {PrinterLanguage::kBrotherQl, "\x1biz\x00\x0a\x3e\x00\x02\x00\x00\x00\x00\x00Z\x1a"s,
       "announced 2 lines, 1 came"},
      {PrinterLanguage::kBrotherQl, "M\x02g\x00\x01\xff\x1a"s, "compression mode 0x02"},
  };
  for (const auto& refused : kRefused) {
    PrinterData data = readPrinterData(refused.language, refused.bytes, 300);
    EXPECT_NE(data.error.find(refused.said), std::string::npos)
        << "said \"" << data.error << "\", not \"" << refused.said << "\"";
    // A refusal hands back no labels at all, even when whole rows were read before the error.
    EXPECT_TRUE(data.labels.empty());
  }
}

}  // namespace
}  // namespace labelwright::printer_data
