// One data file: the recorded layout, a state block, a journal of two
// entries and fixed record slots.
//
// Layout (little-endian integers; docs/file-format.md has the tables):
//   [0, 512)     layout block: magic "KSWDAT01", version, record length,
//                the fields (name, offset, width) and keys (name, field,
//                duplicate and case rules), attributes, CRC-32C.
//   [512, 1024)  state block: magic, clean mark, token, slot count,
//                free-slot chain head, next sequence number, CRC-32C; the
//                damaged records' numbers and their CRC-32C.
//   [1024, S)    two journal entries, each a slot number and a slot image,
//                each in its own 512-byte sectors.
//   [S, ...)     slot n (1-based) at S + (n-1) * slot size: CRC-32C, state
//                (1 used, 2 free), sequence number, next free slot, the
//                record bytes.
//
// Crash safety. The data file is the truth. A slot that holds something is
// changed by writing its new image to the journal entry not written last,
// one fdatasync (the commit point), then the image in place. The in-place
// write is made durable by the next change's fdatasync or by the sync
// before the clean mark; until then the journal entry still holds it, and
// the other entry is only written after that sync. A slot past the slot
// count holds nothing yet: appends are written in place at once. After a
// crash, an entry whose image is newer (higher sequence number) than the
// slot's valid image, or whose slot has no valid image, is copied into
// place. So each change is all-or-nothing and durable on return. Free
// slots form a LIFO chain; its head is the free slot with the highest
// sequence number, so the chain can be recovered from the slots alone.
//
// Files of the first format (two images per slot, the newer valid one
// counting) are converted when opened for writing: written anew under a
// temporary name, synced and renamed over the old file, record numbers,
// counts and clean mark kept. Opened read-only they are read as they are.
//
// The state block is only trusted when it carries the clean mark, written
// after an orderly flush of every key file (stamped with the same random
// token, new at every such close, so key files fit exactly one state of
// exactly one copy of the file). The first change after opening clears the
// mark; a file found without it (a crash) has its journal applied and its
// counts recovered by a scan of the slots, and its key files are rebuilt.
//
// A slot with no sound image among the slots in use (a bad sector, a
// flipped bit) is a damaged record: the scan lists it and leaves its bytes
// alone, it is in no key and on no free chain, and the state block records
// the list with the clean mark, so no later ADD takes the slot. I/O
// failures, and a damaged slot met by a read, throw Fault.
#ifndef KSW_DATA_DATA_FILE_H_
#define KSW_DATA_DATA_FILE_H_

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

class DataFile {
 public:
  explicit DataFile(const FileDecl& decl);

  // Opens the file (read/write, else read-only) and locks it. Returns 0 or
  // a store code: 2 no file, 5 locked by another process, 27 not one of our
  // data files, or a mapped OS error. Throws Fault when the recorded layout
  // differs from the declaration.
  int Open();
  // Creates the file empty (replacing any), locked and open. Returns 0 or
  // a store code.
  int Create();
  void Close();

  bool read_only() const { return read_only_; }
  // True when the counts came from a clean state block (no crash).
  bool clean() const { return clean_; }
  // The token of the last orderly close (0 when the file was not closed in
  // order); the key files that belong to this state carry the same.
  uint64_t token() const { return token_; }
  uint32_t slot_count() const { return slot_count_; }
  uint32_t free_head() const { return free_head_; }
  const std::string& path() const { return path_; }
  // Slots (whole or cut short) a file of `size` bytes holds in the current
  // format's geometry.
  uint64_t SlotsIn(uint64_t size) const;
  // The number of slots the file's size has room for.
  uint64_t SlotsOnDisk();

  // Clears the clean mark on disk (before the first change); does nothing
  // when it is already cleared.
  void MarkDirty();
  // True while the clean mark on disk is still valid: nothing was changed.
  bool clean_on_disk() const { return clean_on_disk_; }
  // Records the counts and the damaged records with the clean mark and
  // `token`, after making every slot write durable. With more damaged
  // records than the state block can list, it records them without the
  // clean mark: the next start finds them again.
  void MarkClean(uint64_t token);
  // The damaged records, ascending (see above), and whether n is one.
  const std::vector<uint32_t>& damaged() const { return damaged_; }
  bool IsDamaged(uint32_t n) const;
  // The format of the open file: 1 (two images per slot, read-only) or 2.

  enum class Slot { kUsed, kFree };
  struct SlotInfo {
    Slot state;
    uint32_t free_next;
  };
  // Reads slot n (1..slot_count()) into `record` (record length bytes).
  SlotInfo Read(uint32_t n, char* record);
  // Writes slot n as used with `record` / as free linked to `next`; n may be
  // slot_count() + 1 (the file grows). Durable on return (with syncs on).
  void WriteUsed(uint32_t n, const char* record);
  void WriteFree(uint32_t n, uint32_t next);
  // Takes the chain head off / pushes n on the chain (in memory; the slot
  // writes above make it durable).
  void SetFreeHead(uint32_t n) { free_head_ = n; }

  // Reads every slot, calling `used` for each record in use, and recomputes
  // the slot count, free-chain head, sequence number and damaged records
  // from them. A slot with no sound copy is damaged when a record was
  // there: before the last sound slot, within the slot count a sound state
  // block recorded (also past the end of a file cut short), or written past
  // both unless it is an append cut short by a crash (the one slot after the
  // last sound one, past the recorded count; in a first-format file also
  // with its second copy never written); with the counts known exact (a
  // clean file), nothing past the slot count. With `repair` (and the file
  // writable), the file is then cut or extended to the slot count, dropping
  // such a torn append and the zeros of growth, and a free chain broken by a
  // damaged slot is linked anew in the order its slots were freed. Throws
  // Fault.
  void Scan(const std::function<void(uint32_t, const char*)>& used,
            bool repair = true);
  // Describes what is wrong with the free chain or the list of damaged
  // records (a listed slot that reads sound), or "".
  std::string CheckFreeChain();

 private:
  void WriteSlot(uint32_t n, uint8_t state, uint32_t next, const char* rec);
  // Sets the slot geometry of format `version`.
  void SetFormat(int version);
  // Rewrites a first-format file (`head`: its first 1024 bytes, `size`: its
  // size) in the present format and renames it into place; fh_ is then the
  // new file, still locked. Throws Fault, leaving the old file as it was.
  void Convert(const uint8_t* head, uint64_t size);
  // Copies into place every journal entry newer than its slot's valid
  // image, then syncs (an unclean file opened for writing).
  void ApplyJournal();
  // Picks the newest valid copy of a slot image; -1 when none.
  int Newest(const uint8_t* slot, uint64_t* seq) const;
  // Reads slot n into io_ and returns its newest valid copy (-1: none).
  // Only the bytes of that copy are guaranteed to be in io_.
  int LoadSlot(uint32_t n);
  // Reads `n` bytes at `offset` into `dst`, bytes past the end of the file
  // as zeros. Throws Fault.
  void ReadAt(uint64_t offset, uint8_t* dst, size_t n);
  void WriteState(bool clean);
  std::vector<uint8_t> LayoutBlock() const;
  // Slot bytes through the block cache: reads fill whole blocks; writes go
  // to the file and update the cached copies of the blocks they touch.
  void ReadCached(uint64_t offset, uint8_t* dst, size_t n);
  void UpdateCached(uint64_t offset, const uint8_t* src, size_t n);
  void DropCache();
  bool CacheFits() const;
  // The slot cache of a file too large for the block cache (see
  // data_file.cc): the decoded newest copy of recently read slots.
  struct SlotEntry {
    uint32_t n = 0;  // the slot held; 0: none
    bool used = false;
    uint32_t free_next = 0;
  };
  size_t SlotIndex(uint32_t n) const { return n & (slot_tags_.size() - 1); }
  char* SlotRecord(size_t i) { return &slot_records_[i * decl_.record_length]; }
  // Read() of a file too large for the block cache: through the slot
  // cache, reading ahead when slots are read in ascending order.
  SlotInfo ReadLarge(uint32_t n, char* record);
  void SetSlotEntry(uint32_t n, const uint8_t* copy_bytes);
  void DropSlots();
  struct Block;
  Block* CacheBlock(uint64_t no);  // a cache entry for block `no`, unfilled
  // Makes the file at least `end` bytes long (see data_file.cc).
  void Reserve(uint64_t end);

  struct Block {
    std::list<uint64_t>::iterator lru;
    uint8_t bytes[4096];
  };
  std::vector<uint8_t> span_;  // read buffer of a cache miss

  const FileDecl& decl_;
  std::string path_;
  io::FileHandle fh_;
  size_t copy_size_;  // one slot image: head and record
  size_t slot_size_;  // copies_ images
  int version_ = 2;
  int copies_ = 1;             // images per slot: 2 in the first format
  uint64_t slots_at_ = 0;      // offset of slot 1
  uint64_t journal_span_ = 0;  // bytes per journal entry, whole sectors
  int journal_next_ = 0;       // the entry the next overwrite goes to
  bool unsynced_ = false;      // an in-place write not yet synced
  bool read_only_ = false;
  bool clean_ = false;
  bool clean_on_disk_ = false;
  uint64_t token_ = 0;
  uint32_t slot_count_ = 0;
  uint32_t recorded_slots_ = 0;  // slot count of a sound state block, or 0
  std::vector<uint32_t> damaged_;
  uint32_t free_head_ = 0;
  uint64_t next_seq_ = 1;
  uint64_t file_size_ = 0;
  std::vector<uint8_t> io_;  // one slot image
  // Recently read 4 KiB blocks of the slot area (a read cache only: every
  // write goes to the file first). Bounded by kCacheBlocks.
  std::unordered_map<uint64_t, std::unique_ptr<Block>> blocks_;
  std::list<uint64_t> block_lru_;  // front: most recently used
  // Direct-mapped by slot number; allocated at the first read of a large
  // file and freed at a read through the block cache, bounded by a few MiB
  // whatever the number of records.
  std::vector<SlotEntry> slot_tags_;
  std::unique_ptr<char[]> slot_records_;
  std::vector<uint32_t> seen_;  // slots read once lately, by number
  // Mapped reads in a row since OPEN or the last slot write, and how far
  // the file has been asked into the page cache (see Read).
  uint64_t mapped_reads_ = 0;
  uint64_t prefetched_ = 0;
  uint32_t next_expected_ = 0;  // slot after the one read last
  uint32_t ascending_ = 0;      // reads in a row that followed the one before
};

// For tests: the size of the block cache in bytes (normally 8 MiB). A file
// whose slots do not fit is read through the slot cache instead; 0 sends
// every file that way.
void SetBlockCacheBytes(size_t bytes);
// Whether files opened from now on are read through a mapping (normally
// yes, where the system allows it). Without one, slots are read with pread
// through the block cache or the slot cache above, in bounded memory: tests
// use it for the pread path, kswtool for its one-pass reads.
void SetMappedReads(bool on);

// Maps an errno value from opening or creating a file to a store code.
int CodeFromErrno(int err);

// A new random token for an orderly close: never 0, never `other`.
uint64_t NewToken(uint64_t other);

}  // namespace data

#endif  // KSW_DATA_DATA_FILE_H_
