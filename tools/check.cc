// kswtool check: verifies each data file and its key files (structure,
// checksums, every record reachable through every key and every key entry
// leading to its record), one line per file. With --repair the key files of
// a file found wanting are rebuilt from its records; records that cannot be
// read are left out of the keys and named.
#include <memory>

#include "data/store.h"
#include "tools/tool.h"
#include "tools/verify.h"
#include "tools/workspace.h"

namespace tools {
namespace {

struct Options {
  bool repair = false;
};

// Rebuilds f's key files from its records; the store leaves out the records
// it cannot read and lists them. Returns the line to print after "NAME: ";
// sets *lost when a record could not be read or the repair failed.
std::string Repair(Workspace& ws, data::File& f, bool* lost) {
  *lost = true;
  if (!ws.open(f)) ws.ReleaseDirect(f);
  try {
    data::BUILD(f);
  } catch (const Failure& stop) {
    return "cannot be repaired: " + stop.message;
  }
  if (int c = data::ERRORCODE()) {
    std::string why(data::ErrorText(c));
    if (c == data::kDuplicateKey) {
      why += " (listed in " + std::string(f.decl().label) + ".BLD)";
    }
    return "cannot be repaired: " + why;
  }
  std::string after = data::CheckFile(f);
  if (!after.empty()) return "still DAMAGED after the repair: " + after;
  std::string note = DamagedNote(f, data::DamagedRecords(f));
  *lost = !note.empty();
  return "repaired: key files rebuilt, " + Records(CountRecords(f)) + note;
}

void RunCheck(const Options& o, const Global& g) {
  Workspace ws(g.dir);
  ws.Lock(o.repair);
  bool fault = false;
  int missing = 0;
  for (data::File* f : kAllFiles) {
    Finding found = Verify(ws, *f);
    std::string line;
    switch (found.state) {
      case Finding::kSound: {
        // Records a rebuild left out are still damage, though the keys and
        // every other record are sound.
        std::string note = DamagedNote(*f, found.damaged);
        line = "sound, " + Records(found.records) + note;
        if (!note.empty()) fault = true;
        break;
      }
      case Finding::kMissing:
        ++missing;
        line = o.repair ? "missing; nothing to repair"
                        : "missing (ksw creates it empty at its next start)";
        break;
      case Finding::kUnavailable:
        line = "not checked: " + found.what;
        fault = true;
        break;
      case Finding::kDamaged:
        if (o.repair) {
          bool lost = false;
          line = Repair(ws, *f, &lost);
          if (lost) fault = true;
        } else {
          line = "DAMAGED: " + found.what;
          fault = true;
        }
        break;
    }
    std::printf("%s: %s\n", std::string(f->decl().name).c_str(), line.c_str());
    std::fflush(stdout);
  }
  ws.Release();
  if (missing == int(kAllFiles.size())) {
    Fail("no data files in " + ws.path());
  }
  if (fault) throw Failure{kDataFault, ""};
}

const bool kRegistered = Register(
    {"check", "Verify the data files and their key files",
     [](CLI::App& cmd, const Global& global) -> Run {
       auto o = std::make_shared<Options>();
       cmd.add_flag("--repair", o->repair,
                    "Rebuild the key files of a file found wanting, and say "
                    "which records could not be read");
       return [o, &global] { RunCheck(*o, global); };
     }});

}  // namespace
}  // namespace tools
