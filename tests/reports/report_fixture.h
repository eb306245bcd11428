// Shared fixture of the report tests: real data files in a temp directory,
// the test devices, records to add, the expected stream built from blocks,
// and a printer-paper model that shows where each character lands.
#ifndef KSW_TESTS_REPORTS_REPORT_FIXTURE_H_
#define KSW_TESTS_REPORTS_REPORT_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/store.h"
#include "platform/display.h"
#include "platform/twins.h"
#include "program/globals.h"
#include "program/report_declarations.h"
#include "reports/section.h"
#include "tests/store_under_test.h"
#include "tests/temp_work_dir.h"

namespace reports {

struct Accident {
  std::string lname, fname = "Pat", id = "E1", dept = "Shipping",
                     date = "12/21/91", time = " 9:05", accident = "Cut finger",
                     treatment = "Bandage", treator = "Dana Care",
                     gencomm = "Back to work", oral = "None";
};

inline void Load(const Accident& a) {
  INC::LNAME = a.lname;
  INC::FNAME = a.fname;
  INC::ID = a.id;
  INC::DEPT = a.dept;
  INC::DATE = a.date;
  INC::TIME = a.time;
  INC::ACCIDENT = a.accident;
  INC::TREATMENT = a.treatment;
  INC::TREATOR = a.treator;
  INC::GENCOMM = a.gencomm;
  INC::ORAL = a.oral;
}

// A clock that calls a hook each time the date is taken.
class HookClock : public platform::Clock {
 public:
  platform::Date Today() override {
    ++calls;
    if (hook) hook(calls);
    return date;
  }
  int32_t TimeOfDay() override { return 0; }
  platform::Date date{1991, 12, 21};
  int calls = 0;
  std::function<void(int)> hook;
};

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    platform::devices().clock = &clock;
    ksw_test::InstallStore(ksw_test::NewStoreUnderTest());
    data::CREATE(data::INCIDENT);
    data::CREATE(data::TREATOR);
  }
  ~ReportTest() override {
    data::CLOSE(data::INCIDENT);
    data::CLOSE(data::TREATOR);
  }

  // Adds the accident; returns its record number.
  uint32_t Add(const Accident& a) {
    Load(a);
    data::ADD(data::INCIDENT);
    EXPECT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
    return data::POINTER(data::INCIDENT);
  }
  void AddCaregiver(std::string_view name, std::string_view job) {
    TRE::NAME = name;
    TRE::JOB = job;
    data::ADD(data::TREATOR);
    EXPECT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
  }
  // Runs the report and gives what reached the printer.
  std::string Print(void (*report)()) {
    dev.printer.clear();
    report();
    EXPECT_FALSE(dev.printer.taken());
    return dev.printer.bytes();
  }

  platform::TestDevices dev;
  HookClock clock;

 private:
  ksw_test::TempWorkDir dir_{"ksw_reports_"};
};

// The stream a report should send, put together from its declared blocks.
class Expected {
 public:
  Expected(const ReportProcDecl& d, platform::Date date) : d_(d), date_(date) {}

  Expected& Lead() { return Raw("\r"); }
  Expected& Header() { return Header(date_); }
  Expected& Header(platform::Date date) {
    Section s(*d_.page_header);
    s.SetHeaderDate(date);
    return Raw(s.block());
  }
  Expected& Detail(const Accident& a) {
    Load(a);
    return Block(*d_.detail);
  }
  Expected& Caregiver(std::string_view name, std::string_view job) {
    TRE::NAME = name;
    TRE::JOB = job;
    return Block(*d_.detail);
  }
  Expected& GroupHeader() { return Block(*d_.group_header); }
  Expected& GroupFooter() { return Block(*d_.group_footer); }
  Expected& End() { return Block(*d_.end); }
  // The padding CR and LFs, then the footer of page `page`.
  Expected& EndPage(int pad, int page) {
    Raw("\r" + std::string(pad, '\n'));
    int16_t saved = REPORT_PAGE;
    REPORT_PAGE = static_cast<int16_t>(page);
    Block(*d_.page_footer);
    REPORT_PAGE = saved;
    return *this;
  }
  Expected& Raw(std::string_view bytes) {
    s_ += bytes;
    return *this;
  }
  const std::string& str() const { return s_; }

 private:
  Expected& Block(const SectionDecl& decl) {
    Section s(decl);
    s.FillFields();
    return Raw(s.block());
  }
  const ReportProcDecl& d_;
  platform::Date date_;
  std::string s_;
};

// Printer paper as one long roll: LF moves down a line keeping the column,
// CR goes back to column 1, FF is counted. Lines are UTF-8 glyphs without
// trailing blanks; line 1 of page p is roll line (p - 1) * 66 + 1.
struct Paper {
  std::vector<std::string> lines;  // lines[0] is roll line 1
  int form_feeds = 0;

  explicit Paper(std::string_view bytes) {
    std::vector<std::string> raw(1);
    size_t line = 0, col = 0;
    for (char c : bytes) {
      if (c == '\n') {
        if (++line == raw.size()) raw.emplace_back();
      } else if (c == '\r') {
        col = 0;
      } else if (c == '\f') {
        ++form_feeds;
      } else {
        std::string& l = raw[line];
        if (l.size() <= col) l.resize(col + 1, ' ');
        l[col++] = c;
      }
    }
    for (const std::string& l : raw) {
      std::string u;
      for (char c : data::RightTrimmed(l))
        u += platform::Cp437ToUtf8(static_cast<uint8_t>(c));
      lines.push_back(u);
    }
  }
  // Roll line n (1-based), "" past the end.
  std::string At(int n) const {
    return n >= 1 && n <= static_cast<int>(lines.size()) ? lines[n - 1] : "";
  }
  std::string At(int page, int line) const {
    return At((page - 1) * 66 + line);
  }
};

inline std::string Sp(int n) { return std::string(n, ' '); }
inline std::string Rep(std::string_view glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

}  // namespace reports

#endif  // KSW_TESTS_REPORTS_REPORT_FIXTURE_H_
