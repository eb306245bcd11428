// Record store against SQLite on identical accident records.
//
// Usage: store_bench [max_records]   (default 100000; 1000000 adds 10^6)
// Runs each engine at each size in a child process of its own (so peak RSS
// is that engine's alone) in a fresh directory under the current one, and
// prints per workload both times and the ratio ours/SQLite.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/io.h"
#include "data/store.h"

namespace {

constexpr int kWorkloads = 12;
const char* const kNames[kWorkloads] = {
    "ADD durable (10^4)",   "ADD non-durable",
    "scan LNAME_KEY",       "scan ID_KEY",
    "scan DATE_KEY",        "locate + 2 NEXT (10^5)",
    "PUT LNAME (10^4)",     "DELETE + ADD (10^4)",
    "BUILD / CREATE INDEX", "OPEN",
    "peak RSS (MiB)",       "records read in scans"};

struct Results {
  double v[kWorkloads] = {};
};

double Now() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- identical records ------------------------------------------------------

struct Record {
  std::string f[11];  // the INCIDENT fields in order
};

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

Record MakeRecord(std::mt19937& rng) {
  Record r;
  char buf[64];
  r.f[0] = Surname(rng);
  r.f[1] = "First" + std::to_string(rng() % 500);
  std::snprintf(buf, sizeof buf, "%010u", unsigned(rng() % 4000000000u));
  r.f[2] = buf;
  r.f[3] = "Dept" + std::to_string(rng() % 40);
  std::snprintf(buf, sizeof buf, "%2u/%02u/%02u", unsigned(rng() % 12 + 1),
                unsigned(rng() % 28 + 1), unsigned(rng() % 30 + 70));
  r.f[4] = buf;
  r.f[5] = "Slipped on a wet floor near the loading bay, bruised knee";
  std::snprintf(buf, sizeof buf, "%2u:%02u", unsigned(rng() % 24),
                unsigned(rng() % 60));
  r.f[6] = buf;
  r.f[7] = "Cleaned and dressed the wound, ice pack applied";
  r.f[8] = "Nurse " + std::to_string(rng() % 30);
  r.f[9] = "Back to work after 20 minutes";
  r.f[10] = rng() % 3 ? "" : "Ibuprofen 200 mg";
  return r;
}

void ToBuffer(const Record& r) {
  data::Field* fields[] = {&INC::LNAME,   &INC::FNAME,     &INC::ID,
                           &INC::DEPT,    &INC::DATE,      &INC::ACCIDENT,
                           &INC::TIME,    &INC::TREATMENT, &INC::TREATOR,
                           &INC::GENCOMM, &INC::ORAL};
  for (int i = 0; i < 11; ++i) *fields[i] = r.f[i];
}

// Record number i of the run, the same for both engines, made on demand so
// that the benchmark itself holds no table of records.
Record RecordAt(uint64_t i) {
  std::mt19937 rng(uint32_t(i * 2654435761u + 1));
  return MakeRecord(rng);
}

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

// ---- our store
// ------------------------------------------------------------------

void OursRun(size_t n, bool with_durable, Results* r) {
  std::mt19937 rng(5);
  if (with_durable) {
    data::CREATE(data::INCIDENT);
    double t = Now();
    for (size_t i = 0; i < 10000; ++i) {
      ToBuffer(RecordAt(i));
      data::ADD(data::INCIDENT);
    }
    r->v[0] = Now() - t;
    data::CLOSE(data::INCIDENT);
  }
  data::io::SetSyncEnabled(false);
  data::CREATE(data::INCIDENT);
  double t = Now();
  for (size_t i = 0; i < n; ++i) {
    ToBuffer(RecordAt(i));
    data::ADD(data::INCIDENT);
  }
  r->v[1] = Now() - t;
  const data::Key* keys[] = {&INC::LNAME_KEY, &INC::ID_KEY, &INC::DATE_KEY};
  for (int k = 0; k < 3; ++k) {
    t = Now();
    size_t got = 0;
    data::SET(*keys[k]);
    while (!data::IS_EOF(data::INCIDENT)) {
      data::NEXT(data::INCIDENT);
      ++got;
    }
    r->v[2 + k] = Now() - t;
    r->v[11] += double(got);
  }
  std::vector<std::string> probes = Probes(100000);
  t = Now();
  for (const std::string& p : probes) {
    INC::LNAME = p;
    data::SET(INC::LNAME_KEY, INC::LNAME_KEY);
    data::NEXT(data::INCIDENT);
    data::NEXT(data::INCIDENT);
  }
  r->v[5] = Now() - t;
  t = Now();
  for (int i = 0; i < 10000; ++i) {
    data::GET(data::INCIDENT, uint32_t(rng() % n + 1));
    INC::LNAME = Surname(rng);
    data::PUT(data::INCIDENT);
  }
  r->v[6] = Now() - t;
  t = Now();
  for (int i = 0; i < 10000; ++i) {
    data::GET(data::INCIDENT, uint32_t(rng() % n + 1));
    if (data::ERRORCODE() != 0) continue;
    data::DELETE(data::INCIDENT);
    ToBuffer(RecordAt(rng() % n));
    data::ADD(data::INCIDENT);
  }
  r->v[7] = Now() - t;
  data::CLOSE(data::INCIDENT);
  for (int k = 1; k <= 3; ++k) {
    std::filesystem::remove(data::KeyFileName("INCIDENT.DAT", k));
  }
  t = Now();
  data::BUILD(data::INCIDENT);
  r->v[8] = Now() - t;
  data::CLOSE(data::INCIDENT);
  data::io::SetSyncEnabled(true);
  t = Now();
  data::OPEN(data::INCIDENT);
  data::SET(INC::LNAME_KEY);
  data::NEXT(data::INCIDENT);
  r->v[9] = Now() - t;
  data::CLOSE(data::INCIDENT);
}

// ---- SQLite
// -----------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, err);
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

sqlite3* OpenDb(const char* sync) {
  sqlite3* db = nullptr;
  sqlite3_open("inc.db", &db);
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, (std::string("PRAGMA synchronous=") + sync).c_str());
  return db;
}

const char* kSchema =
    "CREATE TABLE inc(lname TEXT COLLATE NOCASE, fname TEXT, id TEXT "
    "COLLATE NOCASE, dept TEXT, date TEXT COLLATE NOCASE, accident TEXT, "
    "time TEXT, treatment TEXT, treator TEXT, gencomm TEXT, oral TEXT)";
const char* kIndexes[] = {"CREATE INDEX k1 ON inc(lname)",
                          "CREATE INDEX k2 ON inc(id)",
                          "CREATE INDEX k3 ON inc(date)"};

void Insert(sqlite3_stmt* ins, const Record& rec) {
  for (int i = 0; i < 11; ++i) {
    sqlite3_bind_text(ins, i + 1, rec.f[i].data(), int(rec.f[i].size()),
                      SQLITE_STATIC);
  }
  sqlite3_step(ins);
  sqlite3_reset(ins);
}

void ReadRow(sqlite3_stmt* s) {
  for (int c = 0; c < 11; ++c) (void)sqlite3_column_text(s, c);
}

void SqliteRun(size_t n, bool with_durable, Results* r) {
  std::mt19937 rng(5);
  const char* ins_sql = "INSERT INTO inc VALUES(?,?,?,?,?,?,?,?,?,?,?)";
  if (with_durable) {
    sqlite3* db = OpenDb("FULL");
    Exec(db, kSchema);
    for (const char* ix : kIndexes) Exec(db, ix);
    sqlite3_stmt* ins = Prepare(db, ins_sql);
    double t = Now();
    for (size_t i = 0; i < 10000; ++i) Insert(ins, RecordAt(i));
    r->v[0] = Now() - t;
    sqlite3_finalize(ins);
    sqlite3_close(db);
    std::filesystem::remove("inc.db");
    std::filesystem::remove("inc.db-wal");
    std::filesystem::remove("inc.db-shm");
  }
  sqlite3* db = OpenDb("OFF");
  Exec(db, kSchema);
  for (const char* ix : kIndexes) Exec(db, ix);
  sqlite3_stmt* ins = Prepare(db, ins_sql);
  double t = Now();
  for (size_t i = 0; i < n; ++i) Insert(ins, RecordAt(i));
  r->v[1] = Now() - t;
  const char* scans[] = {
      "SELECT * FROM inc INDEXED BY k1 ORDER BY lname, rowid",
      "SELECT * FROM inc INDEXED BY k2 ORDER BY id, rowid",
      "SELECT * FROM inc INDEXED BY k3 ORDER BY date, rowid"};
  for (int k = 0; k < 3; ++k) {
    sqlite3_stmt* s = Prepare(db, scans[k]);
    t = Now();
    size_t got = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ReadRow(s);
      ++got;
    }
    r->v[2 + k] = Now() - t;
    r->v[11] += double(got);
    sqlite3_finalize(s);
  }
  std::vector<std::string> probes = Probes(100000);
  sqlite3_stmt* loc = Prepare(
      db, "SELECT * FROM inc WHERE lname >= ? ORDER BY lname, rowid LIMIT 2");
  t = Now();
  for (const std::string& p : probes) {
    sqlite3_bind_text(loc, 1, p.data(), int(p.size()), SQLITE_STATIC);
    while (sqlite3_step(loc) == SQLITE_ROW) ReadRow(loc);
    sqlite3_reset(loc);
  }
  r->v[5] = Now() - t;
  sqlite3_finalize(loc);
  sqlite3_stmt* get = Prepare(db, "SELECT * FROM inc WHERE rowid = ?");
  sqlite3_stmt* put = Prepare(db, "UPDATE inc SET lname = ? WHERE rowid = ?");
  t = Now();
  for (int i = 0; i < 10000; ++i) {
    sqlite3_int64 id = sqlite3_int64(rng() % n + 1);
    sqlite3_bind_int64(get, 1, id);
    if (sqlite3_step(get) == SQLITE_ROW) ReadRow(get);
    sqlite3_reset(get);
    std::string name = Surname(rng);
    sqlite3_bind_text(put, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(put, 2, id);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  r->v[6] = Now() - t;
  sqlite3_stmt* del = Prepare(db, "DELETE FROM inc WHERE rowid = ?");
  t = Now();
  for (int i = 0; i < 10000; ++i) {
    sqlite3_int64 id = sqlite3_int64(rng() % n + 1);
    sqlite3_bind_int64(get, 1, id);
    bool found = sqlite3_step(get) == SQLITE_ROW;
    if (found) ReadRow(get);
    sqlite3_reset(get);
    if (!found) continue;
    sqlite3_bind_int64(del, 1, id);
    sqlite3_step(del);
    sqlite3_reset(del);
    Insert(ins, RecordAt(rng() % n));
  }
  r->v[7] = Now() - t;
  sqlite3_finalize(get);
  sqlite3_finalize(put);
  sqlite3_finalize(del);
  sqlite3_finalize(ins);
  Exec(db, "DROP INDEX k1; DROP INDEX k2; DROP INDEX k3");
  t = Now();
  for (const char* ix : kIndexes) Exec(db, ix);
  r->v[8] = Now() - t;
  sqlite3_close(db);
  t = Now();
  db = OpenDb("FULL");
  sqlite3_stmt* first =
      Prepare(db, "SELECT * FROM inc INDEXED BY k1 ORDER BY lname LIMIT 1");
  if (sqlite3_step(first) == SQLITE_ROW) ReadRow(first);
  sqlite3_finalize(first);
  r->v[9] = Now() - t;
  sqlite3_close(db);
}

// Runs one engine at one size in a child in a fresh directory.
Results InChild(bool ours, size_t n, bool with_durable) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string dir = std::string("store_bench.") + (ours ? "ours." : "sql.") +
                      std::to_string(n);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    if (chdir(dir.c_str()) != 0) _exit(1);
    Results r;
    if (ours) {
      OursRun(n, with_durable, &r);
    } else {
      SqliteRun(n, with_durable, &r);
    }
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    r.v[10] = double(ru.ru_maxrss) / 1024.0;
    if (chdir("..") == 0) std::filesystem::remove_all(dir);
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Results r;
  if (read(fds[0], &r, sizeof r) != sizeof r) {
    std::fprintf(stderr, "benchmark child failed\n");
    std::exit(1);
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  size_t max_n = argc > 1 ? size_t(std::atof(argv[1])) : 100000;
  data::SetStopHandler([](const std::string& m) {
    std::fprintf(stderr, "%s\n", m.c_str());
    std::exit(3);
  });
  std::printf("| workload | records | ours | SQLite | ours/SQLite |\n");
  std::printf("|---|---|---|---|---|\n");
  for (size_t n = 10000; n <= max_n; n *= 10) {
    bool durable = n == 10000;
    Results a = InChild(true, n, durable);
    Results b = InChild(false, n, durable);
    for (int w = 0; w < kWorkloads - 1; ++w) {
      if (w == 0 && !durable) continue;
      const char* unit = w == 10 ? " MiB" : " s";
      std::printf("| %s | %zu | %.4g%s | %.4g%s | %.2f |\n", kNames[w], n,
                  a.v[w], unit, b.v[w], unit, b.v[w] > 0 ? a.v[w] / b.v[w] : 0);
    }
    if (a.v[11] != b.v[11]) {
      std::printf("| (scans read %g records here, %g in SQLite) | | | | |\n",
                  a.v[11], b.v[11]);
    }
    std::fflush(stdout);
  }
  return 0;
}
