// Test helper: a data file of the store's first format, made from a file of
// the present one holding the same records, as an older program version
// would have left it.
//
// The first format kept two images per slot from offset 1024 (no journal);
// the newer valid image counts. The helper puts the real image first in
// even slots (the second never written) and second in odd slots, with an
// older, different but valid image first, so a reader has to compare them.
#ifndef KSW_TESTS_DATA_FIRST_FORMAT_H_
#define KSW_TESTS_DATA_FIRST_FORMAT_H_

#include <cstdint>
#include <cstring>
#include <string>

#include "data/crc32.h"

namespace ksw_test {

inline uint32_t Le32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
  return v;
}

inline void PutLe32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i));
}

// `present`: a whole data file of the present format whose records are
// `record_length` bytes long.
inline std::string FirstFormatOf(const std::string& present,
                                 size_t record_length) {
  const size_t copy = 20 + record_length;
  const size_t span = (8 + copy + 511) / 512 * 512;  // a journal entry
  const size_t slots_at = 1024 + 2 * span;
  std::string out = present.substr(0, 1024);
  out.resize(1024, '\0');
  PutLe32(&out[8], 1);  // the format version
  PutLe32(&out[508], data::Crc32c(out.data(), 508));
  for (size_t n = 0; slots_at + (n + 1) * copy <= present.size(); ++n) {
    const std::string image = present.substr(slots_at + n * copy, copy);
    std::string older(copy, '\0');
    if (image[4] != 0) {  // a valid-looking image: make an older one
      older = image;
      uint64_t seq = 0;
      std::memcpy(&seq, &older[8], 8);
      seq = seq > 0 ? seq - 1 : 0;
      std::memcpy(&older[8], &seq, 8);
      older[4] = 1;  // in use, with other contents
      std::memset(&older[20], 'O', record_length);
      PutLe32(&older[0], data::Crc32c(older.data() + 4, copy - 4));
    }
    if (n % 2 == 0) {
      out += image;
      out += std::string(copy, '\0');
    } else {
      out += older;
      out += image;
    }
  }
  return out;
}

}  // namespace ksw_test

#endif  // KSW_TESTS_DATA_FIRST_FORMAT_H_
