// The page engine on a small report: page breaks, padding, counters, the
// device-error prompt's answers, and the declarations of the four reports.
#include "reports/engine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/printer.h"
#include "platform/program_end.h"
#include "platform/twins.h"
#include "program/globals.h"
#include "program/report_declarations.h"

namespace reports {
namespace {

// A report of page length 3 with one-line header and footer.
constexpr Item kHeaderItems[] = {Line(1, 6), Text(1, "HEADER")};
constexpr Item kFooterItems[] = {Line(1, 8), Text(1, "PAGE"),
                                 PageNumber(6, 8, REPORT_PAGE)};
constexpr Item kOneItems[] = {Line(1, 3), Text(1, "ONE")};
constexpr Item kTwoItems[] = {Line(1, 3), Text(1, "TWO"), Line(2, 1),
                              Text(1, "2")};
constexpr Item kNoItems[] = {Line(1, 0)};
constexpr SectionDecl kHeaderDecl{"header", "L1 CR LF CR", kHeaderItems};
constexpr SectionDecl kFooterDecl{"footer", "L1 CR LF CR", kFooterItems};
constexpr SectionDecl kOneDecl{"one", "L1 CR LF CR", kOneItems};
constexpr SectionDecl kTwoDecl{"two", "L1 LF CR L2 CR LF CR", kTwoItems};
constexpr SectionDecl kZeroDecl{"zero", "CR", kNoItems};

const std::string kHeader = "HEADER\r\n\r";
const std::string kOne = "ONE\r\n\r";
const std::string kTwo = "TWO\n\r2\r\n\r";
std::string Footer(std::string_view number) {
  return "PAGE " + std::string(number) + "\r\n\r";
}
std::string Pad(int lf) { return "\r" + std::string(lf, '\n'); }

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    report.page_length = 3;
    report.page_header = &header;
    report.page_footer = &footer;
    report.page_counter = &REPORT_PAGE;
    report.line_counter = &REPORT_LINE;
  }
  platform::TestDevices dev;
  Section header{kHeaderDecl}, footer{kFooterDecl}, one{kOneDecl},
      two{kTwoDecl}, zero{kZeroDecl};
  Report report;
};

TEST_F(EngineTest, ExactFitStaysOnThePageAndTheNextSectionBreaks) {
  PRINT_SECTION(report, one);   // opens the report first
  PRINT_SECTION(report, two);   // ends exactly on line 3
  PRINT_SECTION(report, zero);  // 0 lines never start a page
  PRINT_SECTION(report, one);
  CLOSE_REPORT(report);
  EXPECT_EQ(dev.printer.bytes(), kHeader + kOne + kTwo + "\r" + Pad(0) +
                                     Footer("  1") + kHeader + kOne + Pad(2) +
                                     Footer("  2"));
  EXPECT_EQ(REPORT_PAGE, 2);
  EXPECT_EQ(REPORT_LINE, 6);  // 1 header + 3 body + 1 footer, plus one
  EXPECT_FALSE(dev.printer.taken());
  EXPECT_EQ(dev.printer.takes(), 1);
  EXPECT_EQ(dev.printer.releases(), 1);
}

TEST_F(EngineTest, OpenAndCloseWithoutBodyPadsAWholePage) {
  OPEN_REPORT(report);
  OPEN_REPORT(report);  // already open: nothing
  CLOSE_REPORT(report);
  CLOSE_REPORT(report);  // already closed: nothing
  EXPECT_EQ(dev.printer.bytes(), kHeader + Pad(3) + Footer("  1"));
  EXPECT_EQ(dev.printer.takes(), 1);
}

TEST_F(EngineTest, PageNumbersPast999ShowAsterisks) {
  report.page_length = 1;
  for (int i = 0; i < 1000; ++i) PRINT_SECTION(report, one);
  CLOSE_REPORT(report);
  const std::string& out = dev.printer.bytes();
  const std::string page999 = kOne + Pad(0) + Footer("999");
  const std::string page1000 = kHeader + kOne + Pad(0) + Footer("***");
  EXPECT_EQ(REPORT_PAGE, 1000);
  ASSERT_GE(out.size(), page999.size() + page1000.size());
  EXPECT_EQ(out.substr(out.size() - page1000.size()), page1000);
  EXPECT_EQ(
      out.substr(out.size() - page1000.size() - page999.size(), page999.size()),
      page999);
}

TEST_F(EngineTest, ReportWithoutPagesSendsOnlyItsSectionAndKeepsCounters) {
  REPORT_PAGE = 7;
  REPORT_LINE = 9;
  Section cr{kZeroDecl};
  Report leading;
  leading.page_length = 66;
  PRINT_SECTION(leading, cr);
  CLOSE_REPORT(leading);
  EXPECT_EQ(dev.printer.bytes(), "\r");
  EXPECT_EQ(REPORT_PAGE, 7);
  EXPECT_EQ(REPORT_LINE, 9);
  EXPECT_FALSE(dev.printer.taken());
}

// The device-error prompt's answers, with the printer failing the write of
// the first body section once.
struct PromptCase {
  const char* name;
  platform::Key answer;
  const char* expect_body;  // what reaches the printer of that section
  int16_t expect_line;      // REPORT_LINE after it
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class DeviceErrorTest : public EngineTest,
                        public ::testing::WithParamInterface<PromptCase> {};

TEST_P(DeviceErrorTest, AnswerDecidesWhatIsSentAndCounted) {
  const PromptCase& c = GetParam();
  OPEN_REPORT(report);
  const std::string before = dev.display.Text();
  std::string during;
  dev.keyboard.set_on_empty([&] {
    during = dev.display.Text();
    dev.keyboard.Push('x');  // not an answer: beeps
    dev.keyboard.Push(c.answer);
  });
  dev.printer.FailWrites(1, ENOSPC);
  dev.keyboard.Push('a');  // typed before the prompt: not an answer
  PRINT_SECTION(report, one);
  EXPECT_NE(during.find("Error writing device PRN"), std::string::npos)
      << during;
  EXPECT_NE(during.find("Disk full"), std::string::npos);
  EXPECT_NE(during.find("(R)etry  (A)bort  (F)ail  (I)gnore"),
            std::string::npos);
  EXPECT_EQ(dev.display.Text(), before);  // the box is gone
  EXPECT_EQ(dev.display.beeps(), 1);
  EXPECT_EQ(dev.printer.bytes(), kHeader + c.expect_body);
  EXPECT_EQ(REPORT_LINE, c.expect_line);
  // A failed section leaves its lines free: two more still fit on the page.
  dev.keyboard.set_on_empty(nullptr);
  PRINT_SECTION(report, two);
  EXPECT_EQ(REPORT_PAGE, 1);
  EXPECT_EQ(report.lines_used, c.expect_line == 2 ? 2 : 3);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DeviceErrorTest,
    ::testing::Values(PromptCase{"Retry", 'r', "ONE\r\n\r", 3},
                      PromptCase{"RetryCapital", 'R', "ONE\r\n\r", 3},
                      PromptCase{"Ignore", 'i', "", 3},
                      PromptCase{"Fail", 'F', "", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, AbortEndsTheProgram) {
  OPEN_REPORT(report);
  dev.printer.FailWrites(1, EIO);
  dev.keyboard.set_on_empty([&] { dev.keyboard.Push('a'); });
  try {
    PRINT_SECTION(report, one);
    FAIL() << "Abort returned";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_NE(end.status, 0);
  }
  ABANDON_REPORT(report);
  EXPECT_FALSE(dev.printer.taken());
  EXPECT_EQ(dev.printer.bytes(), kHeader);
}

TEST_F(EngineTest, RetryKeepsAskingWhileThePrinterFails) {
  OPEN_REPORT(report);
  dev.printer.FailWrites(3, EIO);
  int prompts = 0;
  dev.keyboard.set_on_empty([&] {
    ++prompts;
    dev.keyboard.Push('r');
  });
  PRINT_SECTION(report, one);
  EXPECT_EQ(prompts, 3);
  EXPECT_EQ(dev.printer.bytes(), kHeader + kOne);
}

// The spool holds blocks back; when they cannot be sent at the close, the
// prompt asks until the user gives up, and the printer is released.
TEST_F(EngineTest, HeldBytesThatCannotBeSentAskAtTheClose) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  platform::SpoolPrinter full("/dev/full");
  platform::devices().printer = &full;
  int prompts = 0;
  dev.keyboard.set_on_empty([&] {
    ++prompts;
    dev.keyboard.Push(prompts == 1 ? 'r' : 'f');
  });
  PRINT_SECTION(report, one);
  EXPECT_EQ(prompts, 0);
  CLOSE_REPORT(report);
  EXPECT_EQ(prompts, 2);
  EXPECT_FALSE(full.taken());
  EXPECT_FALSE(report.open);
  platform::devices().printer = &dev.printer;
}

// Each section of the four reports: its byte count and printer lines as
// the layouts give them, and a sound declaration.
TEST(ReportDeclarations, SectionsHaveTheirSizes) {
  struct Expect {
    const ReportProcDecl* report;
    const SectionDecl* ReportProcDecl::*section;
    size_t bytes;
    int lines;
  };
  using R = ReportProcDecl;
  const Expect cases[] = {
      {&kEmplnRpt, &R::page_header, 555, 9},
      {&kEmplnRpt, &R::detail, 532, 7},
      {&kEmplnRpt, &R::end, 1, 0},
      {&kEmplnRpt, &R::page_footer, 117, 2},
      {&kEmpidRpt, &R::page_header, 470, 7},
      {&kEmpidRpt, &R::group_header, 1, 0},
      {&kEmpidRpt, &R::detail, 603, 7},
      {&kEmpidRpt, &R::group_footer, 3, 1},
      {&kEmpidRpt, &R::end, 1, 0},
      {&kEmpidRpt, &R::page_footer, 79, 1},
      {&kEmpdateRpt, &R::page_header, 378, 7},
      {&kEmpdateRpt, &R::group_header, 1, 0},
      {&kEmpdateRpt, &R::detail, 443, 6},
      {&kEmpdateRpt, &R::group_footer, 3, 1},
      {&kEmpdateRpt, &R::end, 1, 0},
      {&kEmpdateRpt, &R::page_footer, 75, 1},
      {&kTreatRpt, &R::page_header, 494, 12},
      {&kTreatRpt, &R::group_header, 4, 2},
      {&kTreatRpt, &R::detail, 49, 3},
      {&kTreatRpt, &R::group_footer, 1, 0},
      {&kTreatRpt, &R::end, 1, 0},
      {&kTreatRpt, &R::page_footer, 45, 1},
  };
  for (const Expect& e : cases) {
    Section s(*(e.report->*e.section));
    SCOPED_TRACE(std::string(s.decl().name));
    EXPECT_EQ(s.error(), "");
    EXPECT_EQ(s.block().size(), e.bytes);
    EXPECT_EQ(s.lines(), e.lines);
  }
  for (const ReportProcDecl* r :
       {&kEmplnRpt, &kEmpidRpt, &kEmpdateRpt, &kTreatRpt}) {
    ReportRun run(*r);
    EXPECT_EQ(run.error(), "") << r->name;
  }
}

// The header date is assigned after every record; a change in any part of
// the date shows, and assigning the same date again keeps the text.
TEST(SectionTest, HeaderDateFollowsEveryChange) {
  constexpr Item kItems[] = {Line(1, 11), HeaderDate(1, 11)};
  const SectionDecl decl{"date", "L1 CR", kItems};
  Section s(decl);
  const struct {
    platform::Date date;
    const char* shown;
  } steps[] = {
      {{1991, 12, 21}, "DEC 21,1991"}, {{1991, 12, 21}, "DEC 21,1991"},
      {{1992, 12, 21}, "DEC 21,1992"}, {{1992, 11, 21}, "NOV 21,1992"},
      {{1992, 11, 2}, "NOV  2,1992"},
  };
  for (const auto& step : steps) {
    s.SetHeaderDate(step.date);
    EXPECT_EQ(s.block(), std::string(step.shown) + "\r");
  }
}

// A copy field shows the record field cut or padded to its place, over
// whatever the previous fill left there.
TEST(SectionTest, CopyFieldsAreCutOrPaddedToTheirPlace) {
  constexpr Item kItems[] = {Line(1, 20), Copy(1, 4, INC::ID),
                             Copy(6, 17, INC::DEPT), Text(19, "|")};
  const SectionDecl decl{"copies", "L1 CR", kItems};
  Section s(decl);
  INC::ID = "ABCDEFGHIJ";
  INC::DEPT = "0123456789";
  s.FillFields();
  EXPECT_EQ(s.block(), "ABCD 0123456789   | \r");
  INC::ID = "x";
  INC::DEPT = "";
  s.FillFields();
  EXPECT_EQ(s.block(), "x" + std::string(17, ' ') + "| \r");
}

TEST(ReportDeclarations, FaultsAreFound) {
  constexpr Item kOutside[] = {Line(1, 4), Text(3, "ABC")};
  constexpr Item kWrongWidth[] = {Line(1, 9), PageNumber(1, 4, REPORT_PAGE)};
  constexpr Item kUnsent[] = {Line(1, 2), Line(2, 2)};
  const SectionDecl bad[] = {
      {"outside", "L1 CR", kOutside}, {"width", "L1 CR", kWrongWidth},
      {"unsent", "L1 CR", kUnsent},   {"undeclared", "L1 L3 CR", kUnsent},
      {"token", "L1 TAB", kOutside},
  };
  for (const SectionDecl& d : bad) {
    EXPECT_NE(Section(d).error(), "") << d.name;
  }
}

}  // namespace
}  // namespace reports
