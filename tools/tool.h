// kswtool's frame: subcommands that register themselves, the failures that
// end a subcommand with its exit status, and the global options.
//
// A subcommand is one .cc file in tools/ holding, at namespace scope,
//
//   const bool kRegistered = tools::Register({"name", "one-line summary",
//       [](CLI::App& cmd, const tools::Global& global) -> tools::Run {
//         auto opts = std::make_shared<Options>();
//         cmd.add_option(...);          // its own options and arguments
//         return [opts, &global] { RunName(*opts, global); };
//       }});
//
// main() declares every registered subcommand on the command line, parses
// it and calls the Run of the one given. A Run returns normally for success
// (exit 0) and throws Failure otherwise.
#ifndef KSW_TOOLS_TOOL_H_
#define KSW_TOOLS_TOOL_H_

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Exit statuses.
enum Status : int {
  kOk = 0,
  kDataFault = 1,  // the data files or the input are at fault
  kUsage = 2,      // the command line is wrong
};

// Ends a subcommand: main() prints "kswtool: <message>" on standard error
// (nothing when the message is empty) and exits with `status`.
struct Failure {
  int status;
  std::string message;
};
[[noreturn]] void Fail(std::string message);        // status 1
[[noreturn]] void UsageError(std::string message);  // status 2

// Options every subcommand takes.
struct Global {
  std::string dir = ".";  // -C DIR: the directory of the data files
};

using Run = std::function<void()>;

struct Subcommand {
  std::string_view name;
  std::string_view summary;
  // Declares the subcommand's options and arguments on `cmd` and returns
  // what runs it once the command line is parsed. `global` outlives the run.
  std::function<Run(CLI::App& cmd, const Global& global)> declare;
};

// Adds a subcommand (called from a namespace-scope initializer, before
// main()); returns true. The subcommands are listed in name order.
bool Register(Subcommand subcommand);
const std::vector<Subcommand>& Registered();

}  // namespace tools

#endif  // KSW_TOOLS_TOOL_H_
