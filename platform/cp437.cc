// Code page 437 glyph tables and the UTF-8 conversions built on them.
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/display.h"

namespace platform {
namespace {

// Glyph of every CP437 byte, sixteen to a line; 0x00 is a blank, 0xFF the
// no-break space.
constexpr std::string_view kGlyphLines[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",       // 0x00
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",       // 0x10
    " !\"#$%&'()*+,-./",      // 0x20
    "0123456789:;<=>?",       // 0x30
    "@ABCDEFGHIJKLMNO",       // 0x40
    "PQRSTUVWXYZ[\\]^_",      // 0x50
    "`abcdefghijklmno",       // 0x60
    "pqrstuvwxyz{|}~⌂",       // 0x70
    "ÇüéâäàåçêëèïîìÄÅ",       // 0x80
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",       // 0x90
    "áíóúñÑªº¿⌐¬½¼¡«»",       // 0xA0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",       // 0xB0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",       // 0xC0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",       // 0xD0
    "αßΓπΣσµτΦΘΩδ∞φε∩",       // 0xE0
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // 0xF0
};

// Other characters a PC glyph stands for as well, accepted on input besides
// the table's own code points: 0xE1 is both sharp s and beta, 0xE6 micro sign
// and mu, 0xEA ohm sign and omega, 0xED phi and the empty set, 0xEE epsilon
// and "element of". A character that merely looks like a glyph (the euro
// sign and epsilon) is not one of them: the PC set lacks it.
constexpr std::pair<char32_t, uint8_t> kAliases[] = {
    {U'β', 0xE1}, {U'μ', 0xE6}, {U'Ω', 0xEA},
    {U'ϕ', 0xED}, {U'∅', 0xED}, {U'∈', 0xEE},
};

// The code point of every byte, decoded once from kGlyphLines.
struct CodepointTable {
  char32_t cp[256];
  CodepointTable() {
    int b = 0;
    for (std::string_view line : kGlyphLines) {
      while (!line.empty() && b < 256) {
        char32_t c = 0;
        int n = DecodeUtf8(line, &c);
        line.remove_prefix(n);
        cp[b++] = c;
      }
    }
  }
};

const char32_t* Codepoints() {
  static const CodepointTable table;
  return table.cp;
}

// Sorted (code point, byte) pairs for the reverse look-up.
struct ReverseTable {
  std::array<std::pair<char32_t, uint8_t>, 255 + std::size(kAliases)> entries;
  size_t size = 0;
  ReverseTable() {
    for (int b = 1; b < 256; ++b) {
      entries[size++] = {Codepoints()[b], static_cast<uint8_t>(b)};
    }
    for (const auto& a : kAliases) entries[size++] = a;
    std::sort(entries.begin(), entries.begin() + size);
  }
};

const ReverseTable& Reverse() {
  static const ReverseTable table;
  return table;
}

// The UTF-8 text of every glyph, built once.
struct Utf8Glyphs {
  std::string text[256];
  Utf8Glyphs() {
    for (int b = 0; b < 256; ++b) AppendUtf8(Codepoints()[b], &text[b]);
  }
};

const Utf8Glyphs& Glyphs() {
  static const Utf8Glyphs glyphs;
  return glyphs;
}

}  // namespace

char32_t Cp437ToCodepoint(uint8_t ch) { return Codepoints()[ch]; }

int Cp437FromCodepoint(char32_t cp) {
  if (cp < 0x20) return static_cast<int>(cp);
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  const ReverseTable& t = Reverse();
  auto end = t.entries.begin() + t.size;
  auto it = std::lower_bound(t.entries.begin(), end, cp,
                             [](const std::pair<char32_t, uint8_t>& e,
                                char32_t v) { return e.first < v; });
  if (it == end || it->first != cp) return -1;
  return it->second;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int RunCount(std::string_view in, size_t* len) {
  if (in.empty() || in[0] != '{') return -1;
  int n = 0;
  size_t j = 1;
  for (; j < in.size() && in[j] >= '0' && in[j] <= '9'; ++j) {
    if (j > 4) return -1;
    n = n * 10 + (in[j] - '0');
  }
  if (j == 1 || j >= in.size() || in[j] != '}') return -1;
  *len = j + 1;
  return n;
}

int DecodeUtf8(std::string_view in, char32_t* cp) {
  if (in.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(in[0]);
  int len;
  char32_t v;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    v = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    v = b0 & 0x07;
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    if (i >= static_cast<int>(in.size())) return 0;
    const auto b = static_cast<uint8_t>(in[i]);
    if ((b & 0xC0) != 0x80) return -1;
    v = (v << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are invalid.
  if ((len == 3 && v < 0x800) || (len == 4 && v < 0x10000) || v > 0x10FFFF ||
      (v >= 0xD800 && v <= 0xDFFF)) {
    return -1;
  }
  *cp = v;
  return len;
}

std::string_view Cp437ToUtf8(uint8_t ch) { return Glyphs().text[ch]; }

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t cp = 0;
    int n = DecodeUtf8(utf8, &cp);
    if (n <= 0) {
      out.push_back('?');
      utf8.remove_prefix(n < 0 ? 1 : utf8.size());
      continue;
    }
    utf8.remove_prefix(n);
    int b = Cp437FromCodepoint(cp);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

}  // namespace platform
