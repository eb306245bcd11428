// Browsing speed of the accident table over a large INCIDENT.DAT: time per
// Down, PgDn, Ctrl-PgDn (alternating with Ctrl-PgUp) and locator search,
// each from the key to the frame the renderer wrote into a pipe, and the
// terminal bytes per Down.
//
// Usage: browse_bench [records]   (default: 1000000)
// Prints the load time, per key kind the mean and the worst time and mean
// bytes per frame, and the peak resident memory after loading and after
// browsing (it stays flat: the table holds one page).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_records.h"
#include "data/files.h"
#include "data/io.h"
#include "data/store.h"
#include "platform/ansi_renderer.h"
#include "platform/twins.h"
#include "program/tables.h"
#include "screen/screen.h"

namespace {

namespace key = platform::key;
using bench::Clock;

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Load(size_t n) {
  data::io::SetSyncEnabled(false);  // the load is set-up, not measured
  bench::LoadAccidents(n);
  data::io::SetSyncEnabled(true);
}

struct Series {
  const char* name;
  std::vector<double> us;
  size_t bytes = 0;
};

void Print(const Series& s) {
  if (s.us.empty()) return;
  double sum = 0, worst = 0;
  for (double v : s.us) sum += v, worst = std::max(worst, v);
  std::printf(
      "%-12s %6zu keys  mean %8.1f us  worst %8.1f us  %7.1f bytes/frame\n",
      s.name, s.us.size(), sum / s.us.size(), worst,
      double(s.bytes) / s.us.size());
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  char tmpl[] = "/tmp/ksw_browse_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::filesystem::path dir = tmpl;
  std::filesystem::current_path(dir);

  auto t0 = Clock::now();
  Load(n);
  std::printf("records %zu, load %.1f s, peak RSS after load %ld kB\n", n,
              bench::Seconds(t0), PeakRssKb());

  // Frames go into a pipe that a thread drains, as a terminal would read.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  std::thread drain([fd = fds[0]] {
    char buf[65536];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });

  platform::TestDevices dev;
  platform::AnsiRenderer renderer;
  screen::ResetProgramWideState();
  auto flush = [&] {
    std::string frame = renderer.Frame(dev.display);
    for (size_t done = 0; done < frame.size();) {
      ssize_t w = write(fds[1], frame.data() + done, frame.size() - done);
      if (w <= 0) std::exit(1);
      done += static_cast<size_t>(w);
    }
    return frame.size();
  };

  Series down{"Down", {}}, pgdn{"PgDn", {}}, bottom{"Ctrl-PgDn/Up", {}},
      locate{"locator", {}};
  std::mt19937 rng(7);
  // The script: what to measure next; each step queues one key (or one burst
  // of typing) and the next wait for a key ends its measurement.
  std::vector<bench::Step<Series>> steps;
  steps.push_back({nullptr, {key::kDown}});  // bar to item 2
  for (int i = 0; i < 2000; ++i) steps.push_back({&down, {key::kDown}});
  for (int i = 0; i < 2000; ++i) steps.push_back({&pgdn, {key::kPgDn}});
  for (int i = 0; i < 200; ++i) {
    steps.push_back({&bottom, {i % 2 ? key::kCtrlPgUp : key::kCtrlPgDn}});
  }
  for (int i = 0; i < 500; ++i) {
    steps.push_back({&locate, bench::LocatorBurst(bench::AccidentName(rng()))});
  }
  steps.push_back({nullptr, {key::kCtrlEsc}});
  bench::RunScript(dev, steps, flush,
                   [](Series& s, double seconds, size_t bytes) {
                     s.us.push_back(seconds * 1e6);
                     s.bytes += bytes;
                   });
  INCIDENT_TBL();
  close(fds[1]);
  drain.join();

  Print(down);
  Print(pgdn);
  Print(bottom);
  Print(locate);
  std::printf("peak RSS after browsing %ld kB\n", PeakRssKb());

  for (data::File* f :
       {&data::PEOPLE, &data::INCIDENT, &data::TREATOR, &data::DEPT}) {
    data::CLOSE(*f);
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
