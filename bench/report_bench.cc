// Report printing speed: EMPLN_RPT and EMPID_RPT over a large INCIDENT.DAT
// to the spool file, against SQLite doing the same ordered select (an index
// on the same column, memory-mapped reads) and formatting and printing the
// same blocks through the same page engine. Both streams are compared byte
// for byte. Both look at the keyboard as the program does, through the real
// terminal code on a pseudo-terminal.
//
// Usage: report_bench [records ...]   (default: 100000 1000000)
// Prints the start-up time on a terminal that answers the device-attributes
// query and on one that stays silent, then per size and report: both times,
// the ratio ours/SQLite, and the peak resident memory while our report ran.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "bench/pty.h"
#include "data/files.h"
#include "data/io.h"
#include "data/store.h"
#include "platform/devices.h"
#include "platform/printer.h"
#include "platform/terminal.h"
#include "program/report_declarations.h"
#include "program/reports.h"
#include "reports/engine.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Seconds;

// Accepts the three result codes that mean success, so one helper serves exec and prepare
// (SQLITE_OK) as well as step (SQLITE_ROW, SQLITE_DONE). Anything else ends the process, so
// callers never handle a failed statement.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// Peak resident set (kB) since the last ResetPeak().
long PeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The prefix is six characters long; atol then skips the blanks before the number and stops at
    // the unit after it. If the line is absent the result is -1, not zero.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}
// Writing 5 makes Linux lower the peak to what is resident now, so memory still held from loading
// counts in the next reading. The temporary stream is closed at the end of the statement, which
// pushes the write out before the caller goes on.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Joins two to four syllables and capitalizes the first letter; about one name in eight gets a
// second capital, so "an" and "ber" give "Anber" or "ANber". The mixed case makes the case-blind
// ordering matter. Each syllable has at least two lower-case letters, so s[1] exists and the
// subtraction holds.
std::string Name(std::mt19937& rng) {
  static const char* kSyl[] = {"an", "ber", "co", "dal", "el",  "fin", "gar",
                               "ho", "is",  "jo", "ka",  "lin", "mo",  "ner",
                               "os", "pet", "qu", "ros", "son", "ter"};
  std::string s;
  int n = 2 + static_cast<int>(rng() % 3);
  for (int i = 0; i < n; ++i) s += kSyl[rng() % 20];
  s[0] = static_cast<char>(s[0] - ('a' - 'A'));
  if (rng() % 8 == 0) s[1] = static_cast<char>(s[1] - ('a' - 'A'));
  return s;
}

// The INCIDENT fields in record order, as SQLite columns c0..c10.
data::Field* const kFields[] = {&INC::LNAME,   &INC::FNAME,     &INC::ID,
                                &INC::DEPT,    &INC::DATE,      &INC::ACCIDENT,
                                &INC::TIME,    &INC::TREATMENT, &INC::TREATOR,
                                &INC::GENCOMM, &INC::ORAL};

// Fills both engines from one pass: each record is set up in the INC fields, added to the store,
// then bound for SQLite from those same fields. The fixed seed makes repeated runs at one size
// load the same data. Files are created in the current directory, so the caller must change to the
// scratch directory first.
void Load(size_t n, sqlite3* db) {
  std::mt19937 rng(42);
  data::io::SetSyncEnabled(false);
  data::CREATE(data::INCIDENT);
  // A negative cache_size is in KiB, so this is 11 MiB; the mmap_size is 2^40 bytes, which SQLite
  // lowers to its own limit. The BEGIN stays open across all the inserts and is ended by the
  // COMMIT below.
  Check(sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "PRAGMA mmap_size=1099511627776;"
                     "PRAGMA cache_size=-11264;"
                     "CREATE TABLE inc(c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr),
        db, "create");
  sqlite3_stmt* ins;
  Check(sqlite3_prepare_v2(db, "INSERT INTO inc VALUES(?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &ins, nullptr),
        db, "prepare insert");
  char buf[64];
  for (size_t i = 0; i < n; ++i) {
    INC::LNAME = Name(rng);
    INC::FNAME = Name(rng);
    // Numbers come from n / 2 + 1 values, so 100000 records share 50001 of them and many repeat.
    // About one in five gets a small 'e', so IDs that differ only in case occur too.
    std::snprintf(buf, sizeof buf, "%c%07u", rng() % 5 ? 'E' : 'e',
                  static_cast<unsigned>(rng() % (n / 2 + 1)));
    INC::ID = buf;
    INC::DEPT = "Dept " + std::to_string(rng() % 40);
    std::snprintf(buf, sizeof buf, "%2u/%02u/%02u",
                  static_cast<unsigned>(1 + rng() % 12),
                  static_cast<unsigned>(1 + rng() % 28),
                  static_cast<unsigned>(rng() % 100));
    INC::DATE = buf;
    std::snprintf(buf, sizeof buf, "%2u:%02u",
                  static_cast<unsigned>(rng() % 24),
                  static_cast<unsigned>(rng() % 60));
    INC::TIME = buf;
    INC::ACCIDENT = "Slipped on a wet floor near line " + std::to_string(i);
    INC::TREATMENT = "Cleaned and bandaged the wound";
    INC::TREATOR = Name(rng);
    INC::GENCOMM = "Returned to work the same day";
    INC::ORAL = rng() % 2 ? "Aspirin" : "";
    data::ADD(data::INCIDENT);
    if (data::ERRORCODE() != 0) {
      std::fprintf(stderr, "ADD: %s\n",
                   std::string(data::ERROR_TEXT()).c_str());
      std::exit(1);
    }
    for (int c = 0; c < 11; ++c) {
      std::string_view v = kFields[c]->view();  // full width, blanks included
      sqlite3_bind_text(ins, c + 1, v.data(), static_cast<int>(v.size()),
                        SQLITE_TRANSIENT);
    }
    Check(sqlite3_step(ins), db, "insert");
    // A statement that has been stepped must be reset before its parameters can be bound again for
    // the next record.
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  // Building the indexes after the rows avoids updating them on each insert. They use the NOCASE
  // collation that the report's ORDER BY names, without which SQLite could not take the order from
  // them and would have to sort.
  Check(sqlite3_exec(db,
                     "COMMIT;"
                     "CREATE INDEX inc_lname ON inc(c0 COLLATE NOCASE);"
                     "CREATE INDEX inc_id ON inc(c2 COLLATE NOCASE);",
                     nullptr, nullptr, nullptr),
        db, "index");
}

// The same report through SQLite: ordered select, the fields put into the
// record buffer, the same sections through the same engine.
void SqliteReport(sqlite3* db, const reports::ReportProcDecl& d,
                  const char* order_column) {
  reports::ReportRun run(d);
  reports::PRINT_SECTION(run.leading, run.leading_cr);
  reports::CLOSE_REPORT(run.leading);
  // The rowid settles ties: records with equal keys come out in the order they were loaded. The
  // byte-for-byte comparison depends on a fixed order among duplicates.
  std::string sql = "SELECT * FROM inc ORDER BY " + std::string(order_column) +
                    " COLLATE NOCASE, rowid";
  sqlite3_stmt* sel;
  Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &sel, nullptr), db, "select");
  auto take_date = [&] {
    run.page_header.SetHeaderDate(platform::clock().Today());
  };
  // Steps to the next row and copies it into the INC fields that the sections share with our
  // report. At the end it returns false without touching them, so the closing sections still find
  // the last record there.
  auto read = [&] {
    int rc = sqlite3_step(sel);
    Check(rc, db, "step");
    if (rc != SQLITE_ROW) return false;
    for (int c = 0; c < 11; ++c) {
      const char* v =
          reinterpret_cast<const char*>(sqlite3_column_text(sel, c));
      *kFields[c] = std::string_view(v, sqlite3_column_bytes(sel, c));
    }
    return true;
  };
  // Discards whatever keys are waiting. It runs after each section of the main report, so the
  // keyboard polling is part of the measured time.
  auto keys = [] {
    while (platform::keyboard().KeyWaitingSoon()) {
      platform::keyboard().ReadKey();
    }
  };
  // The first row is read before the report opens, so its values are already in the fields for the
  // first group header. With no rows the detail loop is skipped, but the group header, group
  // footer and end section are still printed.
  bool more = read();
  take_date();
  reports::OPEN_REPORT(run.report);
  const data::Field* g = d.group;
  if (g) {
    reports::PRINT_SECTION(run.report, *run.group_header);
    keys();
    std::memcpy(run.last_group, g->view().data(), g->width());
  }
  while (more) {
    reports::PRINT_SECTION(run.report, run.detail);
    keys();
    more = read();
    take_date();
    // Groups are compared as raw bytes although the order ignores case, so neighbours E0000012 and
    // e0000012 start separate groups. The fields already hold the new group's first record when
    // the old footer prints. Testing more leaves the last group's footer to the code after the
    // loop, so it prints once.
    if (g && more &&
        std::memcmp(g->view().data(), run.last_group, g->width()) != 0) {
      reports::PRINT_SECTION(run.report, *run.group_footer);
      keys();
      reports::PRINT_SECTION(run.report, *run.group_header);
      keys();
      std::memcpy(run.last_group, g->view().data(), g->width());
    }
  }
  if (g) {
    reports::PRINT_SECTION(run.report, *run.group_footer);
    keys();
  }
  reports::PRINT_SECTION(run.report, run.end);
  keys();
  reports::CLOSE_REPORT(run.report);
  // The statement must be finalized before main closes the database; sqlite3_close refuses while
  // one is outstanding.
  sqlite3_finalize(sel);
}

// A printer that takes every block and keeps nothing: the cost of reading
// and formatting without the spool's writes.
class DiscardPrinter : public platform::PrinterPort {
 public:
  std::string_view Name() const override { return "NUL"; }
  void Take(std::string_view) override { taken_ = true; }
  int Write(std::string_view bytes) override {
    bytes_ += bytes.size();
    return 0;
  }
  int Flush() override { return 0; }
  void Discard() override {}
  void Release() override { taken_ = false; }
  bool taken() const override { return taken_; }
  uint64_t bytes_ = 0;

 private:
  bool taken_ = false;
};

// Compares in 1 MiB steps. Files of 2.5 MiB take three full or partial reads and a fourth that
// yields zero bytes on both sides, which means equal. A difference in length shows up as unequal
// counts. A file that cannot be opened reads as empty.
bool SameFile(const char* a, const char* b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), ba.size());
    fb.read(bb.data(), bb.size());
    if (fa.gcount() != fb.gcount()) return false;
    if (std::memcmp(ba.data(), bb.data(), fa.gcount()) != 0) return false;
    if (fa.gcount() == 0) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], 0, 10));
  if (sizes.empty()) sizes = {100000, 1000000};

  for (bool answers : {true, false}) {
    bench::Pty pty(answers);
    platform::Display display;
    // The clock starts once the pseudo-terminal exists, so only the terminal's construction is
    // timed.
    auto t = Clock::now();
    platform::AnsiTerminal terminal(&display, pty.slave(), pty.slave());
    std::printf("# start-up on a terminal that %s: %.1f ms\n",
                answers ? "answers" : "stays silent", Seconds(t) * 1e3);
  }

  bench::Pty pty(true);
  platform::Display display;
  platform::AnsiTerminal terminal(&display, pty.slave(), pty.slave());
  platform::TerminalKeyboard keyboard(&terminal);
  platform::SystemClock clock;
  // Both names are relative, so the spool files belong to the current directory, where the
  // comparison and the removals below look for them.
  platform::SpoolPrinter ours("PRN"), theirs("SQL.PRN");
  platform::Install({&display, &keyboard, &clock, &ours});

  DiscardPrinter discard;
  std::printf("%10s %-10s %9s %9s %6s %9s %9s %6s %8s %6s\n", "records",
              "report", "ours s", "sqlite s", "ratio", "ours s", "sqlite s",
              "ratio", "peak MB", "same");
  std::printf("%21s %-26s %-26s\n", "", "  ---- to the spool ----",
              "  ---- output dropped ----");
  const fs::path start = fs::current_path();
  for (size_t n : sizes) {
    // The process number keeps simultaneous runs in separate directories.
    fs::path dir = fs::temp_directory_path() /
                   ("ksw_report_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    sqlite3* db;
    sqlite3_open("bench.db", &db);
    auto t = Clock::now();
    Load(n, db);
    std::printf("# loaded %zu records in %.1f s\n", n, Seconds(t));

    struct Run {
      const char* name;
      void (*report)();
      const reports::ReportProcDecl* decl;
      const char* column;
    } runs[] = {{"EMPLN_RPT", EMPLN_RPT, &reports::kEmplnRpt, "c0"},
                {"EMPID_RPT", EMPID_RPT, &reports::kEmpidRpt, "c2"}};
    // Each report runs four times: ours and SQLite's to the spool, then both again into the
    // discarding printer. The installed printer is switched between passes, since both sides print
    // through whichever device is current.
    for (const Run& r : runs) {
      fs::remove("PRN");
      fs::remove("SQL.PRN");
      platform::devices().printer = &ours;
      ResetPeak();
      t = Clock::now();
      r.report();
      double ours_s = Seconds(t);
      // Read before the SQLite pass starts, so that pass cannot raise the figure.
      long peak = PeakKb();
      platform::devices().printer = &theirs;
      t = Clock::now();
      SqliteReport(db, *r.decl, r.column);
      double sql_s = Seconds(t);
      bool same = SameFile("PRN", "SQL.PRN");
      fs::remove("PRN");
      fs::remove("SQL.PRN");
      platform::devices().printer = &discard;
      t = Clock::now();
      r.report();
      double ours_d = Seconds(t);
      t = Clock::now();
      SqliteReport(db, *r.decl, r.column);
      double sql_d = Seconds(t);
      // A ratio below 1 means ours was faster: 0.5 s against 2.0 s prints 0.25. The peak is in kB
      // and is divided by 1024 for the MB column.
      std::printf("%10zu %-10s %9.3f %9.3f %6.2f %9.3f %9.3f %6.2f %8.1f %6s\n",
                  n, r.name, ours_s, sql_s, ours_s / sql_s, ours_d, sql_d,
                  ours_d / sql_d, peak / 1024.0, same ? "yes" : "NO");
      std::fflush(stdout);
    }
    sqlite3_close(db);
    data::CLOSE(data::INCIDENT);
    // Leaves the scratch directory before deleting it, and gives the next size the same starting
    // point.
    fs::current_path(start);
    fs::remove_all(dir);
  }
  return 0;
}
