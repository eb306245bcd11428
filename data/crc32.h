// CRC-32C (Castagnoli) checksums of slots and key pages.
#ifndef KSW_DATA_CRC32_H_
#define KSW_DATA_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace data {

// CRC-32C of buf[0..n), with the processor's CRC instruction where there
// is one.
uint32_t Crc32c(const void* buf, size_t n);
// The same by table lookup only (the fallback; tests compare the two).
uint32_t Crc32cPortable(const void* buf, size_t n);

}  // namespace data

#endif  // KSW_DATA_CRC32_H_
