// Key rebuild: chunked sort, runs on disk, k-way merge into the bulk loader,
// duplicate listing on the way.
#include "data/key_build.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <queue>
#include <string>

#include "data/fault.h"
#include "data/io.h"

namespace data {
namespace {

// The sorted entries of one key: one chunk in memory, or runs in a file.
class Sorter {
 public:
  // Capacity is whole entries, at least one: a chunk of 2 MiB with 24-byte entries holds 2097152 /
  // 24 = 87381. Reserving it here keeps Add from reallocating.
  Sorter(size_t entry_size, size_t chunk_bytes, std::string run_path)
      : E_(entry_size),
        cap_(std::max<size_t>(1, chunk_bytes / entry_size)),
        run_path_(std::move(run_path)) {
    chunk_.reserve(cap_ * E_);
  }
  ~Sorter() {
    runs_.Close();
    if (!run_lengths_.empty()) io::Unlink(run_path_);
  }

  // Spills as soon as the chunk is full, so nothing waits for the next call. With room for 3
  // entries, 7 adds leave two runs of 3 on disk and one entry in memory.
  void Add(const uint8_t* e) {
    chunk_.insert(chunk_.end(), e, e + E_);
    if (chunk_.size() >= cap_ * E_) SpillRun();
  }

  // Ends the input; afterwards Next() yields every entry in order.
  void Finish() {
    // Once one run is on disk the rest must go there too, because Next reads either from the chunk
    // or from the runs, not from both.
    if (!run_lengths_.empty() && !chunk_.empty()) SpillRun();
    if (run_lengths_.empty()) {
      SortChunk();
      return;
    }
    // Swapping with an empty vector gives the memory back before the read buffers are allocated;
    // clear() would keep the capacity.
    std::vector<uint8_t>().swap(chunk_);
    uint64_t at = 0;
    // Runs lie back to back and lengths count entries: runs of 3 and 1 entries of 10 bytes become
    // the byte ranges 0 to 30 and 30 to 40.
    for (uint64_t len : run_lengths_) {
      Run r;
      r.at = at;
      r.end = at + len * E_;
      at = r.end;
      readers_.push_back(std::move(r));
    }
    // A reader needs its first buffer before it enters the heap, since the heap compares the
    // readers' current entries.
    for (size_t i = 0; i < readers_.size(); ++i) {
      if (Refill(i)) heap_.push(i);
    }
  }

  bool Next(uint8_t* out) {
    if (run_lengths_.empty()) {
      if (pos_ >= order_.size()) return false;
      std::memcpy(out, &chunk_[size_t(order_[pos_++]) * E_], E_);
      return true;
    }
    if (heap_.empty()) return false;
    size_t i = heap_.top();
    // The reader leaves the heap before its position moves; changing the entry of a reader still
    // inside would break the heap order.
    heap_.pop();
    Run& r = readers_[i];
    std::memcpy(out, &r.buf[r.pos], E_);
    r.pos += E_;
    if (r.pos < r.buf.size() || Refill(i)) heap_.push(i);
    return true;
  }

 private:
  struct Run {
    uint64_t at = 0, end = 0;  // the unread part of the run in the file
    std::vector<uint8_t> buf;
    size_t pos = 0;
  };
  // A priority_queue keeps its largest element on top, so "greater than" as the order puts the
  // smallest entry there.
  struct Later {
    const Sorter* s;
    bool operator()(size_t a, size_t b) const {
      const Run& x = s->readers_[a];
      const Run& y = s->readers_[b];
      return std::memcmp(&x.buf[x.pos], &y.buf[y.pos], s->E_) > 0;
    }
  };

  // Sorts 4-byte indices instead of the entries, which stay where they are in the chunk.
  void SortChunk() {
    order_.resize(chunk_.size() / E_);
    std::iota(order_.begin(), order_.end(), 0u);
    const uint8_t* base = chunk_.data();
    const size_t E = E_;
    std::sort(order_.begin(), order_.end(), [base, E](uint32_t a, uint32_t b) {
      return std::memcmp(base + size_t(a) * E, base + size_t(b) * E, E) < 0;
    });
    pos_ = 0;
  }

  void SpillRun() {
    if (!runs_.is_open()) {
      if (int e = runs_.Open(run_path_, O_RDWR | O_CREAT | O_TRUNC)) {
        ThrowIo(run_path_, e);
      }
    }
    SortChunk();
    std::vector<uint8_t> out(chunk_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
      std::memcpy(&out[i * E_], &chunk_[size_t(order_[i]) * E_], E_);
    }
    if (int e = runs_.Write(run_end_, out.data(), out.size())) {
      ThrowIo(run_path_, e);
    }
    run_end_ += out.size();
    run_lengths_.push_back(order_.size());
    chunk_.clear();
    order_.clear();
  }

  bool Refill(size_t i) {
    Run& r = readers_[i];
    if (r.at >= r.end) return false;
    // 64 KiB rounded down to whole entries, so that no entry is split between two buffers: for 24
    // bytes, 2730 * 24 = 65520.
    size_t want =
        size_t(std::min<uint64_t>(r.end - r.at, (64u << 10) / E_ * E_));
    r.buf.resize(want);
    size_t got = 0;
    if (int e = runs_.Read(r.at, r.buf.data(), want, &got)) {
      ThrowIo(run_path_, e);
    }
    if (got != want) ThrowDamaged(run_path_, "sort run cut short");
    r.at += want;
    r.pos = 0;
    return true;
  }

  const size_t E_;
  const size_t cap_;
  const std::string run_path_;
  std::vector<uint8_t> chunk_;
  std::vector<uint32_t> order_;
  size_t pos_ = 0;
  io::FileHandle runs_;
  uint64_t run_end_ = 0;
  std::vector<uint64_t> run_lengths_;
  std::vector<Run> readers_;
  // The comparator holds this object's address, so a sorter must stay where it was built;
  // RebuildKeys keeps each one behind a unique_ptr.
  std::priority_queue<size_t, std::vector<size_t>, Later> heap_{Later{this}};
};

// Appends to the .BLD file, which it creates at the first duplicate.
class DuplicateListing {
 public:
  explicit DuplicateListing(std::string path) : path_(std::move(path)) {}
  ~DuplicateListing() { Flush(); }

  void Add(const std::string& text) {
    if (!fh_.is_open()) {
      if (int e = fh_.Open(path_, O_WRONLY | O_CREAT | O_TRUNC)) {
        ThrowIo(path_, e);
      }
    }
    buf_ += text;
    if (buf_.size() >= (64u << 10)) Flush();
  }
  void Flush() {
    if (buf_.empty()) return;
    int e = fh_.Write(at_, buf_.data(), buf_.size());
    at_ += buf_.size();
    // Cleared even after a failed write, so the destructor's Flush does not try the same text
    // again.
    buf_.clear();
    // During unwinding the error is dropped, because a second exception leaving the destructor
    // would end the program.
    if (e && std::uncaught_exceptions() == 0) ThrowIo(path_, e);
  }

 private:
  std::string path_;
  io::FileHandle fh_;
  uint64_t at_ = 0;
  std::string buf_;
};

// Cuts at the last dot: "ORDERS.DAT" gives "ORDERS", and a name without a dot stays whole.
std::string BaseName(std::string_view data_file) {
  std::string name(data_file);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

}  // namespace

void RebuildKeys(const FileDecl& decl, DataFile& data,
                 std::vector<std::unique_ptr<KeyTree>>& keys, uint64_t token,
                 size_t chunk_bytes) {
  std::vector<std::unique_ptr<Sorter>> sorters;
  for (size_t k = 0; k < keys.size(); ++k) {
    sorters.push_back(
        std::make_unique<Sorter>(keys[k]->entry_size(), chunk_bytes,
                                 KeyFileName(decl.name, int(k) + 1) + ".sort"));
  }
  uint8_t e[kMaxEntry];
  data.Scan([&](uint32_t n, const char* rec) {
    for (size_t k = 0; k < keys.size(); ++k) {
      keys[k]->MakeEntry(rec, n, e);
      sorters[k]->Add(e);
    }
  });
  DuplicateListing listing(BaseName(decl.name) + ".BLD");
  // Asked only after the scan, which is what finds the damaged records.
  if (!data.damaged().empty()) {
    std::string text = "The Following record numbers are damaged in:\r\n" +
                       std::string(decl.name) + "\r\n\r\n";
    for (uint32_t n : data.damaged()) {
      text += "RECORD NUMBER: " + std::to_string(n) + "\r\n";
    }
    listing.Add(text);
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    Sorter& src = *sorters[k];
    src.Finish();
    // w covers the key value without the 4-byte record number, so entries of different records can
    // compare as equal.
    const size_t E = keys[k]->entry_size(), w = E - 4;
    const bool list = !decl.keys[k].duplicates;
    const std::string key_file = KeyFileName(decl.name, int(k) + 1);
    // Equal values arrive together: a group is listed once it has two.
    uint8_t prev[kMaxEntry];
    bool have_prev = false, in_group = false, heading = false;
    auto record_line = [&](const uint8_t* entry) {
      return "RECORD NUMBER: " + std::to_string(KeyTree::RecordOf(entry, E)) +
             "\r\n";
    };
    keys[k]->BuildFrom(key_file, token, [&](uint8_t* out) {
      if (!src.Next(out)) return false;
      if (list) {
        bool same = have_prev && std::memcmp(prev, out, w) == 0;
        // For A#3, A#7, A#9, B#2 the second entry writes records 3 and 7, the third writes just 9,
        // and B ends the group.
        if (same && !in_group) {
          if (!heading) {
            heading = true;
            listing.Add("The Following record numbers are duplicates for:\r\n" +
                        key_file + "\r\n");
          }
          listing.Add("\r\n" + record_line(prev));
        }
        if (same) listing.Add(record_line(out));
        in_group = same;
        // The whole entry is kept, as record_line(prev) needs its record number.
        std::memcpy(prev, out, E);
        have_prev = true;
      }
      return true;
    });
    sorters[k].reset();  // frees the chunk and removes the runs
  }
  // Written here, where a failure can still be thrown to the caller; the destructor then finds the
  // buffer empty.
  listing.Flush();
}

}  // namespace data
