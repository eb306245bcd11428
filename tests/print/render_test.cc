// The page renderer read back with the poppler tools: the text of every page
// where the printer put it, for the four reports and for hand-made streams;
// overprint in bold; box lines that run unbroken from cell to cell; the
// system's paper.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "print/page.h"
#include "print/paper.h"
#include "print/pdf_renderer.h"
#include "program/reports.h"
#include "tests/print/pdf_reading.h"
#include "tests/reports/report_fixture.h"

namespace {

namespace fs = std::filesystem;
using print_test::ReadPages;

// Renders `bytes` to dir/out.pdf; the layout used is returned in *layout.
struct Rendered {
  std::string pdf;
  int pages = 0;
  print::Layout layout;
};

Rendered Render(const std::string& bytes, const fs::path& dir,
                const print::Paper& paper = *print::PaperNamed("letter")) {
  Rendered r;
  r.pdf = (dir / "out.pdf").string();
  const std::string raw = (dir / "raw").string();
  std::ofstream(raw, std::ios::binary) << bytes;
  const int in = open(raw.c_str(), O_RDONLY);
  const int out = open(r.pdf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(print::RenderStream(in, out, paper, &r.pages), 0);
  close(in);
  close(out);
  print::WidthMeter w;
  w.Feed(bytes);
  r.layout = print::LayoutFor(paper, w.width());
  return r;
}

// A line of the paper model with the box and block glyphs taken out (they
// are drawn, not text) and no trailing blanks.
std::string TextOnly(const std::string& utf8) {
  std::string out;
  std::string_view rest = utf8;
  while (!rest.empty()) {
    char32_t cp;
    int n = platform::DecodeUtf8(rest, &cp);
    if (n <= 0) n = 1;
    if (cp >= 0x2500 && cp <= 0x259F)
      out += ' ';
    else
      out += rest.substr(0, static_cast<size_t>(n));
    rest.remove_prefix(static_cast<size_t>(n));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class RenderTest : public reports::ReportTest {
 protected:
  RenderTest() {
    if (!print_test::PopplerAvailable()) skip_ = true;
  }
  bool skip_ = false;
  fs::path dir = fs::current_path();
};

// Every page of each report, read back from the PDF, is the page its bytes
// put on the paper: each character in its line and column, page by page.
TEST_F(RenderTest, EachReportsPagesReadBackAsPrinted) {
  if (skip_) GTEST_SKIP() << "poppler-utils are not installed";
  for (int i = 0; i < 9; ++i) {
    reports::Accident a;
    a.lname = "Name" + std::string(1, static_cast<char>('A' + i)) + "<&>";
    a.id = "E" + std::to_string(i % 4);
    a.date = " " + std::to_string(1 + i % 3) + "/07/91";
    Add(a);
  }
  AddCaregiver("Dana Care", "Staff Nurse");
  AddCaregiver("Lee Mender", "Medic");
  const struct {
    const char* name;
    void (*report)();
  } kReports[] = {{"EMPLN_RPT", EMPLN_RPT},
                  {"EMPID_RPT", EMPID_RPT},
                  {"EMPDATE_RPT", EMPDATE_RPT},
                  {"TREAT_RPT", TREAT_RPT}};
  for (const auto& r : kReports) {
    SCOPED_TRACE(r.name);
    const std::string bytes = Print(r.report);
    const int printed = REPORT_PAGE;
    const Rendered pdf = Render(bytes, dir);
    EXPECT_EQ(pdf.pages, printed);
    const auto pages = ReadPages(pdf.pdf, pdf.layout);
    ASSERT_EQ(static_cast<int>(pages.size()), printed);
    const reports::Paper paper(bytes);
    for (int p = 1; p <= printed; ++p) {
      for (int line = 1; line <= 66; ++line) {
        ASSERT_EQ(pages[p - 1].lines[line - 1], TextOnly(paper.At(p, line)))
            << "page " << p << " line " << line;
      }
    }
  }
}

TEST_F(RenderTest, LongRunWithoutFormFeedComesOutIn66LinePages) {
  if (skip_) GTEST_SKIP() << "poppler-utils are not installed";
  std::string bytes;
  for (int i = 1; i <= 150; ++i) bytes += "Line " + std::to_string(i) + "\r\n";
  const Rendered pdf = Render(bytes, dir);
  EXPECT_EQ(pdf.pages, 3);
  const auto pages = ReadPages(pdf.pdf, pdf.layout);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].lines[0], "Line 1");
  EXPECT_EQ(pages[0].lines[65], "Line 66");
  EXPECT_EQ(pages[1].lines[0], "Line 67");
  EXPECT_EQ(pages[2].lines[17], "Line 150");
  EXPECT_EQ(pages[2].lines[18], "");
}

// A line struck twice (CR, then the same text again) is bold; text struck
// once is not, and both read back as their characters.
TEST_F(RenderTest, OverprintIsBold) {
  if (skip_) GTEST_SKIP() << "poppler-utils are not installed";
  const Rendered plain = Render("Total 12\r\n", dir);
  EXPECT_EQ(print_test::Fonts(plain.pdf).find("Bold"), std::string::npos);
  fs::rename(plain.pdf, dir / "plain.pdf");
  const Rendered bold = Render("Total 12\rTotal\r\nplain\r\n", dir);
  EXPECT_NE(print_test::Fonts(bold.pdf).find("Bold"), std::string::npos)
      << print_test::Fonts(bold.pdf);
  const auto pages = ReadPages(bold.pdf, bold.layout);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].lines[0], "Total 12");
  EXPECT_EQ(pages[0].lines[1], "plain");
}

// Box lines are ink from the first cell to the last without a gap, across
// cells and across lines; a double line is two lines with paper between.
TEST_F(RenderTest, BoxLinesRunUnbrokenFromCellToCell) {
  if (skip_) GTEST_SKIP() << "poppler-utils are not installed";
  const std::string bytes =
      "\xDA" + std::string(20, '\xC4') + "\xBF\r\n" +  // ┌────┐
      "\xB3" + std::string(20, ' ') + "\xB3\r\n" +     // │    │
      "\xC0" + std::string(20, '\xC4') + "\xD9\r\n" +  // └────┘
      "\xC9" + std::string(20, '\xCD') + "\xBB\r\n";   // ╔════╗
  const Rendered pdf = Render(bytes, dir);
  constexpr int kDpi = 200;
  const print_test::Raster r = print_test::Rasterise(pdf.pdf, 1, kDpi, dir);
  ASSERT_GT(r.width, 0);
  const print::Layout& l = pdf.layout;
  auto px = [&](double pt) { return static_cast<int>(pt * kDpi / 72 + 0.5); };
  auto dark = [&](int x, int y) { return r.At(x, y) < 128; };
  // The top line: from the centre of the first cell to the centre of the
  // last, every pixel of its middle row is ink.
  const int y0 = px(l.top + l.line_height / 2);
  const int x_first = px(l.left + l.cell_width / 2);
  const int x_last = px(l.left + 21.5 * l.cell_width);
  for (int x = x_first; x <= x_last; ++x)
    ASSERT_TRUE(dark(x, y0)) << "gap at x=" << x;
  // Nothing to the left of the corner or to the right of the other one.
  EXPECT_FALSE(dark(px(l.left + 0.2 * l.cell_width), y0));
  EXPECT_FALSE(dark(px(l.left + 21.8 * l.cell_width), y0));
  // The left side: unbroken from line 1 down to line 3, across the lines.
  const int y_bottom = px(l.top + 2.5 * l.line_height);
  for (int y = y0; y <= y_bottom; ++y)
    ASSERT_TRUE(dark(x_first, y)) << "gap at y=" << y;
  // The double line of line 4: ink, paper, ink down the middle of a cell.
  const int xm = px(l.left + 10.5 * l.cell_width);
  const int top4 = px(l.top + 3 * l.line_height);
  const int bottom4 = px(l.top + 4 * l.line_height);
  int runs = 0;
  bool in = false;
  for (int y = top4; y < bottom4; ++y) {
    if (dark(xm, y) && !in) ++runs;
    in = dark(xm, y);
  }
  EXPECT_EQ(runs, 2);
}

// The paper comes from $PAPERSIZE, else the papersize file; Letter when
// neither names a paper.
TEST_F(RenderTest, PaperIsTheSystemsAndTheGridFitsIt) {
  const fs::path file = dir / "papersize";
  const char* old = std::getenv("PAPERSIZE");
  const std::string saved = old ? old : "";
  unsetenv("PAPERSIZE");
  unsetenv("PAPERCONF");
  const struct {
    const char* env;
    const char* file;
    const char* paper;
  } kCases[] = {
      {nullptr, "# system paper\n\n  A4 \n", "a4"},
      {nullptr, "legal\n", "legal"},
      {nullptr, nullptr, "letter"},
      {nullptr, "papyrus\n", "letter"},
      {"a5", "legal\n", "a5"},
  };
  for (const auto& c : kCases) {
    fs::remove(file);
    if (c.file) std::ofstream(file) << c.file;
    if (c.env) setenv("PAPERSIZE", c.env, 1);
    EXPECT_EQ(print::SystemPaper(file.c_str()).name, c.paper)
        << (c.file ? c.file : "(no file)");
    unsetenv("PAPERSIZE");
  }
  if (old) setenv("PAPERSIZE", saved.c_str(), 1);
  if (skip_) GTEST_SKIP() << "poppler-utils are not installed";
  // A 132-column line on A4: the page is A4 and the line's last character
  // is on it, inside the margin.
  const print::Paper a4 = *print::PaperNamed("a4");
  const Rendered pdf = Render(std::string(131, '-') + "X\r\n", dir, a4);
  const auto pages = ReadPages(pdf.pdf, pdf.layout);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NEAR(pages[0].width, 595.28, 0.5);
  EXPECT_NEAR(pages[0].height, 841.89, 0.5);
  EXPECT_EQ(pages[0].lines[0], std::string(131, '-') + "X");
  EXPECT_LE(pdf.layout.left + 132 * pdf.layout.cell_width, a4.width);
  EXPECT_NEAR(pdf.layout.cell_width / pdf.layout.line_height, 0.6, 1e-9);
}

}  // namespace
