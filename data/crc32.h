// CRC-32C (Castagnoli) checksums of slots and key pages.
#ifndef KSW_DATA_CRC32_H_
#define KSW_DATA_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace data {

// CRC-32C of buf[0..n).
uint32_t Crc32c(const void* buf, size_t n);

}  // namespace data

#endif  // KSW_DATA_CRC32_H_
