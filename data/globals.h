// The program's four global variables shared between procedures.
#ifndef KSW_DATA_GLOBALS_H_
#define KSW_DATA_GLOBALS_H_

#include <cstdint>

#include "data/text.h"

// Request between a table and its form: 0 done/none, 1 add, 2 change,
// 3 delete, 4 lookup.
extern int16_t ACTION_CODE;
// The update forms' message text.
extern data::FixedText<30> MESSAGE_LINE;
// The counters of the report being printed.
extern int16_t REPORT_PAGE;
extern int16_t REPORT_LINE;

#endif  // KSW_DATA_GLOBALS_H_
