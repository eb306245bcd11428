// Storage of the program's global variables.
#include "data/globals.h"

int16_t ACTION_CODE = 0;
data::FixedText<30> MESSAGE_LINE;
int16_t REPORT_PAGE = 0;
int16_t REPORT_LINE = 0;
