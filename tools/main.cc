// kswtool: the data tools of ksw on the command line. Declares the
// registered subcommands, parses the command line and runs the one given;
// the exit status is 0, 1 (data or input at fault) or 2 (usage).
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "data/data_file.h"
#include "tools/tool.h"

namespace tools {
namespace {

std::vector<Subcommand>& Table() {
  static std::vector<Subcommand> table;
  return table;
}

}  // namespace

bool Register(Subcommand subcommand) {
  std::vector<Subcommand>& t = Table();
  auto at = std::lower_bound(
      t.begin(), t.end(), subcommand.name,
      [](const Subcommand& s, std::string_view name) { return s.name < name; });
  t.insert(at, std::move(subcommand));
  return true;
}

const std::vector<Subcommand>& Registered() { return Table(); }

void Fail(std::string message) {
  throw Failure{kDataFault, std::move(message)};
}

void UsageError(std::string message) {
  throw Failure{kUsage, std::move(message)};
}

}  // namespace tools

int main(int argc, char** argv) {
  // A write past the file size limit fails like a full disk (a clear
  // message, nothing half-written) instead of killing the process.
  signal(SIGXFSZ, SIG_IGN);
  // A subcommand reads each record once or twice, mostly in file order: a
  // mapping would save it nothing and would keep every page it touched
  // resident, so its memory grew with the file. Reads through the bounded
  // block cache keep it flat.
  data::SetMappedReads(false);
  CLI::App app{
      "kswtool: export, import, check and back up the data files of ksw"};
  app.name("kswtool");
  app.require_subcommand(1, 1);
  app.fallthrough();  // -C is accepted after the subcommand's name too
  tools::Global global;
  app.add_option("-C,--directory", global.dir,
                 "Work on the data files in DIR (default: the current "
                 "directory)")
      ->type_name("DIR");
  std::vector<std::pair<CLI::App*, tools::Run>> runs;
  for (const tools::Subcommand& s : tools::Registered()) {
    CLI::App* cmd =
        app.add_subcommand(std::string(s.name), std::string(s.summary));
    runs.emplace_back(cmd, s.declare(*cmd, global));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return tools::kUsage;
  }
  try {
    for (auto& [cmd, run] : runs) {
      if (cmd->parsed()) run();
    }
    return tools::kOk;
  } catch (const tools::Failure& f) {
    if (!f.message.empty())
      std::fprintf(stderr, "kswtool: %s\n", f.message.c_str());
    return f.status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kswtool: out of memory\n");
    return tools::kDataFault;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kswtool: %s\n", e.what());
    return tools::kDataFault;
  }
}
