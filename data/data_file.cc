// Data files: layout check, clean mark, journaled slot writes, recovery,
// conversion of the first format.
#include "data/data_file.h"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>

#include "data/crc32.h"
#include "data/errors.h"
#include "data/fault.h"
#include "data/little_endian.h"

namespace data {
namespace {

constexpr char kLayoutMagic[8] = {'K', 'S', 'W', 'D', 'A', 'T', '0', '1'};
constexpr char kStateMagic[8] = {'K', 'S', 'W', 'S', 'T', 'A', 'T', 'E'};
// Format 1 kept two images per slot (slots from offset 1024); format 2
// keeps one, with the journal at 1024.
constexpr uint32_t kVersion = 2;
constexpr uint64_t kLayoutAt = 0, kStateAt = 512, kJournalAt = 1024;
constexpr uint64_t kSlotsAtV1 = 1024;
constexpr size_t kHeadSize = 1024;  // layout and state blocks
constexpr size_t kJournalHead = 8;  // CRC-32C of the entry, slot number
constexpr size_t kBlock = 512;
constexpr size_t kStateSize = 44;
// The layout block: a 20-byte head, 20 bytes per field and key (a 16-byte
// name and its rules), the CRC in the last 4 bytes.
constexpr size_t kLayoutHead = 20, kLayoutEntry = 20;
static_assert(kLayoutEntry >= kMaxDeclName + 4);
static_assert(kLayoutHead + kMaxLayoutEntries * kLayoutEntry <=
              kBlock - 4);  // the counts, under their checksum
// The damaged records' list, after the counts: their number at offset 28 of
// the state block (under the counts' checksum, 0 in files that never had
// any), the record numbers from offset 44, a checksum of the list at 508.
constexpr size_t kDamagedCountAt = 28, kDamagedAt = 44, kDamagedCrcAt = 508;
constexpr size_t kMaxListedDamaged = (kDamagedCrcAt - kDamagedAt) / 4;
// Slots a sound state block records beyond the end of a file cut short are
// counted as damaged records only up to this many past the end.
constexpr uint32_t kMaxMissingSlots = 65536;
constexpr size_t kCopyHead = 20;  // crc, state, pad, seq, next free
constexpr uint8_t kUsed = 1, kFreeSlot = 2;
constexpr uint16_t kAttrReuseSpace = 1;  // deleted slots are reused
constexpr size_t kBlockSize = 4096;
constexpr uint64_t kSpanBlocks = 16;  // read on a miss: 64 KiB
// The slot cache of a large file: at most this many bytes of records and
// this many entries.
constexpr size_t kSlotCacheBytes = 4 << 20;
constexpr size_t kMaxSlotEntries = 8192;
// Mapped reads after which the file is asked into the page cache, one step
// of this many bytes every so many reads.
constexpr uint64_t kPrefetchAfter = 2048, kPrefetchEvery = 256;
constexpr uint64_t kPrefetchBytes = uint64_t(16) << 20;
// Slots read at once when reads go up the file slot after slot.
constexpr uint32_t kReadAheadSlots = 32;
// Slot numbers remembered as read once, for admission to the slot cache
// (a power of two, as the number of slot cache entries is).
constexpr size_t kSeenSlots = 16384;

size_t g_block_cache_bytes = 8 << 20;
bool g_map_reads = true;

size_t CacheBlocks() { return g_block_cache_bytes / kBlockSize; }

inline bool ValidState(uint8_t s) { return s == kUsed || s == kFreeSlot; }

}  // namespace

void SetBlockCacheBytes(size_t bytes) { g_block_cache_bytes = bytes; }
void SetMappedReads(bool on) { g_map_reads = on; }

int CodeFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EWOULDBLOCK:
    case EISDIR:
    case EBUSY:
      return kAccessDenied;
    case ENOMEM:
      return kInsufficientMemory;
    case io::kNotRegularFile:
      return 11;  // INVALID FORMAT: a pipe, a socket or a device
    case EBADF:
      return 6;
    case EINVAL:
      return 12;
    case ENXIO:
    case ENODEV:
      return 15;
    case EXDEV:
      return 17;
    default:
      return 14;
  }
}

uint64_t NewToken(uint64_t other) {
  std::random_device rd;
  for (;;) {
    const uint64_t t = uint64_t(rd()) << 32 | rd();
    if (t != 0 && t != other) return t;
  }
}

DataFile::DataFile(const FileDecl& decl)
    : decl_(decl),
      path_(decl.name),
      copy_size_(kCopyHead + decl.record_length),
      io_(2 * copy_size_ + kJournalHead) {
  SetFormat(int(kVersion));
}

void DataFile::SetFormat(int version) {
  version_ = version;
  copies_ = version == 1 ? 2 : 1;
  slot_size_ = size_t(copies_) * copy_size_;
  journal_span_ = (kJournalHead + copy_size_ + kBlock - 1) / kBlock * kBlock;
  slots_at_ = version == 1 ? kSlotsAtV1 : kJournalAt + 2 * journal_span_;
}

std::vector<uint8_t> DataFile::LayoutBlock() const {
  std::vector<uint8_t> b(kBlock, 0);
  std::memcpy(b.data(), kLayoutMagic, 8);
  Put32(&b[8], uint32_t(version_));
  Put16(&b[12], decl_.record_length);
  Put16(&b[14], uint16_t(decl_.fields.size()));
  Put16(&b[16], uint16_t(decl_.keys.size()));
  Put16(&b[18], kAttrReuseSpace);
  size_t at = kLayoutHead;
  for (const FieldDecl& f : decl_.fields) {
    std::memcpy(&b[at], f.name.data(),
                std::min<size_t>(kMaxDeclName, f.name.size()));
    Put16(&b[at + 16], f.offset);
    Put16(&b[at + 18], f.width);
    at += kLayoutEntry;
  }
  for (const KeyDecl& k : decl_.keys) {
    std::memcpy(&b[at], k.name.data(),
                std::min<size_t>(kMaxDeclName, k.name.size()));
    b[at + 16] = k.field;
    b[at + 17] = uint8_t(k.duplicates);
    b[at + 18] = uint8_t(k.ignore_case);
    at += kLayoutEntry;
  }
  Put32(&b[kBlock - 4], Crc32c(b.data(), kBlock - 4));
  return b;
}

int DataFile::Open() {
  Close();
  read_only_ = false;
  SetFormat(int(kVersion));
  // A process holding the lock may rename a new file over the name (a
  // conversion, a restore) between this open and this lock; the old file
  // it then leaves behind is no one's data file any more, so the name is
  // opened again.
  for (int attempt = 1;; ++attempt) {
    read_only_ = false;
    int e = fh_.Open(path_, O_RDWR);
    if (e == EACCES || e == EPERM || e == EROFS) {
      e = fh_.Open(path_, O_RDONLY);
      read_only_ = true;
    }
    if (e == ENOENT && io::NameExists(path_)) {
      return kPathNotFound;  // a link to nowhere: not to be created over
    }
    if (e) return CodeFromErrno(e);
    if (int le = fh_.Lock(!read_only_)) {
      Close();
      return CodeFromErrno(le);
    }
    if (!fh_.Replaced()) break;
    Close();
    // A name replaced again and again is being worked on by another process.
    if (attempt == 3) return kAccessDenied;
  }
  uint8_t head[kHeadSize];
  size_t got = 0;
  if (int re = fh_.Read(0, head, kHeadSize, &got)) {
    Close();
    ThrowIo(path_, re);
  }
  std::memset(head + got, 0, kHeadSize - got);
  const uint32_t version = Get32(head + 8);
  if (got < kBlock || std::memcmp(head, kLayoutMagic, 8) != 0 ||
      Get32(head + kBlock - 4) != Crc32c(head, kBlock - 4) ||
      (version != 1 && version != kVersion)) {
    Close();
    return kDataFileMismatch;
  }
  SetFormat(int(version));
  std::vector<uint8_t> want = LayoutBlock();
  if (std::memcmp(head, want.data(), kBlock) != 0) {
    Close();
    ThrowDamaged(path_, "RECORDED FIELDS OR KEYS DIFFER FROM THE PROGRAM");
  }
  uint64_t size = 0;
  if (int se = fh_.Size(&size)) {
    Close();
    ThrowIo(path_, se);
  }
  try {
    if (version == 1 && !read_only_) {
      Convert(head, size);
      if (int se = fh_.Size(&size)) ThrowIo(path_, se);
    }
  } catch (const Fault&) {
    Close();
    throw;
  }
  const uint8_t* s = head + kStateAt;
  const bool sound = std::memcmp(s, kStateMagic, 8) == 0 &&
                     Get32(s + kStateSize - 4) == Crc32c(s, kStateSize - 4);
  clean_ = sound && Get32(s + 8) == 1;
  token_ = Get64(s + 16);
  slot_count_ = Get32(s + 12);
  recorded_slots_ = sound ? slot_count_ : 0;
  free_head_ = Get32(s + 24);
  next_seq_ = Get64(s + 32);
  damaged_.clear();
  if (const uint32_t d = Get32(s + kDamagedCountAt); clean_ && d > 0) {
    if (d > kMaxListedDamaged ||
        Get32(s + kDamagedCrcAt) !=
            Crc32c(s + kDamagedAt, kDamagedCrcAt - kDamagedAt)) {
      clean_ = false;
    }
    for (uint32_t i = 0; clean_ && i < d; ++i) {
      const uint32_t n = Get32(s + kDamagedAt + 4 * i);
      if (n == 0 || n > slot_count_ || (i > 0 && n <= damaged_.back())) {
        clean_ = false;
      }
      damaged_.push_back(n);
    }
    if (!clean_) damaged_.clear();
  }
  if (clean_ && (free_head_ > slot_count_ ||
                 (slot_count_ > 0 &&
                  size < slots_at_ + uint64_t(slot_count_ - 1) * slot_size_ +
                             copy_size_))) {
    clean_ = false;  // counts that do not fit the file: recover by a scan
  }
  if (!clean_) token_ = 0;
  clean_on_disk_ = clean_;
  file_size_ = size;
  journal_next_ = 0;
  unsynced_ = false;
  mapped_reads_ = prefetched_ = 0;
  // Reads become copies from a mapping of the file where the system gives
  // one (else they stay preads, through the caches).
  if (g_map_reads) (void)fh_.Map(file_size_);
  if (!clean_ && !read_only_ && version_ == int(kVersion)) {
    try {
      ApplyJournal();
    } catch (const Fault&) {
      Close();
      throw;
    }
  }
  return 0;
}

void DataFile::Convert(const uint8_t* head, uint64_t size) {
  // The first format's slots are read as they are (the newer valid image
  // of each) and written one image per slot at the same record numbers; a
  // slot without a valid image is written as zeros, so the scan after a
  // crash finds it just as it would have. The state block is kept, so a
  // clean file stays clean and its key files stay trusted.
  const uint64_t slots = SlotsIn(size);  // the first format's geometry
  if (slots > 0xFFFFFFFEu) ThrowDamaged(path_, "file too large");
  // A name that is a symbolic link (a folder shared from elsewhere) keeps
  // leading to the file everyone uses: the file it leads to is replaced,
  // not the link.
  const std::string target = io::LinkTarget(path_);
  const std::string tmp = target + ".new";
  io::FileHandle out;
  if (int e = out.Open(tmp, O_RDWR | O_CREAT | O_TRUNC)) ThrowIo(tmp, e);
  try {
    if (int e = out.Lock(true)) ThrowIo(tmp, e);
    uint32_t mode = 0;  // the old file's mode, kept
    if (int e = fh_.Mode(&mode)) ThrowIo(path_, e);
    if (int e = out.SetMode(mode)) ThrowIo(tmp, e);
    SetFormat(int(kVersion));
    std::vector<uint8_t> start(size_t(slots_at_), 0);
    std::vector<uint8_t> layout = LayoutBlock();
    std::memcpy(start.data(), layout.data(), kBlock);
    std::memcpy(start.data() + kStateAt, head + kStateAt, kBlock);
    if (int e = out.Write(0, start.data(), start.size())) ThrowIo(tmp, e);
    constexpr uint32_t kChunk = 256;
    const size_t old_slot = 2 * copy_size_;
    std::vector<uint8_t> in(kChunk * old_slot), put(kChunk * copy_size_);
    for (uint64_t base = 1; base <= slots; base += kChunk) {
      const uint32_t n = uint32_t(std::min<uint64_t>(kChunk, slots - base + 1));
      std::fill(in.begin(), in.end(), 0);
      size_t got = 0;
      if (int e = fh_.Read(kSlotsAtV1 + (base - 1) * old_slot, in.data(),
                           n * old_slot, &got)) {
        ThrowIo(path_, e);
      }
      SetFormat(1);
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* slot = in.data() + size_t(i) * old_slot;
        uint64_t seq;
        const int c = Newest(slot, &seq);
        uint8_t* to = put.data() + size_t(i) * copy_size_;
        if (c < 0) {
          std::memset(to, 0, copy_size_);
        } else {
          std::memcpy(to, slot + size_t(c) * copy_size_, copy_size_);
        }
      }
      SetFormat(int(kVersion));
      if (int e = out.Write(slots_at_ + (base - 1) * copy_size_, put.data(),
                            n * copy_size_)) {
        ThrowIo(tmp, e);
      }
    }
    if (int e = out.Sync()) ThrowIo(tmp, e);
    if (int e = io::Rename(tmp, target)) ThrowIo(path_, e);
  } catch (const Fault&) {
    SetFormat(1);
    out.Close();
    io::Unlink(tmp);
    throw;
  }
  // The renamed file is the data file now; the old one goes with its
  // handle (and its lock, which the new file's handle already holds).
  fh_.Swap(out);
  out.Close();
  const std::string dir = io::DirectoryOf(target);
  if (int e = io::SyncDirectory(dir)) ThrowIo(dir, e);
}

void DataFile::ApplyJournal() {
  uint8_t* entry = io_.data();
  bool wrote = false;
  for (int j = 0; j < 2; ++j) {
    const size_t want = kJournalHead + copy_size_;
    size_t got = 0;
    if (int e = fh_.Read(kJournalAt + uint64_t(j) * journal_span_, entry, want,
                         &got)) {
      ThrowIo(path_, e);
    }
    if (got < want) continue;
    const uint32_t n = Get32(entry + 4);
    const uint8_t* copy = entry + kJournalHead;
    uint64_t seq;
    if (n == 0 || Get32(entry) != Crc32c(entry + 4, want - 4) ||
        Newest(copy, &seq) != 0) {
      continue;  // never written, or torn while being written
    }
    const uint64_t at = slots_at_ + uint64_t(n - 1) * slot_size_;
    if (at + copy_size_ > file_size_) continue;  // not a slot of this file
    uint8_t* in_place = entry + kJournalHead + copy_size_;
    ReadAt(at, in_place, copy_size_);
    uint64_t have;
    if (Newest(in_place, &have) == 0 && have >= seq) continue;
    if (int e = fh_.Write(at, copy, copy_size_)) ThrowIo(path_, e);
    wrote = true;
  }
  if (wrote) {
    if (int e = fh_.Sync()) ThrowIo(path_, e);
  }
}

int DataFile::Create() {
  Close();  // also empties the block cache
  read_only_ = false;
  SetFormat(int(kVersion));
  journal_next_ = 0;
  unsynced_ = false;
  mapped_reads_ = prefetched_ = 0;
  uint32_t mode = 0;  // the present file's mode, kept by its successor
  {                   // Refuse while another process has the present file open.
    io::FileHandle old;
    int e = old.Open(path_, O_RDWR);
    if (e == 0) e = old.Lock(true);
    if (e == 0) e = old.Mode(&mode);
    // Only a name that does not exist at all is created: a link to nowhere
    // (an unmounted share) stays as it is.
    if (e == ENOENT && io::NameExists(path_)) return kPathNotFound;
    if (e != 0 && e != ENOENT) return CodeFromErrno(e);
  }
  // The new file is written under a temporary name and renamed over the
  // old one, so a failure part-way leaves the old file or none at all.
  const std::string tmp = path_ + ".new";
  if (int e = fh_.Open(tmp, O_RDWR | O_CREAT | O_TRUNC)) {
    return CodeFromErrno(e);
  }
  if (int e = fh_.Lock(true)) {
    Close();
    return CodeFromErrno(e);
  }
  try {
    std::vector<uint8_t> layout = LayoutBlock();
    if (int e = fh_.Write(kLayoutAt, layout.data(), layout.size())) {
      ThrowIo(tmp, e);
    }
    if (mode != 0) {
      if (int e = fh_.SetMode(mode)) ThrowIo(tmp, e);
    }
    slot_count_ = 0;
    recorded_slots_ = 0;
    damaged_.clear();
    free_head_ = 0;
    next_seq_ = 1;
    token_ = NewToken(0);
    WriteState(false);
    file_size_ = kHeadSize;
    if (int e = io::Rename(tmp, path_)) ThrowIo(path_, e);
  } catch (const Fault&) {
    // A half-written file (a full disk) is of no use to anyone: remove it
    // rather than leave it beside the data files.
    Close();
    io::Unlink(tmp);
    throw;
  }
  if (int e = io::SyncDirectory()) ThrowIo(".", e);
  if (g_map_reads) (void)fh_.Map(file_size_);
  clean_ = true;
  clean_on_disk_ = false;
  return 0;
}

void DataFile::Close() {
  fh_.Close();
  DropCache();
}

void DataFile::DropCache() {
  blocks_.clear();
  block_lru_.clear();
  DropSlots();
}

void DataFile::DropSlots() {
  for (SlotEntry& e : slot_tags_) e.n = 0;
  std::fill(seen_.begin(), seen_.end(), 0);
  next_expected_ = 0;
  ascending_ = 0;
}

bool DataFile::CacheFits() const {
  return slots_at_ + (uint64_t(slot_count_) + 1) * slot_size_ <=
         uint64_t(CacheBlocks()) * kBlockSize;
}

void DataFile::ReadAt(uint64_t offset, uint8_t* dst, size_t n) {
  size_t got = 0;
  if (int e = fh_.Read(offset, dst, n, &got)) ThrowIo(path_, e);
  std::memset(dst + got, 0, n - got);
}

int DataFile::LoadSlot(uint32_t n) {
  const uint64_t at = slots_at_ + uint64_t(n - 1) * slot_size_;
  uint64_t seq;
  if (CacheFits() && !fh_.mapped()) {
    ReadCached(at, io_.data(), slot_size_);
    return Newest(io_.data(), &seq);
  }
  // A file larger than the block cache is read slot by slot.
  if (copies_ == 1) {
    ReadAt(at, io_.data(), copy_size_);
    return Newest(io_.data(), &seq);
  }
  // A first-format slot: copy A and the head of copy B come first. When B
  // is not the newer candidate and A's checksum holds, A is the newest copy
  // and B's record is never read (a record written once has only copy A).
  const size_t head = copy_size_ + kCopyHead;
  ReadAt(at, io_.data(), head);
  const uint8_t* a = io_.data();
  const uint8_t* b = a + copy_size_;
  if (ValidState(a[4]) && !(ValidState(b[4]) && Get64(b + 8) > Get64(a + 8)) &&
      Get32(a) == Crc32c(a + 4, copy_size_ - 4)) {
    return 0;
  }
  ReadAt(at + head, io_.data() + head, slot_size_ - head);
  return Newest(io_.data(), &seq);
}

void DataFile::SetSlotEntry(uint32_t n, const uint8_t* p) {
  const size_t i = SlotIndex(n);
  SlotEntry& e = slot_tags_[i];
  e.n = n;
  e.used = p[4] == kUsed;
  e.free_next = Get32(p + 16);
  std::memcpy(SlotRecord(i), p + kCopyHead, decl_.record_length);
}

DataFile::SlotInfo DataFile::ReadLarge(uint32_t n, char* record) {
  // Random reads over a large file would rarely find a 4 KiB block again,
  // so slots are cached one by one, decoded: a slot read again (the first
  // records under a name the locator goes to, a page of the table shown
  // again) costs neither a read nor a checksum. A slot enters the cache at
  // its second read in a while (remembered by number only), so a pass over
  // every record does not spend its time filling the cache. Reads going up
  // the file slot by slot (record order, or a key whose order follows the
  // record numbers) fetch the next slots in one read.
  if (slot_tags_.empty()) {
    const size_t entries = std::bit_floor(std::clamp<size_t>(
        kSlotCacheBytes / decl_.record_length, 64, kMaxSlotEntries));
    slot_tags_.assign(entries, SlotEntry{});
    slot_records_ =
        std::make_unique_for_overwrite<char[]>(entries * decl_.record_length);
    seen_.assign(kSeenSlots, 0);
  }
  ascending_ = n == next_expected_ ? ascending_ + 1 : 0;
  next_expected_ = n + 1;
  const size_t i = SlotIndex(n);
  const uint32_t ahead = std::min<uint32_t>(
      {kReadAheadSlots, slot_count_ - n + 1, uint32_t(slot_tags_.size())});
  if (slot_tags_[i].n != n && ascending_ >= 2 && ahead > 1) {
    span_.resize(size_t(ahead) * slot_size_);
    ReadAt(slots_at_ + uint64_t(n - 1) * slot_size_, span_.data(),
           span_.size());
    for (uint32_t k = ahead; k-- > 0;) {  // slot n last: its entry is kept
      const uint32_t m = n + k;
      if (k > 0 && slot_tags_[SlotIndex(m)].n == m) continue;  // up to date
      const uint8_t* slot = span_.data() + size_t(k) * slot_size_;
      uint64_t seq;
      int c = Newest(slot, &seq);
      if (c < 0) {
        if (k > 0) continue;  // reported when that slot itself is read
        ThrowDamaged(path_, "record " + std::to_string(n) + " damaged");
      }
      SetSlotEntry(m, slot + size_t(c) * copy_size_);
    }
  }
  const SlotEntry& e = slot_tags_[i];
  if (e.n == n) {
    std::memcpy(record, SlotRecord(i), decl_.record_length);
    return SlotInfo{e.used ? Slot::kUsed : Slot::kFree, e.free_next};
  }
  int c = LoadSlot(n);
  if (c < 0) ThrowDamaged(path_, "record " + std::to_string(n) + " damaged");
  const uint8_t* p = io_.data() + size_t(c) * copy_size_;
  uint32_t& seen = seen_[n & (kSeenSlots - 1)];
  if (seen == n) {
    SetSlotEntry(n, p);
  } else {
    seen = n;
  }
  std::memcpy(record, p + kCopyHead, decl_.record_length);
  return SlotInfo{p[4] == kUsed ? Slot::kUsed : Slot::kFree, Get32(p + 16)};
}

DataFile::Block* DataFile::CacheBlock(uint64_t no) {
  std::unique_ptr<Block> fresh;
  if (blocks_.size() >= CacheBlocks()) {  // reuse the oldest block
    auto old = blocks_.find(block_lru_.back());
    fresh = std::move(old->second);
    blocks_.erase(old);
    block_lru_.pop_back();
  } else {
    fresh = std::make_unique<Block>();
  }
  Block* b = fresh.get();
  block_lru_.push_front(no);
  b->lru = block_lru_.begin();
  blocks_.emplace(no, std::move(fresh));
  return b;
}

void DataFile::ReadCached(uint64_t offset, uint8_t* dst, size_t n) {
  while (n > 0) {
    uint64_t no = offset / kBlockSize;
    size_t in = size_t(offset % kBlockSize);
    size_t take = std::min(n, kBlockSize - in);
    auto it = blocks_.find(no);
    if (it == blocks_.end()) {
      // A miss loads the whole aligned span around the block: the file fits
      // in the cache, so its neighbours will be wanted too.
      uint64_t first = no / kSpanBlocks * kSpanBlocks;
      std::vector<uint8_t>& span = span_;
      span.assign(kSpanBlocks * kBlockSize, 0);
      size_t got = 0;
      if (int e =
              fh_.Read(first * kBlockSize, span.data(), span.size(), &got)) {
        ThrowIo(path_, e);
      }
      for (uint64_t k = 0; k < kSpanBlocks; ++k) {
        if (blocks_.count(first + k) != 0) continue;  // cached: may be newer
        std::memcpy(CacheBlock(first + k)->bytes, &span[k * kBlockSize],
                    kBlockSize);
      }
      it = blocks_.find(no);
    }
    Block* b = it->second.get();
    block_lru_.splice(block_lru_.begin(), block_lru_, b->lru);
    std::memcpy(dst, b->bytes + in, take);
    dst += take;
    offset += take;
    n -= take;
  }
}

void DataFile::UpdateCached(uint64_t offset, const uint8_t* src, size_t n) {
  while (n > 0) {
    uint64_t no = offset / kBlockSize;
    size_t in = size_t(offset % kBlockSize);
    size_t take = std::min(n, kBlockSize - in);
    auto it = blocks_.find(no);
    if (it != blocks_.end()) std::memcpy(it->second->bytes + in, src, take);
    src += take;
    offset += take;
    n -= take;
  }
}

void DataFile::WriteState(bool clean) {
  uint8_t b[kBlock] = {};
  // Damaged records beyond what the block can list are found again by the
  // rebuild that a file without the clean mark gets at its next start.
  const bool listed = damaged_.size() <= kMaxListedDamaged;
  clean = clean && listed;
  std::memcpy(b, kStateMagic, 8);
  Put32(b + 8, clean ? 1 : 0);
  Put32(b + 12, slot_count_);
  Put64(b + 16, token_);
  Put32(b + 24, free_head_);
  Put32(b + kDamagedCountAt, listed ? uint32_t(damaged_.size()) : 0);
  Put64(b + 32, next_seq_);
  Put32(b + kStateSize - 4, Crc32c(b, kStateSize - 4));
  if (listed) {
    for (size_t i = 0; i < damaged_.size(); ++i) {
      Put32(b + kDamagedAt + 4 * i, damaged_[i]);
    }
  }
  Put32(b + kDamagedCrcAt, Crc32c(b + kDamagedAt, kDamagedCrcAt - kDamagedAt));
  if (int e = fh_.Write(kStateAt, b, kBlock)) ThrowIo(path_, e);
  if (int e = fh_.Sync()) ThrowIo(path_, e);
  clean_on_disk_ = clean;
}

void DataFile::MarkDirty() {
  if (clean_on_disk_) WriteState(false);
}

void DataFile::MarkClean(uint64_t token) {
  // The last overwrite's image in place must be on disk before the mark
  // that says the journal is not needed.
  if (unsynced_) {
    if (int e = fh_.Sync()) ThrowIo(path_, e);
    unsynced_ = false;
  }
  token_ = token;
  WriteState(true);
}

bool DataFile::IsDamaged(uint32_t n) const {
  return !damaged_.empty() &&
         std::binary_search(damaged_.begin(), damaged_.end(), n);
}

int DataFile::Newest(const uint8_t* slot, uint64_t* seq) const {
  // The copy with the higher sequence number wins if its checksum holds;
  // only the candidates are checksummed, newest first.
  const uint8_t* a = slot;
  const uint8_t* b = slot + copy_size_;
  bool pa = ValidState(a[4]);
  bool pb = copies_ == 2 && ValidState(b[4]);
  int order[2] = {0, 1};
  if (pa && pb && Get64(b + 8) > Get64(a + 8)) std::swap(order[0], order[1]);
  for (int c : order) {
    const uint8_t* p = slot + size_t(c) * copy_size_;
    if (!(c == 0 ? pa : pb)) continue;
    if (Get32(p) == Crc32c(p + 4, copy_size_ - 4)) {
      *seq = Get64(p + 8);
      return c;
    }
  }
  *seq = 0;
  return -1;
}

DataFile::SlotInfo DataFile::Read(uint32_t n, char* record) {
  // A read from the mapping is a copy without a system call: no cache in
  // between would make it cheaper.
  if (fh_.mapped() && ++mapped_reads_ >= kPrefetchAfter &&
      mapped_reads_ % kPrefetchEvery == 0 && prefetched_ < file_size_) {
    // A session that reads this many records without changing one will
    // read many more (a report, a scan, the locator going back and
    // forth): the file is asked into the page cache in large steps, in
    // file order, so a file that is not yet there is read at the disk's
    // sequential speed instead of one page fault at a time wherever the
    // keys lead. Changes in between (editing at random places) keep the
    // disk for their own reads.
    fh_.WillNeed(prefetched_, kPrefetchBytes);
    prefetched_ += kPrefetchBytes;
  }
  if (!fh_.mapped() && !CacheFits()) {
    if (!blocks_.empty()) {  // the file outgrew the block cache
      blocks_.clear();
      block_lru_.clear();
    }
    return ReadLarge(n, record);
  }
  if (!slot_tags_.empty()) {  // the file fits the block cache (again)
    slot_tags_ = {};
    seen_ = {};
    slot_records_.reset();
  }
  int c = LoadSlot(n);
  if (c < 0) ThrowDamaged(path_, "record " + std::to_string(n) + " damaged");
  const uint8_t* p = io_.data() + size_t(c) * copy_size_;
  std::memcpy(record, p + kCopyHead, decl_.record_length);
  return SlotInfo{p[4] == kUsed ? Slot::kUsed : Slot::kFree, Get32(p + 16)};
}

void DataFile::WriteSlot(uint32_t n, uint8_t state, uint32_t next,
                         const char* rec) {
  if (version_ != int(kVersion)) {  // only opened read-only
    ThrowIo(path_, EROFS);
  }
  mapped_reads_ = 0;  // the reads in a row end (see Read)
  const uint64_t at = slots_at_ + uint64_t(n - 1) * slot_size_;
  // The new image goes after the journal entry in io_, which is then
  // written from one buffer.
  uint8_t* entry = io_.data();
  uint8_t* p = entry + kJournalHead;
  std::memset(p, 0, copy_size_);
  p[4] = state;
  Put64(p + 8, next_seq_++);
  Put32(p + 16, next);
  if (rec) {
    std::memcpy(p + kCopyHead, rec, decl_.record_length);
  } else {
    std::memset(p + kCopyHead, ' ', decl_.record_length);
  }
  Put32(p, Crc32c(p + 4, copy_size_ - 4));
  if (n <= slot_count_) {
    // The slot holds something: the image is committed in the journal
    // first, so a torn write in place cannot lose the old content.
    Put32(entry + 4, n);
    Put32(entry, Crc32c(entry + 4, kJournalHead - 4 + copy_size_));
    const uint64_t entry_at =
        kJournalAt + uint64_t(journal_next_) * journal_span_;
    if (int we = fh_.Write(entry_at, entry, kJournalHead + copy_size_)) {
      DropCache();  // the file holds an unknown part of the write
      ThrowIo(path_, we);
    }
    UpdateCached(entry_at, entry, kJournalHead + copy_size_);
    if (int e = fh_.Sync()) ThrowIo(path_, e);
    unsynced_ = false;
    // The other entry's slot write was made durable by this sync.
    journal_next_ ^= 1;
  } else {
    Reserve(at + slot_size_);
  }
  int we = fh_.Write(at, p, copy_size_);
  if (we) {
    DropCache();
    ThrowIo(path_, we);
  }
  UpdateCached(at, p, copy_size_);
  if (!slot_tags_.empty()) SetSlotEntry(n, p);
  if (n > slot_count_) {
    // An append: nothing to lose, so the image is synced where it is.
    // The slot cache holds the image just written, also when the sync
    // fails: reads then give what the file gives.
    if (int e = fh_.Sync()) ThrowIo(path_, e);
    slot_count_ = n;
  } else {
    unsynced_ = true;
  }
}

void DataFile::Reserve(uint64_t end) {
  // Growing the file in steps of written zeros keeps most appends inside
  // allocated blocks, so their fdatasync has no size or extent change to
  // write. The zero slots past the slot count have no valid copy.
  if (end <= file_size_) return;
  // Steps of a quarter of the file, between 16 KiB and 256 KiB: small files
  // stay small, large ones grow rarely.
  const uint64_t step =
      std::clamp<uint64_t>(file_size_ / 4 / 4096 * 4096, 16 << 10, 256 << 10);
  uint64_t to = (end + step - 1) / step * step;
  std::vector<uint8_t> zeros(size_t(to - file_size_), 0);
  if (int e = fh_.Write(file_size_, zeros.data(), zeros.size())) {
    DropCache();
    ThrowIo(path_, e);
  }
  UpdateCached(file_size_, zeros.data(), zeros.size());
  const uint64_t from = file_size_;
  file_size_ = to;
  if (!fh_.mapped() && CacheFits() &&
      to <= uint64_t(CacheBlocks()) * kBlockSize) {
    // The new blocks are known to be zeros: cache them, so records added
    // now are read back without going to the file. Reads through a mapping
    // never look at this cache.
    for (uint64_t no = (from + kBlockSize - 1) / kBlockSize;
         (no + 1) * kBlockSize <= to; ++no) {
      if (blocks_.count(no) == 0) {
        std::memset(CacheBlock(no)->bytes, 0, kBlockSize);
      }
    }
  }
}

void DataFile::WriteUsed(uint32_t n, const char* record) {
  WriteSlot(n, kUsed, 0, record);
}

void DataFile::WriteFree(uint32_t n, uint32_t next) {
  WriteSlot(n, kFreeSlot, next, nullptr);
}

uint64_t DataFile::SlotsIn(uint64_t size) const {
  return size <= slots_at_ ? 0
                           : (size - slots_at_ + slot_size_ - 1) / slot_size_;
}

uint64_t DataFile::SlotsOnDisk() {
  uint64_t size = 0;
  if (int e = fh_.Size(&size)) ThrowIo(path_, e);
  return SlotsIn(size);
}

void DataFile::Scan(const std::function<void(uint32_t, const char*)>& used,
                    bool repair) {
  uint64_t size = 0;
  if (int e = fh_.Size(&size)) ThrowIo(path_, e);
  uint64_t slots = SlotsIn(size);
  if (slots > 0xFFFFFFFEu) ThrowDamaged(path_, "file too large");
  constexpr uint32_t kChunk = 256;
  std::vector<uint8_t> buf(size_t(kChunk) * slot_size_);
  struct Bad {
    uint32_t no;
    bool written;      // some byte is not zero (not the zeros of growth)
    bool b_unwritten;  // copy B is all zeros (or there is none)
  };
  std::vector<Bad> bad;  // slots with no sound copy, ascending
  struct Free {
    uint32_t no, next;
    uint64_t seq;
  };
  std::vector<Free> free_slots;  // ascending
  uint32_t last_valid = 0;
  uint32_t free_head = 0;
  uint64_t free_seq = 0, max_seq = 0;
  auto zeros = [](const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t c) { return c == 0; });
  };
  for (uint64_t base = 1; base <= slots; base += kChunk) {
    uint32_t n = uint32_t(std::min<uint64_t>(kChunk, slots - base + 1));
    std::fill(buf.begin(), buf.begin() + ptrdiff_t(n * slot_size_), 0);
    size_t got = 0;
    if (int e = fh_.Read(slots_at_ + (base - 1) * slot_size_, buf.data(),
                         n * slot_size_, &got)) {
      ThrowIo(path_, e);
    }
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t no = uint32_t(base + i);
      const uint8_t* slot = buf.data() + size_t(i) * slot_size_;
      uint64_t seq;
      int c = Newest(slot, &seq);
      if (c < 0) {
        bad.push_back(
            Bad{no, !zeros(slot, slot_size_),
                copies_ == 1 || zeros(slot + copy_size_, copy_size_)});
        continue;
      }
      last_valid = no;
      max_seq = std::max(max_seq, seq);
      const uint8_t* p = slot + size_t(c) * copy_size_;
      if (p[4] == kUsed) {
        used(no, reinterpret_cast<const char*>(p + kCopyHead));
      } else {
        free_slots.push_back(Free{no, Get32(p + 16), seq});
        if (free_head == 0 || seq > free_seq) {
          free_head = no;
          free_seq = seq;
        }
      }
    }
  }
  // Where the records end: the last sound slot, and at least the count a
  // sound state block recorded (its slots held records or free slots, also
  // those a file cut short no longer has).
  uint32_t end = last_valid;
  if (recorded_slots_ > end &&
      recorded_slots_ - std::min<uint64_t>(slots, recorded_slots_) <=
          kMaxMissingSlots) {
    end = recorded_slots_;
  }
  // Written slots past that end: an append cut short by a crash (dropped),
  // or damaged records (kept, with every slot before them). With the counts
  // known exact (a clean file, or one scanned or created in this session)
  // nothing past the slot count was ever a record: a bad byte there is in
  // unused space, and the repair cuts it off.
  if (clean_) end = std::max(end, slot_count_);
  std::vector<const Bad*> late;
  for (const Bad& b : bad) {
    if (!clean_ && b.no > end && b.written) late.push_back(&b);
  }
  if (!late.empty()) {
    const bool torn = late.size() == 1 && late[0]->no == last_valid + 1 &&
                      late[0]->b_unwritten;
    if (!torn) end = late.back()->no;
  }
  damaged_.clear();
  for (const Bad& b : bad) {
    if (b.no <= end) damaged_.push_back(b.no);
  }
  for (uint64_t no = slots + 1; no <= end; ++no) {
    damaged_.push_back(uint32_t(no));  // past the end of a file cut short
  }
  slot_count_ = end;
  free_head_ = free_head;
  next_seq_ = max_seq + 1;
  const uint64_t want = slots_at_ + uint64_t(slot_count_) * slot_size_;
  if (repair && !read_only_ && size != want) {
    // Cut off a torn append and the zeros of growth; give the slots of a
    // file cut short their place again (as zeros: no sound copy).
    DropCache();
    if (int e = fh_.Truncate(want)) ThrowIo(path_, e);
    file_size_ = want;
  }
  clean_ = true;
  // The free chain must hold exactly the free slots. A damaged slot on it
  // cuts it: link every free slot anew, oldest freed first, so the most
  // recently freed one heads the chain as before. A crash part-way leaves a
  // shorter sound chain (its head is the slot written last) in a file
  // without the clean mark, which the next start links again.
  auto find = [&](uint32_t n) -> const Free* {
    auto it =
        std::lower_bound(free_slots.begin(), free_slots.end(), n,
                         [](const Free& f, uint32_t v) { return f.no < v; });
    return it != free_slots.end() && it->no == n ? &*it : nullptr;
  };
  size_t steps = 0;  // more steps than free slots: a loop
  bool chain_ok = true;
  for (uint32_t n = free_head; n != 0;) {
    const Free* f = find(n);
    if (f == nullptr || ++steps > free_slots.size()) {
      chain_ok = false;
      break;
    }
    n = f->next;
  }
  chain_ok = chain_ok && steps == free_slots.size();
  if (repair && !read_only_ && !chain_ok) {
    std::sort(free_slots.begin(), free_slots.end(),
              [](const Free& a, const Free& b) { return a.seq < b.seq; });
    MarkDirty();
    uint32_t next = 0;
    for (const Free& f : free_slots) {
      WriteFree(f.no, next);
      next = f.no;
    }
    free_head_ = next;
  }
}

std::string DataFile::CheckFreeChain() {
  try {
    std::set<uint32_t> seen;
    std::vector<char> rec(decl_.record_length);
    for (uint32_t n = free_head_; n != 0;) {
      if (n > slot_count_) return path_ + ": free chain leaves the file";
      if (!seen.insert(n).second) return path_ + ": free chain loops";
      if (IsDamaged(n)) return path_ + ": free chain holds a damaged record";
      SlotInfo s = Read(n, rec.data());
      if (s.state != Slot::kFree) return path_ + ": free chain holds a record";
      n = s.free_next;
    }
    size_t free_slots = 0;
    for (uint32_t n = 1; n <= slot_count_; ++n) {
      if (!IsDamaged(n)) {
        if (Read(n, rec.data()).state == Slot::kFree) ++free_slots;
        continue;
      }
      bool sound = true;
      try {
        Read(n, rec.data());
      } catch (const Fault&) {
        sound = false;
      }
      if (sound) {
        return path_ + ": record " + std::to_string(n) +
               " is listed as damaged but is sound";
      }
    }
    if (free_slots != seen.size()) {
      return path_ + ": " + std::to_string(free_slots - seen.size()) +
             " free slots are not on the free chain";
    }
    return "";
  } catch (const Fault& f) {
    return f.what;
  }
}

}  // namespace data
