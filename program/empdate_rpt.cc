// EMPDATE_RPT: accidents by date, an empty line after each date's group.
//
// Every accident prints its own block (the detail); the empty line closes a
// date's group and the one-CR section opens it, as in EMPID_RPT. So no
// accident of a date is left off the paper. The title keeps its historic
// wording, "Accidents by Employe ID".
#include "data/files.h"
#include "program/globals.h"
#include "program/report_declarations.h"
#include "program/reports.h"

namespace reports {

namespace {

using screen::D1;
using screen::T1;

// clang-format off
constexpr Item kHeader[] = {
    Line(1, 54), Text(27, "┌"), Text(28, "─{26}"), Text(54, "┐"),
    Line(2, 54), Text(27, "│"), Text(30, "Accidents by Employe ID"),
                 Text(54, "│"),
    Line(3, 54), Text(27, "│"), Text(33, "as of"), HeaderDate(39, 49),
                 Text(54, "│"),
    Line(4, 54), Text(27, "└"), Text(28, "─{26}"), Text(54, "┘"),
    Line(5, 0),
    Line(6, 74), Text(3, "Treatment"), Text(18, "─{20}"),
                 Text(38, "Employee Information"), Text(58, "─{17}"),
    Line(7, 74), Text(1, "Date"), Text(10, "Time"), Text(18, "Last Name"),
                 Text(40, "First"), Text(53, "ID"), Text(65, "Department"),
};

constexpr Item kAccidentBlock[] = {
    Line(1, 74), Pic(1, 8, INC::DATE, D1), Pic(10, 14, INC::TIME, T1),
                 Copy(18, 37, INC::LNAME), Copy(40, 49, INC::FNAME),
                 Copy(53, 62, INC::ID), Copy(65, 74, INC::DEPT),
    Line(2, 77), Text(1, "Accident........."), Copy(18, 77, INC::ACCIDENT),
    Line(3, 77), Text(1, "Treatment........"), Copy(18, 77, INC::TREATMENT),
    Line(4, 77), Text(1, "Oral Medication.."), Copy(18, 77, INC::ORAL),
    Line(5, 77), Text(1, "Comments........."), Copy(18, 77, INC::GENCOMM),
    Line(6, 48), Text(18, "Treated by"), Copy(29, 48, INC::TREATOR),
};

constexpr Item kNoLines[] = {Line(1, 0)};

constexpr Item kFooter[] = {
    Line(1, 72), Text(65, "Page"), PageNumber(70, 72, REPORT_PAGE),
};
// clang-format on

constexpr SectionDecl kHeaderDecl{
    "EMPDATE_RPT page header",
    "L1 LF CR L2 LF CR L3 LF CR L4 LF LF CR L6 LF CR L7 CR LF CR", kHeader};
constexpr SectionDecl kAccidentBlockDecl{
    "EMPDATE_RPT accident block",
    "L1 LF CR L2 LF CR L3 LF CR L4 LF CR L5 LF CR L6 CR LF CR", kAccidentBlock};
constexpr SectionDecl kEmptyLineDecl{"EMPDATE_RPT empty line", "CR LF CR",
                                     kNoLines};
constexpr SectionDecl kOneCrDecl{"EMPDATE_RPT one CR", "CR", kNoLines};
constexpr SectionDecl kEndDecl{"EMPDATE_RPT end", "CR", kNoLines};
constexpr SectionDecl kFooterDecl{"EMPDATE_RPT page footer", "L1 CR LF CR",
                                  kFooter};

}  // namespace

const ReportProcDecl kEmpdateRpt{
    .name = "EMPDATE_RPT",
    .file = &data::INCIDENT,
    .key = &INC::DATE_KEY,
    .group = &INC::DATE,
    .page_length = 58,
    .page_header = &kHeaderDecl,
    .page_footer = &kFooterDecl,
    .group_header = &kOneCrDecl,
    .detail = &kAccidentBlockDecl,
    .group_footer = &kEmptyLineDecl,
    .end = &kEndDecl,
    .report_page = &REPORT_PAGE,
    .report_line = &REPORT_LINE,
};

}  // namespace reports

void EMPDATE_RPT() {
  static reports::ReportRun run(reports::kEmpdateRpt);
  reports::RUN_REPORT(run);
}
