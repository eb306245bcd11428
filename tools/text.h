// Field text between the files (code page 437, fixed width, blank padded)
// and the outside world (UTF-8).
#ifndef KSW_TOOLS_TEXT_H_
#define KSW_TOOLS_TEXT_H_

#include <string>
#include <string_view>

namespace tools {

// Appends the UTF-8 form of CP437 text.
void AppendCp437AsUtf8(std::string_view cp437, std::string* out);

// Converts UTF-8 text to CP437 into *out. On failure returns false and sets
// *why: "not valid UTF-8" or "character U+20AC is not in code page 437".
bool Utf8ToCp437(std::string_view utf8, std::string* out, std::string* why);

}  // namespace tools

#endif  // KSW_TOOLS_TEXT_H_
