// TREAT_RPT: caregivers by name with their job titles, five lines each.
//
// Names are unique, so every caregiver is a group of one: the group header's
// two empty lines space the names apart.
#include "data/files.h"
#include "program/globals.h"
#include "program/report_declarations.h"
#include "program/reports.h"

namespace reports {

namespace {

// clang-format off
constexpr Item kHeader[] = {
    Line(1, 43), Text(2, "┌"), Text(3, "─{40}"), Text(43, "┐"),
    Line(2, 43), Text(2, "│"), Text(6, "Individuals Who Have Treated Others"),
                 Text(43, "│"),
    Line(3, 43), Text(2, "│"), Text(43, "│"),
    Line(4, 43), Text(2, "│"), Text(11, "┌"), Text(12, "─{21}"),
                 Text(33, "┐"), Text(43, "│"),
    Line(5, 43), Text(2, "│"), Text(11, "│"), Text(13, "C A R E G I V E R S"),
                 Text(33, "│"), Text(43, "│"),
    Line(6, 43), Text(2, "│"), Text(11, "└"), Text(12, "─{21}"),
                 Text(33, "┘"), Text(43, "│"),
    Line(7, 43), Text(2, "│"), Text(14, "as of"), HeaderDate(20, 30),
                 Text(43, "│"),
    Line(8, 43), Text(2, "│"), Text(43, "│"),
    Line(9, 43), Text(2, "└"), Text(3, "─{40}"), Text(43, "┘"),
    Line(10, 0),
    Line(11, 38), Text(1, "Name"), Text(30, "Job Title"),
    Line(12, 45), Text(1, "═{45}"),
};

constexpr Item kDetail[] = {
    Line(1, 44), Copy(1, 20, TRE::NAME), Copy(30, 44, TRE::JOB),
    Line(2, 0),
    Line(3, 0),
};

// Shared by the sections that print no text. Their layouts never mention L1, so only the control
// codes go out.
constexpr Item kNoLines[] = {Line(1, 0)};

// Columns 40 to 42 give the page number three digits, enough up to page 999.
constexpr Item kFooter[] = {
    Line(1, 42), Text(35, "Page"), PageNumber(40, 42, REPORT_PAGE),
};
// clang-format on

constexpr SectionDecl kHeaderDecl{
    "TREAT_RPT page header",
    "L1 LF CR L2 LF CR L3 LF CR L4 LF CR L5 LF CR L6 LF CR L7 LF CR L8 LF CR "
    "L9 LF LF CR L11 LF CR L12 CR LF CR",
    kHeader};
// The two LF move the paper down two lines.
constexpr SectionDecl kGroupHeaderDecl{"TREAT_RPT group header", "CR LF LF CR",
                                       kNoLines};
// Three LF for the three detail lines; with the group header's two that makes the five lines of
// each caregiver.
constexpr SectionDecl kDetailDecl{"TREAT_RPT detail", "L1 CR LF LF LF CR",
                                  kDetail};
// A lone CR returns to the left margin without feeding a line, so the end of a group adds no
// space. The end section works the same way.
constexpr SectionDecl kGroupFooterDecl{"TREAT_RPT group footer", "CR",
                                       kNoLines};
constexpr SectionDecl kEndDecl{"TREAT_RPT end", "CR", kNoLines};
constexpr SectionDecl kFooterDecl{"TREAT_RPT page footer", "L1 CR LF CR",
                                  kFooter};

}  // namespace

// Has external linkage through the extern declaration in report_declarations.h, so that include
// must stay. Grouping by NAME relies on TREATOR_KEY delivering the records in name order.
// REPORT_PAGE is also what the footer prints, so both places must name the same variable.
const ReportProcDecl kTreatRpt{
    .name = "TREAT_RPT",
    .file = &data::TREATOR,
    .key = &TRE::TREATOR_KEY,
    .group = &TRE::NAME,
    .page_length = 53,
    .page_header = &kHeaderDecl,
    .page_footer = &kFooterDecl,
    .group_header = &kGroupHeaderDecl,
    .detail = &kDetailDecl,
    .group_footer = &kGroupFooterDecl,
    .end = &kEndDecl,
    .report_page = &REPORT_PAGE,
    .report_line = &REPORT_LINE,
};

}  // namespace reports

void TREAT_RPT() {
  // Built on the first call and kept until the program ends: printing the report again hands
  // RUN_REPORT the same object, not a fresh one.
  static reports::ReportRun run(reports::kTreatRpt);
  reports::RUN_REPORT(run);
}
