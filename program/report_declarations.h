// The declarations of the four reports, for the procedures in reports.h and
// for tests and benchmarks that check them.
#ifndef KSW_PROGRAM_REPORT_DECLARATIONS_H_
#define KSW_PROGRAM_REPORT_DECLARATIONS_H_

#include "reports/procedure.h"

namespace reports {

extern const ReportProcDecl kEmplnRpt;    // accidents by last name
extern const ReportProcDecl kEmpidRpt;    // accidents by employee ID
extern const ReportProcDecl kEmpdateRpt;  // accidents by date
extern const ReportProcDecl kTreatRpt;    // caregivers by name

}  // namespace reports

#endif  // KSW_PROGRAM_REPORT_DECLARATIONS_H_
