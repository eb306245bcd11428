// The command line of ksw: options, the usage text, the version.
#ifndef KSW_APP_COMMAND_LINE_H_
#define KSW_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace app {

// What the command line asks for.
struct CommandLine {
  enum Action { kRun, kHelp, kVersion, kError };
  Action action = kRun;
  // -C DIR / --directory DIR, in the order given; each is relative to the
  // one before, as with make and git.
  std::vector<std::string> directories;
  std::string error;  // kError: what was wrong, one line
};

// Reads argv[1..argc-1]. Touches nothing: no file, no terminal.
// Guarantees: action is kError with `error` set for an unknown option, a
// missing option value or an argument that is not an option.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage text (--help), ending in a newline.
std::string UsageText();

// The version line (--version), ending in a newline.
std::string VersionText();

}  // namespace app

#endif  // KSW_APP_COMMAND_LINE_H_
