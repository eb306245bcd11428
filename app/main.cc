// ksw: runs the program on the terminal it is started from, in the working
// directory (the current one, or the one -C names). KSW_DATABASE (a libpq
// connection string or URI) keeps the records in that PostgreSQL server
// instead of the working directory's files.
//
// Exit status: 0 after a normal end (the main menu left, or Esc while the
// terminal is too small), the stop box's status (1) after Esc there, 2 when
// the program cannot start (a bad command line, a directory it cannot work
// in, a terminal that cannot show the screen, standard input not a terminal)
// or fails unexpectedly. --help and --version exit 0. The terminal is
// restored on every way out.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "data/store.h"
#include "platform/printer.h"
#include "platform/program_end.h"
#include "platform/terminal.h"
#include "platform/terminfo.h"
#include "print/cups/make_printer.h"
#include "print/setting.h"
#include "program/startup.h"
#ifdef KSW_HAVE_PGSTORE
#include "pgstore/pg_store.h"
#endif

namespace {

// The program's own checks before it takes the terminal; a message and 2 on
// failure. Sets *printer to the printer KSW_PRINTER names (left empty for
// the spool file PRN, the session's own).
int Prepare(int argc, char** argv,
            std::unique_ptr<platform::PrinterPort>* printer) {
  const app::CommandLine cl = app::ParseCommandLine(argc, argv);
  switch (cl.action) {
    case app::CommandLine::kHelp:
      std::fputs(app::UsageText().c_str(), stdout);
      return 0;
    case app::CommandLine::kVersion:
      std::fputs(app::VersionText().c_str(), stdout);
      return 0;
    case app::CommandLine::kError:
      std::fprintf(stderr, "ksw: %s\n\n%s", cl.error.c_str(),
                   app::UsageText().c_str());
      return 2;
    case app::CommandLine::kRun:
      break;
  }
  for (const std::string& dir : cl.directories) {
    if (chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "ksw: cannot work in directory '%s': %s\n",
                   dir.c_str(), std::strerror(errno));
      return 2;
    }
  }
  std::string bad;
  const char* setting = std::getenv("KSW_PRINTER");
  const std::optional<print::PrinterSetting> chosen =
      print::ParsePrinterSetting(setting, &bad);
  if (!chosen) {
    std::fprintf(stderr, "ksw: %s\n", bad.c_str());
    return 2;
  }
  if (setting != nullptr && *setting != '\0')
    *printer = print::MakePrinter(*chosen);
  const std::string unfit = platform::TerminalUnfitReason();
  if (!unfit.empty()) {
    std::fprintf(stderr, "ksw: %s\n", unfit.c_str());
    return 2;
  }
  return -1;
}

// Installs the server store when KSW_DATABASE names one; false (with a
// message) when it is set but this build has no server store.
bool ChooseStore() {
  const char* db = std::getenv("KSW_DATABASE");
  if (db == nullptr || *db == '\0') return true;
#ifdef KSW_HAVE_PGSTORE
  data::UseStore(std::make_unique<pgstore::PgStore>(db));
  return true;
#else
  std::fputs(
      "ksw: KSW_DATABASE is set, but this ksw was built without the "
      "server store (libpq)\n",
      stderr);
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<platform::PrinterPort> printer;
  if (int status = Prepare(argc, argv, &printer); status >= 0) return status;
  if (!ChooseStore()) return 2;
  // A write past the user's file size limit then fails like a full disk
  // (the stop box names the operation) instead of killing the program
  // with the terminal left in raw mode.
  signal(SIGXFSZ, SIG_IGN);
  try {
    platform::TerminalSession session(printer.get());
    int status = 0;
    int end_signal = 0;
    try {
      bool close_files = true;
      try {
        KSW();
      } catch (const platform::ProgramEnd& end) {
        // 0: Esc while the terminal was too small; a hang-up or SIGTERM
        // between keys also closes the files cleanly.
        status = end.status;
        close_files = status == 0 || end.close_files;
        end_signal = end.signal;
      }
      // After a normal end, write the key files and the clean marks now,
      // while the screen is still there: a failure (a full disk) then shows
      // in the stop box and ends with its status, instead of a line on
      // standard error after an exit status of success. The files' records
      // are safe either way.
      if (close_files) data::CloseAll();
    } catch (const platform::ProgramEnd& end) {
      status = end.status;
    }
    session.Close();
    if (end_signal != 0) {
      // End as the signal would have, so a parent sees how the program ended.
      std::fflush(nullptr);
      signal(end_signal, SIG_DFL);
      raise(end_signal);
    }
    return status;
  } catch (const platform::ProgramEnd& end) {
    return end.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ksw: %s\n", e.what());
    return 2;
  }
}
