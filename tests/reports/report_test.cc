// The four reports on real data files: the streams they send for the page,
// group and key-order cases that go wrong most easily, Ctrl-Esc, the date.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/keys.h"
#include "platform/printer.h"
#include "platform/program_end.h"
#include "program/reports.h"
#include "tests/reports/report_fixture.h"

namespace reports {
namespace {

using platform::Date;

constexpr Date kDate{1991, 12, 21};

Accident Named(std::string lname, std::string id = "E1") {
  Accident a;
  a.lname = std::move(lname);
  a.id = std::move(id);
  return a;
}

TEST_F(ReportTest, EmplnEightAccidentsMakeTwoPagesInNameOrder) {
  // Inserted out of order; Smith and SMITH are equal in the key and keep
  // record-number order.
  const char* names[] = {"Young", "adams", "Smith", "Baker",
                         "SMITH", "Cole",  "Evans", "Diaz"};
  for (const char* n : names) Add(Named(n));
  data::GET(data::INCIDENT, 4);  // the record current before the report
  std::string out = Print(EMPLN_RPT);
  EXPECT_EQ(data::POINTER(data::INCIDENT), 4u);
  EXPECT_EQ(INC::LNAME.trimmed(), "Baker");

  Expected e(kEmplnRpt, kDate);
  e.Lead().Header();
  for (const char* n :
       {"adams", "Baker", "Cole", "Diaz", "Evans", "Smith", "SMITH"})
    e.Detail(Named(n));
  e.EndPage(6, 1).Header().Detail(Named("Young")).End().EndPage(48, 2);
  EXPECT_EQ(out, e.str());
  EXPECT_EQ(REPORT_PAGE, 2);
  EXPECT_EQ(REPORT_LINE, 67);

  Paper paper(out);
  EXPECT_EQ(paper.form_feeds, 2);
  EXPECT_EQ(paper.At(1, 66), Sp(102) + "PAGE   1");
  EXPECT_EQ(paper.At(2, 66), Sp(102) + "PAGE   2");
  EXPECT_EQ(paper.At(2, 10).substr(0, 5), "Young");
}

TEST_F(ReportTest, EmptyFilePrintsOnePage) {
  struct Case {
    const ReportProcDecl* decl;
    void (*report)();
    bool grouped;
    int pad;
  };
  const Case cases[] = {{&kEmplnRpt, EMPLN_RPT, false, 55},
                        {&kEmpidRpt, EMPID_RPT, true, 57},
                        {&kEmpdateRpt, EMPDATE_RPT, true, 57},
                        {&kTreatRpt, TREAT_RPT, true, 51}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.decl->name));
    Expected e(*c.decl, kDate);
    e.Lead().Header();
    if (c.grouped) e.GroupHeader().GroupFooter();
    e.End().EndPage(c.pad, 1);
    EXPECT_EQ(Print(c.report), e.str());
    EXPECT_EQ(REPORT_PAGE, 1);
  }
}

// EMPID_RPT: group breaks on the exact ID text, page breaks around groups.
TEST_F(ReportTest, EmpidGroupsAndPageBreaks) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;    // in record-number order
    std::vector<int> groups;         // sizes of the groups in key order
    std::vector<std::string> order;  // IDs in key order
  };
  const Case cases[] = {
      {"TwoIdsOfOneAndOneOfTheOther",
       {"456", "123", "123"},
       {2, 1},
       {"123", "123", "456"}},
      {"CaseMakesSeparateGroups", {"abc", "ABC"}, {1, 1}, {"abc", "ABC"}},
      {"AlternatingRecordsMakeThreeGroups",
       {"ABC", "abc", "ABC"},
       {1, 1, 1},
       {"ABC", "abc", "ABC"}},
      {"EmptyLineEndsExactlyOnTheLastBodyLine",
       {"A", "A", "A", "A", "B", "B", "B", "B"},
       {4, 4},
       {"A", "A", "A", "A", "B", "B", "B", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::CLOSE(data::INCIDENT);
    data::CREATE(data::INCIDENT);
    for (const std::string& id : c.ids) Add(Named("X", id));
    Expected e(kEmpidRpt, kDate);
    e.Lead().Header();
    size_t k = 0;
    int lines = 0;
    for (int size : c.groups) {
      e.GroupHeader();
      for (int i = 0; i < size; ++i) e.Detail(Named("X", c.order[k++]));
      e.GroupFooter();
      lines += 7 * size + 1;
    }
    e.End().EndPage(58 - lines, 1);
    EXPECT_EQ(Print(EMPID_RPT), e.str());
  }
}

TEST_F(ReportTest, EmpidNinthDetailOfAGroupGoesToTheNextPage) {
  for (int i = 0; i < 9; ++i) Add(Named("X", "123"));
  Expected e(kEmpidRpt, kDate);
  e.Lead().Header().GroupHeader();
  for (int i = 0; i < 8; ++i) e.Detail(Named("X", "123"));
  e.EndPage(2, 1).Header().Detail(Named("X", "123"));
  e.GroupFooter().End().EndPage(58 - 8, 2);
  EXPECT_EQ(Print(EMPID_RPT), e.str());
}

TEST_F(ReportTest, TreatEleventhCaregiverSpansThePageBreak) {
  std::vector<std::string> names;
  for (int i = 10; i >= 0; --i)
    names.push_back("Carer " + std::string(1, 'A' + i));
  for (const std::string& n : names) AddCaregiver(n, "Nurse");
  std::string out = Print(TREAT_RPT);

  Expected e(kTreatRpt, kDate);
  e.Lead().Header();
  for (int i = 0; i < 11; ++i) {
    std::string n = "Carer " + std::string(1, 'A' + i);
    if (i > 0) e.GroupFooter();
    e.GroupHeader();
    if (i == 10) e.EndPage(1, 1).Header();
    e.Caregiver(n, "Nurse");
  }
  e.GroupFooter().End().EndPage(50, 2);
  EXPECT_EQ(out, e.str());

  Paper paper(out);
  EXPECT_EQ(paper.At(1, 60), "Carer J" + Sp(22) + "Nurse");
  EXPECT_EQ(paper.At(1, 66), Sp(34) + "Page   1");
  EXPECT_EQ(paper.At(2, 13), "Carer K" + Sp(22) + "Nurse");
}

TEST_F(ReportTest, EmpdatePrintsEveryAccidentInDateKeyOrder) {
  auto dated = [](std::string date, std::string lname) {
    Accident a = Named(std::move(lname));
    a.date = std::move(date);
    return a;
  };
  const Accident dec1 = dated("12/31/91", "Dec-first");
  const Accident jan = dated(" 1/05/92", "January");
  const Accident blank = dated("", "Blank");
  const Accident dec2 = dated("12/31/91", "Dec-second");
  for (const Accident& a : {dec1, jan, blank, dec2}) Add(a);
  std::string out = Print(EMPDATE_RPT);

  Expected e(kEmpdateRpt, kDate);
  e.Lead().Header();
  e.GroupHeader().Detail(blank).GroupFooter();
  e.GroupHeader().Detail(jan).GroupFooter();
  e.GroupHeader().Detail(dec1).Detail(dec2).GroupFooter();
  e.End().EndPage(58 - (4 * 6 + 3), 1);
  EXPECT_EQ(out, e.str());

  Paper paper(out);
  EXPECT_EQ(paper.At(2), Sp(26) + "│  Accidents by Employe ID" + Sp(1) + "│");
  EXPECT_EQ(paper.At(66), Sp(64) + "Page   1");
}

TEST_F(ReportTest, CtrlEscFinishesThePageAndRestoresTheRecord) {
  const uint32_t third = [&] {
    Add(Named("X", "A"));
    Add(Named("X", "A"));
    return Add(Named("Last", "B"));
  }();
  data::GET(data::INCIDENT, third);
  dev.keyboard.Push({'x', platform::key::kEsc, platform::key::kEnter});
  // The date is taken after each record is read: after the first record,
  // the user presses Ctrl-Esc.
  clock.hook = [&](int call) {
    if (call == 2) dev.keyboard.Push(platform::key::kCtrlEsc);
  };
  std::string out = Print(EMPID_RPT);
  EXPECT_EQ(dev.keyboard.pending(), 0u);  // no key is left for the menu
  EXPECT_EQ(data::POINTER(data::INCIDENT), third);
  EXPECT_EQ(INC::LNAME.trimmed(), "Last");

  Expected e(kEmpidRpt, kDate);
  e.Lead().Header().GroupHeader().Detail(Named("X", "A"));
  e.Detail(Named("X", "A")).EndPage(58 - 14, 1);
  EXPECT_EQ(out, e.str());
}

// With no current record at the start, a Ctrl-Esc read after a group
// footer leaves the group's last record in the buffer.
TEST_F(ReportTest, CtrlEscAfterAGroupFooterLeavesTheGroupsLastRecord) {
  Add(Named("First", "A"));
  Add(Named("Second", "B"));
  data::GET(data::INCIDENT, 0);
  clock.hook = [&](int call) {
    if (call == 2) dev.keyboard.Push(platform::key::kCtrlEsc);
  };
  std::string out = Print(EMPID_RPT);
  EXPECT_EQ(INC::LNAME.trimmed(), "First");
  EXPECT_EQ(data::POINTER(data::INCIDENT), 0u);

  Expected e(kEmpidRpt, kDate);
  e.Lead().Header().GroupHeader().Detail(Named("First", "A"));
  e.GroupFooter().EndPage(58 - 8, 1);
  EXPECT_EQ(out, e.str());
}

TEST_F(ReportTest, HeaderDateIsTakenAgainAfterEveryRecord) {
  for (int i = 0; i < 8; ++i) Add(Named("Same"));
  clock.date = Date{1991, 12, 31};
  // The eighth date is taken after the seventh record, before page 2 starts.
  clock.hook = [&](int call) {
    if (call == 8) clock.date = Date{1992, 1, 1};
  };
  Paper paper(Print(EMPLN_RPT));
  const std::string box = Sp(23) + "│" + Sp(8) + "as of ";
  EXPECT_EQ(paper.At(1, 4), box + "DEC 31,1991" + Sp(10) + "│");
  EXPECT_EQ(paper.At(2, 4), box + "JAN  1,1992" + Sp(10) + "│");
}

// The whole first page of EMPLN_RPT for one accident with full-width fields,
// as it lands on paper.
TEST_F(ReportTest, EmplnPageLayout) {
  Accident a;
  a.lname = "Smithfield-Armstrong";
  a.fname = "Alexandria";
  a.id = "E-10000001";
  a.dept = "Shipping";
  a.treator = "Dana Care";
  a.date = " 5/07/91";
  a.time = "14:05";
  a.accident = std::string(59, 'a') + "Z";
  a.treatment = "Bandage";
  a.oral = "Aspirin";
  a.gencomm = "Back to work";
  Add(a);
  Paper paper(Print(EMPLN_RPT));
  const std::vector<std::string> page = {
      "",
      Sp(23) + "┌" + Rep("─", 35) + "┐",
      Sp(23) + "│  Accidents by Employee Last Name  │",
      Sp(23) + "│" + Sp(35) + "│",
      Sp(23) + "│        as of DEC 21,1991          │",
      Sp(23) + "└" + Rep("─", 35) + "┘",
      "",
      "Employee Name" + Sp(54) + "Treatment",
      "ID" + Sp(19) + "Dept" + Sp(40) + "Date" + Sp(6) + "Time",
      Rep("═", 82),
      "Smithfield-Armstrong Alexandria  Treated By Dana Care" + Sp(12) +
          " 5/07/91  14:05",
      "E-10000001" + Sp(11) + "Shipping",
      "Accident............." + a.accident,
      "Treatment............Bandage",
      "Oral Medication......Aspirin",
      "Comments.............Back to work",
      Rep("─", 82),
  };
  // Roll line 1 is the leading CR's line, shared with the header's first.
  for (size_t i = 1; i < page.size(); ++i) {
    EXPECT_EQ(paper.At(static_cast<int>(i)), page[i]) << "line " << i;
  }
  EXPECT_EQ(paper.At(17 + 48), "");
  EXPECT_EQ(paper.At(66), Sp(102) + "PAGE   1");
}

// The printer's failures through a real spool: a spool that cannot be opened
// brings up the prompt at the leading CR; after Retry the stream is whole.
TEST_F(ReportTest, UnreachableSpoolAsksAndRetryPrintsTheWholeStream) {
  namespace fs = std::filesystem;
  platform::SpoolPrinter spool("spool/PRN");
  platform::devices().printer = &spool;
  int prompts = 0;
  dev.keyboard.set_on_empty([&] {
    ++prompts;
    EXPECT_NE(dev.display.Text().find("Path not found"), std::string::npos);
    fs::create_directory("spool");
    dev.keyboard.Push('r');
  });
  EMPLN_RPT();
  EXPECT_EQ(prompts, 1);
  Expected e(kEmplnRpt, kDate);
  e.Lead().Header().End().EndPage(55, 1);
  std::ifstream in("spool/PRN", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), e.str());
  platform::devices().printer = &dev.printer;
}

TEST_F(ReportTest, AbortEndsTheProgramAndFreesThePrinter) {
  Add(Named("One"));
  dev.printer.FailWrites(1, EIO);
  dev.keyboard.set_on_empty([&] { dev.keyboard.Push('A'); });
  EXPECT_THROW(EMPLN_RPT(), platform::ProgramEnd);
  EXPECT_FALSE(dev.printer.taken());
  EXPECT_EQ(dev.printer.bytes(), "");
  dev.keyboard.set_on_empty(nullptr);
  // A later run (the same procedure storage) prints normally.
  Expected e(kEmplnRpt, kDate);
  e.Lead().Header().Detail(Named("One")).End().EndPage(48, 1);
  EXPECT_EQ(Print(EMPLN_RPT), e.str());
}

}  // namespace
}  // namespace reports

namespace reports {
namespace {

// Ctrl-Esc in the device-error prompt fails the block and ends the print
// run: one answer instead of one per block, nothing more is written, the
// record is given back and no key is left for the menu. A prompt at the
// leading CR (the printer unreachable from the start) ends the run before
// any record is read; one in the middle ends it with nothing more sent.
TEST_F(ReportTest, CtrlEscInThePromptCutsTheRunShort) {
  for (int i = 0; i < 20; ++i) Add(Named("Name" + std::to_string(i)));
  struct Case {
    const char* name;
    int good_writes;  // writes before the printer fails for good
  } cases[] = {{"at the leading CR", 0}, {"in the middle", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev.printer.clear();
    dev.printer.FailWrites(0, 0);
    data::GET(data::INCIDENT, 3);
    int asked = 0;  // times the program waited for a key
    const int writes_before = dev.printer.writes();
    const int failed_before = dev.printer.failed_writes();
    // The printer fails every write once `good_writes` went through.
    // Ctrl-Esc; should the prompt stay, F gets out of it.
    dev.keyboard.set_on_empty([&] {
      EXPECT_NE(dev.display.Text().find("Access denied"), std::string::npos);
      dev.keyboard.Push(++asked % 2 == 1 ? platform::key::kCtrlEsc : 'f');
    });
    if (c.good_writes == 0) {
      dev.printer.FailWrites(1000, EACCES);
    } else {
      clock.hook = [&](int) {
        if (dev.printer.writes() - writes_before >= c.good_writes)
          dev.printer.FailWrites(1000, EACCES);
      };
    }
    EMPLN_RPT();
    clock.hook = nullptr;
    dev.keyboard.set_on_empty(nullptr);
    EXPECT_EQ(asked, 1);
    // Nothing is tried after the failed block.
    EXPECT_EQ(dev.printer.failed_writes() - failed_before, 1);
    EXPECT_FALSE(dev.printer.taken());
    EXPECT_EQ(dev.keyboard.pending(), 0u);
    EXPECT_EQ(data::POINTER(data::INCIDENT), 3u);
    if (c.good_writes == 0) {
      EXPECT_EQ(dev.printer.bytes(), "");
    }
    dev.printer.FailWrites(0, 0);
  }
}

// The spool printer, with the user pressing a key the first time a write
// waits for the printer.
class KeyDuringWait : public platform::PrinterPort {
 public:
  KeyDuringWait(platform::SpoolPrinter* spool,
                platform::ScriptedKeyboard* keyboard, platform::Key key)
      : spool_(spool), keyboard_(keyboard), key_(key) {}
  std::string_view Name() const override { return spool_->Name(); }
  void Take(std::string_view title) override { spool_->Take(title); }
  int Write(std::string_view bytes) override { return spool_->Write(bytes); }
  int Flush() override { return spool_->Flush(); }
  void Discard() override { spool_->Discard(); }
  void Release() override { spool_->Release(); }
  bool taken() const override { return spool_->taken(); }
  void SetWaitHook(platform::WaitHook hook) override {
    spool_->SetWaitHook([this, hook] {
      if (!pressed_) keyboard_->Push(key_);
      pressed_ = true;
      return hook();
    });
  }
  bool pressed() const { return pressed_; }

 private:
  platform::SpoolPrinter* spool_;
  platform::ScriptedKeyboard* keyboard_;
  platform::Key key_;
  bool pressed_ = false;
};

// A printer that takes nothing makes a write wait; Ctrl-Esc during that
// wait gives it up and ends the run as above, without a prompt. Other keys
// typed during the wait are thrown away and the wait goes on.
TEST_F(ReportTest, CtrlEscWhileThePrinterWaitsEndsTheRun) {
  for (int i = 0; i < 200; ++i) Add(Named("Name" + std::to_string(i)));
  ASSERT_EQ(mkfifo("PRN", 0600), 0);
  int reader = open("PRN", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  platform::SpoolPrinter spool("PRN", 60000);  // only Ctrl-Esc ends a wait
  KeyDuringWait printer(&spool, &dev.keyboard, platform::key::kCtrlEsc);
  platform::devices().printer = &printer;
  bool prompted = false;
  dev.keyboard.set_on_empty([&] {
    prompted = true;
    dev.keyboard.Push('f');
  });
  const auto start = std::chrono::steady_clock::now();
  EMPLN_RPT();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(printer.pressed());
  EXPECT_FALSE(prompted);
  EXPECT_FALSE(spool.taken());
  EXPECT_EQ(dev.keyboard.pending(), 0u);
  platform::devices().printer = &dev.printer;
  dev.keyboard.set_on_empty(nullptr);
  close(reader);
}

}  // namespace
}  // namespace reports
