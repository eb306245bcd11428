// The printer setting: where a print run goes, from the value of
// KSW_PRINTER.
//
//   (unset or empty)  the spool file PRN in the working directory
//   file:PATH         the spool file PATH (raw bytes appended)
//   pdf:DIR           one PDF file per print run in the directory DIR
//   lp                one print job per run on the default print queue
//   lp:QUEUE          one print job per run on the queue QUEUE
#ifndef KSW_PRINT_SETTING_H_
#define KSW_PRINT_SETTING_H_

#include <optional>
#include <string>

namespace print {

struct PrinterSetting {
  enum Kind { kSpool, kPdf, kQueue };
  Kind kind = kSpool;
  // kSpool: the spool file; kPdf: the directory; kQueue: the queue's name,
  // empty for the default queue.
  std::string where = "PRN";
};

// The setting `value` names (nullptr when the variable is unset). For a
// value it cannot understand returns none and sets *error to a sentence
// that says what is wrong and what is accepted.
std::optional<PrinterSetting> ParsePrinterSetting(const char* value,
                                                  std::string* error);

// The accepted forms, one line, for messages and help texts.
extern const char kPrinterSettingForms[];

}  // namespace print

#endif  // KSW_PRINT_SETTING_H_
