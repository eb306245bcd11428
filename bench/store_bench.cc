// Record store against SQLite on identical accident records, warm and cold.
//
// Usage: store_bench [sizes ...]   (default: 10000 100000; 1000000 adds 10^6)
//
// Each engine runs at each size in a child process of its own (so its peak
// RSS is its own) in a fresh directory under the current one; the parent
// prints one table per size. The comparison is meant to be fair both ways:
//
// - SQLite at its best for each workload: WAL, memory-mapped reads over the
//   whole file, a page cache as large as the store's caches together;
//   non-durable ADD is compared with statement-at-a-time commits and with one
//   transaction, and the store's bulk load (the slots written one after
//   another, then the keys built by the sorted loader: the path of kswtool
//   import) with a load in one transaction followed by CREATE INDEX.
// - Records are made before the timed parts (in batches, outside the clock).
// - Both engines do the same operations: PUT and DELETE+ADD use the same
//   record numbers (distinct ones for DELETE+ADD), and SQLite's insert after
//   a delete takes the deleted rowid back, as the store reuses the slot.
// - Answers are checked: the record numbers every scan and locator returns
//   are hashed in order on both sides, and the full contents of the records
//   in key order are hashed after the loads and after the changes.
// - Cold: before each timed part both engines close and reopen their files
//   and drop them from the system's page cache (fdatasync, then
//   posix_fadvise DONTNEED); warm repeats the part right after.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "data/bulk_load.h"
#include "data/files.h"
#include "data/io.h"
#include "data/store.h"

namespace {

namespace fs = std::filesystem;

// ---- what is measured -------------------------------------------------------

enum Row {
  kAddDurable,    // per ADD, seconds (ratio against a 4 KiB write + sync)
  kSyncBaseline,  // one 4 KiB pwrite + fdatasync
  kAddPerStmt,    // non-durable ADD of n records; SQLite commit per insert
  kAddOneTxn,     // the same ADD time; SQLite in one transaction
  kBulk,          // BulkLoad; SQLite one transaction + CREATE INDEX
  kScanLname,
  kScanId,
  kScanDate,
  kLocate,     // 10^5 times SET at a name prefix + 2 NEXT
  kPut,        // 10^4 times GET by number + PUT of a new name
  kDeleteAdd,  // 10^4 times GET by number + DELETE + ADD
  kBuild,      // rebuild of the three keys
  kOpen,       // OPEN + first record by a key
  kRows
};
constexpr int kColdRuns = 2;  // [0] cold, [1] warm

const char* const kRowNames[kRows] = {"ADD durable (per op)",
                                      "4 KiB pwrite+fdatasync",
                                      "ADD non-durable",
                                      "ADD vs one txn",
                                      "bulk load",
                                      "scan LNAME_KEY",
                                      "scan ID_KEY",
                                      "scan DATE_KEY",
                                      "locate+2 NEXT x10^5",
                                      "PUT x10^4",
                                      "DELETE+ADD x10^4",
                                      "BUILD / CREATE INDEX",
                                      "OPEN + first record"};

struct Results {
  double t[kRows][kColdRuns] = {};
  uint64_t hash[kRows][kColdRuns] = {};  // record numbers returned, in order
  uint64_t content[3] = {};  // records in key order: after load, changes
  double data_mib = 0, keys_mib = 0, peak_rss_mib = 0;
  uint64_t mmap_size = 0;
  int ok = 0;
};

double Now() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// FNV-1a, 64 bits.
uint64_t Mix(uint64_t h, const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}
constexpr uint64_t kHashSeed = 0xcbf29ce484222325ull;
uint64_t MixNumber(uint64_t h, uint64_t v) { return Mix(h, &v, sizeof v); }

// ---- identical records ------------------------------------------------------

// A skewed pool of 3000 names: a few are very common (realistic
// duplicates), most are rare; mixed case as typed.
const std::vector<std::string>& NamePool() {
  static const std::vector<std::string> pool = [] {
    static const char* const kSyl[] = {"an", "ber", "son", "mil", "ler", "wa",
                                       "ri", "to",  "ka",  "sch", "mid", "ng",
                                       "ow", "ski", "el",  "ham", "mor", "gan"};
    std::vector<std::string> v;
    for (uint32_t idx = 0; idx < 3000; ++idx) {
      std::mt19937 name_rng(idx * 7919u + 13u);
      std::string s;
      for (int i = 0, n = 2 + int(name_rng() % 2); i < n; ++i) {
        s += kSyl[name_rng() % 18];
      }
      s[0] = char(s[0] - 'a' + 'A');
      if (idx % 17 == 0) {
        for (char& c : s) c = char(toupper(c));
      }
      v.push_back(s);
    }
    return v;
  }();
  return pool;
}

std::string Surname(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  return NamePool()[size_t(3000 * u(rng) * u(rng) * u(rng))];
}

data::Field* const kFields[11] = {
    &INC::LNAME,   &INC::FNAME,    &INC::ID,   &INC::DEPT,
    &INC::DATE,    &INC::ACCIDENT, &INC::TIME, &INC::TREATMENT,
    &INC::TREATOR, &INC::GENCOMM,  &INC::ORAL};

// Record `seed` of the run: the same fields for both engines.
void MakeRecord(uint64_t seed, std::string f[11]) {
  std::mt19937 rng(uint32_t(seed * 2654435761u + 1));
  char buf[64];
  f[0] = Surname(rng);
  f[1] = "First" + std::to_string(rng() % 500);
  std::snprintf(buf, sizeof buf, "%010u", unsigned(rng() % 4000000000u));
  f[2] = buf;
  f[3] = "Dept" + std::to_string(rng() % 40);
  std::snprintf(buf, sizeof buf, "%2u/%02u/%02u", unsigned(rng() % 12 + 1),
                unsigned(rng() % 28 + 1), unsigned(rng() % 30 + 70));
  f[4] = buf;
  f[5] = "Slipped on a wet floor near the loading bay, bruised knee";
  std::snprintf(buf, sizeof buf, "%2u:%02u", unsigned(rng() % 24),
                unsigned(rng() % 60));
  f[6] = buf;
  f[7] = "Cleaned and dressed the wound, ice pack applied";
  f[8] = "Nurse " + std::to_string(rng() % 30);
  f[9] = "Back to work after 20 minutes";
  f[10] = rng() % 3 ? "" : "Ibuprofen 200 mg";
}

constexpr size_t kRecLen = 323;

// Records made ahead of the clock: the store's record image and, for SQLite,
// each field's length without trailing blanks.
struct Batch {
  std::vector<char> image;
  std::vector<uint8_t> len;
  size_t count = 0;
  const char* rec(size_t i) const { return &image[i * kRecLen]; }
  const char* field(size_t i, int c) const {
    return rec(i) + kFields[c]->offset();
  }
};

template <class SeedOf>
void MakeBatch(size_t count, SeedOf seed_of, Batch* b) {
  b->image.resize(count * kRecLen);
  b->len.resize(count * 11);
  b->count = count;
  std::string f[11];
  for (size_t i = 0; i < count; ++i) {
    MakeRecord(seed_of(i), f);
    for (int c = 0; c < 11; ++c) *kFields[c] = f[c];
    std::memcpy(&b->image[i * kRecLen], data::INCIDENT.buffer(), kRecLen);
    for (int c = 0; c < 11; ++c) {
      b->len[i * 11 + size_t(c)] = uint8_t(kFields[c]->trimmed().size());
    }
  }
}

// Calls add(batch, i) for records first .. first+n-1 (seeds), timing only
// the calls.
template <class Add>
double TimedAdds(uint64_t first, size_t n, Add add) {
  constexpr size_t kBatch = 8192;
  Batch b;
  double total = 0;
  for (size_t done = 0; done < n; done += kBatch) {
    size_t cnt = std::min(kBatch, n - done);
    MakeBatch(
        cnt, [&](size_t i) { return first + done + i; }, &b);
    double t = Now();
    for (size_t i = 0; i < cnt; ++i) add(b, i);
    total += Now() - t;
  }
  return total;
}

// Prefixes of names (1-5 letters) for the locator.
std::vector<std::string> Probes(size_t n) {
  std::mt19937 rng(99);
  std::vector<std::string> v;
  for (size_t i = 0; i < n; ++i) {
    std::string s = Surname(rng);
    s.resize(std::min<size_t>(s.size(), 1 + rng() % 5));
    v.push_back(s);
  }
  return v;
}

// The work both engines do on a file of n records, fixed before any timing.
struct Plan {
  size_t n;
  std::vector<std::string> probes;
  std::vector<uint32_t> put_ids[kColdRuns];
  std::vector<std::string> put_names[kColdRuns];
  std::vector<uint32_t> del_ids[kColdRuns];  // distinct over both runs
  Batch del_adds[kColdRuns];
  static constexpr size_t kDurable = 1000;  // per run

  explicit Plan(size_t records) : n(records), probes(Probes(100000)) {
    std::mt19937 rng(5);
    std::vector<uint32_t> all(n);
    std::iota(all.begin(), all.end(), 1u);
    std::shuffle(all.begin(), all.end(), rng);
    const size_t ops = std::min<size_t>(10000, n / 2);
    for (int r = 0; r < kColdRuns; ++r) {
      for (size_t i = 0; i < ops; ++i) {
        put_ids[r].push_back(uint32_t(rng() % n + 1));
        put_names[r].push_back(Surname(rng));
      }
      del_ids[r].assign(all.begin() + ptrdiff_t(r * ops),
                        all.begin() + ptrdiff_t((r + 1) * ops));
      MakeBatch(
          ops, [&](size_t i) { return 5000000 + r * ops + i; }, &del_adds[r]);
    }
  }
};

// Makes a file's pages leave the system's page cache.
void DropFromPageCache(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// Before a durable part: the earlier parts' unsynced writes (either
// engine's) are written back first, so the syncs timed flush this part's
// own writes and not the system's backlog.
void NothingToWriteBack() { ::sync(); }

uint64_t FileBytes(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

double PeakRssMib() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

// The time of one 4 KiB pwrite + fdatasync into allocated space.
double SyncBaseline(size_t count) {
  int fd = open("sync.probe", O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<char> block(4096, 'x');
  for (size_t i = 0; i < count; ++i) {
    if (pwrite(fd, block.data(), 4096, off_t(i * 4096)) != 4096) std::exit(2);
  }
  fsync(fd);
  double t = Now();
  for (size_t i = 0; i < count; ++i) {
    if (pwrite(fd, block.data(), 4096, off_t(i * 4096)) != 4096) std::exit(2);
    fdatasync(fd);
  }
  double per = (Now() - t) / double(count);
  close(fd);
  unlink("sync.probe");
  return per;
}

// ---- our store
// ------------------------------------------------------------------

const data::Key* const kKeys[3] = {&INC::LNAME_KEY, &INC::ID_KEY,
                                   &INC::DATE_KEY};

void Expect(int want, const char* what) {
  if (data::ERRORCODE() != want) {
    std::fprintf(stderr, "%s: code %d %s\n", what, data::ERRORCODE(),
                 std::string(data::ERROR_TEXT()).c_str());
    std::exit(2);
  }
}

std::vector<std::string> OurFiles() {
  std::vector<std::string> v = {"INCIDENT.DAT"};
  for (int k = 1; k <= 3; ++k)
    v.push_back(data::KeyFileName("INCIDENT.DAT", k));
  return v;
}

// Before a timed part: cold closes and reopens (empty caches) and drops the
// files from the page cache; warm leaves everything as it is.
void OursPrepare(int run) {
  if (run != 0) return;
  data::CLOSE(data::INCIDENT);
  data::OPEN(data::INCIDENT);
  Expect(0, "OPEN");
  for (const std::string& p : OurFiles()) DropFromPageCache(p);
}

uint64_t OursContentHash() {
  uint64_t h = kHashSeed;
  data::SET(INC::LNAME_KEY);
  while (!data::IS_EOF(data::INCIDENT)) {
    data::NEXT(data::INCIDENT);
    Expect(0, "NEXT");
    for (data::Field* f : kFields) {
      std::string_view v = f->trimmed();
      h = Mix(h, v.data(), v.size());
      h = Mix(h, "\x1f", 1);
    }
  }
  return h;
}

void OursAdd(const Batch& b, size_t i) {
  std::memcpy(data::INCIDENT.buffer(), b.rec(i), kRecLen);
  data::ADD(data::INCIDENT);
}

// The store's bulk load of records 1..n, timed without the making of the
// records (done in batches from inside the load's record source).
double OursBulk(size_t n) {
  constexpr size_t kBatch = 8192;
  Batch b;
  size_t done = 0, next = 0, cnt = 0;
  double making = 0;
  const double t0 = Now();
  const int code = data::BulkLoad(
      data::kIncidentDecl, [&](char* record, uint32_t* number) {
        if (done == n) return false;
        if (next == cnt) {
          const double m = Now();
          cnt = std::min(kBatch, n - done);
          MakeBatch(
              cnt, [&](size_t i) { return done + i; }, &b);
          next = 0;
          making += Now() - m;
        }
        std::memcpy(record, b.rec(next++), kRecLen);
        *number = uint32_t(++done);
        return true;
      });
  if (code != 0) {
    std::fprintf(stderr, "bulk load: code %d\n", code);
    std::exit(2);
  }
  return Now() - t0 - making;
}

void OursRun(const Plan& plan, Results* r) {
  const size_t n = plan.n;
  data::io::SetSyncEnabled(false);
  // Bulk load in a directory of its own; its records must be the same as
  // those of the ADDs below.
  fs::create_directory("bulk");
  if (chdir("bulk") != 0) std::exit(2);
  r->t[kBulk][0] = OursBulk(n);
  data::OPEN(data::INCIDENT);
  Expect(0, "OPEN");
  const uint64_t bulk_content = OursContentHash();
  data::CLOSE(data::INCIDENT);
  if (chdir("..") != 0) std::exit(2);
  fs::remove_all("bulk");

  data::io::SetSyncEnabled(false);  // the bulk load switched them back on
  data::CREATE(data::INCIDENT);
  double t = TimedAdds(0, n, OursAdd);
  double t0 = Now();
  data::CLOSE(data::INCIDENT);  // what is still only in memory is written
  r->t[kAddPerStmt][0] = r->t[kAddOneTxn][0] = t + Now() - t0;
  data::OPEN(data::INCIDENT);
  Expect(0, "OPEN");
  r->content[0] = OursContentHash();
  if (r->content[0] != bulk_content) {
    std::fprintf(stderr, "bulk load: other records than the ADDs\n");
    std::exit(2);
  }

  for (int run = 0; run < kColdRuns; ++run) {
    for (int k = 0; k < 3; ++k) {
      OursPrepare(run);
      uint64_t h = kHashSeed;
      t = Now();
      data::SET(*kKeys[k]);
      while (!data::IS_EOF(data::INCIDENT)) {
        data::NEXT(data::INCIDENT);
        h = MixNumber(h, data::POINTER(data::INCIDENT));
      }
      r->t[kScanLname + k][run] = Now() - t;
      r->hash[kScanLname + k][run] = h;
    }
    OursPrepare(run);
    uint64_t h = kHashSeed;
    t = Now();
    for (const std::string& p : plan.probes) {
      INC::LNAME = p;
      data::SET(INC::LNAME_KEY, INC::LNAME_KEY);
      data::NEXT(data::INCIDENT);
      h = MixNumber(h, data::POINTER(data::INCIDENT));
      data::NEXT(data::INCIDENT);
      h = MixNumber(h, data::POINTER(data::INCIDENT));
    }
    r->t[kLocate][run] = Now() - t;
    r->hash[kLocate][run] = h;
  }
  for (int run = 0; run < kColdRuns; ++run) {
    OursPrepare(run);
    const auto& ids = plan.put_ids[run];
    t = Now();
    for (size_t i = 0; i < ids.size(); ++i) {
      data::GET(data::INCIDENT, ids[i]);
      INC::LNAME = plan.put_names[run][i];
      data::PUT(data::INCIDENT);
    }
    r->t[kPut][run] = Now() - t;
    Expect(0, "PUT");
  }
  for (int run = 0; run < kColdRuns; ++run) {
    OursPrepare(run);
    const auto& ids = plan.del_ids[run];
    const Batch& b = plan.del_adds[run];
    uint64_t h = kHashSeed;
    t = Now();
    for (size_t i = 0; i < ids.size(); ++i) {
      data::GET(data::INCIDENT, ids[i]);
      data::DELETE(data::INCIDENT);
      OursAdd(b, i);
      h = MixNumber(h, data::POINTER(data::INCIDENT));
    }
    r->t[kDeleteAdd][run] = Now() - t;
    r->hash[kDeleteAdd][run] = h;
    Expect(0, "DELETE+ADD");
  }
  r->content[1] = OursContentHash();

  // Durable appends onto the loaded file.
  data::io::SetSyncEnabled(true);
  r->t[kSyncBaseline][0] = r->t[kSyncBaseline][1] = SyncBaseline(1000);
  for (int run = 0; run < kColdRuns; ++run) {
    OursPrepare(run);
    NothingToWriteBack();
    t = TimedAdds(1000000 + n + run * Plan::kDurable, Plan::kDurable, OursAdd);
    r->t[kAddDurable][run] = t / double(Plan::kDurable);
    Expect(0, "ADD");
  }
  data::io::SetSyncEnabled(false);
  r->content[2] = OursContentHash();

  for (int run = 0; run < kColdRuns; ++run) {
    data::CLOSE(data::INCIDENT);
    for (int k = 1; k <= 3; ++k) {
      fs::remove(data::KeyFileName("INCIDENT.DAT", k));
    }
    if (run == 0) DropFromPageCache("INCIDENT.DAT");
    t = Now();
    data::BUILD(data::INCIDENT);
    r->t[kBuild][run] = Now() - t;
  }
  data::CLOSE(data::INCIDENT);
  data::io::SetSyncEnabled(true);
  for (int run = 0; run < kColdRuns; ++run) {
    if (run == 0) {
      for (const std::string& p : OurFiles()) DropFromPageCache(p);
    }
    t = Now();
    data::OPEN(data::INCIDENT);
    data::SET(INC::LNAME_KEY);
    data::NEXT(data::INCIDENT);
    r->t[kOpen][run] = Now() - t;
    Expect(0, "OPEN+NEXT");
    data::CLOSE(data::INCIDENT);
  }
  r->data_mib = double(FileBytes("INCIDENT.DAT")) / (1 << 20);
  for (int k = 1; k <= 3; ++k) {
    r->keys_mib +=
        double(FileBytes(data::KeyFileName("INCIDENT.DAT", k))) / (1 << 20);
  }
}

// ---- SQLite
// -----------------------------------------------------------------------

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), err);
    std::exit(2);
  }
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, sqlite3_errmsg(db));
    std::exit(2);
  }
  return s;
}

void Step(sqlite3* db, sqlite3_stmt* s) {
  int rc = sqlite3_step(s);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite step: %s\n", sqlite3_errmsg(db));
    std::exit(2);
  }
  sqlite3_reset(s);
}

// The store's caches at their largest for these files: the key pages of
// three keys being changed and the data file's block cache. SQLite gets as
// much.
constexpr int kCacheKiB = 3 * 8192 * 4 + 8 * 1024;

const char* kSchema =
    "CREATE TABLE inc(lname TEXT COLLATE NOCASE, fname TEXT, id TEXT "
    "COLLATE NOCASE, dept TEXT, date TEXT COLLATE NOCASE, accident TEXT, "
    "time TEXT, treatment TEXT, treator TEXT, gencomm TEXT, oral TEXT)";
const char* const kIndexes =
    "CREATE INDEX k1 ON inc(lname); CREATE INDEX k2 ON inc(id);"
    "CREATE INDEX k3 ON inc(date)";

struct Sql {
  sqlite3* db = nullptr;
  std::string path;
  sqlite3_stmt* ins = nullptr;     // next rowid
  sqlite3_stmt* ins_at = nullptr;  // given rowid
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* del = nullptr;
  sqlite3_stmt* loc = nullptr;

  void Open(const std::string& file, const char* sync) {
    path = file;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::exit(2);
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, std::string("PRAGMA synchronous=") + sync);
    Exec(db, "PRAGMA mmap_size=" + std::to_string(uint64_t(1) << 40));
    Exec(db, "PRAGMA cache_size=-" + std::to_string(kCacheKiB));
  }
  void PrepareAll() {
    ins = Prepare(db, "INSERT INTO inc VALUES(?,?,?,?,?,?,?,?,?,?,?)");
    ins_at = Prepare(db,
                     "INSERT INTO inc(rowid,lname,fname,id,dept,date,accident,"
                     "time,treatment,treator,gencomm,oral) "
                     "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    get = Prepare(db, "SELECT * FROM inc WHERE rowid = ?");
    put = Prepare(db, "UPDATE inc SET lname = ? WHERE rowid = ?");
    del = Prepare(db, "DELETE FROM inc WHERE rowid = ?");
    loc = Prepare(db,
                  "SELECT rowid, * FROM inc WHERE lname >= ? ORDER BY lname, "
                  "rowid LIMIT 2");
  }
  void Close() {
    for (sqlite3_stmt* s : {ins, ins_at, get, put, del, loc}) {
      sqlite3_finalize(s);
    }
    ins = ins_at = get = put = del = loc = nullptr;
    sqlite3_close(db);
    db = nullptr;
  }
  std::vector<std::string> Files() const { return {path, path + "-wal"}; }
  uint64_t MmapSize() {
    sqlite3_stmt* s = Prepare(db, "PRAGMA mmap_size");
    uint64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    return v;
  }
};

// Binds record i of the batch to parameters first .. first+10.
void Bind(sqlite3_stmt* st, const Batch& b, size_t i, int first) {
  for (int c = 0; c < 11; ++c) {
    sqlite3_bind_text(st, first + c, b.field(i, c), b.len[i * 11 + size_t(c)],
                      SQLITE_STATIC);
  }
}

void ReadRow(sqlite3_stmt* s, int from) {
  for (int c = from; c < from + 11; ++c) (void)sqlite3_column_text(s, c);
}

void SqlPrepare(Sql& q, int run, const char* sync) {
  if (run != 0) return;
  std::string path = q.path;
  q.Close();
  q.Open(path, sync);
  q.PrepareAll();
  for (const std::string& p : q.Files()) DropFromPageCache(p);
}

uint64_t SqlContentHash(Sql& q) {
  sqlite3_stmt* s = Prepare(q.db, "SELECT * FROM inc ORDER BY lname, rowid");
  uint64_t h = kHashSeed;
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int c = 0; c < 11; ++c) {
      h = Mix(h, sqlite3_column_text(s, c), size_t(sqlite3_column_bytes(s, c)));
      h = Mix(h, "\x1f", 1);
    }
  }
  sqlite3_finalize(s);
  return h;
}

void SqliteRun(const Plan& plan, Results* r) {
  const size_t n = plan.n;
  {  // Bulk: one transaction without indexes, then CREATE INDEX.
    Sql q;
    q.Open("bulk.db", "OFF");
    Exec(q.db, kSchema);
    sqlite3_stmt* ins =
        Prepare(q.db, "INSERT INTO inc VALUES(?,?,?,?,?,?,?,?,?,?,?)");
    Exec(q.db, "BEGIN");
    double t = TimedAdds(0, n, [&](const Batch& b, size_t i) {
      Bind(ins, b, i, 1);
      Step(q.db, ins);
    });
    double t0 = Now();
    Exec(q.db, "COMMIT");
    Exec(q.db, kIndexes);
    r->t[kBulk][0] = t + Now() - t0;
    sqlite3_finalize(ins);
    q.Close();
    for (const char* f : {"bulk.db", "bulk.db-wal", "bulk.db-shm"}) {
      fs::remove(f);
    }
  }
  {  // The same records, indexed, in one transaction.
    Sql q;
    q.Open("txn.db", "OFF");
    Exec(q.db, kSchema);
    Exec(q.db, kIndexes);
    q.PrepareAll();
    Exec(q.db, "BEGIN");
    double t = TimedAdds(0, n, [&](const Batch& b, size_t i) {
      Bind(q.ins, b, i, 1);
      Step(q.db, q.ins);
    });
    double t0 = Now();
    Exec(q.db, "COMMIT");
    r->t[kAddOneTxn][0] = t + Now() - t0;
    q.Close();
    for (const char* f : {"txn.db", "txn.db-wal", "txn.db-shm"}) {
      fs::remove(f);
    }
  }
  Sql q;
  q.Open("inc.db", "OFF");
  Exec(q.db, kSchema);
  Exec(q.db, kIndexes);
  q.PrepareAll();
  r->t[kAddPerStmt][0] = TimedAdds(0, n, [&](const Batch& b, size_t i) {
    Bind(q.ins, b, i, 1);
    Step(q.db, q.ins);
  });
  r->content[0] = SqlContentHash(q);

  const char* scans[3] = {
      "SELECT rowid, * FROM inc INDEXED BY k1 ORDER BY lname, rowid",
      "SELECT rowid, * FROM inc INDEXED BY k2 ORDER BY id, rowid",
      "SELECT rowid, * FROM inc INDEXED BY k3 ORDER BY date, rowid"};
  for (int run = 0; run < kColdRuns; ++run) {
    for (int k = 0; k < 3; ++k) {
      SqlPrepare(q, run, "OFF");
      sqlite3_stmt* s = Prepare(q.db, scans[k]);
      uint64_t h = kHashSeed;
      double t = Now();
      while (sqlite3_step(s) == SQLITE_ROW) {
        ReadRow(s, 1);
        h = MixNumber(h, uint64_t(sqlite3_column_int64(s, 0)));
      }
      r->t[kScanLname + k][run] = Now() - t;
      r->hash[kScanLname + k][run] = h;
      sqlite3_finalize(s);
    }
    SqlPrepare(q, run, "OFF");
    uint64_t h = kHashSeed;
    double t = Now();
    for (const std::string& p : plan.probes) {
      sqlite3_bind_text(q.loc, 1, p.data(), int(p.size()), SQLITE_STATIC);
      int rows = 0;
      while (sqlite3_step(q.loc) == SQLITE_ROW) {
        ReadRow(q.loc, 1);
        h = MixNumber(h, uint64_t(sqlite3_column_int64(q.loc, 0)));
        ++rows;
      }
      for (; rows < 2; ++rows) h = MixNumber(h, 0);  // as POINTER after EOF
      sqlite3_reset(q.loc);
    }
    r->t[kLocate][run] = Now() - t;
    r->hash[kLocate][run] = h;
  }
  for (int run = 0; run < kColdRuns; ++run) {
    SqlPrepare(q, run, "OFF");
    const auto& ids = plan.put_ids[run];
    double t = Now();
    for (size_t i = 0; i < ids.size(); ++i) {
      sqlite3_bind_int64(q.get, 1, ids[i]);
      if (sqlite3_step(q.get) == SQLITE_ROW) ReadRow(q.get, 0);
      sqlite3_reset(q.get);
      const std::string& name = plan.put_names[run][i];
      sqlite3_bind_text(q.put, 1, name.data(), int(name.size()), SQLITE_STATIC);
      sqlite3_bind_int64(q.put, 2, ids[i]);
      Step(q.db, q.put);
    }
    r->t[kPut][run] = Now() - t;
  }
  for (int run = 0; run < kColdRuns; ++run) {
    SqlPrepare(q, run, "OFF");
    const auto& ids = plan.del_ids[run];
    const Batch& b = plan.del_adds[run];
    uint64_t h = kHashSeed;
    double t = Now();
    for (size_t i = 0; i < ids.size(); ++i) {
      sqlite3_bind_int64(q.get, 1, ids[i]);
      if (sqlite3_step(q.get) == SQLITE_ROW) ReadRow(q.get, 0);
      sqlite3_reset(q.get);
      sqlite3_bind_int64(q.del, 1, ids[i]);
      Step(q.db, q.del);
      // The deleted rowid is taken again, as the store reuses the slot.
      sqlite3_bind_int64(q.ins_at, 1, ids[i]);
      Bind(q.ins_at, b, i, 2);
      Step(q.db, q.ins_at);
      h = MixNumber(h, uint64_t(sqlite3_last_insert_rowid(q.db)));
    }
    r->t[kDeleteAdd][run] = Now() - t;
    r->hash[kDeleteAdd][run] = h;
  }
  r->content[1] = SqlContentHash(q);

  Exec(q.db, "PRAGMA synchronous=FULL");
  for (int run = 0; run < kColdRuns; ++run) {
    SqlPrepare(q, run, "FULL");
    NothingToWriteBack();
    double t = TimedAdds(1000000 + n + run * Plan::kDurable, Plan::kDurable,
                         [&](const Batch& b, size_t i) {
                           Bind(q.ins, b, i, 1);
                           Step(q.db, q.ins);
                         });
    r->t[kAddDurable][run] = t / double(Plan::kDurable);
  }
  Exec(q.db, "PRAGMA synchronous=OFF");
  r->content[2] = SqlContentHash(q);
  r->mmap_size = q.MmapSize();

  for (int run = 0; run < kColdRuns; ++run) {
    Exec(q.db, "DROP INDEX k1; DROP INDEX k2; DROP INDEX k3");
    SqlPrepare(q, run, "OFF");
    double t = Now();
    Exec(q.db, kIndexes);
    r->t[kBuild][run] = Now() - t;
  }
  Exec(q.db, "PRAGMA wal_checkpoint(TRUNCATE)");
  q.Close();
  for (int run = 0; run < kColdRuns; ++run) {
    if (run == 0) {
      DropFromPageCache("inc.db");
      DropFromPageCache("inc.db-wal");
    }
    double t = Now();
    q.Open("inc.db", "FULL");
    sqlite3_stmt* first =
        Prepare(q.db, "SELECT * FROM inc INDEXED BY k1 ORDER BY lname LIMIT 1");
    if (sqlite3_step(first) == SQLITE_ROW) ReadRow(first, 0);
    sqlite3_finalize(first);
    r->t[kOpen][run] = Now() - t;
    q.Close();
  }
  r->data_mib =
      double(FileBytes("inc.db") + FileBytes("inc.db-wal")) / (1 << 20);
}

// Runs one engine at one size in a child in a fresh directory.
Results InChild(bool ours, size_t n) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string dir = std::string("store_bench.") + (ours ? "ours." : "sql.") +
                      std::to_string(n);
    fs::remove_all(dir);
    fs::create_directory(dir);
    if (chdir(dir.c_str()) != 0) _exit(1);
    Results r;
    {
      Plan plan(n);
      if (ours) {
        OursRun(plan, &r);
      } else {
        SqliteRun(plan, &r);
      }
    }
    r.peak_rss_mib = PeakRssMib();
    r.ok = 1;
    if (chdir("..") == 0) fs::remove_all(dir);
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Results r;
  size_t got = 0;
  while (got < sizeof r) {
    ssize_t k = read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
    if (k <= 0) break;
    got += size_t(k);
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  if (got != sizeof r || !r.ok) {
    std::fprintf(stderr, "benchmark child failed\n");
    std::exit(1);
  }
  return r;
}

// The target each row is held to: the largest acceptable ratio.
double Target(int row) {
  switch (row) {
    case kAddDurable:
      return 1.3;  // against the 4 KiB write + sync
    case kAddPerStmt:
    case kScanLname:
    case kScanId:
    case kScanDate:
    case kLocate:
    case kPut:
    case kDeleteAdd:
      return 0.5;
    case kBulk:
      return 1.0;
    default:
      return 0;
  }
}

std::string Time(double s) {
  char buf[32];
  if (s < 1e-3) {
    std::snprintf(buf, sizeof buf, "%.1f µs", s * 1e6);
  } else if (s < 1) {
    std::snprintf(buf, sizeof buf, "%.1f ms", s * 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f s", s);
  }
  return buf;
}

std::string Ratio(double a, double b, double target) {
  if (b <= 0) return "";
  char buf[32];
  double r = a / b;
  std::snprintf(buf, sizeof buf, "%.2f%s", r,
                target <= 0   ? ""
                : r <= target ? " ok"
                              : " MISS");
  return buf;
}

void PrintTable(size_t n, const Results& a, const Results& b) {
  std::printf("\n### %zu records\n\n", n);
  std::printf(
      "| workload | ours cold | SQLite cold | ratio | ours warm | SQLite warm "
      "| ratio | target |\n|---|---|---|---|---|---|---|---|\n");
  for (int w = 0; w < kRows; ++w) {
    if (w == kSyncBaseline) continue;
    const bool once = w == kAddPerStmt || w == kAddOneTxn || w == kBulk;
    double target = Target(w);
    std::string cells[2][3];
    for (int run = 0; run < kColdRuns; ++run) {
      if (once && run == 0) continue;
      int src = once ? 0 : run;
      double ours = a.t[w][src], theirs = b.t[w][src];
      if (w == kAddDurable) {
        // Held to the device's own write + sync, SQLite shown beside it.
        cells[run][0] = Time(ours);
        cells[run][1] =
            Time(theirs) + " (sync " + Time(a.t[kSyncBaseline][0]) + ")";
        cells[run][2] = Ratio(ours, a.t[kSyncBaseline][0], target) + " vs sync";
      } else {
        cells[run][0] = Time(ours);
        cells[run][1] = Time(theirs);
        cells[run][2] = Ratio(ours, theirs, target);
      }
    }
    char tgt[16] = "";
    if (target > 0) std::snprintf(tgt, sizeof tgt, "≤ %.1f", target);
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", kRowNames[w],
                cells[0][0].c_str(), cells[0][1].c_str(), cells[0][2].c_str(),
                cells[1][0].c_str(), cells[1][1].c_str(), cells[1][2].c_str(),
                tgt);
  }
  const double ours_files = a.data_mib + a.keys_mib;
  std::printf(
      "| file size | %.1f MiB (data %.1f + keys %.1f) | %.1f MiB | %s "
      "| | | | ≤ 1.5 |\n",
      ours_files, a.data_mib, a.keys_mib, b.data_mib,
      Ratio(ours_files, b.data_mib, 1.5).c_str());
  std::printf("| peak RSS | %.1f MiB | %.1f MiB | %.2f | | | | |\n",
              a.peak_rss_mib, b.peak_rss_mib, a.peak_rss_mib / b.peak_rss_mib);
  // Answers: the same record numbers in the same order, the same records.
  std::string wrong;
  for (int w : {kScanLname, kScanId, kScanDate, kLocate, kDeleteAdd}) {
    for (int run = 0; run < kColdRuns; ++run) {
      if (a.hash[w][run] != b.hash[w][run]) {
        wrong +=
            std::string(" ") + kRowNames[w] + (run ? " (warm)" : " (cold)");
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (a.content[i] != b.content[i]) wrong += " records#" + std::to_string(i);
  }
  std::printf(
      "\nAnswers %s; SQLite mmap_size %llu, cache %d KiB.\n",
      wrong.empty() ? "identical on both sides" : ("DIFFER:" + wrong).c_str(),
      static_cast<unsigned long long>(b.mmap_size), kCacheKiB);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(size_t(std::atof(argv[i])));
  if (sizes.empty()) sizes = {10000, 100000};
  data::SetStopHandler([](const std::string& m) {
    std::fprintf(stderr, "%s\n", m.c_str());
    std::exit(3);
  });
  for (size_t n : sizes) {
    Results a = InChild(true, n);
    Results b = InChild(false, n);
    PrintTable(n, a, b);
  }
  return 0;
}
