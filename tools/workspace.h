// The data files of one directory as kswtool holds them for one subcommand:
// the directory entered, the one-writer lock taken, store stops turned into
// failures; and the look-ups of files, fields and keys by the names users
// type.
#ifndef KSW_TOOLS_WORKSPACE_H_
#define KSW_TOOLS_WORKSPACE_H_

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/files.h"
#include "data/io.h"
#include "data/store.h"

namespace tools {

// Installs the store kswtool works through (the first Workspace calls it):
// the server store when KSW_DATABASE names a server (as ksw does), else the
// file store of the directory. Fails when KSW_DATABASE is set but this
// build has no server store.
void ChooseStore();
// Makes this run work on the data files whatever KSW_DATABASE says (copy
// names its server on its own command line). Call before any Workspace.
void ChooseFileStore();
// True when the records are in a server (KSW_DATABASE), not in files.
bool OnServer();
// Fails, saying why, when the records are in a server: `what` ("import")
// works on the data files themselves.
void RequireFiles(std::string_view what);

// The four files in the order ksw opens them.
extern const std::array<data::File*, 4> kAllFiles;

// The file named `name`: "PEOPLE", "PEOPLE.DAT" or the prefix "PEO", in any
// letter case; nullptr when none is.
data::File* FindFile(std::string_view name);
// The key of `f` named `name`: "INC:LNAME_KEY", "LNAME_KEY" or "LNAME" (the
// field it orders by), in any letter case; -1 when none is.
int FindKey(const data::File& f, std::string_view name);
// Key number k of f (0-based, in declaration order).
data::Key& KeyOf(data::File& f, int k);
// A field's name without its file's prefix: "INC:LNAME" -> "LNAME".
std::string_view ShortName(std::string_view name);

// "the one-writer lock": the store locks a data file (flock) while it is
// open, and ksw keeps all four open while it runs. A Workspace opens each
// data file present in the directory; a file the store cannot keep open (its
// keys must be rebuilt, it is not one of ours) is locked directly instead.
class Workspace {
 public:
  // Enters `dir` and makes store stops throw Failure (status 1) with the
  // store's message. Fails when the directory cannot be entered.
  explicit Workspace(const std::string& dir);
  // Goes back to the directory the constructor started in (a later
  // Workspace may name its directory relative to that one).
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Takes the lock on every data file present. Fails naming the file when
  // another process (ksw, another kswtool) holds one. Afterwards code(f) is
  // OPEN's outcome for f: 0, 67 (read-only), 2 (no such file), 46, 38, 27,
  // another store code, or kStopped when OPEN stopped (stop_message(f)
  // says why); the store has f open when it is 0 or 67.
  // `write` requires write access: a read-only file fails.
  void Lock(bool write);
  static constexpr int kStopped = -1;
  int code(const data::File& f) const;
  const std::string& stop_message(const data::File& f) const;
  // The store's text for a failed open (for a server, its reason).
  const std::string& open_text(const data::File& f) const;
  bool open(const data::File& f) const;
  // Fails unless the store has f open, with a message saying what to do.
  void RequireOpen(const data::File& f) const;
  // Lets go of the direct lock on f (the store then opens it itself, for
  // example to BUILD it).
  void ReleaseDirect(const data::File& f);
  // Closes every file the store has open (in an orderly way, also those a
  // BUILD opened) and lets go of every lock; afterwards no file is open.
  void Release();
  // The absolute path of the directory.
  const std::string& path() const { return path_; }

 private:
  static size_t Index(const data::File& f);
  int home_ = -1;  // the directory the constructor started in
  std::string path_;
  std::array<int, 4> codes_{};
  std::array<std::string, 4> stops_, texts_;
  std::array<std::unique_ptr<data::io::FileHandle>, 4> direct_;
};

// The message for a file that another process holds.
std::string InUseMessage(const data::File& f);

}  // namespace tools

#endif  // KSW_TOOLS_WORKSPACE_H_
