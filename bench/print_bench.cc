// Printing speed and memory: EMPLN_RPT over N accidents to the spool file
// and to a PDF file (pdf:DIR), in one run each, and the PDF rendering of
// the spool's bytes on its own. Prints per size: pages, the time of each
// run, the rendering's time per page, and the peak resident memory of each
// run above what the process held before it (so a run whose memory grows
// with its pages shows it as the size grows).
//
// Usage: print_bench [accidents ...]   (default: 10000 100000)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "data/files.h"
#include "data/io.h"
#include "data/store.h"
#include "platform/devices.h"
#include "platform/printer.h"
#include "platform/twins.h"
#include "print/document_printer.h"
#include "print/paper.h"
#include "print/pdf_renderer.h"
#include "program/globals.h"
#include "program/reports.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Seconds;

long Status(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}
// Resets the peak to the current resident set.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Load(size_t n) {
  data::io::SetSyncEnabled(false);
  data::CREATE(data::INCIDENT);
  for (size_t i = 0; i < n; ++i) {
    INC::LNAME = "Worker" + std::to_string((i * 7919) % n);
    INC::FNAME = "Pat";
    INC::ID = "E" + std::to_string(i % 5000);
    INC::DEPT = "Dept " + std::to_string(i % 40);
    INC::DATE = " 5/07/91";
    INC::TIME = "14:05";
    INC::ACCIDENT = "Slipped on a wet floor near line " + std::to_string(i);
    INC::TREATMENT = "Cleaned and bandaged the wound";
    INC::TREATOR = "Dana Care";
    INC::GENCOMM = "Returned to work the same day";
    INC::ORAL = i % 2 ? "Aspirin" : "";
    data::ADD(data::INCIDENT);
    if (data::ERRORCODE() != 0) {
      std::fprintf(stderr, "ADD: %s\n",
                   std::string(data::ERROR_TEXT()).c_str());
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], 0, 10));
  if (sizes.empty()) sizes = {10000, 100000};
  const fs::path root = fs::temp_directory_path() / "ksw_print_bench";
  const print::Paper paper = *print::PaperNamed("letter");
  std::printf("%10s %7s %9s %9s %11s %9s %9s\n", "accidents", "pages",
              "spool s", "pdf s", "render ms/p", "spool kB", "pdf kB");
  for (size_t n : sizes) {
    fs::remove_all(root);
    fs::create_directories(root / "pdf");
    const fs::path old = fs::current_path();
    fs::current_path(root);
    platform::TestDevices dev;
    Load(n);

    platform::SpoolPrinter spool("PRN");
    platform::devices().printer = &spool;
    long base = Status("VmRSS:");
    ResetPeak();
    auto t0 = Clock::now();
    EMPLN_RPT();
    const double spool_s = Seconds(t0);
    const long spool_kb = Status("VmHWM:") - base;
    const int pages = REPORT_PAGE;

    print::PdfDirectoryPrinter pdf("pdf", paper);
    platform::devices().printer = &pdf;
    base = Status("VmRSS:");
    ResetPeak();
    t0 = Clock::now();
    EMPLN_RPT();
    const double pdf_s = Seconds(t0);
    const long pdf_kb = Status("VmHWM:") - base;

    // The rendering alone, from the spool's bytes.
    const int in = open("PRN", O_RDONLY);
    const int out = open("render.pdf", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int rendered = 0;
    t0 = Clock::now();
    if (print::RenderStream(in, out, paper, &rendered) != 0) return 1;
    const double render_s = Seconds(t0);
    close(in);
    close(out);
    std::printf("%10zu %7d %9.2f %9.2f %11.3f %9ld %9ld\n", n, pages, spool_s,
                pdf_s, render_s * 1000 / rendered, spool_kb, pdf_kb);
    data::CLOSE(data::INCIDENT);
    fs::current_path(old);
  }
  fs::remove_all(root);
  return 0;
}
