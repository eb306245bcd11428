// Pictures: how a value is shown in a field of a given picture, and how the
// text typed into a time field becomes a stored time.
#ifndef KSW_SCREEN_PICTURES_H_
#define KSW_SCREEN_PICTURES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace screen {

enum class PictureKind : uint8_t {
  kText,    // S1, S10, S15, S20, S60: text cut or padded to the width
  kDate1,   // D1: " 5/07/91"
  kDate3,   // D3: "MAY  7,1991"
  kDate4,   // D4: "May 7, 1991" padded to 21
  kTime1,   // T1: " 9:05"
  kNumber,  // N3: "  1", "***" when too wide
};

struct Picture {
  PictureKind kind;
  int width;
  bool operator==(const Picture&) const = default;
};

inline constexpr Picture S1{PictureKind::kText, 1};
inline constexpr Picture S10{PictureKind::kText, 10};
inline constexpr Picture S15{PictureKind::kText, 15};
inline constexpr Picture S20{PictureKind::kText, 20};
inline constexpr Picture S60{PictureKind::kText, 60};
inline constexpr Picture D1{PictureKind::kDate1, 8};
inline constexpr Picture D3{PictureKind::kDate3, 11};
inline constexpr Picture D4{PictureKind::kDate4, 21};
inline constexpr Picture T1{PictureKind::kTime1, 5};
inline constexpr Picture N3{PictureKind::kNumber, 3};

// A time of day in hundredths of a second since midnight (0..8639999), as
// platform::Clock::TimeOfDay() gives it.
struct TimeOfDay {
  int32_t hundredths = 0;
};

// Every Format* result is exactly p.width characters long.

// A text value in picture p. Text pictures and pictures of record fields that
// hold formatted text (INC:DATE holds D1 text, INC:TIME T1 text) show the
// text itself, left-justified, cut or padded with blanks. A number picture
// reads the text as a whole number (blank text shows blanks).
std::string FormatText(Picture p, std::string_view text);

// A date in a date picture (D1, D3, D4). A date with month 0 (no date) shows
// blanks. In a text picture the date shows in the D1 form, cut or padded.
std::string FormatDate(Picture p, platform::Date d);

// A time of day in T1 (hour 0..23, minutes; seconds are dropped). In a text
// picture the T1 form, cut or padded.
std::string FormatTime(Picture p, TimeOfDay t);

// A whole number. N3: right-justified, leading zeros shown as blanks, the
// last digit always; a negative number shows its minus sign in front; a value
// that does not fit fills the width with '*'. In a text picture the digits,
// left-justified.
std::string FormatNumber(Picture p, int64_t n);

// Converts the text of a completed T1 entry field into the stored T1 text.
// Accepted: blank (no time: returns five blanks), or an hour of one or two
// digits (0..23), one separator that is not a digit (':' '.' '-' or a blank),
// and minutes of two digits (0..59), with blanks around the whole; also four
// digits "hhmm" without separator. Returns nothing for anything else (an
// hour above 23, minutes above 59, stray characters): the entry field then
// refuses the text with a beep and keeps editing.
std::optional<std::string> ParseTimeEntry(std::string_view typed);

}  // namespace screen

#endif  // KSW_SCREEN_PICTURES_H_
