// The page engine: opens a report on the printer, prints sections with the
// page header, padding and page footer around them, and closes the report.
//
// A report's body holds `page_length` lines between its page header and its
// page footer. Sections are printed whole: one that would run past the last
// body line goes to a new page (the current page is padded with LF bytes and
// its footer printed), one that ends exactly on the last body line stays.
// The counters are the program's REPORT_PAGE and REPORT_LINE, which the
// report names.
//
// Every block goes to platform::printer() in one write. When the printer
// fails a write the device-error prompt asks what to do (device_error.h);
// a block whose write failed is not counted in REPORT_LINE or the lines used.
// Ctrl-Esc in the prompt, or while a write waits for a printer that takes
// nothing, cuts the print run short: that block fails and nothing more of
// the run is sent (see PRINT_RUN_CUT).
#ifndef KSW_REPORTS_ENGINE_H_
#define KSW_REPORTS_ENGINE_H_

#include <cstdint>
#include <string_view>

#include "reports/section.h"

namespace reports {

// One report: its page model and, while open, its page state.
// A report without a page header and footer (the leading CR of every print
// run) has no counters and no pages: it only takes the printer.
struct Report {
  std::string_view title;    // what is printed, for the printer ("EMPLN_RPT")
  uint16_t page_length = 0;  // body lines per page; 0: no paging
  Section* page_header = nullptr;
  Section* page_footer = nullptr;
  // REPORT_PAGE and REPORT_LINE; required with a page header and footer.
  int16_t* page_counter = nullptr;
  int16_t* line_counter = nullptr;

  bool open = false;
  uint16_t lines_used = 0;  // body lines printed on the current page
};

// Writes `bytes` to the printer in one piece, asking the user through the
// device-error prompt while it fails. Returns true when the write counts
// (written, or the user chose Ignore), false when the user chose Fail or
// cut the run short, and at once, without writing, once the run is cut.
// Abort ends the program (platform::ProgramEnd). Requires: printer taken.
bool SEND_BLOCK(std::string_view bytes);

// True once the print run was cut (Ctrl-Esc in the device-error prompt or
// during a printer's wait): every later SEND_BLOCK fails without writing,
// CLOSE_REPORT ends no page and drops what the printer holds, and the
// procedure returns at its next look at the keys. OPEN_REPORT starts uncut.
bool PRINT_RUN_CUT();

// If r is open, nothing. Otherwise takes the printer (titled r.title), ends
// a cut (PRINT_RUN_CUT), lines used := 0 and,
// for a report with a page model, REPORT_LINE := 1, REPORT_PAGE := 0 and
// prints the first page header.
void OPEN_REPORT(Report& r);

// Prints a detail, group or end section of r, opening r first if needed.
// Starts a new page first when the section's lines do not fit on the page
// (a section of 0 lines never does). Fills the section's fields, sends it,
// and counts its lines in REPORT_LINE and the lines used.
void PRINT_SECTION(Report& r, Section& s);

// If r is open: prints the current page's padding and footer (even when the
// page has no body lines), sends what the printer holds back (asking through
// the device-error prompt while that fails), releases the printer and
// closes r. In a cut run: drops what the printer holds, releases, closes.
void CLOSE_REPORT(Report& r);

// Closes r without printing anything more and releases the printer if r
// holds it (held bytes get one try, without asking): for a print run cut off
// by the end of the program.
void ABANDON_REPORT(Report& r);

}  // namespace reports

#endif  // KSW_REPORTS_ENGINE_H_
