// The file store: the record store operations over data files and their
// B+tree key files.
//
// Each file's StoreState holds its data file, one KeyTree per key, the
// sequence (record order or a key, a position in it, the end and beginning
// flags) and the current record with the image of it as stored, from which
// PUT and DELETE find the key entries to move or remove.
//
// The position is kept as an entry value, not as a page location, so it
// stays meaningful across changes: kOn(e) after reading e (NEXT reads the
// first entry > e, PREVIOUS the last < e), kPending(v) after SET at a value
// (both NEXT and PREVIOUS read the first entry >= v, PREVIOUS the last
// entry when there is none), kStart after SET alone (NEXT reads the first,
// PREVIOUS the last), kPastEnd after NEXT failed (PREVIOUS reads the last)
// and kBeforeBegin after PREVIOUS failed (NEXT reads the first). A page
// hint makes stepping cheap while the key has not changed.
//
// Write order of ADD, PUT and DELETE: checks first (nothing written on a
// refusal), then (first change of the session only) clearing the data
// file's clean mark, then the one durable slot write of the data file (the
// commit point), then the key entries in the page cache. A failure after the
// commit leaves the data file right and the keys suspect: the file then
// refuses writes and is never marked clean, so the next start rebuilds its
// keys.
#include "data/file_store.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "data/data_file.h"
#include "data/errors.h"
#include "data/fault.h"
#include "data/io.h"
#include "data/key_build.h"
#include "data/key_tree.h"

namespace data {

enum class Mode { kStart, kPending, kOn, kPastEnd, kBeforeBegin };

class StoreState {
 public:
  explicit StoreState(const FileDecl& decl) : decl(decl), data(decl) {
    for (size_t i = 0; i < decl.keys.size(); ++i) {
      keys.push_back(std::make_unique<KeyTree>(decl, int(i)));
    }
    image.assign(decl.record_length, ' ');
    scratch.assign(decl.record_length, ' ');
  }

  void ResetSequence() {
    seq_key = -1;
    mode = Mode::kStart;
    eof = bof = false;
    hint = KeyTree::Hint{};
    current = 0;
    ahead_ok = false;
  }

  const FileDecl& decl;
  DataFile data;
  std::vector<std::unique_ptr<KeyTree>> keys;
  bool open = false;
  bool broken = false;  // a fatal failure: no more writes, never clean
  int seq_key = -1;     // -1: record order
  Mode mode = Mode::kStart;
  uint8_t pos[kMaxEntry] = {};
  KeyTree::Hint hint;
  bool eof = false;
  bool bof = false;
  // The entry after the one NEXT read last, found for its end flag: the
  // following NEXT takes it without searching again. Valid while the
  // position is that entry and no other operation ran on the file.
  bool ahead_ok = false;
  bool ahead_found = false;
  uint8_t ahead_pos[kMaxEntry] = {};
  uint8_t ahead[kMaxEntry] = {};
  KeyTree::Hint ahead_hint;
  uint32_t current = 0;
  std::vector<char> image;    // the current record as stored
  std::vector<char> scratch;  // a record being read
};

namespace {

bool g_atexit_registered = false;
bool g_in_exit = false;

// Every file store in existence, for the exit handler: a list through the
// stores themselves, so that it needs no destruction of its own and stays
// valid for a store destroyed during the program's exit.
FileStore* g_live_head = nullptr;

// Closes every file store's files when the program ends by returning from
// main() or calling exit().
void CloseAllAtExit() {
  g_in_exit = true;
  for (FileStore* store = g_live_head; store != nullptr;
       store = store->next_live()) {
    store->CloseAll();
  }
}

void RegisterExit() {
  if (!g_atexit_registered) {
    g_atexit_registered = true;
    std::atexit(CloseAllAtExit);
  }
}

void Stop(const std::string& op, StoreState* s, const std::string& what) {
  if (s != nullptr && !s->broken) {
    s->broken = true;
    // A file still marked clean would be trusted again at the next start;
    // clearing the mark makes that start rebuild the keys instead. This is
    // the one write after a failure, and it may fail in turn.
    if (s->open && !s->data.read_only()) {
      try {
        s->data.MarkDirty();
      } catch (const Fault&) {
      }
    }
  }
  ReportStop("ERROR IN " + op + ": " + what, g_in_exit);
}

// Runs `body` turning internal faults into a stop. Every operation but
// NEXT forgets NEXT's look-ahead: it may change what follows.
template <class Fn>
void Guard(const char* op, StoreState& s, Fn&& body, bool keeps_ahead = false) {
  if (!keeps_ahead) s.ahead_ok = false;
  try {
    body(s);
  } catch (const Fault& e) {
    Stop(op, &s, e.what);
  } catch (const std::bad_alloc&) {
    Stop(op, &s, std::string(s.decl.name) + ": out of memory");
  } catch (const std::exception& e) {
    Stop(op, &s, std::string(s.decl.name) + ": " + e.what());
  }
}

void RequireOpen(StoreState& s) {
  if (!s.open) throw Fault{std::string(s.decl.name) + " is not open"};
}

// ---- sequences: a key, or the record order --------------------------------

size_t EntrySize(StoreState& s) {
  return s.seq_key < 0 ? 4 : s.keys[size_t(s.seq_key)]->entry_size();
}

void PutRecno(uint8_t* e, uint32_t n) {
  e[0] = uint8_t(n >> 24);
  e[1] = uint8_t(n >> 16);
  e[2] = uint8_t(n >> 8);
  e[3] = uint8_t(n);
}

uint32_t EntryRecno(StoreState& s, const uint8_t* e) {
  return KeyTree::RecordOf(e, EntrySize(s));
}

// Record order: the used slot nearest to `from` in direction `step`.
bool ScanUsed(StoreState& s, int64_t from, int step, uint8_t* out) {
  for (int64_t n = from; n >= 1 && n <= int64_t(s.data.slot_count());
       n += step) {
    if (s.data.IsDamaged(uint32_t(n))) continue;  // no record: left out
    if (s.data.Read(uint32_t(n), s.scratch.data()).state ==
        DataFile::Slot::kUsed) {
      PutRecno(out, uint32_t(n));
      return true;
    }
  }
  return false;
}

bool SeqFirst(StoreState& s, uint8_t* out) {
  if (s.seq_key < 0) return ScanUsed(s, 1, 1, out);
  return s.keys[size_t(s.seq_key)]->First(out, &s.hint);
}
bool SeqLast(StoreState& s, uint8_t* out) {
  if (s.seq_key < 0) return ScanUsed(s, s.data.slot_count(), -1, out);
  return s.keys[size_t(s.seq_key)]->Last(out, &s.hint);
}
bool SeqFirstGE(StoreState& s, const uint8_t* e, uint8_t* out) {
  if (s.seq_key < 0) return ScanUsed(s, EntryRecno(s, e), 1, out);
  return s.keys[size_t(s.seq_key)]->FirstGE(e, out, &s.hint);
}
bool SeqFirstGT(StoreState& s, const uint8_t* e, uint8_t* out,
                KeyTree::Hint* h) {
  if (s.seq_key < 0) return ScanUsed(s, int64_t(EntryRecno(s, e)) + 1, 1, out);
  return s.keys[size_t(s.seq_key)]->FirstGT(e, out, h);
}
bool SeqLastLT(StoreState& s, const uint8_t* e, uint8_t* out,
               KeyTree::Hint* h) {
  if (s.seq_key < 0) {
    int64_t from =
        std::min<int64_t>(int64_t(EntryRecno(s, e)) - 1, s.data.slot_count());
    return ScanUsed(s, from, -1, out);
  }
  return s.keys[size_t(s.seq_key)]->LastLT(e, out, h);
}

// Where NEXT would go from the present position, without reading.
bool FindNext(StoreState& s, uint8_t* out) {
  switch (s.mode) {
    case Mode::kStart:
    case Mode::kBeforeBegin:
      return SeqFirst(s, out);
    case Mode::kPending:
      return SeqFirstGE(s, s.pos, out);
    case Mode::kOn:
      if (s.ahead_ok && std::memcmp(s.ahead_pos, s.pos, EntrySize(s)) == 0) {
        if (!s.ahead_found) return false;
        std::memcpy(out, s.ahead, EntrySize(s));
        s.hint = s.ahead_hint;
        return true;
      }
      return SeqFirstGT(s, s.pos, out, &s.hint);
    case Mode::kPastEnd:
      return false;
  }
  return false;
}

// Where PREVIOUS would go from the present position, without reading.
bool FindPrevious(StoreState& s, uint8_t* out) {
  switch (s.mode) {
    case Mode::kStart:
    case Mode::kPastEnd:
      return SeqLast(s, out);
    case Mode::kPending:
      return SeqFirstGE(s, s.pos, out) || SeqLast(s, out);
    case Mode::kOn:
      return SeqLastLT(s, s.pos, out, &s.hint);
    case Mode::kBeforeBegin:
      return false;
  }
  return false;
}

// Reads the record that entry `e` of key `key` (-1: the record order)
// names into the buffer and makes it current. A key entry must match the
// record's own key value; anything else means the key file is not the
// data file's and the program stops (the next start rebuilds the keys).
void ReadNamed(StoreState& s, File& f, int key, const uint8_t* e) {
  size_t size = key < 0 ? 4 : s.keys[size_t(key)]->entry_size();
  uint32_t n = KeyTree::RecordOf(e, size);
  char* rec = s.scratch.data();
  if (n == 0 || n > s.data.slot_count() ||
      s.data.Read(n, rec).state != DataFile::Slot::kUsed) {
    throw Fault{std::string(s.decl.name) + ": key names record " +
                std::to_string(n) + ", which is not in the file"};
  }
  if (key >= 0) {
    uint8_t mine[kMaxEntry];
    s.keys[size_t(key)]->MakeEntry(rec, n, mine);
    if (std::memcmp(mine, e, size) != 0) {
      throw Fault{std::string(s.decl.name) + ": record " + std::to_string(n) +
                  " does not match its entry in " +
                  KeyFileName(s.decl.name, key + 1)};
    }
  }
  std::memcpy(f.buffer(), rec, s.decl.record_length);
  std::memcpy(s.image.data(), rec, s.decl.record_length);
  s.current = n;
}

// True when a record other than `exclude` has the key value of `record`.
bool ValueTaken(StoreState& s, int key, const char* record, uint32_t exclude) {
  KeyTree& t = *s.keys[size_t(key)];
  uint8_t e[kMaxEntry], found[kMaxEntry];
  t.MakeEntry(record, 0, e);
  const size_t w = t.entry_size() - 4;
  KeyTree::Hint h;
  if (!t.FirstGE(e, found, &h) || std::memcmp(found, e, w) != 0) return false;
  if (KeyTree::RecordOf(found, t.entry_size()) != exclude) return true;
  uint8_t after[kMaxEntry];
  return t.FirstGT(found, after, &h) && std::memcmp(after, e, w) == 0;
}

bool Clashes(StoreState& s, const char* record, uint32_t exclude) {
  for (size_t k = 0; k < s.keys.size(); ++k) {
    if (!s.decl.keys[k].duplicates && ValueTaken(s, int(k), record, exclude)) {
      return true;
    }
  }
  return false;
}

bool Writable(StoreState& s) {
  if (s.data.read_only() || s.broken) {
    SetErrorCode(kAccessDenied);
    return false;
  }
  return true;
}

void CheckKeyOf(const Key& k, const Key& value_key) {
  if (&k.file() != &value_key.file() || k.index() != value_key.index()) {
    throw Fault{std::string(k.decl().name) + ": value given by key " +
                std::string(value_key.decl().name)};
  }
}

void CloseFiles(StoreState& s) {
  for (auto& t : s.keys) t->Close();
  s.data.Close();
  s.open = false;
  s.ResetSequence();
}

// Writes the key files' pages and the clean mark (an orderly close).
void FlushClean(StoreState& s) {
  if (!s.open || s.data.read_only() || s.broken) return;
  if (s.data.clean_on_disk()) return;  // nothing changed since the open
  // A new random token binds the key files to this one state of this one
  // copy of the data file: a counter could be reached by two copies.
  const uint64_t token = NewToken(s.data.token());
  for (auto& t : s.keys) t->Flush(token);
  s.data.MarkClean(token);
}

// Sorts the flat array of fixed-size entries.
void SortEntries(std::vector<uint8_t>* v, size_t E) {
  size_t n = v->size() / E;
  std::vector<uint32_t> idx(n);
  std::iota(idx.begin(), idx.end(), 0u);
  const uint8_t* base = v->data();
  std::sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(base + size_t(a) * E, base + size_t(b) * E, E) < 0;
  });
  std::vector<uint8_t> out(v->size());
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(&out[i * E], base + size_t(idx[i]) * E, E);
  }
  v->swap(out);
}

// The sorted entries of key `k` for every record of the data file.
std::vector<uint8_t> CollectEntries(StoreState& s, int k) {
  KeyTree& t = *s.keys[size_t(k)];
  const size_t E = t.entry_size();
  std::vector<uint8_t> v;
  v.reserve(size_t(s.data.SlotsOnDisk()) * E);
  uint8_t e[kMaxEntry];
  s.data.Scan(
      [&](uint32_t n, const char* rec) {
        t.MakeEntry(rec, n, e);
        v.insert(v.end(), e, e + E);
      },
      false);
  SortEntries(&v, E);
  return v;
}

uint64_t RecordCount(StoreState& s) {
  return s.keys.empty() ? 0 : s.keys[0]->entry_count();
}

}  // namespace

FileStore::FileStore()
    : cache_pages_(kDefaultCachePages), next_live_(g_live_head) {
  g_live_head = this;
}

FileStore::~FileStore() {
  for (FileStore** p = &g_live_head; *p != nullptr; p = &(*p)->next_live_) {
    if (*p == this) {
      *p = next_live_;
      break;
    }
  }
}

StoreState* FileStore::Find(const File& f) const {
  for (const auto& [file, s] : files_) {
    if (file == &f) return s.get();
  }
  return nullptr;
}

bool FileStore::CacheGrows() const {
  return cache_pages_ == kDefaultCachePages;
}

StoreState& FileStore::S(const File& f) {
  if (StoreState* s = Find(f)) return *s;
  auto s = std::make_unique<StoreState>(f.decl());
  for (auto& t : s->keys) t->SetCacheLimit(cache_pages_, CacheGrows());
  files_.emplace_back(&f, std::move(s));
  return *files_.back().second;
}

// ---- opening ----------------------------------------------------------------

void FileStore::Open(File& f) {
  StoreState& s0 = S(f);
  if (s0.open) {
    SetErrorCode(kFileAlreadyOpen);
    return;
  }
  Guard("OPEN", S(f), [&](StoreState& s) {
    int c = s.data.Open();
    if (c != 0) {
      SetErrorCode(c);
      return;
    }
    if (!s.data.clean()) {  // a crash: the slots are recovered by BUILD
      CloseFiles(s);
      SetErrorCode(kKeyFileMustBeRebuilt);
      return;
    }
    // A key file that cannot be used for any reason is rebuilt (46); only
    // a shortage of the system's resources is reported as such.
    bool rebuild = false;
    int other = 0;
    for (size_t i = 0; i < s.keys.size(); ++i) {
      int r = s.keys[i]->Open(KeyFileName(s.decl.name, int(i) + 1),
                              s.data.token(), s.data.read_only());
      if (r == kKeyFileMustBeRebuilt) {
        rebuild = true;
      } else if (r != 0 && other == 0) {
        other = CodeFromErrno(r);
      }
    }
    int code = other ? other : rebuild ? kKeyFileMustBeRebuilt : 0;
    if (code != 0) {
      CloseFiles(s);
      SetErrorCode(code);
      return;
    }
    RegisterExit();
    s.open = true;
    s.broken = false;
    s.ResetSequence();
    if (s.data.read_only()) SetErrorCode(kOpenedReadOnly);
  });
}

void FileStore::Create(File& f) {
  Guard("CREATE", S(f), [&](StoreState& s) {
    if (s.open) {
      FlushClean(s);
      CloseFiles(s);
    }
    int c = s.data.Create();
    if (c != 0) {
      SetErrorCode(c);
      return;
    }
    RegisterExit();
    s.broken = false;
    for (size_t i = 0; i < s.keys.size(); ++i) {
      s.keys[i]->Build(KeyFileName(s.decl.name, int(i) + 1), s.data.token(),
                       {});
    }
    s.open = true;
    s.ResetSequence();
  });
}

void FileStore::Build(File& f) {
  Guard("BUILD", S(f), [&](StoreState& s) {
    if (!s.open) {
      int c = s.data.Open();
      if (c != 0) {
        SetErrorCode(c);
        return;
      }
      s.broken = false;
      s.ResetSequence();
    } else if (s.broken) {
      SetErrorCode(kAccessDenied);
      return;
    }
    RegisterExit();
    if (!s.data.read_only()) s.data.MarkDirty();
    RebuildKeys(s.decl, s.data, s.keys, s.data.token());
    s.open = true;
    s.hint = KeyTree::Hint{};
    if (s.data.read_only()) SetErrorCode(kOpenedReadOnly);
  });
}

std::vector<uint32_t> FileStore::DamagedRecords(const File& f) {
  StoreState* s = Find(f);
  if (s == nullptr || !s->open) return {};
  return s->data.damaged();
}

// ---- sequence
// -----------------------------------------------------------------

void FileStore::SetKey(const Key& k) {
  Guard("SET", S(k.file()), [&](StoreState& s) {
    RequireOpen(s);
    s.seq_key = k.index();
    s.mode = Mode::kStart;
    s.eof = s.bof = false;
  });
}

void FileStore::SetKeyValue(const Key& k, const Key& value_key,
                            uint32_t record_number) {
  Guard("SET", S(k.file()), [&](StoreState& s) {
    RequireOpen(s);
    CheckKeyOf(k, value_key);
    s.seq_key = k.index();
    s.keys[size_t(k.index())]->MakeEntry(k.file().buffer(), record_number,
                                         s.pos);
    s.mode = Mode::kPending;
    s.eof = s.bof = false;
  });
}

void FileStore::SetRecordOrder(File& f) {
  Guard("SET", S(f), [&](StoreState& s) {
    RequireOpen(s);
    s.seq_key = -1;
    s.mode = Mode::kStart;
    s.eof = s.bof = false;
  });
}

void FileStore::Next(File& f) {
  Guard(
      "NEXT", S(f),
      [&](StoreState& s) {
        s.current = 0;
        RequireOpen(s);
        uint8_t e[kMaxEntry];
        if (!FindNext(s, e)) {
          SetErrorCode(kRecordNotAvailable);
          s.eof = true;
          s.mode = Mode::kPastEnd;
          return;
        }
        ReadNamed(s, f, s.seq_key, e);
        const size_t size = EntrySize(s);
        std::memcpy(s.pos, e, size);
        s.mode = Mode::kOn;
        s.ahead_ok = false;
        s.ahead_hint = s.hint;
        s.ahead_found = SeqFirstGT(s, e, s.ahead, &s.ahead_hint);
        s.eof = !s.ahead_found;
        std::memcpy(s.ahead_pos, e, size);
        s.ahead_ok = true;
      },
      true);
}

void FileStore::Previous(File& f) {
  Guard("PREVIOUS", S(f), [&](StoreState& s) {
    s.current = 0;
    RequireOpen(s);
    uint8_t e[kMaxEntry];
    if (!FindPrevious(s, e)) {
      SetErrorCode(kRecordNotAvailable);
      s.bof = true;
      s.mode = Mode::kBeforeBegin;
      return;
    }
    ReadNamed(s, f, s.seq_key, e);
    std::memcpy(s.pos, e, EntrySize(s));
    s.mode = Mode::kOn;
    uint8_t before[kMaxEntry];
    KeyTree::Hint h = s.hint;
    s.bof = !SeqLastLT(s, e, before, &h);
  });
}

void FileStore::Skip(File& f, int32_t n) {
  Guard("SKIP", S(f), [&](StoreState& s) {
    RequireOpen(s);
    uint8_t e[kMaxEntry];
    for (int64_t i = 0; i < std::abs(int64_t(n)); ++i) {
      bool found = n > 0 ? FindNext(s, e) : FindPrevious(s, e);
      if (!found) {
        s.mode = n > 0 ? Mode::kPastEnd : Mode::kBeforeBegin;
        return;
      }
      std::memcpy(s.pos, e, EntrySize(s));
      s.mode = Mode::kOn;
    }
  });
}

bool FileStore::IsEof(const File& f) {
  StoreState* s = Find(f);
  return s == nullptr || !s->open || s->eof || RecordCount(*s) == 0;
}

bool FileStore::IsBof(const File& f) {
  StoreState* s = Find(f);
  return s == nullptr || !s->open || s->bof || RecordCount(*s) == 0;
}

uint32_t FileStore::Pointer(const File& f) {
  StoreState* s = Find(f);
  return s == nullptr ? 0 : s->current;
}

// ---- records
// ------------------------------------------------------------------

void FileStore::GetByNumber(File& f, uint32_t record_number) {
  Guard("GET", S(f), [&](StoreState& s) {
    s.current = 0;
    RequireOpen(s);
    std::vector<char> rec(s.decl.record_length);
    if (record_number == 0 || record_number > s.data.slot_count() ||
        s.data.IsDamaged(record_number) ||
        s.data.Read(record_number, rec.data()).state != DataFile::Slot::kUsed) {
      SetErrorCode(kRecordNotFound);
      return;
    }
    std::memcpy(f.buffer(), rec.data(), rec.size());
    std::memcpy(s.image.data(), rec.data(), rec.size());
    s.current = record_number;
  });
}

void FileStore::GetByKey(File& f, const Key& k) {
  Guard("GET", S(f), [&](StoreState& s) {
    s.current = 0;
    RequireOpen(s);
    if (&k.file() != &f) {
      throw Fault{std::string(f.decl().name) + ": key " +
                  std::string(k.decl().name) + " of another file"};
    }
    KeyTree& t = *s.keys[size_t(k.index())];
    uint8_t e[kMaxEntry], found[kMaxEntry];
    t.MakeEntry(f.buffer(), 0, e);
    KeyTree::Hint h;
    if (!t.FirstGE(e, found, &h) ||
        std::memcmp(found, e, t.entry_size() - 4) != 0) {
      SetErrorCode(kRecordNotFound);
      return;
    }
    ReadNamed(s, f, k.index(), found);
  });
}

void FileStore::Add(File& f) {
  Guard("ADD", S(f), [&](StoreState& s) {
    RequireOpen(s);
    if (!Writable(s)) return;
    const char* rec = f.buffer();
    if (Clashes(s, rec, 0)) {
      SetErrorCode(kDuplicateKey);
      return;
    }
    uint32_t n = s.data.free_head();
    uint32_t next_free = 0;
    const bool reuse = n != 0;
    if (reuse) {
      std::vector<char> old(s.decl.record_length);
      DataFile::SlotInfo info = s.data.Read(n, old.data());
      if (info.state != DataFile::Slot::kFree) {
        throw Fault{std::string(s.decl.name) + ": free chain names record " +
                    std::to_string(n) + ", which is in use"};
      }
      next_free = info.free_next;
    } else {
      if (s.data.slot_count() == 0xFFFFFFFFu) {
        SetErrorCode(kAccessDenied);
        return;
      }
      n = s.data.slot_count() + 1;
    }
    s.current = 0;
    s.data.MarkDirty();
    s.data.WriteUsed(n, rec);
    if (reuse) s.data.SetFreeHead(next_free);
    uint8_t e[kMaxEntry];
    for (auto& t : s.keys) {
      t->MakeEntry(rec, n, e);
      t->Insert(e);
    }
    std::memcpy(s.image.data(), rec, s.decl.record_length);
    s.current = n;
    if (s.seq_key >= 0) {
      KeyTree& t = *s.keys[size_t(s.seq_key)];
      uint8_t other[kMaxEntry];
      t.MakeEntry(rec, n, e);
      KeyTree::Hint h;
      if (!t.FirstGT(e, other, &h)) s.eof = true;
      if (!t.LastLT(e, other, &h)) s.bof = true;
    }
  });
}

void FileStore::Put(File& f) {
  Guard("PUT", S(f), [&](StoreState& s) {
    RequireOpen(s);
    if (s.current == 0) {
      SetErrorCode(kRecordNotAvailable);
      return;
    }
    if (!Writable(s)) return;
    const char* rec = f.buffer();
    if (Clashes(s, rec, s.current)) {
      SetErrorCode(kDuplicateKey);
      return;
    }
    s.data.MarkDirty();
    s.data.WriteUsed(s.current, rec);
    uint8_t old_e[kMaxEntry], new_e[kMaxEntry];
    for (auto& t : s.keys) {
      t->MakeEntry(s.image.data(), s.current, old_e);
      t->MakeEntry(rec, s.current, new_e);
      if (std::memcmp(old_e, new_e, t->entry_size()) != 0) {
        t->Erase(old_e);
        t->Insert(new_e);
      }
    }
    std::memcpy(s.image.data(), rec, s.decl.record_length);
  });
}

void FileStore::Delete(File& f) {
  Guard("DELETE", S(f), [&](StoreState& s) {
    RequireOpen(s);
    if (s.current == 0) {
      SetErrorCode(kRecordNotAvailable);
      return;
    }
    if (!Writable(s)) return;
    uint32_t n = s.current;
    s.current = 0;
    s.data.MarkDirty();
    s.data.WriteFree(n, s.data.free_head());
    s.data.SetFreeHead(n);
    uint8_t e[kMaxEntry];
    for (auto& t : s.keys) {
      t->MakeEntry(s.image.data(), n, e);
      t->Erase(e);
    }
  });
}

bool FileStore::Duplicate(const Key& k) {
  bool result = false;
  Guard("DUPLICATE", S(k.file()), [&](StoreState& s) {
    RequireOpen(s);
    if (k.decl().duplicates) return;
    const KeyTree& t = *s.keys[size_t(k.index())];
    const char* rec = k.file().buffer();
    if (s.current != 0) {
      uint8_t mine[kMaxEntry], stored[kMaxEntry];
      t.MakeEntry(rec, 0, mine);
      t.MakeEntry(s.image.data(), 0, stored);
      if (std::memcmp(mine, stored, t.entry_size() - 4) == 0) return;
    }
    result = ValueTaken(s, k.index(), rec, 0);
  });
  return result;
}

void FileStore::Cache(const Key& k, double fraction) {
  StoreState& s = S(k.file());
  KeyTree& t = *s.keys[size_t(k.index())];
  double want = std::clamp(fraction, 0.0, 1.0) * double(t.page_count());
  t.SetCacheLimit(std::clamp<size_t>(size_t(want), cache_pages_,
                                     std::max<size_t>(cache_pages_, 2048)),
                  CacheGrows());
}

void FileStore::Release(const Key& k) {
  S(k.file()).keys[size_t(k.index())]->SetCacheLimit(cache_pages_,
                                                     CacheGrows());
}

void FileStore::Close(File& f) {
  Guard("CLOSE", S(f), [&](StoreState& s) {
    if (!s.open) return;
    try {
      FlushClean(s);
    } catch (...) {
      CloseFiles(s);
      throw;
    }
    CloseFiles(s);
  });
}

void FileStore::CloseAll() {
  for (auto& [file, s] : files_) {
    if (!s->open) continue;
    SetErrorCode(0);  // each close's outcome is its own, as with CLOSE
    Close(const_cast<File&>(*file));
  }
}

void FileStore::DropAllForTests() {
  for (auto& [file, s] : files_) {
    for (auto& t : s->keys) t->Close();
    s->data.Close();
    s->open = false;
    s->broken = false;
    s->ResetSequence();
  }
}

void FileStore::SetCachePagesForTests(size_t pages) {
  cache_pages_ = pages;
  for (auto& [file, s] : files_) {
    for (auto& t : s->keys) t->SetCacheLimit(pages, CacheGrows());
  }
}

std::string FileStore::CheckFile(File& f) {
  StoreState& s = S(f);
  if (!s.open) return std::string(f.decl().name) + " is not open";
  try {
    uint32_t slots = s.data.slot_count(), head = s.data.free_head();
    const std::vector<uint32_t> damaged = s.data.damaged();
    std::string err = s.data.CheckFreeChain();
    if (!err.empty()) return err;
    for (size_t k = 0; k < s.keys.size(); ++k) {
      std::vector<uint8_t> want = CollectEntries(s, int(k));
      if (s.data.slot_count() != slots || s.data.free_head() != head) {
        return std::string(f.decl().name) +
               ": slot count or free chain head differ from the slots";
      }
      if (s.data.damaged() != damaged) {
        return std::string(f.decl().name) +
               ": the damaged records differ from the slots";
      }
      err = s.keys[k]->Check(want);
      if (!err.empty()) return err;
    }
    return "";
  } catch (const Fault& e) {
    return e.what;
  }
}

}  // namespace data
