// One key file: a B+tree of entries (folded key value, record number) with a
// write-back page cache.
//
// Key file layout (little-endian integers, 4096-byte pages, page 0 is the
// header; docs/file-format.md has the full tables):
//   header: magic "KSWKEY01", version, page size, the key it holds (name,
//           field offset and width, duplicate and case rules), root page,
//           page count, free-page chain head, depth, entry count, the
//           token of the data file state it was flushed with, CRC-32C.
//   page:   CRC-32C, type (1 leaf, 2 internal, 3 free), entry count, right
//           and left sibling (leaves) or next free page, then the entries.
// An entry is the key field's bytes (a-z folded to A-Z when case is
// ignored) followed by the record number big-endian, so plain byte order of
// entries is the key order with equal values in record-number order.
//
// Invariants (checked by Check()): every leaf is at the same depth; entries
// are strictly ascending within a leaf and along the leaf chain; an internal
// page with separators s1..sn and children c0..cn holds in ci only entries
// e with si <= e < s(i+1); the left/right links of the leaves match the
// in-order sequence; only the sole leaf of a tree may be empty; the header's
// entry count is the number of leaf entries.
//
// The tree is written through the cache without fsync: a key file is only
// trusted when its header carries the token of a data file that was closed
// in order (see data/data_file.h). All I/O failures and damaged pages throw
// Fault.
#ifndef KSW_DATA_KEY_TREE_H_
#define KSW_DATA_KEY_TREE_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/decl.h"
#include "data/io.h"

namespace data {

constexpr size_t kPageSize = 4096;
constexpr size_t kMaxEntry = 32;
constexpr size_t kDefaultCachePages = 256;
// A key file that is being changed may keep up to all of its pages in
// memory, but never more than this (32 MiB): changes at random places of
// a large key then cost no page reads or write-backs until the cache is
// full. Reading alone does not grow the cache.
constexpr size_t kMaxGrownCachePages = 8192;

class KeyTree {
 public:
  // A remembered position: lets stepping skip the search from the root
  // while the tree has not changed since.
  struct Hint {
    uint32_t page = 0;
    int idx = 0;
    uint64_t version = ~uint64_t{0};
  };

  KeyTree(const FileDecl& file, int key_index);
  ~KeyTree();

  // Opens an existing key file. Returns 0; kKeyFileMustBeRebuilt (46) when
  // it is missing, cannot be opened as a file (a directory, a pipe, no
  // permission), is unreadable as a key file, holds another key, or was not
  // flushed with the data file state `token`; or EMFILE, ENFILE, ENOMEM.
  int Open(const std::string& path, uint64_t token, bool read_only);
  // Writes the key file anew (replacing any) holding the `n` entries of
  // `sorted` (n * entry_size() bytes, strictly ascending), and leaves it
  // open. Throws Fault.
  void Build(const std::string& path, uint64_t token,
             const std::vector<uint8_t>& sorted);
  // The same from a stream: `next` writes the following entry (ascending)
  // and returns true, or returns false at the end. Memory use does not
  // depend on the number of entries beyond one first entry per leaf.
  void BuildFrom(const std::string& path, uint64_t token,
                 const std::function<bool(uint8_t*)>& next);
  // Writes every dirty page and the header stamped with `token`, then
  // syncs the file. Throws Fault.
  void Flush(uint64_t token);
  // Drops the cache without writing and closes the file.
  void Close();

  size_t entry_size() const { return entry_size_; }
  uint64_t entry_count() const { return entry_count_; }
  uint32_t page_count() const { return page_count_; }
  // Writes the entry of `record` (the file's record bytes) with `recno`.
  void MakeEntry(const char* record, uint32_t recno, uint8_t* out) const;
  // Entry with the key bytes of `record` and record number `recno`.
  static uint32_t RecordOf(const uint8_t* entry, size_t entry_size);

  // Requires: `e` is not in the tree. Throws Fault.
  void Insert(const uint8_t* e);
  // Requires: `e` is in the tree (else Fault: the key file is inconsistent).
  void Erase(const uint8_t* e);

  // Searches; each copies the entry found to `out`, leaves its position in
  // `h`, and returns false when there is none.
  bool First(uint8_t* out, Hint* h);
  bool Last(uint8_t* out, Hint* h);
  bool FirstGE(const uint8_t* e, uint8_t* out, Hint* h);
  bool FirstGT(const uint8_t* e, uint8_t* out, Hint* h);
  bool LastLT(const uint8_t* e, uint8_t* out, Hint* h);

  // Limits the pages kept in memory (at least a handful). With `grow`, the
  // limit rises with the tree's size up to kMaxGrownCachePages once the
  // tree is changed; without it, it stays at `pages`.
  void SetCacheLimit(size_t pages, bool grow = true);
  // The number of pages the cache may hold now.
  size_t cache_limit() const { return std::max(cache_limit_, grown_limit_); }

  // Checks the invariants above and that the entries are exactly
  // `expected` (sorted, flat). Returns "" or what is wrong.
  std::string Check(const std::vector<uint8_t>& expected);

 private:
  struct Page;
  struct Pos {
    Page* page;
    int idx;
  };

  Page* Fetch(uint32_t no);
  Page* Allocate(uint8_t type);
  void FreePage(Page* p);
  void WritePage(Page* p);
  void Trim();
  void Grow();  // raises grown_limit_ to the tree's size (see SetCacheLimit)
  void WriteHeader(uint64_t token);
  Pos SeekGE(const uint8_t* e);
  bool Normalize(Pos* p);  // moves idx==count to the next leaf
  bool StepNext(Pos* p);
  bool StepPrev(Pos* p);
  bool Deliver(const Pos& p, uint8_t* out, Hint* h);
  bool FromHint(const Hint& h, const uint8_t* e, Pos* p);
  int Compare(const uint8_t* a, const uint8_t* b) const;
  int LeafCap() const { return leaf_cap_; }
  int InnerCap() const { return inner_cap_; }
  int ChildIndex(Page* p, const uint8_t* e) const;
  Page* DescendToLeaf(const uint8_t* e, uint32_t* path, int* path_idx);
  std::string CheckNode(uint32_t no, int level, const uint8_t* lo,
                        const uint8_t* hi, std::vector<uint32_t>* leaves,
                        std::vector<uint8_t>* out);

  const KeyDecl& key_;
  uint16_t field_offset_;
  uint16_t field_width_;
  size_t entry_size_;
  int leaf_cap_;
  int inner_cap_;
  io::FileHandle fh_;
  bool read_only_ = false;
  uint32_t root_ = 0;
  uint32_t page_count_ = 0;
  uint32_t free_head_ = 0;
  uint32_t depth_ = 0;
  uint64_t entry_count_ = 0;
  bool header_dirty_ = false;
  uint64_t version_ = 0;
  size_t cache_limit_ = kDefaultCachePages;
  bool grow_ = true;
  size_t grown_limit_ = 0;  // raised by changes, up to kMaxGrownCachePages
  std::unordered_map<uint32_t, std::unique_ptr<Page>> cache_;
  std::list<Page*> lru_;  // front: most recently used
  Page* last_ = nullptr;  // the page fetched last (in the cache)
};

}  // namespace data

#endif  // KSW_DATA_KEY_TREE_H_
