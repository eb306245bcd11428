// Storage of the program's global variables.
#include "program/globals.h"

data::Action ACTION_CODE = data::Action::kNone;
data::FixedText<30> MESSAGE_LINE;
int16_t REPORT_PAGE = 0;
int16_t REPORT_LINE = 0;
