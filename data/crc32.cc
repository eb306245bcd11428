// CRC-32C: SSE4.2 instruction where available, slicing-by-8 tables else.
#include "data/crc32.h"

#include <cstring>

namespace data {
namespace {

struct Tables {
  uint32_t t[8][256];
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // 0u - (c & 1) is all ones when the low bit is set and 0 otherwise, which XORs in the
      // reflected polynomial without a branch.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1)));
      t[0][i] = c;
    }
    // t[s][i] is the remainder of byte i followed by s zero bytes. Each step looks up t[0] at an
    // arbitrary index, so t[0] must be complete first.
    for (uint32_t i = 0; i < 256; ++i) {
      for (int s = 1; s < 8; ++s) {
        t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
      }
    }
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KSW_HW_CRC 1
__attribute__((target("sse4.2"))) uint32_t HardwareCrc(const unsigned char* p,
                                                       size_t n) {
  uint64_t c = 0xFFFFFFFFu;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    c = __builtin_ia32_crc32di(c, v);
    p += 8;
    n -= 8;
  }
  // The instruction leaves the upper 32 bits zero, so narrowing loses nothing.
  uint32_t c32 = uint32_t(c);
  while (n--) c32 = __builtin_ia32_crc32qi(c32, *p++);
  return c32 ^ 0xFFFFFFFFu;
}
#endif

}  // namespace

uint32_t Crc32cPortable(const void* buf, size_t n) {
  const auto& t = T().t;
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  uint32_t c = 0xFFFFFFFFu;
  while (n >= 8) {
    // Assembling from bytes gives the same value on either byte order and needs no alignment.
    uint32_t lo = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                  uint32_t(p[3]) << 24;
    uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 |
                  uint32_t(p[7]) << 24;
    lo ^= c;
    // Each byte uses the table for the number of bytes after it in the block: p[0] has seven,
    // hence t[7], and p[7] has none, hence t[0].
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
        t[4][lo >> 24] ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^
        t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return c ^ 0xFFFFFFFFu;
}

uint32_t Crc32c(const void* buf, size_t n) {
#ifdef KSW_HW_CRC
  // The processor is asked once; without SSE4.2, HardwareCrc would stop on an illegal instruction.
  static const bool hw = __builtin_cpu_supports("sse4.2");
  if (hw) return HardwareCrc(static_cast<const unsigned char*>(buf), n);
#endif
  return Crc32cPortable(buf, n);
}

}  // namespace data
