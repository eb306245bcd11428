// Internal failure of the record store: an I/O error or an inconsistency
// found in a file. Thrown inside the store only; every public operation
// catches it and turns it into a call of the stop handler (data/errors.h).
#ifndef KSW_DATA_FAULT_H_
#define KSW_DATA_FAULT_H_

#include <cstring>
#include <string>

#include "data/io.h"

namespace data {

struct Fault {
  std::string what;  // "INCIDENT.K01: Input/output error"
};

[[noreturn]] inline void ThrowIo(const std::string& path, int err) {
  throw Fault{path + ": " + io::ErrorText(err)};
}
[[noreturn]] inline void ThrowDamaged(const std::string& path,
                                      const std::string& detail) {
  throw Fault{path + ": " + detail};
}

}  // namespace data

#endif  // KSW_DATA_FAULT_H_
