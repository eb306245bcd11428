// The printer a setting names, made ready to install as the program's.
#ifndef KSW_PRINT_CUPS_MAKE_PRINTER_H_
#define KSW_PRINT_CUPS_MAKE_PRINTER_H_

#include <memory>

#include "platform/printer.h"
#include "print/setting.h"

namespace print {

// The spool file, the PDF directory or the print queue of `setting`, on
// the system's paper (SystemPaper). Never fails: a destination that cannot
// be reached is reported by the printer's writes.
std::unique_ptr<platform::PrinterPort> MakePrinter(
    const PrinterSetting& setting);

}  // namespace print

#endif  // KSW_PRINT_CUPS_MAKE_PRINTER_H_
