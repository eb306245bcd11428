// kswtool against the sqlite3 command-line shell on the same accidents:
// `kswtool import INCIDENT` against `.import --csv` into a table with the
// same three indexes, and `kswtool export INCIDENT` against `.mode csv` with
// `SELECT *`. Both are real processes run on the same CSV; the time is the
// wall-clock time of the process, the memory its peak resident set. The
// imported records are exported again and compared with the input, and
// SQLite's row count is checked.
//
// Usage: tool_bench [records ...]   (default: 100000 1000000)
// Environment: KSWTOOL_BINARY (default: ../tools/kswtool beside this
// program's folder), SQLITE3 (default: sqlite3 in PATH).
// Each command runs three times per size, alternating; the best time is
// printed, with the ratio kswtool/sqlite3.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

// Runs argv with standard input from `in` and output to `out` ("" leaves
// them /dev/null), and measures it.
Run Measure(const std::vector<std::string>& argv, const std::string& in,
            const std::string& out) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(
      &fa, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1,
                                   out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Run r;
  pid_t pid;
  auto t0 = Clock::now();
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  struct rusage ru {};
  while (wait4(pid, &status, 0, &ru) < 0) {
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.peak_kb = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (r.status != 0) {
    std::fprintf(stderr, "%s failed (%d)\n", argv[0].c_str(), r.status);
    std::exit(1);
  }
  return r;
}

std::string Name(std::mt19937& rng) {
  static const char* kSyl[] = {"an", "ber", "co", "dal", "el",  "fin", "gar",
                               "ho", "is",  "jo", "ka",  "lin", "mo",  "ner",
                               "os", "pet", "qu", "ros", "son", "ter"};
  std::string s;
  int n = 2 + int(rng() % 3);
  for (int i = 0; i < n; ++i) s += kSyl[rng() % 20];
  s[0] = char(s[0] - ('a' - 'A'));
  return s;
}

// n accidents as the CSV kswtool export writes for INCIDENT.DAT (record
// numbers 1..n, no value needing quotes).
void WriteAccidents(size_t n, const std::string& path) {
  std::mt19937 rng(1991);
  std::ofstream out(path, std::ios::binary);
  out << "RECORD,LNAME,FNAME,ID,DEPT,DATE,ACCIDENT,TIME,TREATMENT,TREATOR,"
         "GENCOMM,ORAL\r\n";
  static const char* kDepts[] = {"Shipping", "Assembly", "Office", "Paint",
                                 "Stores"};
  for (size_t i = 1; i <= n; ++i) {
    char date[16], time[8];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", int(1 + rng() % 12),
                  int(1 + rng() % 28), int(80 + rng() % 20));
    std::snprintf(time, sizeof time, "%02d:%02d", int(rng() % 24),
                  int(rng() % 60));
    out << i << ',' << Name(rng) << ',' << Name(rng).substr(0, 10) << ",E"
        << rng() % 50000 << ',' << kDepts[rng() % 5] << ',' << date
        << ",Cut finger on the " << Name(rng) << " machine," << time
        << ",Cleaned and dressed by " << Name(rng) << ',' << Name(rng)
        << " Care,Back to work the same day,"
        << (rng() % 3 == 0 ? "Aspirin" : "None") << "\r\n";
  }
}

// One accident line of the input as kswtool export gives it back: the
// month's tens digit and the hour's a blank below 10, those values quoted
// (they start with a blank).
std::string AsExported(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ls(line);
  std::string v;
  while (std::getline(ls, v, ',')) f.push_back(v);
  for (size_t i : {size_t(5), size_t(7)}) {  // DATE, TIME
    if (f.size() > i && !f[i].empty() && f[i][0] == '0') {
      f[i] = "\" " + f[i].substr(1) + "\"";
    }
  }
  std::string out;
  for (size_t k = 0; k < f.size(); ++k) out += (k ? "," : "") + f[k];
  return out;
}

// True when kswtool's export `got` holds the input `want` line for line.
// Streams both, so this process stays small (a child's peak memory counts
// the parent's until its exec).
bool SameRecords(const std::string& want, const std::string& got) {
  std::ifstream a(want, std::ios::binary), b(got, std::ios::binary);
  std::string x, y;
  bool header = true;
  for (;;) {
    bool more_a = bool(std::getline(a, x)), more_b = bool(std::getline(b, y));
    if (more_a != more_b) return false;
    if (!more_a) return true;
    if (header) {
      header = false;
    } else {
      x = AsExported(x.substr(0, x.size() - 1));
      x += '\r';
    }
    if (x != y) {
      std::fprintf(stderr, "want %s\ngot  %s\n", x.c_str(), y.c_str());
      return false;
    }
  }
}

size_t Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  size_t n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {100000, 1000000};
  std::string tool = std::getenv("KSWTOOL_BINARY") != nullptr
                         ? std::getenv("KSWTOOL_BINARY")
                         : (fs::absolute(argv[0]).parent_path().parent_path() /
                            "tools" / "kswtool")
                               .string();
  std::string sqlite =
      std::getenv("SQLITE3") != nullptr ? std::getenv("SQLITE3") : "sqlite3";
  const fs::path work = fs::absolute("tool-bench");
  std::printf(
      "| records | step | kswtool s | sqlite3 s | ratio | kswtool peak MB | "
      "sqlite3 peak MB |\n");
  std::printf("|---:|---|---:|---:|---:|---:|---:|\n");
  for (size_t n : sizes) {
    fs::remove_all(work);
    fs::create_directories(work / "ksw");
    const std::string csv = (work / "in.csv").string();
    WriteAccidents(n, csv);
    const std::string db = (work / "acc.db").string();
    const std::string schema = (work / "schema.sql").string(),
                      import_sql = (work / "import.sql").string(),
                      export_sql = (work / "export.sql").string();
    std::ofstream(schema)
        << "CREATE TABLE incident(rec INTEGER PRIMARY KEY, lname TEXT, fname "
           "TEXT, id TEXT, dept TEXT, date TEXT, accident TEXT, time TEXT, "
           "treatment TEXT, treator TEXT, gencomm TEXT, oral TEXT);\n"
           "CREATE INDEX lname_key ON incident(lname COLLATE NOCASE, rec);\n"
           "CREATE INDEX id_key ON incident(id COLLATE NOCASE, rec);\n"
           "CREATE INDEX date_key ON incident(date, rec);\n";
    std::ofstream(import_sql)
        << ".import --csv --skip 1 " << csv << " incident\n";
    std::ofstream(export_sql)
        << ".mode csv\n.headers on\nSELECT * FROM incident;\n";
    Run best[4];
    for (Run& b : best) b.seconds = 1e9;
    auto keep = [](Run& b, const Run& r) {
      if (r.seconds < b.seconds) b.seconds = r.seconds;
      b.peak_kb = std::max(b.peak_kb, r.peak_kb);
    };
    const std::string out_ksw = (work / "ksw.csv").string(),
                      out_sql = (work / "sql.csv").string();
    for (int trial = 0; trial < 3; ++trial) {
      // Empty files for kswtool, an empty indexed table for SQLite, made
      // outside the clock.
      fs::current_path(work / "ksw");
      data::ResetForTests();
      for (data::File* f :
           {&data::PEOPLE, &data::INCIDENT, &data::TREATOR, &data::DEPT}) {
        data::CREATE(*f);
      }
      data::CloseAll();
      fs::current_path(work);
      fs::remove(db);
      Measure({sqlite, db}, schema, "");

      keep(best[0],
           Measure({tool, "-C", (work / "ksw").string(), "import", "INCIDENT"},
                   csv, ""));
      keep(best[1], Measure({sqlite, db}, import_sql, ""));
      keep(best[2], Measure({tool, "-C", (work / "ksw").string(), "export",
                             "INCIDENT", "-o", out_ksw},
                            "", ""));
      keep(best[3], Measure({sqlite, db}, export_sql, out_sql));
    }
    // The same records came back out of both.
    if (!SameRecords(csv, out_ksw)) {
      std::fprintf(stderr, "kswtool export differs from the imported CSV\n");
      return 1;
    }
    size_t rows = Lines(out_sql);
    if (rows != n + 1) {
      std::fprintf(stderr, "sqlite3 exported %zu lines, not %zu\n", rows,
                   n + 1);
      return 1;
    }
    const char* steps[] = {"import", "export"};
    for (int s = 0; s < 2; ++s) {
      const Run& k = best[2 * s];
      const Run& q = best[2 * s + 1];
      std::printf("| %zu | %s | %.2f | %.2f | %.2f | %.1f | %.1f |\n", n,
                  steps[s], k.seconds, q.seconds, k.seconds / q.seconds,
                  k.peak_kb / 1024.0, q.peak_kb / 1024.0);
    }
    std::fflush(stdout);
  }
  if (std::getenv("TOOL_BENCH_KEEP") == nullptr) fs::remove_all(work);
  return 0;
}
