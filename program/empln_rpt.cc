// EMPLN_RPT: accidents by employee last name, seven to a page, no groups.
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
    Line(1, 60), Text(24, "┌"), Text(25, "─{35}"), Text(60, "┐"),
    Line(2, 60), Text(24, "│"), Text(27, "Accidents by Employee Last Name"),
                 Text(60, "│"),
    Line(3, 60), Text(24, "│"), Text(60, "│"),
    Line(4, 60), Text(24, "│"), Text(33, "as of"), HeaderDate(39, 49),
                 Text(60, "│"),
    Line(5, 60), Text(24, "└"), Text(25, "─{35}"), Text(60, "┘"),
    Line(6, 0),
    Line(7, 76), Text(1, "Employee Name"), Text(68, "Treatment"),
    Line(8, 79), Text(1, "ID"), Text(22, "Dept"), Text(66, "Date"),
                 Text(76, "Time"),
    Line(9, 82), Text(1, "═{82}"),
};

// Two lines identify the accident, four carry its texts, and a rule of 82 dashes closes it. With
// no groups in this report, that rule is what separates one accident from the next.
constexpr Item kDetail[] = {
    Line(1, 80), Copy(1, 20, INC::LNAME), Copy(22, 31, INC::FNAME),
                 Text(34, "Treated By"), Copy(45, 64, INC::TREATOR),
                 Pic(66, 73, INC::DATE, D1), Pic(76, 80, INC::TIME, T1),
    Line(2, 31), Copy(1, 10, INC::ID), Copy(22, 31, INC::DEPT),
    Line(3, 81), Text(1, "Accident............."),
                 Copy(22, 81, INC::ACCIDENT),
    Line(4, 81), Text(1, "Treatment............"),
                 Copy(22, 81, INC::TREATMENT),
    Line(5, 81), Text(1, "Oral Medication......"), Copy(22, 81, INC::ORAL),
    Line(6, 81), Text(1, "Comments............."),
                 Copy(22, 81, INC::GENCOMM),
    Line(7, 82), Text(1, "─{82}"),
};

// A placeholder line: kEndDecl sends a CR and does not name L1.
constexpr Item kEnd[] = {Line(1, 0)};

constexpr Item kFooter[] = {
    Line(1, 0),
    Line(2, 110), Text(103, "PAGE"), PageNumber(108, 110, REPORT_PAGE),
};

// clang-format on

constexpr SectionDecl kHeaderDecl{
    "EMPLN_RPT page header",
    "L1 LF CR L2 LF CR L3 LF CR L4 LF CR L5 LF LF CR L7 LF CR L8 LF CR L9 "
    "CR LF CR",
    kHeader};
// Seven LFs, so each accident takes seven lines of paper. The page arithmetic at kEmplnRpt depends
// on this.
constexpr SectionDecl kDetailDecl{
    "EMPLN_RPT detail",
    "L1 LF CR L2 LF CR L3 LF CR L4 LF CR L5 LF CR L6 LF CR L7 CR LF CR",
    kDetail};
constexpr SectionDecl kEndDecl{"EMPLN_RPT end", "CR", kEnd};
// Two LFs, then FF to eject the sheet. Without the FF the next header would follow on the same
// paper.
constexpr SectionDecl kFooterDecl{"EMPLN_RPT page footer",
                                  "LF CR L2 CR LF CR FF CR", kFooter};

}  // namespace

const ReportProcDecl kEmplnRpt{
    .name = "EMPLN_RPT",
    .file = &data::INCIDENT,
    .key = &INC::LNAME_KEY,
    .group = nullptr,
    .page_length = 55,
    .page_header = &kHeaderDecl,
    .page_footer = &kFooterDecl,
    .group_header = nullptr,
    .detail = &kDetailDecl,
    .group_footer = nullptr,
    .end = &kEndDecl,
    .report_page = &REPORT_PAGE,
    .report_line = &REPORT_LINE,
};

}  // namespace reports

// Uses the shared REPORT_PAGE and REPORT_LINE counters, as the other reports do, so two reports
// cannot be under way at once.
void EMPLN_RPT() {
  static reports::ReportRun run(reports::kEmplnRpt);
  reports::RUN_REPORT(run);
}
