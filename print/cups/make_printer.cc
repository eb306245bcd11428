// Choosing the printer class of a setting.
#include "print/cups/make_printer.h"

#include "print/cups/cups_printer.h"
#include "print/document_printer.h"
#include "print/paper.h"

namespace print {

// Maps the kind of a setting to a new printer object, passing setting.where on as its destination;
// only the two document printers are given a paper.
std::unique_ptr<platform::PrinterPort> MakePrinter(
    const PrinterSetting& setting) {
  switch (setting.kind) {
    case PrinterSetting::kPdf:
      return std::make_unique<PdfDirectoryPrinter>(setting.where,
                                                   SystemPaper());
    case PrinterSetting::kQueue:
      return std::make_unique<CupsPrinter>(setting.where, SystemPaper());
    case PrinterSetting::kSpool:
      break;
  }
  // Reached for kSpool and for a value outside the listed cases.
  return std::make_unique<platform::SpoolPrinter>(setting.where);
}

}  // namespace print
