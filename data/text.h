// Fixed-width text: the one value type of every record field and global text.
#ifndef KSW_DATA_TEXT_H_
#define KSW_DATA_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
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
