// Record field text between the record buffer's code page 437 bytes and the
// server's UTF-8 columns, without loss in either direction.
#ifndef KSW_PGSTORE_CP437_TEXT_H_
#define KSW_PGSTORE_CP437_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace pgstore {

// The UTF-8 column value of a fixed-width field: its bytes as the glyphs of
// code page 437, trailing blanks (0x20) dropped. Byte 0x00, which a text
// column cannot hold, becomes U+2400 (the symbol for null), a character
// code page 437 has no glyph for, so the way back is unambiguous.
std::string FieldToUtf8(std::string_view field);

// Writes the field of `width` bytes at `dst` from a column value: each
// character becomes its code page 437 byte, the rest is padded with blanks.
// Characters past the width are cut. Returns false when the value holds a
// character code page 437 has no byte for or is not valid UTF-8 (each such
// character is written as '?'); the field is complete either way.
bool Utf8ToField(std::string_view utf8, char* dst, size_t width);

}  // namespace pgstore

#endif  // KSW_PGSTORE_CP437_TEXT_H_
