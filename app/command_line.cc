// The command line of ksw: one parser, the usage and version texts.
#include "app/command_line.h"

#include <string_view>

#ifndef KSW_VERSION
// Fallback for a build that does not define KSW_VERSION. It has to be a string literal, because
// VersionText joins it to its neighbours as adjacent literals.
#define KSW_VERSION "unknown"
#endif

namespace app {

// Scans left to right, and the first --help, --version or error decides: "--help --bogus" gives
// kHelp, "--bogus --help" gives kError. Directories collected before that point stay in the
// result.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  // Captures cl by reference but returns a copy of it, so a caller can write "return fail(...)" in
  // one step.
  auto fail = [&](std::string message) {
    cl.action = CommandLine::kError;
    cl.error = std::move(message);
    return cl;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      cl.action = CommandLine::kHelp;
      return cl;
    }
    if (arg == "--version") {
      cl.action = CommandLine::kVersion;
      return cl;
    }
    if (arg == "-C" || arg == "--directory") {
      if (i + 1 >= argc) {
        return fail("option " + std::string(arg) + " needs a directory");
      }
      // The ++i consumes the value, so the loop never reads it as an option: "-C --help" names a
      // directory called "--help".
      cl.directories.emplace_back(argv[++i]);
    } else if (arg.starts_with("--directory=")) {
      // 12 is the length of "--directory=". The rest is taken as it stands and may be empty.
      cl.directories.emplace_back(arg.substr(12));
    } else if (arg.starts_with("-C")) {
      // A bare "-C" was handled above, so at least one character follows here: "-Cdata" gives
      // "data".
      cl.directories.emplace_back(arg.substr(2));
    } else if (arg.starts_with("-")) {
      // A lone "-" or "--" also ends here; neither has a special meaning.
      return fail("unknown option '" + std::string(arg) + "'");
    } else {
      return fail("unexpected argument '" + std::string(arg) + "'");
    }
  }
  return cl;
}

std::string UsageText() {
  // One line per environment variable the program reads; add new ones here.
  static constexpr std::string_view kEnvironment[][2] = {
      {"TERM", "the terminal type; it must place the cursor (not \"dumb\")"},
      {"TERMINFO", "where to look up TERM first (also TERMINFO_DIRS)"},
      {"COLORTERM", "\"truecolor\" or \"24bit\": draw the exact PC colours"},
      {"STY", "set inside GNU screen: blanks are drawn as spaces"},
      {"KSW_PRINTER",
       "where reports go: file:PATH (the spool file, default\n"
       "               PRN), pdf:DIR (one PDF file per report in DIR), lp\n"
       "               or lp:QUEUE (one PDF print job per report)"},
      {"KSW_DATABASE",
       "a PostgreSQL connection string or URI: keep the records\n"
       "               on that server instead of in the files here (see the\n"
       "               manual; PGPASSFILE and the other PG variables apply)"},
  };
  std::string text =
      "Usage: ksw [-C DIR]\n"
      "       ksw --help | --version\n"
      "\n"
      "Records workplace accidents in an 80x25 colour text screen: the\n"
      "accidents, the employees treated, the caregivers and the departments,\n"
      "with lookup tables and four printed reports.\n"
      "\n"
      "Options:\n"
      "  -C DIR, --directory DIR  work in DIR instead of the current "
      "directory\n"
      "  --help                   show this text and exit\n"
      "  --version                show the version and exit\n"
      "\n"
      "Files, all in the working directory (missing data files are created):\n"
      "  PEOPLE.DAT INCIDENT.DAT TREATOR.DAT DEPT.DAT  the data files\n"
      "  *.K01 *.K02 *.K03  their key files, rebuilt when missing or stale\n"
      "  PRN                the printer: reports are appended to it (unless\n"
      "                     KSW_PRINTER says otherwise)\n"
      "\n"
      "Environment:\n";
  for (const auto& [name, what] : kEnvironment) {
    std::string line = "  " + std::string(name);
    // Pads the name to column 15, the indent that the continuation lines in kEnvironment also use.
    // KSW_DATABASE fills 14 columns and leaves one space; a longer name would touch its text or be
    // cut by resize.
    line.resize(15, ' ');
    text += line + std::string(what) + "\n";
  }
  text +=
      "\n"
      "Keys a terminal may not send: press Ctrl-J for Ctrl-Enter, Ctrl-] for\n"
      "Ctrl-Esc, Ctrl-Space for Shift-Space.\n"
      "\n"
      "Manual: man ksw (docs/ksw.1 in the source tree); all keys: "
      "docs/keys.md.\n";
  return text;
}

std::string VersionText() { return "ksw " KSW_VERSION "\n"; }

}  // namespace app
