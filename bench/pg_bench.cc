// The record store on a PostgreSQL server beside the file store, on the
// same accidents in one run: the load, the accident table's keys (Down,
// PgDn, locator; from the key to the frame written) and EMPLN_RPT to the
// spool file, whose bytes must be the same from both stores.
//
// Usage: pg_bench [records ...]   (default: 100000)
// Starts a private server in a temporary directory (as the tests do, with
// Debian's PostgreSQL 15 or $KSW_PG_BIN; fsync off, so the load measures
// the statements, not the disk), connected over its unix socket. Each store
// runs in a child process of its own, so the peak RSS is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "data/files.h"
#include "data/io.h"
#include "data/store.h"
#include "pgstore/pg_store.h"
#include "platform/ansi_renderer.h"
#include "platform/printer.h"
#include "platform/twins.h"
#include "program/reports.h"
#include "program/tables.h"
#include "screen/screen.h"
#include "tests/pg/pg_server.h"

namespace {

namespace fs = std::filesystem;
namespace key = platform::key;
using bench::Clock;
using bench::Seconds;

void Load(size_t n) {
  data::io::SetSyncEnabled(false);  // the file store's load without syncs
  bench::LoadAccidents(n);
  data::io::SetSyncEnabled(true);
}

struct Series {
  double sum_ms = 0, worst_ms = 0;
  int count = 0;
  void Add(double ms) {
    sum_ms += ms;
    worst_ms = std::max(worst_ms, ms);
    ++count;
  }
  double mean() const { return count ? sum_ms / count : 0; }
};

// What one child measured; sent to the parent through a pipe.
struct Results {
  double load_s = 0;
  Series down, pgdn, locate;
  double report_s = 0;
  uint64_t report_bytes = 0, report_hash = 0;
  double peak_mib = 0;
};

// Runs the accident table on the twins: Down, PgDn and locator searches.
void Browse(Results* r) {
  platform::TestDevices dev;
  platform::AnsiRenderer renderer;
  screen::ResetProgramWideState();
  std::mt19937 rng(7);
  std::vector<bench::Step<Series>> steps;
  steps.push_back({nullptr, {key::kDown}});  // bar to item 2
  for (int i = 0; i < 500; ++i) steps.push_back({&r->down, {key::kDown}});
  for (int i = 0; i < 500; ++i) steps.push_back({&r->pgdn, {key::kPgDn}});
  for (int i = 0; i < 200; ++i) {
    steps.push_back(
        {&r->locate, bench::LocatorBurst(bench::AccidentName(rng()))});
  }
  steps.push_back({nullptr, {key::kCtrlEsc}});
  bench::RunScript(
      dev, steps, [&] { return renderer.Frame(dev.display).size(); },
      [](Series& s, double seconds, size_t) { s.Add(seconds * 1e3); });
  INCIDENT_TBL();

  // The report to a spool file, on the twins' fixed date.
  platform::SpoolPrinter spool("PRN");
  platform::devices().printer = &spool;
  auto t = Clock::now();
  EMPLN_RPT();
  r->report_s = Seconds(t);
  platform::devices().printer = &dev.printer;
  std::ifstream in("PRN", std::ios::binary);
  uint64_t h = 1469598103934665603ull;
  for (char c; in.get(c);) {
    h = (h ^ uint8_t(c)) * 1099511628211ull;
    ++r->report_bytes;
  }
  r->report_hash = h;
}

Results InChild(const std::string& conninfo, size_t n) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char tmpl[] = "/tmp/ksw_pg_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) _exit(1);
    fs::current_path(tmpl);
    if (!conninfo.empty()) {
      data::UseStore(std::make_unique<pgstore::PgStore>(conninfo));
    }
    Results r;
    auto t = Clock::now();
    Load(n);
    r.load_s = Seconds(t);
    Browse(&r);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    r.peak_mib = u.ru_maxrss / 1024.0;
    data::CloseAll();
    fs::current_path("/");
    fs::remove_all(tmpl);
    if (write(fds[1], &r, sizeof r) != ssize_t(sizeof r)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Results r;
  if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) {
    std::fprintf(stderr, "the %s child failed\n",
                 conninfo.empty() ? "file store" : "server store");
    std::exit(1);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

void Print(const char* store, const Results& r) {
  std::printf("%-7s %8.1f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %9.2f %8.1f\n",
              store, r.load_s, r.down.mean(), r.down.worst_ms, r.pgdn.mean(),
              r.pgdn.worst_ms, r.locate.mean(), r.locate.worst_ms, r.report_s,
              r.peak_mib);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], 0, 10));
  if (sizes.empty()) sizes = {100000};
  if (!ksw_test::PgServer::Available()) {
    std::fprintf(stderr, "no PostgreSQL server binaries (KSW_PG_BIN)\n");
    return 1;
  }
  ksw_test::PgServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "cannot start PostgreSQL:\n%s\n",
                 server.log().c_str());
    return 1;
  }
  for (size_t n : sizes) {
    std::printf(
        "# %zu accidents; table keys in ms (mean, worst), EMPLN_RPT "
        "to the spool in s\n",
        n);
    std::printf("%-7s %8s %13s %13s %13s %9s %8s\n", "store", "load s", "Down",
                "PgDn", "locator", "EMPLN s", "peak MB");
    std::fflush(stdout);
    const Results file = InChild("", n);
    Print("file", file);
    std::fflush(stdout);
    const Results pg = InChild(server.NewDatabase(), n);
    Print("server", pg);
    std::printf("EMPLN_RPT server/file %.2f; %llu bytes, %s\n",
                pg.report_s / file.report_s,
                static_cast<unsigned long long>(pg.report_bytes),
                pg.report_hash == file.report_hash &&
                        pg.report_bytes == file.report_bytes
                    ? "the same from both stores"
                    : "DIFFERENT");
    std::fflush(stdout);
  }
  return 0;
}
