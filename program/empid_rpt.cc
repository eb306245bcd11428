// EMPID_RPT: accidents by employee ID, an empty line after each ID's group.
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
    Line(1, 55), Text(26, "┌"), Text(27, "─{28}"), Text(55, "┐"),
    Line(2, 55), Text(26, "│"), Text(29, "Accidents by Employee ID"),
                 Text(55, "│"),
    Line(3, 55), Text(26, "│"), Text(32, "as of"), HeaderDate(38, 48),
                 Text(55, "│"),
    Line(4, 55), Text(26, "└"), Text(27, "─{28}"), Text(55, "┘"),
    Line(5, 74), Text(1, "Employee ID"), Text(22, "Department"),
                 Text(66, "Treatment"),
    Line(6, 77), Text(1, "Last Name"), Text(22, "First Name"),
                 Text(64, "Date"), Text(74, "Time"),
    Line(7, 84), Text(1, "═{84}"),
};

constexpr Item kDetail[] = {
    Line(1, 84), Copy(1, 10, INC::ID), Copy(22, 31, INC::DEPT),
                 Text(84, "│"),
    Line(2, 84), Copy(1, 20, INC::LNAME), Copy(22, 31, INC::FNAME),
                 Text(33, "Treated By"), Copy(44, 63, INC::TREATOR),
                 Pic(65, 72, INC::DATE, D1), Pic(74, 78, INC::TIME, T1),
                 Text(84, "│"),
    Line(3, 84), Text(1, "Accident............."),
                 Copy(22, 81, INC::ACCIDENT), Text(84, "│"),
    Line(4, 84), Text(1, "Treatment............"),
                 Copy(22, 81, INC::TREATMENT), Text(84, "│"),
    Line(5, 84), Text(1, "Oral Medication......"), Copy(22, 81, INC::ORAL),
                 Text(84, "│"),
    Line(6, 84), Text(1, "Comments............."),
                 Copy(22, 81, INC::GENCOMM), Text(84, "│"),
    Line(7, 84), Text(1, "─{83}"), Text(84, "┘"),
};

// An array cannot be empty, so the sections that send nothing but carriage control share this one
// blank line. Their control strings never name L1, and so it is not printed by them.
constexpr Item kNoLines[] = {Line(1, 0)};

// Columns 74 to 76 leave room for a three-digit page number.
constexpr Item kFooter[] = {
    Line(1, 76), Text(69, "Page"), PageNumber(74, 76, REPORT_PAGE),
};
// clang-format on

constexpr SectionDecl kHeaderDecl{
    "EMPID_RPT page header",
    "L1 LF CR L2 LF CR L3 LF CR L4 LF CR L5 LF CR L6 LF CR L7 CR LF CR",
    kHeader};
// A lone CR returns the carriage without feeding paper, so opening a group takes no line.
constexpr SectionDecl kGroupHeaderDecl{"EMPID_RPT group header", "CR",
                                       kNoLines};
// L1 to L7 refer to the lines of kDetail, so the two must change together. Seven LFs in the string
// make a block advance the paper seven lines; the extra CR before the last LF moves nothing down.
constexpr SectionDecl kDetailDecl{
    "EMPID_RPT detail",
    "L1 LF CR L2 LF CR L3 LF CR L4 LF CR L5 LF CR L6 LF CR L7 CR LF CR",
    kDetail};
// The single LF here is the empty line after a group.
constexpr SectionDecl kGroupFooterDecl{"EMPID_RPT group footer", "CR LF CR",
                                       kNoLines};
// Only the carriage returns; the paper stays where the last section left it.
constexpr SectionDecl kEndDecl{"EMPID_RPT end", "CR", kNoLines};
// One LF and no FF: this footer does not itself eject the sheet, unlike the one of EMPLN_RPT.
constexpr SectionDecl kFooterDecl{"EMPID_RPT page footer", "L1 CR LF CR",
                                  kFooter};

}  // namespace

// The key and the group field must both be the employee ID: a group is a run of neighbouring
// records, and it is the key's order that brings equal IDs together.
const ReportProcDecl kEmpidRpt{
    .name = "EMPID_RPT",
    .file = &data::INCIDENT,
    .key = &INC::ID_KEY,
    .group = &INC::ID,
    .page_length = 58,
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

void EMPID_RPT() {
  // Built on the first call and kept, so later calls print through the same object.
  static reports::ReportRun run(reports::kEmpidRpt);
  reports::RUN_REPORT(run);
}
