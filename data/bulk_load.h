// Writing a whole new file set (data file and key files) in one pass, for
// loads of many records at once: the slots are written one after another
// without a sync each, the keys are built by the sorted bulk loader, and
// everything is synced once at the end.
#ifndef KSW_DATA_BULK_LOAD_H_
#define KSW_DATA_BULK_LOAD_H_

#include <cstdint>
#include <functional>

#include "data/decl.h"

namespace data {

// The next record of a load: fills `record` (the file's record length in
// bytes) and *number (its record number), and returns true; returns false at
// the end. Numbers strictly ascend; the slots a number skips become free
// slots (reused by later ADDs, as deleted records' slots are).
using RecordSource = std::function<bool(char* record, uint32_t* number)>;

// Creates the data file of `decl` and its key files in the current
// directory (replacing any), holding exactly the records `next` gives, and
// closes them clean: on return everything is durable and the next OPEN
// trusts the key files. Meant for a staging directory whose files are then
// renamed into place; until it returns the files are not to be used.
// Returns 0, or a store code when the data file cannot be created (5: a
// process holds it). Throws Fault on an I/O failure (the files are then of
// no use and may be removed), and whatever `next` throws.
// Requires: no process holds the files open; numbers ascend.
int BulkLoad(const FileDecl& decl, const RecordSource& next);

}  // namespace data

#endif  // KSW_DATA_BULK_LOAD_H_
