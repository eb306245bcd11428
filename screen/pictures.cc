// Formatting values by picture, and the time entry conversion.
#include "screen/pictures.h"

#include <cctype>
#include <cstdio>

namespace screen {
namespace {

// Turns dates, times, numbers and text into strings exactly as wide as their picture, and turns
// typed times back into the stored form. The formatters build their text from the small helpers
// here and pass it through Fit() or pad it themselves, so callers can draw over a field's old
// value. Values that cannot be shown come out as blanks or asterisks, while ParseTimeEntry()
// reports unusable input as an empty optional.
constexpr const char* kShortMonths[12] = {"JAN", "FEB", "MAR", "APR",
                                          "MAY", "JUN", "JUL", "AUG",
                                          "SEP", "OCT", "NOV", "DEC"};
constexpr const char* kLongMonths[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

std::string Fit(std::string s, int width) {
  s.resize(static_cast<size_t>(width), ' ');
  return s;
}

// Two positions, the tens digit a blank below 10.
std::string TwoBlankTens(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2d", v % 100);
  return buf;
}

std::string TwoDigits(int v) {
  char buf[8];
  // Adding 100 between the two remainders keeps a negative value in 0..99; 1991 gives "91" and 5
  // gives "05".
  std::snprintf(buf, sizeof buf, "%02d", ((v % 100) + 100) % 100);
  return buf;
}

// The month check also guards the month-name tables, which are indexed by month - 1. Days are not
// checked against the month's length.
bool ValidDate(platform::Date d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31;
}

std::string DateD1(platform::Date d) {
  return TwoBlankTens(d.month) + "/" + TwoDigits(d.day) + "/" +
         TwoDigits(d.year);
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string FormatText(Picture p, std::string_view text) {
  if (p.kind == PictureKind::kNumber) {
    std::string t = Trim(text);
    if (t.empty()) return std::string(static_cast<size_t>(p.width), ' ');
    bool negative = t[0] == '-';
    std::string digits = negative ? t.substr(1) : t;
    // Up to 18 digits fit in an int64_t, so std::stoll cannot overflow. A lone "-" leaves no
    // digits and gives asterisks.
    if (!AllDigits(digits) || digits.size() > 18) {
      return std::string(static_cast<size_t>(p.width), '*');
    }
    int64_t n = std::stoll(digits);
    return FormatNumber(p, negative ? -n : n);
  }
  return Fit(std::string(text), p.width);
}

std::string FormatDate(Picture p, platform::Date d) {
  if (!ValidDate(d)) return std::string(static_cast<size_t>(p.width), ' ');
  switch (p.kind) {
    case PictureKind::kDate3:
      return Fit(std::string(kShortMonths[d.month - 1]) + " " +
                     TwoBlankTens(d.day) + "," + std::to_string(d.year),
                 p.width);
    case PictureKind::kDate4:
      return Fit(std::string(kLongMonths[d.month - 1]) + " " +
                     std::to_string(d.day) + ", " + std::to_string(d.year),
                 p.width);
    default:
      return Fit(DateD1(d), p.width);
  }
}

std::string FormatTime(Picture p, TimeOfDay t) {
  // There are 6000 hundredths in a minute: 3270000 gives 545 minutes, shown as " 9:05".
  int32_t minutes_total = t.hundredths / 6000;
  int hour = static_cast<int>(minutes_total / 60) % 24;
  int minute = static_cast<int>(minutes_total % 60);
  return Fit(TwoBlankTens(hour) + ":" + TwoDigits(minute), p.width);
}

std::string FormatNumber(Picture p, int64_t n) {
  std::string digits = std::to_string(n);
  if (p.kind != PictureKind::kNumber) return Fit(digits, p.width);
  // The minus sign counts towards the width, so in N3 -12 fits but -123 gives "***".
  if (static_cast<int>(digits.size()) > p.width) {
    return std::string(static_cast<size_t>(p.width), '*');
  }
  return std::string(static_cast<size_t>(p.width) - digits.size(), ' ') +
         digits;
}

std::optional<std::string> ParseTimeEntry(std::string_view typed) {
  std::string t = Trim(typed);
  if (t.empty()) return std::string(5, ' ');
  std::string hour, minute;
  // Without a separator only four digits are accepted: "0905" becomes " 9:05", while "905" runs
  // out of text below and is refused.
  if (t.size() == 4 && AllDigits(t)) {
    hour = t.substr(0, 2);
    minute = t.substr(2);
  } else {
    size_t i = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    hour = t.substr(0, i);
    if (i >= t.size()) return std::nullopt;
    char sep = t[i];
    if (sep != ':' && sep != '.' && sep != '-' && sep != ' ') {
      return std::nullopt;
    }
    // Trimming lets blanks follow the separator, so "9: 05" is accepted too.
    minute = Trim(t.substr(i + 1));
  }
  if (hour.empty() || hour.size() > 2 || !AllDigits(hour)) return std::nullopt;
  if (minute.size() != 2 || !AllDigits(minute)) return std::nullopt;
  // Both parts are one or two digits by now, so std::stoi can neither fail nor overflow.
  int h = std::stoi(hour), m = std::stoi(minute);
  if (h > 23 || m > 59) return std::nullopt;
  return TwoBlankTens(h) + ":" + TwoDigits(m);
}

}  // namespace screen
