// Rebuilding key files from the data file in bounded memory.
#ifndef KSW_DATA_KEY_BUILD_H_
#define KSW_DATA_KEY_BUILD_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "data/data_file.h"
#include "data/decl.h"
#include "data/key_tree.h"

namespace data {

// Reads every record of `data` once (which also recovers its counts and
// finds its damaged records, see DataFile::Scan) and writes each key file of
// `keys` anew, stamped with `token`. Entries are sorted in memory in chunks
// of at most `chunk_bytes` per key; larger keys are sorted in runs on disk
// and merged while the tree is written. The damaged records, then the
// duplicates of keys that allow none, are listed in the .BLD file (created
// anew at the first of them found). Throws Fault.
void RebuildKeys(const FileDecl& decl, DataFile& data,
                 std::vector<std::unique_ptr<KeyTree>>& keys, uint64_t token,
                 size_t chunk_bytes = 2 << 20);

}  // namespace data

#endif  // KSW_DATA_KEY_BUILD_H_
