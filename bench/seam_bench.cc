// The cost of the calls the procedures make, with the files in memory: the
// record store's operations through the free functions (each forwards to the
// installed store) and the accident table's keys (the table engine, its
// declaration and the screen engine, without a terminal renderer). Every
// figure is CPU time per call, so a cost added between a procedure and the
// work (a forwarding layer, an engine indirection) shows, where disk time
// would hide it. bench/compare runs it on two revisions and prints the
// ratios (KSW_COMPARE_INSTRUCTIONS="StoreOperations TableKeys" adds the
// instruction counts of the two parts, which the machine's load does not move).
//
// Usage: seam_bench [records]   (default: 100000)
// Prints one line per operation: "<name> <nanoseconds per call> ns".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "data/files.h"
#include "data/io.h"
#include "data/store.h"
#include "platform/twins.h"
#include "screen/screen.h"
// The table procedures' header moved with the program's declarations; the
// bench builds on either side of that move.
#if __has_include("program/tables.h")
#include "program/tables.h"
#else
#include "browse/tables.h"
#endif

namespace {

namespace key = platform::key;
using bench::Clock;

// Runs `body` (which makes `calls` calls) `rounds` times and prints the
// fastest round's time per call: the figure least disturbed by other work
// on the machine.
void Measure(const char* name, int rounds, size_t calls,
             const std::function<void()>& body) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    body();
    const double ns =
        std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    best = std::min(best, ns / double(calls));
  }
  std::printf("%-22s %10.1f ns\n", name, best);
}

void StoreOperations(size_t n) {
  constexpr int kRounds = 5;
  data::File& f = data::INCIDENT;
  data::CACHE(INC::LNAME_KEY, 1.0);
  Measure("NEXT by key", kRounds, n, [&] {
    data::SET(INC::LNAME_KEY);
    for (size_t i = 0; i < n; ++i) data::NEXT(f);
    bench::ExitOnError("NEXT");
  });
  Measure("PREVIOUS by key", kRounds, n, [&] {
    data::SET(INC::LNAME_KEY);
    for (size_t i = 0; i < n; ++i) data::PREVIOUS(f);
    bench::ExitOnError("PREVIOUS");
  });
  Measure("NEXT record order", kRounds, n, [&] {
    data::SET(f);
    for (size_t i = 0; i < n; ++i) data::NEXT(f);
    bench::ExitOnError("NEXT");
  });
  constexpr size_t kLookups = 50000;
  std::vector<std::string> names;
  std::vector<uint32_t> numbers;
  std::mt19937 rng(42);  // the names that were loaded, in another order
  for (size_t i = 0; i < n; ++i) names.push_back(bench::AccidentName(rng()));
  std::shuffle(names.begin(), names.end(), rng);
  names.resize(std::min(names.size(), kLookups));
  for (size_t i = 0; i < names.size(); ++i) {
    numbers.push_back(1 + uint32_t(rng() % n));
  }
  Measure("GET by key", kRounds, names.size(), [&] {
    for (const std::string& name : names) {
      INC::LNAME = name;
      data::GET(f, INC::LNAME_KEY);
    }
    bench::ExitOnError("GET");
  });
  Measure("SET at value + NEXT", kRounds, names.size(), [&] {
    for (const std::string& name : names) {
      INC::LNAME = name;
      data::SET(INC::LNAME_KEY, INC::LNAME_KEY);
      data::NEXT(f);
    }
    bench::ExitOnError("NEXT");
  });
  Measure("GET by record number", kRounds, numbers.size(), [&] {
    for (uint32_t number : numbers) data::GET(f, number);
    bench::ExitOnError("GET");
  });
  // A change that leaves the keys alone: the record is rewritten in place.
  constexpr size_t kPuts = 5000;
  Measure("GET + PUT", kRounds, kPuts, [&] {
    for (size_t i = 0; i < kPuts; ++i) {
      data::GET(f, numbers[i % numbers.size()]);
      INC::GENCOMM = i % 2 ? "CHANGED" : "COMMENTS";
      data::PUT(f);
    }
    bench::ExitOnError("PUT");
  });
  data::RELEASE(INC::LNAME_KEY);
}

// The accident table's keys: each key pushed when the table waits, its time
// ending at the next wait.
void TableKeys() {
  platform::TestDevices dev;
  screen::ResetProgramWideState();
  struct Series {
    const char* name;
    double ns = 1e300;  // the fastest of the batches
  };
  Series down{"table Down"}, pgdn{"table PgDn"}, bottom{"table Ctrl-PgDn/Up"};
  struct Batch {
    Series* series;
    platform::Key key;
    int count;
  };
  std::vector<Batch> batches;
  batches.push_back({nullptr, key::kDown, 1});  // the bar onto item 2
  for (int r = 0; r < 5; ++r) {
    batches.push_back({&down, key::kDown, 2000});
    batches.push_back({&pgdn, key::kPgDn, 2000});
    batches.push_back({&bottom, key::kCtrlPgDn, 200});
  }
  size_t batch = 0;  // the batch being sent is batches[batch - 1]
  int sent = 0;
  Clock::time_point started;
  dev.keyboard.set_on_empty([&] {
    if (batch > 0 && sent < batches[batch - 1].count) {
      const Batch& b = batches[batch - 1];
      // Ctrl-PgDn and Ctrl-PgUp alternate, so each goes all the way.
      const bool up = b.key == key::kCtrlPgDn && sent % 2 == 1;
      ++sent;
      dev.keyboard.Push(up ? key::kCtrlPgUp : b.key);
      return;
    }
    if (batch > 0 && batches[batch - 1].series != nullptr) {
      const Batch& b = batches[batch - 1];
      const double ns =
          std::chrono::duration<double, std::nano>(Clock::now() - started)
              .count();
      b.series->ns = std::min(b.series->ns, ns / b.count);
    }
    if (batch >= batches.size()) {
      dev.keyboard.Push(key::kCtrlEsc);
      return;
    }
    ++batch;
    sent = 1;
    started = Clock::now();
    dev.keyboard.Push(batches[batch - 1].key);
  });
  INCIDENT_TBL();
  for (const Series* s : {&down, &pgdn, &bottom}) {
    std::printf("%-22s %10.1f ns\n", s->name, s->ns);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  if (n == 0) return 2;
  char tmpl[] = "/tmp/ksw_seam_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::filesystem::path dir = tmpl;
  std::filesystem::current_path(dir);
  // Writes reach the page cache only: the figures are the program's work.
  data::io::SetSyncEnabled(false);
  bench::LoadAccidents(n);
  StoreOperations(n);
  TableKeys();
  for (data::File* f :
       {&data::PEOPLE, &data::INCIDENT, &data::TREATOR, &data::DEPT}) {
    data::CLOSE(*f);
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
