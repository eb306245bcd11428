// Field text conversions on the code page 437 tables of platform/cp437.h.
#include "pgstore/cp437_text.h"

#include <cstdint>
#include <cstring>

#include "data/text.h"
#include "platform/cp437.h"
#include "platform/display.h"

namespace pgstore {

namespace {
// Stands for byte 0 in the UTF-8 text, which so carries no zero byte; Utf8ToField maps it back to
// 0.
constexpr char32_t kNullSymbol = U'\u2400';
}  // namespace

// Trailing blanks are dropped, so an all-blank field gives an empty string; Utf8ToField pads them
// back.
std::string FieldToUtf8(std::string_view field) {
  const std::string_view text = data::RightTrimmed(field);
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const uint8_t b = static_cast<uint8_t>(ch);
    // 0x7F is left out of the plain range and goes through the code page table, like the control
    // codes.
    if (b >= 0x20 && b < 0x7F) {
      out += ch;
    } else if (b == 0) {
      platform::AppendUtf8(kNullSymbol, &out);
    } else {
      out += platform::Cp437ToUtf8(b);
    }
  }
  return out;
}

// Returns false when a '?' had to be put in; text merely cut at `width` still returns true.
bool Utf8ToField(std::string_view utf8, char* dst, size_t width) {
  bool clean = true;
  size_t n = 0;
  while (!utf8.empty() && n < width) {
    const uint8_t b = static_cast<uint8_t>(utf8[0]);
    if (b >= 0x20 && b < 0x7F) {
      dst[n++] = static_cast<char>(b);
      utf8.remove_prefix(1);
      continue;
    }
    char32_t cp = 0;
    int len = platform::DecodeUtf8(utf8, &cp);
    if (len <= 0) {
      clean = false;
      dst[n++] = '?';
      // A length of 0 gives up the whole rest for one '?', a negative one skips a single byte;
      // either way the loop advances.
      utf8.remove_prefix(len == 0 ? utf8.size() : 1);
      continue;
    }
    utf8.remove_prefix(static_cast<size_t>(len));
    int byte = cp == kNullSymbol ? 0 : platform::Cp437FromCodepoint(cp);
    if (byte < 0) {
      clean = false;
      byte = '?';
    }
    dst[n++] = static_cast<char>(byte);
  }
  // n never exceeds width, so the count can't wrap; empty input gives all blanks.
  std::memset(dst + n, ' ', width - n);
  return clean;
}

}  // namespace pgstore
