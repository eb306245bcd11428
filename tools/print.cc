// kswtool print: an existing spool file (the raw bytes ksw appends to PRN)
// rendered to a PDF file or sent to a print queue, one page per 66 lines
// or form feed, as ksw's own PDF and print-queue printers make them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "print/cups/make_printer.h"
#include "print/paper.h"
#include "print/pdf_renderer.h"
#include "print/setting.h"
#include "tools/tool.h"

namespace tools {
namespace {

struct Options {
  std::string spool = "PRN";
  std::string out;  // -o FILE
  std::string to;   // --to pdf:DIR | lp | lp:QUEUE
};

std::string SpoolPath(const Options& o, const Global& global) {
  if (!o.spool.empty() && o.spool[0] == '/') return o.spool;
  if (global.dir == ".") return o.spool;
  return global.dir + "/" + o.spool;
}

// Renders the spool to exactly `out`: a temporary file beside it, renamed
// when complete, so a reader never sees half a PDF.
void RenderToFile(int in, const std::string& out) {
  const size_t slash = out.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : out.substr(0, slash);
  std::string name;
  int pages = 0;
  int e = print::RenderToTemp(in, dir, print::SystemPaper(), &name, &pages);
  if (e == 0 && pages == 0)
    Fail("the spool file prints nothing; no PDF written");
  if (e == 0 && ::rename(name.c_str(), out.c_str()) != 0) {
    e = errno;
    ::unlink(name.c_str());
  }
  if (e != 0) Fail(out + ": " + std::strerror(e));
  std::printf("%s: %d page%s\n", out.c_str(), pages, pages == 1 ? "" : "s");
}

// The printer --to names; a usage error for anything but pdf:DIR and lp.
print::PrinterSetting Destination(const std::string& where) {
  std::string bad;
  const auto setting = print::ParsePrinterSetting(where.c_str(), &bad);
  if (!setting) UsageError("--to " + bad.substr(std::strlen("KSW_PRINTER=")));
  if (setting->kind == print::PrinterSetting::kSpool)
    UsageError("--to " + where + ": give pdf:DIR, lp or lp:QUEUE");
  return *setting;
}

// Sends the spool through the printer `to`, as one print run.
void SendTo(int in, const print::PrinterSetting& to, const std::string& title) {
  std::unique_ptr<platform::PrinterPort> p = print::MakePrinter(to);
  p->Take(title);
  char buf[64 * 1024];
  int error = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string why = std::strerror(errno);
      p->Discard();
      p->Release();
      Fail("reading the spool file: " + why);
    }
    if (n == 0) break;
    error = p->Write(std::string_view(buf, static_cast<size_t>(n)));
    if (error != 0) break;
  }
  if (error == 0) error = p->Flush();
  if (error != 0) {
    const std::string cause = p->ErrorCause(error);
    p->Discard();  // a print queue's PDF is kept in the current directory
    p->Release();
    std::string message = std::string(p->Name()) + ": " + cause;
    if (!p->Notice().empty()) message += " (" + p->Notice() + ")";
    Fail(message);
  }
  p->Release();
  if (p->Notice().empty()) Fail("the spool file prints nothing");
  std::printf("%s\n", p->Notice().c_str());
}

void RunPrint(const Options& o, const Global& global) {
  if (o.out.empty() == o.to.empty())
    UsageError("give either -o FILE or --to pdf:DIR|lp|lp:QUEUE");
  print::PrinterSetting to;
  if (!o.to.empty()) to = Destination(o.to);
  const std::string spool = SpoolPath(o, global);
  const int in = ::open(spool.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail(spool + ": " + std::strerror(errno));
  // The run is titled with the spool's file name ("PRN").
  const size_t slash = spool.rfind('/');
  const std::string title =
      slash == std::string::npos ? spool : spool.substr(slash + 1);
  if (!o.out.empty()) {
    RenderToFile(in, o.out);
  } else {
    SendTo(in, to, title);
  }
  ::close(in);
}

const bool kRegistered = Register(
    {"print", "Render a spool file to a PDF or send it to a print queue",
     [](CLI::App& cmd, const Global& global) -> Run {
       auto o = std::make_shared<Options>();
       cmd.add_option("SPOOL", o->spool,
                      "The spool file (default: PRN in the data directory)");
       cmd.add_option("-o,--output", o->out, "Write the PDF to FILE")
           ->type_name("FILE");
       cmd.add_option("--to", o->to,
                      "pdf:DIR (a PDF file named after the spool and the "
                      "time in DIR), lp (the default print queue) or "
                      "lp:QUEUE")
           ->type_name("WHERE");
       return [o, &global] { RunPrint(*o, global); };
     }});

}  // namespace
}  // namespace tools
