// Code page 437 <-> Unicode: the PC character set of the screen and keyboard.
#ifndef KSW_PLATFORM_CP437_H_
#define KSW_PLATFORM_CP437_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point of the glyph of a CP437 byte. 0 is shown as a blank;
// 1..31 and 127 are the PC's symbol glyphs (smileys, arrows, the house...).
char32_t Cp437ToCodepoint(uint8_t ch);

// The CP437 byte whose glyph is `cp`, or -1 when CP437 has none (the euro
// sign, for one). Control code points 1..31 map to themselves; the other
// characters a glyph stands for are accepted too (Greek small beta for the
// sharp s at 0xE1, Greek mu for the micro sign at 0xE6, "element of" for the
// epsilon at 0xEE...).
int Cp437FromCodepoint(char32_t cp);

// Appends the UTF-8 encoding of `cp` to `out`.
void AppendUtf8(char32_t cp, std::string* out);

// Decodes one UTF-8 sequence at the start of `in`. Returns its length (1..4)
// and sets *cp; returns 0 when `in` holds only the beginning of a sequence
// (more bytes are needed), or -1 for an invalid byte (skip one byte).
int DecodeUtf8(std::string_view in, char32_t* cp);

// Declared screen and report texts write a character repeated n times as the
// character followed by "{n}" ("═{46}"). When `in` starts with a well-formed
// count, "{" then one or more decimal digits then "}", returns n and sets
// *len to the count's length in bytes (braces included); otherwise returns -1
// and leaves *len alone. Counts above 9999 are not well-formed.
int RunCount(std::string_view in, size_t* len);

}  // namespace platform

#endif  // KSW_PLATFORM_CP437_H_
