// kswtool backup: a consistent copy of the data files (and their key files)
// in a new folder under DEST named with the time. The files are copied
// under the lock into a hidden temporary folder, synced, verified there with
// the checks of `check`, and only then renamed to the final name.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "data/store.h"
#include "tools/file_copy.h"
#include "tools/output.h"
#include "tools/tool.h"
#include "tools/verify.h"
#include "tools/workspace.h"

namespace tools {
namespace {

struct Options {
  std::string dest;
};

// "ksw-backup-20261222-074512" for the local time now, made unique in
// `dest` with "-2", "-3", ...
std::string FolderName(const std::string& dest) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "ksw-backup-%Y%m%d-%H%M%S", &tm);
  std::string name = stamp;
  struct stat st;
  for (int i = 2; ::lstat((dest + "/" + name).c_str(), &st) == 0; ++i) {
    name = std::string(stamp) + "-" + std::to_string(i);
  }
  return name;
}

// Removes a temporary folder unless the backup got its final name.
class TempFolder {
 public:
  explicit TempFolder(std::string path) : path_(std::move(path)) {
    if (::mkdir(path_.c_str(), 0700) != 0) {
      Fail("cannot create " + path_ + ": " + std::strerror(errno));
    }
  }
  ~TempFolder() {
    if (!kept_) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

void RunBackup(const Options& o, const Global& g) {
  RequireFiles("kswtool backup");
  // DEST is taken before -C enters the data directory.
  const std::string dest = Absolute(o.dest);
  struct stat st;
  if (::stat(dest.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    UsageError(o.dest + " is not a directory");
  }
  Workspace ws(g.dir);
  ws.Lock(false);
  // Only sound files are copied: a copy of a damaged file would not pass
  // its own check.
  std::array<Finding, 4> source;
  bool any = false;
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    data::File& f = *kAllFiles[i];
    source[i] = Verify(ws, f);
    if (source[i].state == Finding::kDamaged) {
      Fail(std::string(f.decl().name) + ": " + source[i].what +
           " (run kswtool check --repair before the backup)");
    }
    any = any || source[i].state == Finding::kSound;
  }
  if (!any) Fail("no data files in " + ws.path());
  const std::string name = FolderName(dest);
  TempFolder temp(dest + "/." + name + ".tmp-" + std::to_string(::getpid()));
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    if (source[i].state != Finding::kSound) continue;
    const data::FileDecl& d = kAllFiles[i]->decl();
    for (const std::string& file : FileSet(d)) {
      CopySynced(file, temp.path() + "/" + file, "backup " + file);
    }
  }
  SyncDir(temp.path());
  ws.Release();
  // The copy must hold what the files held: sound, the same records.
  {
    Workspace copy(temp.path());
    copy.Lock(false);
    for (size_t i = 0; i < kAllFiles.size(); ++i) {
      data::File& f = *kAllFiles[i];
      Finding c = Verify(copy, f);
      if (!SameContents(c, source[i])) {
        Fail("the copy of " + std::string(f.decl().name) +
             " does not match the file" +
             (c.state == Finding::kDamaged ? ": " + c.what : std::string()) +
             "; nothing was backed up");
      }
    }
    copy.Release();
  }
  const std::string final_path = dest + "/" + name;
  if (::rename(temp.path().c_str(), final_path.c_str()) != 0) {
    Fail("cannot name the backup " + final_path + ": " + std::strerror(errno));
  }
  temp.Keep();
  SyncDir(dest);
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    const data::File& f = *kAllFiles[i];
    std::printf(
        "%s: %s\n", std::string(f.decl().name).c_str(),
        source[i].state == Finding::kSound
            ? (Records(source[i].records) + DamagedNote(f, source[i].damaged))
                  .c_str()
            : "missing; not in the backup");
  }
  std::printf("backed up to %s\n", final_path.c_str());
}

const bool kRegistered =
    Register({"backup", "Copy the data files into a new folder under DEST",
              [](CLI::App& cmd, const Global& global) -> Run {
                auto o = std::make_shared<Options>();
                cmd.add_option("DEST", o->dest,
                               "The folder to make the backup folder in")
                    ->required();
                return [o, &global] { RunBackup(*o, global); };
              }});

}  // namespace
}  // namespace tools
