// The report procedure's flow: read in key order, print, break on groups.
#include "reports/procedure.h"

#include <cstring>

#include "data/store.h"
#include "platform/devices.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/printer.h"
#include "screen/screen.h"

namespace reports {

namespace {

constexpr Item kNoItems[1] = {Line(1, 0)};
constexpr SectionDecl kLeadingCr{"leading CR", "CR", {kNoItems, 1}};
constexpr SectionDecl kNone{"none", "", {kNoItems, 1}};

// Runs one print run; returns early on Ctrl-Esc.
class Flow {
 public:
  explicit Flow(ReportRun& run) : run_(run), file_(*run.decl.file) {}

  void Run() {
    const ReportProcDecl& d = run_.decl;
    run_.done = false;
    run_.start_ptr = data::POINTER(file_);
    data::CLEAR(file_, data::Fill::kLow);
    PRINT_SECTION(run_.leading, run_.leading_cr);
    CLOSE_REPORT(run_.leading);
    if (PRINT_RUN_CUT()) {
      data::GET(file_, run_.start_ptr);
      return;
    }
    data::SET(*d.key);
    READ_NEXT();
    TakeDate();
    OPEN_REPORT(run_.report);
    if (grouped() && !GROUP_HEAD()) return;
    while (!run_.done) {
      run_.print_ptr = data::POINTER(file_);
      PRINT_SECTION(run_.report, run_.detail);
      if (!CHECK_KEYS()) return;
      READ_NEXT();
      TakeDate();
      if (grouped() && !run_.done && NewGroup()) {
        if (!GROUP_FOOT() || !GROUP_HEAD()) return;
      }
    }
    if (grouped() && !GROUP_FOOT()) return;
    PRINT_SECTION(run_.report, run_.end);
    if (!CHECK_KEYS()) return;
    CLOSE_REPORT(run_.report);
    data::GET(file_, run_.start_ptr);
  }

 private:
  bool grouped() const { return run_.decl.group != nullptr; }

  void TakeDate() { run_.page_header.SetHeaderDate(platform::clock().Today()); }

  void READ_NEXT() {
    if (data::IS_EOF(file_)) {
      run_.done = true;
    } else {
      data::NEXT(file_);
    }
  }

  // Reads and drops every waiting key (each becomes the program's last key).
  // On Ctrl-Esc finishes the page, gives the file its record back and
  // returns false: the run ends. A run cut short at the printer ends here
  // the same way.
  bool CHECK_KEYS() {
    if (PRINT_RUN_CUT()) {
      CLOSE_REPORT(run_.report);
      data::GET(file_, run_.start_ptr);
      return false;
    }
    while (platform::keyboard().KeyWaitingSoon()) {
      if (screen::READ_KEY() == platform::key::kCtrlEsc) {
        CLOSE_REPORT(run_.report);
        data::GET(file_, run_.start_ptr);
        return false;
      }
    }
    return true;
  }

  bool NewGroup() const {
    const data::Field& g = *run_.decl.group;
    return std::memcmp(g.view().data(), run_.last_group, g.width()) != 0;
  }

  bool GROUP_HEAD() {
    PRINT_SECTION(run_.report, *run_.group_header);
    if (!CHECK_KEYS()) return false;
    const data::Field& g = *run_.decl.group;
    std::memcpy(run_.last_group, g.view().data(), g.width());
    return true;
  }

  // Prints the footer with the group's last record in the buffer, then puts
  // back the record NEXT read last. Reading the group's last record and then
  // the one read last leaves the file as it was, so the two reads are left
  // out when nothing can see the record between them: the footer shows no
  // record field and no key is waiting (a Ctrl-Esc read after the footer
  // would leave that record in the buffer).
  bool GROUP_FOOT() {
    const bool reread = run_.group_footer->reads_record() ||
                        platform::keyboard().KeyWaitingSoon();
    if (reread) data::GET(file_, run_.print_ptr);
    PRINT_SECTION(run_.report, *run_.group_footer);
    if (!CHECK_KEYS()) return false;
    if (reread) {
      data::SKIP(file_, -1);
      data::NEXT(file_);
    }
    return true;
  }

  ReportRun& run_;
  data::File& file_;
};

}  // namespace

ReportRun::ReportRun(const ReportProcDecl& d)
    : decl(d),
      page_header(*d.page_header),
      page_footer(*d.page_footer),
      detail(*d.detail),
      end(*d.end),
      leading_cr(kLeadingCr) {
  if (d.group != nullptr) {
    group_header.emplace(d.group_header ? *d.group_header : kNone);
    group_footer.emplace(d.group_footer ? *d.group_footer : kNone);
  }
  report.title = d.name;
  leading.title = d.name;
  report.page_length = d.page_length;
  report.page_header = &page_header;
  report.page_footer = &page_footer;
  report.page_counter = d.report_page;
  report.line_counter = d.report_line;
  leading.page_length = 66;
}

std::string ReportRun::error() const {
  for (const Section* s : {&page_header, &page_footer, &detail, &end}) {
    if (!s->error().empty()) return s->error();
  }
  if (decl.group != nullptr) {
    if (decl.group_header == nullptr || decl.group_footer == nullptr)
      return std::string(decl.name) + ": group sections missing";
    if (!group_header->error().empty()) return group_header->error();
    if (!group_footer->error().empty()) return group_footer->error();
    if (decl.group->width() > kMaxGroupWidth)
      return std::string(decl.name) + ": group field too wide";
  }
  return "";
}

void RUN_REPORT(ReportRun& run) {
  try {
    Flow(run).Run();
    // Where the run went (a PDF file, a print job), until the next key.
    const std::string notice = platform::printer().Notice();
    if (!notice.empty()) screen::SHOW_UNTIL_KEY(platform::Utf8ToCp437(notice));
  } catch (...) {
    ABANDON_REPORT(run.leading);
    ABANDON_REPORT(run.report);
    throw;
  }
}

}  // namespace reports
