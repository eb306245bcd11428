// The program's four global variables shared between procedures. The
// engines reach them only through the declarations that name them.
#ifndef KSW_PROGRAM_GLOBALS_H_
#define KSW_PROGRAM_GLOBALS_H_

#include <cstdint>

#include "data/action.h"
#include "data/text.h"

// Request between a table and its form, in 16 bits.
extern data::Action ACTION_CODE;
static_assert(sizeof(ACTION_CODE) == 2);
// The update forms' message text.
extern data::FixedText<30> MESSAGE_LINE;
// The counters of the report being printed.
extern int16_t REPORT_PAGE;
extern int16_t REPORT_LINE;

#endif  // KSW_PROGRAM_GLOBALS_H_
