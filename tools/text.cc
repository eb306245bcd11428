// CP437 <-> UTF-8 for field values, through the program's own codec.
#include "tools/text.h"

#include <array>
#include <cstdio>

#include "platform/cp437.h"

namespace tools {
namespace {

// The UTF-8 bytes of each CP437 byte, computed once.
struct Utf8Table {
  std::array<std::string, 256> utf8;
  Utf8Table() {
    // Control bytes are in the table too: CP437 gives them glyphs of their own, and
    // AppendCp437AsUtf8 looks them up here.
    for (int b = 0; b < 256; ++b) {
      platform::AppendUtf8(platform::Cp437ToCodepoint(uint8_t(b)),
                           &utf8[size_t(b)]);
    }
  }
};

}  // namespace

void AppendCp437AsUtf8(std::string_view cp437, std::string* out) {
  static const Utf8Table table;
  for (char c : cp437) {
    // Plain char may be signed, so a byte such as 0x82 would otherwise be a negative index.
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out->push_back(c);
    } else {
      out->append(table.utf8[b]);
    }
  }
}

bool Utf8ToCp437(std::string_view utf8, std::string* out, std::string* why) {
  out->clear();
  while (!utf8.empty()) {
    unsigned char b = static_cast<unsigned char>(utf8[0]);
    if (b >= 0x20 && b < 0x7F) {
      out->push_back(char(b));
      utf8.remove_prefix(1);
      continue;
    }
    char32_t cp = 0;
    int n = platform::DecodeUtf8(utf8, &cp);
    // Refusing 0 as well as negatives means each later pass removes at least one byte, so the loop
    // ends.
    if (n <= 0) {
      *why = "not valid UTF-8";
      return false;
    }
    int c = platform::Cp437FromCodepoint(cp);
    if (c < 0) {
      // The longest text is 12 + 8 hex digits + 24 characters and the NUL, 45 bytes.
      char buf[48];
      std::snprintf(buf, sizeof buf, "character U+%04X is not in code page 437",
                    unsigned(cp));
      *why = buf;
      return false;
    }
    out->push_back(char(c));
    utf8.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace tools
