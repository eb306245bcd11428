// What several benchmarks share: the generated accidents they load, the
// timer, and the script that feeds the accident table one measured key (or
// burst of keys) each time it waits for the keyboard.
//
// Header only, so that bench/compare can build a benchmark of the working
// tree against an older revision by copying this file beside it.
#ifndef KSW_BENCH_BENCH_RECORDS_H_
#define KSW_BENCH_BENCH_RECORDS_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/store.h"
#include "platform/twins.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds elapsed since `since`.
inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A six-letter last name drawn from about 20000 distinct ones (v modulo
// 20000), so most names occur many times in a large file.
inline std::string AccidentName(uint32_t v) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPRSTW";
  std::string s;
  v %= 20000;
  for (int i = 0; i < 6; ++i) {
    s += kLetters[v % 20];
    v /= 20;
  }
  return s;
}

// Ends the benchmark with a message if the last store call failed.
inline void ExitOnError(const char* op) {
  if (data::ERRORCODE() != 0) {
    std::fprintf(stderr, "%s: %s\n", op,
                 std::string(data::ERROR_TEXT()).c_str());
    std::exit(1);
  }
}

// Requires: the current directory is empty. Creates the four files and adds
// `n` accidents numbered 0..n-1 with names from AccidentName (seeded 42, so
// every benchmark and every run gets the same records).
inline void LoadAccidents(size_t n) {
  for (data::File* f :
       {&data::PEOPLE, &data::INCIDENT, &data::TREATOR, &data::DEPT}) {
    data::CREATE(*f);
    ExitOnError("CREATE");
  }
  std::mt19937 rng(42);
  for (size_t i = 0; i < n; ++i) {
    data::CLEAR(data::INCIDENT);
    INC::LNAME = AccidentName(rng());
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
    ExitOnError("ADD");
  }
}

// One step of a key script: the keys queued together, and where their time
// is recorded (nullptr: not measured).
template <class Series>
struct Step {
  Series* series;
  std::vector<platform::Key> keys;
};

// The keys of one locator search for the first three letters of `name`:
// backspaces take back the text typed before; the whole burst costs one
// search, after the pause.
inline std::vector<platform::Key> LocatorBurst(const std::string& name) {
  return {platform::key::kBackspace, platform::key::kBackspace,
          platform::key::kBackspace, platform::Key(name[0]),
          platform::Key(name[1]),    platform::Key(name[2])};
}

// Requires: `steps` outlives the program's run on `dev`. Each time the
// program waits for a key: calls frame() (the frame's cost is part of the
// step), and if the step that ended was measured calls
// record(series, seconds since its keys were queued, frame()'s result);
// then queues the next step's keys. After the last step the keyboard stays
// empty, so the script should end with a key that leaves the program.
template <class Series, class Frame, class Record>
void RunScript(platform::TestDevices& dev,
               const std::vector<Step<Series>>& steps, Frame frame,
               Record record) {
  dev.keyboard.set_on_empty([&dev, &steps, frame, record, next = size_t{0},
                             measuring = static_cast<Series*>(nullptr),
                             started = Clock::time_point()]() mutable {
    const auto bytes = frame();
    if (measuring != nullptr) record(*measuring, Seconds(started), bytes);
    if (next >= steps.size()) return;
    const Step<Series>& s = steps[next++];
    measuring = s.series;
    started = Clock::now();
    for (platform::Key k : s.keys) dev.keyboard.Push(k);
  });
}

}  // namespace bench

#endif  // KSW_BENCH_BENCH_RECORDS_H_
