// Verifying the data files a Workspace holds: what check reports for one
// file, and the same finding used by backup and restore to prove a copy.
#ifndef KSW_TOOLS_VERIFY_H_
#define KSW_TOOLS_VERIFY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "data/files.h"
#include "tools/workspace.h"

namespace tools {

struct Finding {
  // kUnavailable: the server holding the records cannot be reached.
  enum State { kSound, kMissing, kDamaged, kUnavailable } state = kSound;
  std::string what;               // kDamaged, kUnavailable: what is wrong
  uint64_t records = 0;           // kSound: how many records it holds
  std::vector<uint32_t> damaged;  // kSound: records no read can give
};

// Whether two findings tell of the same contents: the same state, record
// count and damaged records (a copy checked against its original).
inline bool SameContents(const Finding& a, const Finding& b) {
  return a.state == b.state && a.records == b.records && a.damaged == b.damaged;
}

// Verifies f as the workspace found it: it opened, its structure and
// checksums hold, every record is reachable through every key and every key
// entry leads to its record. Requires: ws.Lock() ran. Leaves f open in the
// store when it was.
Finding Verify(Workspace& ws, data::File& f);

// The number of records of an open file, read in record order.
uint64_t CountRecords(data::File& f);

// "17", "17 and 42", "3, 17 and 42".
std::string Numbers(const std::vector<uint32_t>& v);

// "200 records", "1 record".
std::string Records(uint64_t n);

// "; records 17 and 42 cannot be read: ..." for a sound file's damaged
// records; "" when there are none.
std::string DamagedNote(const data::File& f,
                        const std::vector<uint32_t>& damaged);

}  // namespace tools

#endif  // KSW_TOOLS_VERIFY_H_
