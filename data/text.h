// Fixed-width text: the one value type of every record field and global text.
#ifndef KSW_DATA_TEXT_H_
#define KSW_DATA_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace data {

// Copies `value` into dst[0..width): left-justified, cut to width or padded
// on the right with blanks.
inline void AssignPadded(char* dst, size_t width, std::string_view value) {
  size_t n = std::min(width, value.size());
  std::memcpy(dst, value.data(), n);
  std::memset(dst + n, ' ', width - n);
}

// `s` without trailing blanks.
inline std::string_view RightTrimmed(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// The side that gets the odd blank when text is centred in a width that
// leaves an odd number of blanks.
enum class OddBlank { kLeft, kRight };

// The blanks before `length` characters centred in `width`: half the spare
// width, the odd blank on the `odd` side; 0 when the text fills the width.
constexpr size_t CentredOffset(size_t length, size_t width, OddBlank odd) {
  if (length >= width) return 0;
  const size_t spare = width - length;
  return odd == OddBlank::kLeft ? (spare + 1) / 2 : spare / 2;
}

// `text` centred in exactly `width` characters (blanks on both sides), cut to
// `width` when longer.
inline std::string Centred(std::string_view text, size_t width, OddBlank odd) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  std::string s(CentredOffset(text.size(), width, odd), ' ');
  s += text;
  s.resize(width, ' ');
  return s;
}

// A text variable of exactly N characters (for example MESSAGE_LINE).
template <size_t N>
class FixedText {
 public:
  FixedText() { std::memset(buf_, ' ', N); }
  FixedText& operator=(std::string_view v) {
    AssignPadded(buf_, N, v);
    return *this;
  }
  std::string_view view() const { return std::string_view(buf_, N); }
  std::string_view trimmed() const { return RightTrimmed(view()); }
  bool blank() const { return trimmed().empty(); }
  char* data() { return buf_; }
  static constexpr size_t width() { return N; }

 private:
  char buf_[N];
};

}  // namespace data

#endif  // KSW_DATA_TEXT_H_
