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

#include "data/files.h"
#include "data/io.h"
#include "data/store.h"
#include "platform/ansi_renderer.h"
#include "platform/twins.h"
#include "program/tables.h"
#include "screen/screen.h"

namespace {

namespace key = platform::key;
using Clock = std::chrono::steady_clock;

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string RandomName(std::mt19937& rng) {
  // About 20000 distinct last names, so most names occur many times.
  static const char kLetters[] = "ABCDEFGHIJKLMNOPRSTW";
  std::string s;
  uint32_t v = rng() % 20000;
  for (int i = 0; i < 6; ++i) {
    s += kLetters[v % 20];
    v /= 20;
  }
  return s;
}

void Load(size_t n) {
  data::io::SetSyncEnabled(false);  // the load is set-up, not measured
  for (data::File* f :
       {&data::PEOPLE, &data::INCIDENT, &data::TREATOR, &data::DEPT}) {
    data::CREATE(*f);
  }
  std::mt19937 rng(42);
  for (size_t i = 0; i < n; ++i) {
    data::CLEAR(data::INCIDENT);
    INC::LNAME = RandomName(rng);
    INC::FNAME = "FIRST";
    INC::ID = std::to_string(i);
    INC::DEPT = "SHIPPING";
    INC::DATE = "12/21/91";
    INC::ACCIDENT = "A DESCRIPTION OF WHAT HAPPENED TO THE EMPLOYEE";
    INC::TIME = " 9:05";
    INC::TREATMENT = "THE TREATMENT THAT WAS GIVEN";
    INC::TREATOR = "NURSE";
    INC::GENCOMM = "COMMENTS";
    INC::ORAL = "ASPIRIN";
    data::ADD(data::INCIDENT);
    if (data::ERRORCODE() != 0) {
      std::fprintf(stderr, "ADD: %s\n",
                   std::string(data::ERROR_TEXT()).c_str());
      std::exit(1);
    }
  }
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
              std::chrono::duration<double>(Clock::now() - t0).count(),
              PeakRssKb());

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
  struct Step {
    Series* series;
    std::vector<platform::Key> keys;
  };
  std::vector<Step> steps;
  steps.push_back({nullptr, {key::kDown}});  // bar to item 2
  for (int i = 0; i < 2000; ++i) steps.push_back({&down, {key::kDown}});
  for (int i = 0; i < 2000; ++i) steps.push_back({&pgdn, {key::kPgDn}});
  for (int i = 0; i < 200; ++i) {
    steps.push_back({&bottom, {i % 2 ? key::kCtrlPgUp : key::kCtrlPgDn}});
  }
  for (int i = 0; i < 500; ++i) {
    std::string name = RandomName(rng).substr(0, 3);
    // Backspaces take back the text typed before; the whole burst costs one
    // search, after the pause.
    steps.push_back({&locate,
                     {key::kBackspace, key::kBackspace, key::kBackspace,
                      platform::Key(name[0]), platform::Key(name[1]),
                      platform::Key(name[2])}});
  }
  steps.push_back({nullptr, {key::kCtrlEsc}});

  size_t next = 0;
  Series* measuring = nullptr;
  Clock::time_point started;
  dev.keyboard.set_on_empty([&] {
    size_t bytes = flush();
    if (measuring != nullptr) {
      measuring->us.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - started)
              .count());
      measuring->bytes += bytes;
    }
    if (next >= steps.size()) return;
    const Step& s = steps[next++];
    measuring = s.series;
    started = Clock::now();
    for (platform::Key k : s.keys) dev.keyboard.Push(k);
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
