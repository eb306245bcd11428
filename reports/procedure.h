// The report procedure: prints one file in one key order, with or without
// group breaks, and gives the file back as it found it.
//
// A report is declared as a constant ReportProcDecl (file, key, group field,
// page length and its sections); the procedure keeps, in a ReportRun that
// outlives each call, the sections' blocks and its variables. One call of
// RUN_REPORT is one print run:
//
//   a leading CR on its own (the printer is taken and released for it);
//   the page header; in group reports a group header; for every record in
//   key order its detail, and at every change of the group field (compared
//   byte by byte, so letter case counts) a group footer and a group header;
//   in group reports a last group footer; the end section; the last page's
//   padding and footer. The record that was current when the report started
//   is read back at the end.
//
// Between sections the keyboard is looked at: Ctrl-Esc finishes the current
// page and ends the run at once (no group footer, no end section); every
// other waiting key is read and thrown away.
#ifndef KSW_REPORTS_PROCEDURE_H_
#define KSW_REPORTS_PROCEDURE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "data/files.h"
#include "reports/engine.h"
#include "reports/section.h"

namespace reports {

struct ReportProcDecl {
  std::string_view name;  // "EMPLN_RPT"
  data::File* file;
  const data::Key* key;
  const data::Field* group;  // the group field; null: no group steps
  uint16_t page_length;
  const SectionDecl* page_header;
  const SectionDecl* page_footer;
  const SectionDecl* group_header;  // null when group is null
  const SectionDecl* detail;
  const SectionDecl* group_footer;  // null when group is null
  const SectionDecl* end;
  // The program's REPORT_PAGE and REPORT_LINE, which the pages count in.
  int16_t* report_page;
  int16_t* report_line;
};

// The widest group field a report may break on.
constexpr size_t kMaxGroupWidth = 64;

// A report procedure's own storage: built once from its declaration.
struct ReportRun {
  explicit ReportRun(const ReportProcDecl& decl);
  ReportRun(const ReportRun&) = delete;
  ReportRun& operator=(const ReportRun&) = delete;

  // The first declaration fault of any section, or of the group field; empty
  // when the declaration is sound.
  std::string error() const;

  const ReportProcDecl& decl;
  Section page_header, page_footer, detail, end, leading_cr;
  std::optional<Section> group_header, group_footer;
  Report report;
  Report leading;  // the one-CR report that starts every print run

  // The procedure variables.
  bool done = false;
  uint32_t start_ptr = 0;  // the file's current record when the run began
  uint32_t print_ptr = 0;  // the record about to be printed
  char last_group[kMaxGroupWidth] = {};
};

// One print run of the report. Requires: the file is open; the platform
// devices (printer, keyboard, clock, display) are installed. A ProgramEnd
// thrown inside (Abort in the device-error prompt, a record-store stop)
// releases the printer and passes on.
void RUN_REPORT(ReportRun& run);

}  // namespace reports

#endif  // KSW_REPORTS_PROCEDURE_H_
