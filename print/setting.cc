// Parsing the printer setting.
#include "print/setting.h"

#include <string_view>

namespace print {

// Turns the text of KSW_PRINTER into a kind and a destination. Absent or empty text and a bare lp
// are settled first; the rest is split at its first colon and judged by the word before it.
// Refusals go through one helper that appends this list of forms, so the list must change along
// with the parser.
const char kPrinterSettingForms[] = "file:PATH, pdf:DIR, lp or lp:QUEUE";

namespace {

// A queue name as the print system takes it: printable, no blank, no '#'.
bool GoodQueue(std::string_view q) {
  if (q.empty() || q.size() > 127) return false;
  for (char c : q) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, the second catches them. Either way just 0x21 to 0x7E without '#' pass.
    if (c <= ' ' || c >= 0x7F || c == '#') return false;
  }
  return true;
}

}  // namespace

std::optional<PrinterSetting> ParsePrinterSetting(const char* value,
                                                  std::string* error) {
  if (value == nullptr || *value == '\0') return PrinterSetting{};
  const std::string_view v = value;
  auto bad = [&](std::string why) -> std::optional<PrinterSetting> {
    *error = "KSW_PRINTER=" + std::string(v) + ": " + why + " (use " +
             kPrinterSettingForms + ")";
    return std::nullopt;
  };
  if (v == "lp") return PrinterSetting{PrinterSetting::kQueue, ""};
  // The first colon splits, so file:a:b names the path a:b.
  const size_t colon = v.find(':');
  if (colon == std::string_view::npos) return bad("unknown printer");
  const std::string_view kind = v.substr(0, colon), rest = v.substr(colon + 1);
  if (kind == "file") {
    if (rest.empty()) return bad("no file named");
    return PrinterSetting{PrinterSetting::kSpool, std::string(rest)};
  }
  if (kind == "pdf") {
    if (rest.empty()) return bad("no directory named");
    return PrinterSetting{PrinterSetting::kPdf, std::string(rest)};
  }
  if (kind == "lp") {
    // "lp:" with nothing after it is refused here, so an empty queue name comes from a bare lp
    // alone.
    if (!GoodQueue(rest)) return bad("not a print queue name");
    return PrinterSetting{PrinterSetting::kQueue, std::string(rest)};
  }
  return bad("unknown printer kind '" + std::string(kind) + "'");
}

}  // namespace print
