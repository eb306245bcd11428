// Bulk load: data file slots without per-record syncs, keys rebuilt, one
// sync at the end.
#include "data/bulk_load.h"

#include <memory>
#include <vector>

#include "data/data_file.h"
#include "data/fault.h"
#include "data/io.h"
#include "data/key_build.h"
#include "data/key_tree.h"

namespace data {
namespace {

// Switches the per-write syncs off for its lifetime: the load is made
// durable as a whole by the syncs of the orderly close at its end.
class SyncsOff {
 public:
  SyncsOff() { io::SetSyncEnabled(false); }
  ~SyncsOff() { io::SetSyncEnabled(true); }
};

}  // namespace

int BulkLoad(const FileDecl& decl, const RecordSource& next) {
  DataFile data(decl);
  if (int c = data.Create()) return c;
  std::vector<std::unique_ptr<KeyTree>> keys;
  for (size_t i = 0; i < decl.keys.size(); ++i) {
    keys.push_back(std::make_unique<KeyTree>(decl, int(i)));
  }
  {
    SyncsOff off;
    std::vector<char> record(decl.record_length, ' ');
    uint32_t last = 0, free_head = 0;
    uint32_t n = 0;
    while (next(record.data(), &n)) {
      if (n <= last) {
        throw Fault{std::string(decl.name) + ": record numbers must ascend"};
      }
      // Skipped numbers become free slots, chained as deletes chain them.
      for (uint32_t gap = last + 1; gap < n; ++gap) {
        data.WriteFree(gap, free_head);
        free_head = gap;
        data.SetFreeHead(gap);
      }
      data.WriteUsed(n, record.data());
      last = n;
    }
  }
  // The keys from the slots just written, then the orderly close: key
  // files flushed and synced, then the clean mark (its sync makes the slots
  // durable too).
  const uint64_t token = NewToken(data.token());
  RebuildKeys(decl, data, keys, token);
  for (auto& k : keys) k->Flush(token);
  data.MarkClean(token);
  if (int e = io::SyncDirectory()) ThrowIo(".", e);
  for (auto& k : keys) k->Close();
  data.Close();
  return 0;
}

}  // namespace data
