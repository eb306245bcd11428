// kswtool restore: puts a backup folder's data files back in the data
// directory. The backup is verified first; the target must hold no records
// unless --force; the copies are written and synced in a staging folder and
// swapped in file by file (each swap leaves the old file set or the new);
// the result is verified again.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "data/store.h"
#include "tools/file_copy.h"
#include "tools/output.h"
#include "tools/staging.h"
#include "tools/tool.h"
#include "tools/verify.h"
#include "tools/workspace.h"

namespace tools {
namespace {

struct Options {
  std::string src;
  bool force = false;
};

// Removes a data file and its key files (key files first: a data file
// without its keys has them rebuilt, never trusted).
void RemoveFileSet(const data::FileDecl& d) {
  std::vector<std::string> names = FileSet(d);
  for (size_t i = names.size(); i-- > 0;) {
    if (::unlink(names[i].c_str()) != 0 && errno != ENOENT) {
      Fail("cannot remove " + names[i] + ": " + std::strerror(errno));
    }
  }
}

void RunRestore(const Options& o, const Global& g) {
  RequireFiles("kswtool restore");
  // SRC is taken before -C enters the data directory.
  const std::string src = Absolute(o.src);
  std::array<Finding, 4> backup;
  {
    Workspace b(src);
    b.Lock(false);
    bool any = false;
    for (size_t i = 0; i < kAllFiles.size(); ++i) {
      backup[i] = Verify(b, *kAllFiles[i]);
      if (backup[i].state == Finding::kDamaged) {
        Fail("the backup's " + std::string(kAllFiles[i]->decl().name) +
             " is damaged: " + backup[i].what + "; nothing was restored");
      }
      any = any || backup[i].state == Finding::kSound;
    }
    if (!any) Fail("no data files in " + b.path());
    b.Release();
  }
  Workspace ws(g.dir);
  ws.Lock(true);
  std::array<bool, 4> had{};
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    had[i] = ws.code(*kAllFiles[i]) != data::kFileNotFound;
  }
  if (!o.force) {
    for (data::File* f : kAllFiles) {
      const std::string name(f->decl().name);
      if (ws.code(*f) == data::kFileNotFound) continue;
      if (!ws.open(*f)) {
        Fail(name + " cannot be read (" +
             std::string(ws.code(*f) == Workspace::kStopped
                             ? ws.stop_message(*f)
                             : data::ErrorText(ws.code(*f))) +
             "); restore would replace it: give --force to do so");
      }
      if (uint64_t n = CountRecords(*f)) {
        Fail(name + " holds " + Records(n) +
             "; restore would replace them: give --force to do so");
      }
    }
  }
  Staging staging;
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    if (backup[i].state != Finding::kSound) continue;
    for (const std::string& file : FileSet(kAllFiles[i]->decl())) {
      CopySynced(src + "/" + file, staging.name() + "/" + file,
                 "restore " + file);
    }
  }
  SyncDir(staging.name());
  // The directory holds exactly the backup's files afterwards.
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    const data::FileDecl& d = kAllFiles[i]->decl();
    if (backup[i].state == Finding::kSound) {
      staging.SwapIn(d);
    } else {
      RemoveFileSet(d);
    }
  }
  SyncDir(".");
  const std::string dir = ws.path();
  ws.Release();
  Workspace after(dir);
  after.Lock(false);
  bool fault = false;
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    const data::File& f = *kAllFiles[i];
    Finding now = Verify(after, *kAllFiles[i]);
    std::string line;
    if (!SameContents(now, backup[i])) {
      fault = true;
      line = "DAMAGED after the restore" +
             (now.state == Finding::kDamaged ? ": " + now.what : std::string());
    } else if (now.state == Finding::kSound) {
      line = "restored, " + Records(now.records) + DamagedNote(f, now.damaged);
    } else {
      line = had[i] ? "not in the backup; removed" : "not in the backup";
    }
    std::printf("%s: %s\n", std::string(f.decl().name).c_str(), line.c_str());
  }
  after.Release();
  if (fault) throw Failure{kDataFault, ""};
}

const bool kRegistered = Register(
    {"restore", "Put the data files of a backup folder back",
     [](CLI::App& cmd, const Global& global) -> Run {
       auto o = std::make_shared<Options>();
       cmd.add_option("SRC", o->src, "A backup folder (made by kswtool backup)")
           ->required();
       cmd.add_flag("--force", o->force,
                    "Replace the files also when they hold records");
       return [o, &global] { RunRestore(*o, global); };
     }});

}  // namespace
}  // namespace tools
