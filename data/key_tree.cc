// B+tree key files with a write-back page cache (layout in key_tree.h).
#include "data/key_tree.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include "data/crc32.h"
#include "data/errors.h"
#include "data/fault.h"
#include "data/little_endian.h"

namespace data {
namespace {

constexpr char kMagic[8] = {'K', 'S', 'W', 'K', 'E', 'Y', '0', '1'};
// Version 2: the header carries the data file's token (version 1 carried a
// generation counter, which copies of a directory can share; such files are
// rebuilt).
constexpr uint32_t kVersion = 2;
// The header sits at the start of page 0. Tree pages therefore number from 1, and 0 can mean
// "none" in leaf links and in the free chain.
constexpr size_t kHeaderSize = 80;
constexpr size_t kPageHead = 16;  // crc, type, pad, count, next, prev
constexpr uint8_t kLeaf = 1, kInner = 2, kFree = 3;
// Sizes the path arrays of Insert and Erase. Open, BuildFrom and Insert refuse deeper trees, so a
// descent cannot run past those arrays.
constexpr uint32_t kMaxDepth = 32;

}  // namespace

struct KeyTree::Page {
  uint32_t no = 0;
  // Set when b differs from the file. The checksum in the first four bytes is stale from then
  // until WritePage computes it anew.
  bool dirty = false;
  // The page's own place in lru_, which lets Fetch move it to the front without searching the
  // list.
  std::list<Page*>::iterator lru;
  uint8_t b[kPageSize];

  uint8_t type() const { return b[4]; }
  void set_type(uint8_t t) { b[4] = t; }
  int count() const { return Get16(b + 6); }
  void set_count(int n) { Put16(b + 6, uint16_t(n)); }
  // In a leaf the next leaf in key order, in a free page the next free page; 0 ends either chain.
  uint32_t next() const { return Get32(b + 8); }
  void set_next(uint32_t v) { Put32(b + 8, v); }
  uint32_t prev() const { return Get32(b + 12); }
  void set_prev(uint32_t v) { Put32(b + 12, v); }
};

// A leaf holds bare entries. An inner page holds one child number, then pairs of separator and
// child, so n separators go with n + 1 children. A 20-byte field makes entries of 24 bytes and
// pairs of 28.
KeyTree::KeyTree(const FileDecl& file, int key_index)
    : key_(file.keys[key_index]),
      field_offset_(file.fields[key_.field].offset),
      field_width_(file.fields[key_.field].width),
      entry_size_(field_width_ + 4u),
      leaf_cap_(int((kPageSize - kPageHead) / entry_size_)),
      inner_cap_(int((kPageSize - kPageHead - 4) / (entry_size_ + 4))) {}

KeyTree::~KeyTree() { Close(); }

// An entry is the field's bytes followed by the record number, high byte first, so a plain memcmp
// orders by value and then by record number. Record 258 ends in 00 00 01 02; low byte first, it
// would sort after record 3 wrongly.
void KeyTree::MakeEntry(const char* record, uint32_t recno,
                        uint8_t* out) const {
  const char* src = record + field_offset_;
  for (size_t i = 0; i < field_width_; ++i) {
    uint8_t c = uint8_t(src[i]);
    // Folds the ASCII letters a to z only; other bytes keep their value and sort by it.
    if (key_.ignore_case && c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    out[i] = c;
  }
  uint8_t* r = out + field_width_;
  r[0] = uint8_t(recno >> 24);
  r[1] = uint8_t(recno >> 16);
  r[2] = uint8_t(recno >> 8);
  r[3] = uint8_t(recno);
}

uint32_t KeyTree::RecordOf(const uint8_t* e, size_t entry_size) {
  const uint8_t* r = e + entry_size - 4;
  return uint32_t(r[0]) << 24 | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 |
         uint32_t(r[3]);
}

// Covers the record number too, so entries of equal value are still distinct and Erase can find
// the exact one.
int KeyTree::Compare(const uint8_t* a, const uint8_t* b) const {
  return std::memcmp(a, b, entry_size_);
}

// ---- file level -----------------------------------------------------------

int KeyTree::Open(const std::string& path, uint64_t token, bool read_only) {
  Close();
  read_only_ = read_only;
  int e = fh_.Open(path, read_only ? O_RDONLY : O_RDWR);
  // A key file is derived data: whatever stands under its name that cannot
  // be used (missing, a directory, a pipe, not ours to open) is rebuilt, and
  // the rebuild names the file when it cannot replace it. Only a shortage
  // of the system's resources is passed on.
  if (e == EMFILE || e == ENFILE || e == ENOMEM) return e;
  if (e) return kKeyFileMustBeRebuilt;
  uint8_t h[kHeaderSize];
  size_t got = 0;
  e = fh_.Read(0, h, kHeaderSize, &got);
  if (e) {
    Close();
    ThrowIo(path, e);
  }
  uint64_t size = 0;
  // The length is tested first, so that no unread byte of h is looked at. The last term also fills
  // `size` for the check against the page count below.
  if (got < kHeaderSize || std::memcmp(h, kMagic, 8) != 0 ||
      Get32(h + 72) != Crc32c(h, 72) || Get32(h + 8) != kVersion ||
      Get32(h + 12) != kPageSize || fh_.Size(&size) != 0) {
    Close();
    return kKeyFileMustBeRebuilt;
  }
  char name[16] = {};
  // Names shorter than 16 bytes are padded with zeros and longer ones cut, the same way
  // WriteHeader stores them.
  std::memcpy(name, key_.name.data(), std::min<size_t>(16, key_.name.size()));
  if (std::memcmp(h + 16, name, 16) != 0 || Get16(h + 32) != field_offset_ ||
      Get16(h + 34) != field_width_ || h[36] != uint8_t(key_.duplicates) ||
      h[37] != uint8_t(key_.ignore_case)) {
    Close();
    return kKeyFileMustBeRebuilt;  // another key's file (swapped names)
  }
  const uint32_t root = Get32(h + 40), pages = Get32(h + 44);
  const uint32_t free_head = Get32(h + 48), depth = Get32(h + 52);
  // The token ties the key to one state of the data file. At least two pages are needed, the
  // header and one leaf; with 5 pages the root must be 1 to 4, while free_head may also be 0 for
  // an empty chain.
  if (Get64(h + 64) != token || pages < 2 || root == 0 || root >= pages ||
      free_head >= pages || depth == 0 || depth > kMaxDepth ||
      size < uint64_t(pages) * kPageSize) {
    Close();
    return kKeyFileMustBeRebuilt;
  }
  root_ = root;
  page_count_ = pages;
  free_head_ = free_head;
  depth_ = depth;
  entry_count_ = Get64(h + 56);
  header_dirty_ = false;
  // Hints carry the version they were made under, so raising it voids those taken from the tree
  // that was open before.
  ++version_;
  return 0;
}

void KeyTree::WriteHeader(uint64_t token) {
  // Starts as zeros so that the unused bytes, which the checksum also covers, have a fixed value.
  uint8_t h[kHeaderSize] = {};
  std::memcpy(h, kMagic, 8);
  Put32(h + 8, kVersion);
  Put32(h + 12, kPageSize);
  std::memcpy(h + 16, key_.name.data(), std::min<size_t>(16, key_.name.size()));
  Put16(h + 32, field_offset_);
  Put16(h + 34, field_width_);
  h[36] = uint8_t(key_.duplicates);
  h[37] = uint8_t(key_.ignore_case);
  Put32(h + 40, root_);
  Put32(h + 44, page_count_);
  Put32(h + 48, free_head_);
  Put32(h + 52, depth_);
  Put64(h + 56, entry_count_);
  Put64(h + 64, token);
  // Computed last, since it covers the 72 bytes before it.
  Put32(h + 72, Crc32c(h, 72));
  if (int e = fh_.Write(0, h, kHeaderSize)) ThrowIo(fh_.path(), e);
  header_dirty_ = false;
}

// Feeds a flat array of entries to BuildFrom. A remainder shorter than one entry is ignored.
void KeyTree::Build(const std::string& path, uint64_t token,
                    const std::vector<uint8_t>& sorted) {
  size_t at = 0;
  BuildFrom(path, token, [&](uint8_t* out) {
    if (at + entry_size_ > sorted.size()) return false;
    std::memcpy(out, sorted.data() + at, entry_size_);
    at += entry_size_;
    return true;
  });
}

// `next` must yield entries in ascending order, which is not checked here, and is not called again
// once it returns false. Pages go straight to the file without entering the cache.
void KeyTree::BuildFrom(const std::string& path, uint64_t token,
                        const std::function<bool(uint8_t*)>& next) {
  Close();
  read_only_ = false;
  if (int e = fh_.Open(path, O_RDWR | O_CREAT | O_TRUNC)) ThrowIo(path, e);
  const size_t E = entry_size_;
  // Pages are written in batches in the order they are made: first every
  // leaf, filled completely from the sorted stream, then each inner level.
  std::vector<uint8_t> batch;
  // Page 0 is left for the header. Pages are emitted in number order without gaps, so this number
  // alone fixes the file offset of the whole batch.
  uint32_t batch_first = 1;
  auto flush_batch = [&] {
    if (batch.empty()) return;
    if (int e = fh_.Write(uint64_t(batch_first) * kPageSize, batch.data(),
                          batch.size())) {
      ThrowIo(path, e);
    }
    batch_first += uint32_t(batch.size() / kPageSize);
    batch.clear();
  };
  // Takes a finished page: the checksum is stored in the first four bytes and covers the rest, so
  // later changes would make the page read as damaged.
  auto emit = [&](uint8_t* page) {
    Put32(page, Crc32c(page + 4, kPageSize - 4));
    batch.insert(batch.end(), page, page + kPageSize);
    if (batch.size() >= 64 * kPageSize) flush_batch();
  };
  std::vector<uint8_t> firsts;  // the first entry under each page, flat
  std::vector<uint32_t> pages;
  uint8_t page[kPageSize];
  uint8_t entry[kMaxEntry];
  // One entry is read ahead, so that a leaf knows whether another follows when its next link is
  // set.
  bool more = next(entry);
  uint64_t n = 0;
  // Runs at least once: an empty stream still makes one leaf with count 0, because the tree needs
  // a root.
  do {
    const uint32_t no = uint32_t(pages.size() + 1);
    std::memset(page, 0, kPageSize);
    page[4] = kLeaf;
    int cnt = 0;
    for (; more && cnt < leaf_cap_; ++cnt) {
      std::memcpy(page + kPageHead + size_t(cnt) * E, entry, E);
      more = next(entry);
    }
    n += uint64_t(cnt);
    Put16(page + 6, uint16_t(cnt));
    // Leaves are numbered 1, 2, 3 in key order, so both links are known before the neighbour is
    // written. Leaf 1 gets prev 0, which means none.
    Put32(page + 8, more ? no + 1 : 0);
    Put32(page + 12, no - 1);
    firsts.insert(firsts.end(), page + kPageHead, page + kPageHead + E);
    pages.push_back(no);
    emit(page);
  } while (more);
  uint32_t next_no = uint32_t(pages.size() + 1);
  depth_ = 1;
  while (pages.size() > 1) {
    std::vector<uint8_t> up_firsts;
    std::vector<uint32_t> up_pages;
    const size_t per = size_t(inner_cap_) + 1;  // children per page
    for (size_t i = 0; i < pages.size();) {
      size_t cnt = std::min(per, pages.size() - i);
      // With room for 4 children and 5 to place, the first page takes 3 and leaves 2, instead of
      // taking 4 and leaving a page with one child and no separator.
      if (pages.size() - (i + cnt) == 1) --cnt;  // no single-child tail page
      std::memset(page, 0, kPageSize);
      page[4] = kInner;
      Put16(page + 6, uint16_t(cnt - 1));
      // The leftmost child has no separator. Each other child is preceded by the first entry found
      // under it.
      Put32(page + kPageHead, pages[i]);
      for (size_t k = 1; k < cnt; ++k) {
        uint8_t* pair = page + kPageHead + 4 + (k - 1) * (E + 4);
        std::memcpy(pair, &firsts[(i + k) * E], E);
        Put32(pair + E, pages[i + k]);
      }
      // The smallest entry under the new page goes up with it and may become a separator one level
      // higher.
      up_firsts.insert(up_firsts.end(), &firsts[i * E], &firsts[i * E] + E);
      up_pages.push_back(next_no++);
      emit(page);
      i += cnt;
    }
    firsts.swap(up_firsts);
    pages.swap(up_pages);
    ++depth_;
    if (depth_ > kMaxDepth) ThrowDamaged(path, "tree too deep");
  }
  flush_batch();
  root_ = pages[0];
  // Counts the header page too: 3 leaves and a root are pages 1 to 4, giving 5.
  page_count_ = next_no;
  free_head_ = 0;
  entry_count_ = n;
  // The header goes in last. If the build throws earlier, the truncated file has no valid header
  // and Open asks for a rebuild.
  WriteHeader(token);
  ++version_;
}

// Writes the dirty pages, then the header, then syncs once for both. The header is written even
// when nothing in it changed, because it carries the token.
void KeyTree::Flush(uint64_t token) {
  for (Page* p : lru_) {
    if (p->dirty) WritePage(p);
  }
  WriteHeader(token);
  if (int e = fh_.Sync()) ThrowIo(fh_.path(), e);
}

// Drops cached changes without writing them, so Flush must come first if they are to be kept. The
// version rises so that old hints no longer match.
void KeyTree::Close() {
  last_ = nullptr;
  lru_.clear();
  cache_.clear();
  fh_.Close();
  grown_limit_ = 0;
  root_ = page_count_ = free_head_ = depth_ = 0;
  entry_count_ = 0;
  ++version_;
}

void KeyTree::SetCacheLimit(size_t pages, bool grow) {
  cache_limit_ = std::max<size_t>(pages, 16);
  grow_ = grow;
  if (!grow_) grown_limit_ = 0;
}

// Lets the cache grow towards the whole file plus 16 pages, up to a fixed maximum: 100 pages give
// a limit of at least 116. The limit does not shrink with the tree, but Close and switching growth
// off reset it.
void KeyTree::Grow() {
  if (grow_) {
    grown_limit_ = std::max(
        grown_limit_, std::min<size_t>(page_count_ + 16, kMaxGrownCachePages));
  }
}

// ---- pages ----------------------------------------------------------------

KeyTree::Page* KeyTree::Fetch(uint32_t no) {
  // Page numbers come from links stored in the file, so they are checked before use. 0 is the
  // header and not a page of the tree.
  if (no == 0 || no >= page_count_) {
    ThrowDamaged(fh_.path(),
                 "page number " + std::to_string(no) + " out of range");
  }
  // Stepping through a leaf fetches the same page again and again.
  if (last_ != nullptr && last_->no == no) return last_;
  auto it = cache_.find(no);
  if (it != cache_.end()) {
    Page* p = it->second.get();
    // Moves the page to the front of the list, away from the end where Trim picks its victims.
    // Splicing leaves p->lru valid.
    lru_.splice(lru_.begin(), lru_, p->lru);
    last_ = p;
    return p;
  }
  auto page = std::make_unique<Page>();
  page->no = no;
  size_t got = 0;
  if (int e = fh_.Read(uint64_t(no) * kPageSize, page->b, kPageSize, &got)) {
    ThrowIo(fh_.path(), e);
  }
  const uint8_t* b = page->b;
  int cnt = Get16(b + 6);
  bool ok = got == kPageSize && Get32(b) == Crc32c(b + 4, kPageSize - 4);
  if (ok) {
    // The bound on the count matters even when the checksum is right: later code computes entry
    // positions from it, and they must stay inside the page.
    switch (b[4]) {
      case kLeaf:
        ok = cnt <= leaf_cap_;
        break;
      case kInner:
        ok = cnt <= inner_cap_;
        break;
      case kFree:
        ok = true;
        break;
      default:
        ok = false;
    }
  }
  if (!ok) ThrowDamaged(fh_.path(), "page " + std::to_string(no) + " damaged");
  // The page enters the cache only after its checks. The raw pointer is taken before ownership
  // moves into the map, and stays valid until Trim or Close removes the page.
  Page* p = page.get();
  lru_.push_front(p);
  p->lru = lru_.begin();
  cache_.emplace(no, std::move(page));
  last_ = p;
  return p;
}

// Takes the head of the free chain, or else a new number at the end. It evicts nothing, so callers
// can keep using the pages they already hold.
KeyTree::Page* KeyTree::Allocate(uint8_t type) {
  Page* p;
  if (free_head_ != 0) {
    p = Fetch(free_head_);
    if (p->type() != kFree) ThrowDamaged(fh_.path(), "free page chain broken");
    // Read before the page is wiped below, or the rest of the chain would be lost.
    free_head_ = p->next();
  } else {
    auto page = std::make_unique<Page>();
    // The count rises at once, so that Fetch accepts the new number although the page may so far
    // exist only in the cache.
    page->no = page_count_++;
    p = page.get();
    lru_.push_front(p);
    p->lru = lru_.begin();
    cache_.emplace(p->no, std::move(page));
  }
  std::memset(p->b, 0, kPageSize);
  p->set_type(type);
  p->dirty = true;
  header_dirty_ = true;
  return p;
}

// Puts the page at the head of the chain: with 7 at the head, freeing 4 gives 4, then 7. The
// contents are wiped, so callers must first read the links and children they still need.
void KeyTree::FreePage(Page* p) {
  std::memset(p->b, 0, kPageSize);
  p->set_type(kFree);
  p->set_next(free_head_);
  free_head_ = p->no;
  p->dirty = true;
  header_dirty_ = true;
}

void KeyTree::WritePage(Page* p) {
  // Edits leave the stored checksum alone; it is brought up to date here, just before the write.
  Put32(p->b, Crc32c(p->b + 4, kPageSize - 4));
  if (int e = fh_.Write(uint64_t(p->no) * kPageSize, p->b, kPageSize)) {
    ThrowIo(fh_.path(), e);
  }
  p->dirty = false;
}

// Removes pages and so ends the life of Page pointers. That is why the operations call it before
// their first Fetch and not between steps; the cache may exceed its limit until the next call.
void KeyTree::Trim() {
  const size_t limit = cache_limit();
  while (cache_.size() > limit) {
    Page* victim = lru_.back();
    // The shortcut in Fetch would otherwise return a page that has been deleted.
    if (victim == last_) last_ = nullptr;
    if (victim->dirty) WritePage(victim);
    lru_.pop_back();
    cache_.erase(victim->no);
  }
}

// ---- entries within pages ---------------------------------------------------

namespace {

inline uint8_t* LeafEntry(uint8_t* b, size_t E, int i) {
  return b + kPageHead + size_t(i) * E;
}
// Separator i, with child i + 1 stored right after it. For 24-byte entries separator 0 is at byte
// 20, child 1 at 44 and separator 1 at 48; child 0 sits alone at byte 16.
inline uint8_t* Sep(uint8_t* b, size_t E, int i) {
  return b + kPageHead + 4 + size_t(i) * (E + 4);
}
inline uint32_t Child(uint8_t* b, size_t E, int i) {
  return i == 0 ? Get32(b + kPageHead) : Get32(Sep(b, E, i - 1) + E);
}
inline void SetChild(uint8_t* b, size_t E, int i, uint32_t v) {
  if (i == 0) {
    Put32(b + kPageHead, v);
  } else {
    Put32(Sep(b, E, i - 1) + E, v);
  }
}

}  // namespace

// An entry equal to a separator belongs to the right of it, as a separator is the lower bound of
// the child after it. With separators 10, 20, 30, entry 20 gives child 2 and entry 5 gives child
// 0.
int KeyTree::ChildIndex(Page* p, const uint8_t* e) const {
  int lo = 0, hi = p->count();  // number of separators <= e
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (Compare(Sep(p->b, entry_size_, mid), e) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Index of the first entry not less than e, or count when there is none: in 10, 20, 30, looking
// for 25 gives 2 and for 35 gives 3.
static int LowerBound(uint8_t* b, size_t E, int count, const uint8_t* e) {
  int lo = 0, hi = count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (std::memcmp(LeafEntry(b, E, mid), e, E) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// ---- changes ----------------------------------------------------------------

// Walks from the root to the leaf where entry e belongs, recording in
// path[0 .. depth_-2] the inner pages passed and in path_idx the child taken
// in each. Requires: an open tree (depth_ >= 1).
KeyTree::Page* KeyTree::DescendToLeaf(const uint8_t* e, uint32_t* path,
                                      int* path_idx) {
  const size_t E = entry_size_;
  uint32_t no = root_;
  for (uint32_t d = 0; d + 1 < depth_; ++d) {
    Page* p = Fetch(no);
    if (p->type() != kInner) ThrowDamaged(fh_.path(), "expected inner page");
    int i = ChildIndex(p, e);
    path[d] = no;
    path_idx[d] = i;
    no = Child(p->b, E, i);
  }
  Page* leaf = Fetch(no);
  if (leaf->type() != kLeaf) ThrowDamaged(fh_.path(), "expected leaf page");
  return leaf;
}

void KeyTree::Insert(const uint8_t* e) {
  Grow();
  Trim();
  // Entries are about to shift within or between pages, so positions kept in hints must stop
  // matching.
  ++version_;
  const size_t E = entry_size_;
  uint32_t path[kMaxDepth];
  int path_idx[kMaxDepth];
  Page* leaf = DescendToLeaf(e, path, path_idx);
  uint32_t d = depth_ - 1;  // inner pages on the path
  int cnt = leaf->count();
  int pos = LowerBound(leaf->b, E, cnt, e);
  // The comparison includes the record number, so another record with the same value passes; only
  // the same value and record together are refused.
  if (pos < cnt && Compare(LeafEntry(leaf->b, E, pos), e) == 0) {
    ThrowDamaged(fh_.path(), "entry already present");
  }
  ++entry_count_;
  header_dirty_ = true;
  leaf->dirty = true;
  if (cnt < leaf_cap_) {
    std::memmove(LeafEntry(leaf->b, E, pos + 1), LeafEntry(leaf->b, E, pos),
                 size_t(cnt - pos) * E);
    std::memcpy(LeafEntry(leaf->b, E, pos), e, E);
    leaf->set_count(cnt + 1);
    return;
  }
  // Split the leaf. Records are added with rising record numbers, so an
  // entry mostly goes after the last of its equal values (or at the end of
  // the key). Splitting right after it keeps the pages of such appends full:
  // the left page takes the following appends until it is full, and an
  // insert at the end of a page leaves that page full and starts the next.
  // Other inserts split in the middle.
  std::vector<uint8_t> tmp(size_t(cnt + 1) * E);
  // Lays out the full page plus the new entry in a scratch array, so that both halves can be
  // copied from one ordered sequence.
  std::memcpy(tmp.data(), LeafEntry(leaf->b, E, 0), size_t(pos) * E);
  std::memcpy(tmp.data() + size_t(pos) * E, e, E);
  std::memcpy(tmp.data() + size_t(pos + 1) * E, LeafEntry(leaf->b, E, pos),
              size_t(cnt - pos) * E);
  int total = cnt + 1;
  const size_t W = E - 4;  // the key value, without the record number
  // (Entry pos is only there below cnt: an insert at the end of a full
  // page must not read past it.)
  const bool ends_run =
      pos > 0 && pos < cnt &&
      std::memcmp(LeafEntry(leaf->b, E, pos - 1), e, W) == 0 &&
      std::memcmp(LeafEntry(leaf->b, E, pos), e, W) != 0;
  // For a full page of 4: an insert at index 4 keeps 4 on the left and moves 1; one at index 2
  // that ends a run keeps 3 and moves 2; any other keeps 5 / 2 = 2 and moves 3. Both pages get at
  // least one entry.
  int left = pos == cnt ? cnt : ends_run ? pos + 1 : total / 2;
  Page* right = Allocate(kLeaf);
  std::memcpy(LeafEntry(leaf->b, E, 0), tmp.data(), size_t(left) * E);
  leaf->set_count(left);
  std::memcpy(LeafEntry(right->b, E, 0), tmp.data() + size_t(left) * E,
              size_t(total - left) * E);
  right->set_count(total - left);
  // The right page takes over the old next link, and the leaf behind it is found through that link
  // too, so the left page's link is changed last.
  right->set_next(leaf->next());
  right->set_prev(leaf->no);
  if (leaf->next() != 0) {
    Page* after = Fetch(leaf->next());
    after->set_prev(right->no);
    after->dirty = true;
  }
  leaf->set_next(right->no);

  // A copy of the right page's first entry goes to the parent; the entry itself stays in the leaf.
  uint8_t sep[kMaxEntry];
  std::memcpy(sep, LeafEntry(right->b, E, 0), E);
  uint32_t child = right->no;
  // Climbs the recorded path while pages are full, and returns at the first one with room for the
  // separator and child.
  while (d > 0) {
    --d;
    Page* p = Fetch(path[d]);
    int i = path_idx[d];  // the new separator goes at index i, child at i+1
    int n = p->count();
    p->dirty = true;
    if (n < inner_cap_) {
      std::memmove(Sep(p->b, E, i + 1), Sep(p->b, E, i),
                   size_t(n - i) * (E + 4));
      std::memcpy(Sep(p->b, E, i), sep, E);
      SetChild(p->b, E, i + 1, child);
      p->set_count(n + 1);
      return;
    }
    // Split the inner page around its middle separator.
    std::vector<uint8_t> seps(size_t(n + 1) * E);
    std::vector<uint32_t> kids(size_t(n + 2));
    // Lists the separators with the new one in place; s counts the old ones, so those from i on
    // move up by one.
    for (int k = 0, s = 0; k < n + 1; ++k) {
      if (k == i) {
        std::memcpy(&seps[size_t(k) * E], sep, E);
      } else {
        std::memcpy(&seps[size_t(k) * E], Sep(p->b, E, s++), E);
      }
    }
    // The new child goes directly to the right of the page it was split from, which is child i.
    for (int k = 0, c = 0; k < n + 2; ++k) {
      kids[size_t(k)] = (k == i + 1) ? child : Child(p->b, E, c++);
    }
    // With n = 4 there are 5 separators and 6 children, and mid is 2. The old page keeps
    // separators 0 and 1 with children 0 to 2, separator 2 goes up, and the new page gets
    // separators 3 and 4 with children 3 to 5.
    int mid = (n + 1) / 2;
    Page* q = Allocate(kInner);
    p->set_count(mid);
    for (int k = 0; k <= mid; ++k) SetChild(p->b, E, k, kids[size_t(k)]);
    for (int k = 0; k < mid; ++k) {
      std::memcpy(Sep(p->b, E, k), &seps[size_t(k) * E], E);
    }
    int rn = n - mid;  // separators of the new right page
    q->set_count(rn);
    SetChild(q->b, E, 0, kids[size_t(mid + 1)]);
    for (int k = 0; k < rn; ++k) {
      std::memcpy(Sep(q->b, E, k), &seps[size_t(mid + 1 + k) * E], E);
      SetChild(q->b, E, k + 1, kids[size_t(mid + 2 + k)]);
    }
    // Unlike in a leaf split, the middle separator moves up and stays in neither half.
    std::memcpy(sep, &seps[size_t(mid) * E], E);
    child = q->no;
  }
  // The root split: a new root above it.
  if (depth_ >= kMaxDepth) ThrowDamaged(fh_.path(), "tree too deep");
  // Reached when no page on the path had room. The old root becomes the left child, so the leaves
  // all stay at the same depth.
  Page* r = Allocate(kInner);
  SetChild(r->b, E, 0, root_);
  std::memcpy(Sep(r->b, E, 0), sep, E);
  SetChild(r->b, E, 1, child);
  r->set_count(1);
  root_ = r->no;
  ++depth_;
}

// Removes exactly this entry. Pages that run low are not merged with their neighbours; a page is
// given up only when its last entry or child is gone.
void KeyTree::Erase(const uint8_t* e) {
  Grow();
  Trim();
  ++version_;
  const size_t E = entry_size_;
  uint32_t path[kMaxDepth];
  int path_idx[kMaxDepth];
  Page* leaf = DescendToLeaf(e, path, path_idx);
  uint32_t d = depth_ - 1;  // inner pages on the path
  int cnt = leaf->count();
  int pos = LowerBound(leaf->b, E, cnt, e);
  if (pos >= cnt || Compare(LeafEntry(leaf->b, E, pos), e) != 0) {
    ThrowDamaged(fh_.path(), "entry missing");
  }
  std::memmove(LeafEntry(leaf->b, E, pos), LeafEntry(leaf->b, E, pos + 1),
               size_t(cnt - pos - 1) * E);
  leaf->set_count(cnt - 1);
  leaf->dirty = true;
  --entry_count_;
  header_dirty_ = true;
  // A leaf that is the only one stays, even when empty, so that there is still a root to descend
  // from.
  if (cnt - 1 == 0 && depth_ > 1 && (leaf->prev() != 0 || leaf->next() != 0)) {
    // Unlink and free the empty leaf, then drop it from its parents.
    if (leaf->prev() != 0) {
      Page* b = Fetch(leaf->prev());
      b->set_next(leaf->next());
      b->dirty = true;
    }
    if (leaf->next() != 0) {
      Page* a = Fetch(leaf->next());
      a->set_prev(leaf->prev());
      a->dirty = true;
    }
    // Done after both neighbours are linked to each other, since freeing wipes the leaf's own
    // links.
    FreePage(leaf);
    while (d > 0) {
      --d;
      Page* p = Fetch(path[d]);
      int i = path_idx[d];
      int n = p->count();
      if (n == 0) {  // its only child is gone: the page goes too
        FreePage(p);
        continue;
      }
      // Child 0 has no separator of its own, so child 1 takes its slot and the first pair is
      // dropped. Children a, b, c with separators x, y become b, c with y.
      if (i == 0) {
        SetChild(p->b, E, 0, Child(p->b, E, 1));
        std::memmove(Sep(p->b, E, 0), Sep(p->b, E, 1), size_t(n - 1) * (E + 4));
      } else {
        // Drops the child together with the separator before it: removing b from a, b, c with
        // separators x, y leaves a, c with y.
        std::memmove(Sep(p->b, E, i - 1), Sep(p->b, E, i),
                     size_t(n - i) * (E + 4));
      }
      p->set_count(n - 1);
      p->dirty = true;
      break;
    }
  }
  // A root with a single child hands the root to that child.
  while (depth_ > 1) {
    Page* r = Fetch(root_);
    if (r->type() != kInner) ThrowDamaged(fh_.path(), "expected inner page");
    if (r->count() != 0) break;
    // The child is read before the page is wiped. The loop then looks at the new root, which may
    // also have just one child.
    root_ = Child(r->b, E, 0);
    FreePage(r);
    --depth_;
  }
}

// ---- searching
// ----------------------------------------------------------------

KeyTree::Pos KeyTree::SeekGE(const uint8_t* e) {
  uint32_t no = root_;
  for (uint32_t d = 0; d + 1 < depth_; ++d) {
    Page* p = Fetch(no);
    if (p->type() != kInner) ThrowDamaged(fh_.path(), "expected inner page");
    no = Child(p->b, entry_size_, ChildIndex(p, e));
  }
  Page* leaf = Fetch(no);
  if (leaf->type() != kLeaf) ThrowDamaged(fh_.path(), "expected leaf page");
  // The index can equal the count when e is greater than everything in its leaf. Callers must run
  // Normalize or StepPrev before they read an entry there.
  return Pos{leaf, LowerBound(leaf->b, entry_size_, leaf->count(), e)};
}

// Turns a position past the end of a leaf into the first entry of the next one; false means the
// end of the key.
bool KeyTree::Normalize(Pos* p) {
  while (p->idx >= p->page->count()) {
    uint32_t next = p->page->next();
    if (next == 0) return false;
    p->page = Fetch(next);
    p->idx = 0;
    // Only a leaf that is alone in the tree may be empty, so an empty one reached through a link
    // is damage. It also means that one hop is enough.
    if (p->page->type() != kLeaf || p->page->count() == 0) {
      ThrowDamaged(fh_.path(), "leaf chain broken");
    }
  }
  return true;
}

bool KeyTree::StepNext(Pos* p) {
  ++p->idx;
  return Normalize(p);
}

// Also accepts an index one past the last entry, which is how Last and LastLT start.
bool KeyTree::StepPrev(Pos* p) {
  --p->idx;
  while (p->idx < 0) {
    uint32_t prev = p->page->prev();
    if (prev == 0) return false;
    p->page = Fetch(prev);
    if (p->page->type() != kLeaf || p->page->count() == 0) {
      ThrowDamaged(fh_.path(), "leaf chain broken");
    }
    p->idx = p->page->count() - 1;
  }
  return true;
}

// Copies the entry out, because the page may be evicted by the next call. The hint therefore holds
// a page number and index instead of a pointer. The result is true so that callers can chain it
// with &&.
bool KeyTree::Deliver(const Pos& p, uint8_t* out, Hint* h) {
  std::memcpy(out, LeafEntry(p.page->b, entry_size_, p.idx), entry_size_);
  *h = Hint{p.page->no, p.idx, version_};
  return true;
}

bool KeyTree::FromHint(const Hint& h, const uint8_t* e, Pos* p) {
  // A hint is a shortcut: if the tree has changed or the hint names no page, the caller searches
  // from the root. The range test comes first because Fetch would throw for such a number.
  if (h.version != version_ || h.page == 0 || h.page >= page_count_) {
    return false;
  }
  Page* page = Fetch(h.page);
  // The entry at the hinted place must be e itself, as the caller may pass a hint that was made
  // for a different entry.
  if (page->type() != kLeaf || h.idx < 0 || h.idx >= page->count() ||
      Compare(LeafEntry(page->b, entry_size_, h.idx), e) != 0) {
    return false;
  }
  *p = Pos{page, h.idx};
  return true;
}

bool KeyTree::First(uint8_t* out, Hint* h) {
  Trim();
  uint32_t no = root_;
  for (uint32_t d = 0; d + 1 < depth_; ++d) {
    Page* p = Fetch(no);
    if (p->type() != kInner) ThrowDamaged(fh_.path(), "expected inner page");
    no = Child(p->b, entry_size_, 0);
  }
  Pos p{Fetch(no), 0};
  if (p.page->type() != kLeaf) ThrowDamaged(fh_.path(), "expected leaf page");
  // In an empty tree the single leaf has count 0 and no next link, so Normalize returns false and
  // nothing is delivered.
  return Normalize(&p) && Deliver(p, out, h);
}

bool KeyTree::Last(uint8_t* out, Hint* h) {
  Trim();
  uint32_t no = root_;
  for (uint32_t d = 0; d + 1 < depth_; ++d) {
    Page* p = Fetch(no);
    if (p->type() != kInner) ThrowDamaged(fh_.path(), "expected inner page");
    // The number of separators is also the index of the last child.
    no = Child(p->b, entry_size_, p->count());
  }
  Pos p{Fetch(no), 0};
  if (p.page->type() != kLeaf) ThrowDamaged(fh_.path(), "expected leaf page");
  // Starts one past the end so that StepPrev lands on the last entry. In an empty tree it steps to
  // -1, finds no previous leaf and returns false.
  p.idx = p.page->count();
  return StepPrev(&p) && Deliver(p, out, h);
}

// e need not be in the tree: a value followed by record number 0 finds the first entry of that
// value, or of the next greater one.
bool KeyTree::FirstGE(const uint8_t* e, uint8_t* out, Hint* h) {
  Trim();
  Pos p = SeekGE(e);
  return Normalize(&p) && Deliver(p, out, h);
}

bool KeyTree::FirstGT(const uint8_t* e, uint8_t* out, Hint* h) {
  Trim();
  Pos p;
  // With entries 10, 20, 30: for 20 the search lands on 20 itself and one step gives 30, while for
  // 15 it lands on 20, which is already the answer. A matching hint skips the search and goes
  // straight to the step.
  if (!FromHint(*h, e, &p)) {
    p = SeekGE(e);
    if (!Normalize(&p)) return false;
    if (Compare(LeafEntry(p.page->b, entry_size_, p.idx), e) > 0) {
      return Deliver(p, out, h);
    }
  }
  if (!StepNext(&p)) return false;
  // Keeps a scan over a damaged key from going back to entries it has passed.
  if (Compare(LeafEntry(p.page->b, entry_size_, p.idx), e) <= 0) {
    ThrowDamaged(fh_.path(), "entries out of order");
  }
  return Deliver(p, out, h);
}

bool KeyTree::LastLT(const uint8_t* e, uint8_t* out, Hint* h) {
  Trim();
  Pos p;
  // The entry before the first one not less than e is the answer whether or not e is present: in
  // 10, 20, 30, looking below 25 starts at 30 and steps back to 20. No Normalize is needed, since
  // StepPrev takes an index past the end.
  if (!FromHint(*h, e, &p)) p = SeekGE(e);
  if (!StepPrev(&p)) return false;
  if (Compare(LeafEntry(p.page->b, entry_size_, p.idx), e) >= 0) {
    ThrowDamaged(fh_.path(), "entries out of order");
  }
  return Deliver(p, out, h);
}

// ---- checking
// -------------------------------------------------------------------

std::string KeyTree::CheckNode(uint32_t no, int level, const uint8_t* lo,
                               const uint8_t* hi, std::vector<uint32_t>* leaves,
                               std::vector<uint8_t>* out) {
  const size_t E = entry_size_;
  Page* p = Fetch(no);
  std::string where = fh_.path() + " page " + std::to_string(no) + ": ";
  // Levels count from 1 at the root, so a leaf must be met exactly at level depth_, and a cycle of
  // inner pages ends there too.
  if (uint32_t(level) == depth_) {
    if (p->type() != kLeaf) return where + "not a leaf at leaf depth";
    for (int i = 0; i < p->count(); ++i) {
      const uint8_t* e = LeafEntry(p->b, E, i);
      // The lower bound is included and the upper one excluded, matching ChildIndex, which sends
      // equal entries to the right. Null means no bound on that side.
      if ((lo && Compare(e, lo) < 0) || (hi && Compare(e, hi) >= 0)) {
        return where + "entry outside its parent's bounds";
      }
      out->insert(out->end(), e, e + E);
    }
    leaves->push_back(no);
    return "";
  }
  if (p->type() != kInner) return where + "not an inner page above leaves";
  int n = p->count();
  std::vector<uint8_t> seps(size_t(n) * E);
  std::vector<uint32_t> kids(size_t(n + 1));
  for (int i = 0; i < n; ++i) {
    std::memcpy(&seps[size_t(i) * E], Sep(p->b, E, i), E);
    if (i > 0 && Compare(&seps[size_t(i - 1) * E], &seps[size_t(i) * E]) >= 0) {
      return where + "separators out of order";
    }
  }
  for (int i = 0; i <= n; ++i) kids[size_t(i)] = Child(p->b, E, i);
  for (int i = 0; i <= n; ++i) {
    // Narrows the bounds for each child: separators 20 and 40 under the bounds 10 and 50 give 10
    // to 20, 20 to 40 and 40 to 50. The outermost children inherit the bounds of this page.
    const uint8_t* clo = i == 0 ? lo : &seps[size_t(i - 1) * E];
    const uint8_t* chi = i == n ? hi : &seps[size_t(i) * E];
    std::string err =
        CheckNode(kids[size_t(i)], level + 1, clo, chi, leaves, out);
    if (!err.empty()) return err;
  }
  return "";
}

// Gives an empty string when the tree is sound, else the text of the first problem. `expected`
// holds the entries back to back in ascending order.
std::string KeyTree::Check(const std::vector<uint8_t>& expected) {
  const size_t E = entry_size_;
  try {
    Trim();
    std::vector<uint32_t> leaves;
    std::vector<uint8_t> got;
    std::string err = CheckNode(root_, 1, nullptr, nullptr, &leaves, &got);
    if (!err.empty()) return err;
    // CheckNode collected the leaves from left to right, so each one's links must name its
    // neighbours in this list, with 0 at the two ends.
    for (size_t i = 0; i < leaves.size(); ++i) {
      Page* p = Fetch(leaves[i]);
      uint32_t want_prev = i ? leaves[i - 1] : 0;
      uint32_t want_next = i + 1 < leaves.size() ? leaves[i + 1] : 0;
      if (p->prev() != want_prev || p->next() != want_next) {
        return fh_.path() + ": leaf links do not follow key order";
      }
      if (p->count() == 0 && leaves.size() > 1) {
        return fh_.path() + ": empty leaf in a tree of several leaves";
      }
    }
    for (size_t i = 1; i < got.size() / E; ++i) {
      if (std::memcmp(&got[(i - 1) * E], &got[i * E], E) >= 0) {
        return fh_.path() + ": entries not in ascending order";
      }
    }
    if (entry_count_ != got.size() / E) {
      return fh_.path() + ": entry count " + std::to_string(entry_count_) +
             " but the tree holds " + std::to_string(got.size() / E);
    }
    if (got != expected) {
      return fh_.path() + ": entries differ from the data file (" +
             std::to_string(got.size() / E) + " in the key, " +
             std::to_string(expected.size() / E) + " expected)";
    }
    std::set<uint32_t> seen;
    for (uint32_t f = free_head_; f != 0;) {
      // A page met twice means the chain leads back into itself, and following it would not end.
      if (!seen.insert(f).second) return fh_.path() + ": free chain loops";
      Page* p = Fetch(f);
      if (p->type() != kFree)
        return fh_.path() + ": free chain holds a used page";
      f = p->next();
    }
    // The walk fetched every page it visited without evicting any, so the cache is brought back to
    // its limit.
    Trim();
    return "";
  } catch (const Fault& f) {
    // Damage or a read error thrown along the way becomes the result of the check instead of
    // reaching the caller as an exception.
    return f.what;
  }
}

}  // namespace data
