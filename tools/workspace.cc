// Entering the directory, the lock on the data files, name look-ups.
#include "tools/workspace.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/tool.h"
#ifdef KSW_HAVE_PGSTORE
#include "pgstore/pg_store.h"
#endif

namespace tools {
namespace {

// Settles whether the process works on files or on a server, and holds the data files of one
// directory for a subcommand. The Workspace constructor chooses the store, enters the directory
// and makes store stops throw Failure; Lock then opens each file and records the outcome in arrays
// indexed in the order of kAllFiles, which the accessors read back. A file the store did not keep
// open may be held through direct_ until ReleaseDirect or Release. The working directory and the
// stop handler belong to the whole process.
bool g_store_chosen = false;
// Once set, OnServer answers false whatever the environment says.
bool g_files_only = false;

// Folds ASCII letters only, independent of the locale: 'a' (97) less 32 is 'A' (65).
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void ChooseStore() {
  // Every Workspace calls this, but the server store is installed once. On files nothing is
  // installed and the store in place is used.
  if (g_store_chosen || !OnServer()) return;
#ifdef KSW_HAVE_PGSTORE
  data::UseStore(
      std::make_unique<pgstore::PgStore>(std::getenv("KSW_DATABASE")));
  g_store_chosen = true;
#else
  Fail(
      "KSW_DATABASE is set, but this kswtool was built without the server "
      "store (libpq)");
#endif
}

void ChooseFileStore() {
  g_files_only = true;
  g_store_chosen = true;
}

bool OnServer() {
  if (g_files_only) return false;
  const char* db = std::getenv("KSW_DATABASE");
  return db != nullptr && *db != '\0';
}

void RequireFiles(std::string_view what) {
  if (!OnServer()) return;
  Fail(std::string(what) +
       " works on the data files, and KSW_DATABASE keeps the records in a "
       "server: use the server's own tools there, or unset KSW_DATABASE");
}

// The position here is also the index into the Workspace arrays and the row in KeyOf's table, so a
// change of order must be made there too.
const std::array<data::File*, 4> kAllFiles = {&data::PEOPLE, &data::INCIDENT,
                                              &data::TREATOR, &data::DEPT};

data::File* FindFile(std::string_view name) {
  for (data::File* f : kAllFiles) {
    const data::FileDecl& d = f->decl();
    if (SameText(name, d.name) || SameText(name, d.label) ||
        SameText(name, d.prefix)) {
      return f;
    }
  }
  return nullptr;
}

// k must be a key that f has, such as a result of FindKey other than -1: the shorter rows are
// padded with nullptr.
data::Key& KeyOf(data::File& f, int k) {
  static data::Key* const kKeys[][3] = {
      {&PEO::ID_KEY, &PEO::LNAME_KEY, nullptr},
      {&INC::LNAME_KEY, &INC::ID_KEY, &INC::DATE_KEY},
      {&TRE::TREATOR_KEY, nullptr, nullptr},
      {&DEP::DEPT_KEY, nullptr, nullptr},
  };
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    if (kAllFiles[i] == &f) return *kKeys[i][k];
  }
  return *kKeys[0][0];
}

std::string_view ShortName(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

int FindKey(const data::File& f, std::string_view name) {
  const data::FileDecl& d = f.decl();
  for (size_t k = 0; k < d.keys.size(); ++k) {
    const data::KeyDecl& key = d.keys[k];
    // Keys are tried in declaration order and the first match wins, so a field that leads two keys
    // finds the earlier one.
    if (SameText(name, key.name) || SameText(name, ShortName(key.name)) ||
        SameText(name, ShortName(d.fields[key.field].name))) {
      return int(k);
    }
  }
  return -1;
}

std::string InUseMessage(const data::File& f) {
  return std::string(f.decl().name) +
         " is in use by another program (ksw or kswtool): try again when it "
         "has finished";
}

Workspace::Workspace(const std::string& dir)
    : home_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  try {
    ChooseStore();
  } catch (const Failure&) {
    // The destructor does not run when a constructor throws, so home_ is closed by hand here and
    // below.
    if (home_ >= 0) ::close(home_);
    throw;
  }
  if (::chdir(dir.c_str()) != 0) {
    // Saved first because close() may change errno.
    int e = errno;
    if (home_ >= 0) ::close(home_);
    Fail("cannot enter the directory " + dir + ": " + std::strerror(e));
  }
  char buf[PATH_MAX];
  path_ = ::getcwd(buf, sizeof buf) != nullptr ? buf : dir;
  data::SetStopHandler([](const std::string& message) {
    throw Failure{kDataFault, message};
  });
  // Until Lock runs, every file reads as not found and open() is false.
  codes_.fill(data::kFileNotFound);
}

Workspace::~Workspace() {
  if (home_ >= 0) {
    if (::fchdir(home_) != 0) {
      // Nothing later depends on it when it is gone.
    }
    ::close(home_);
  }
}

// Files are told apart by address, so f must be one of the objects in kAllFiles, not a copy.
size_t Workspace::Index(const data::File& f) {
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    if (kAllFiles[i] == &f) return i;
  }
  return 0;
}

void Workspace::Lock(bool write) {
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    data::File& f = *kAllFiles[i];
    int code;
    try {
      data::OPEN(f);
      code = data::ERRORCODE();
      if (code != 0) texts_[i] = std::string(data::ERROR_TEXT());
    } catch (const Failure& stop) {
      // The handler set in the constructor throws out of OPEN; catching it here lets the remaining
      // files still be opened and locked.
      code = kStopped;
      stops_[i] = stop.message;
    }
    if (code == data::kAccessDenied) Fail(InUseMessage(f));
    if (code != 0 && code != data::kOpenedReadOnly &&
        code != data::kFileNotFound && !OnServer()) {
      // The store let go of the file: hold its lock here instead, so no one
      // starts on it while we work.
      auto h = std::make_unique<data::io::FileHandle>();
      bool ro = false;
      int e = h->Open(std::string(f.decl().name), O_RDWR);
      // A file that may not be written can still be locked through a read-only handle.
      if (e == EACCES || e == EPERM || e == EROFS) {
        e = h->Open(std::string(f.decl().name), O_RDONLY);
        ro = true;
      }
      if (e == 0) e = h->Lock(!ro);
      if (e == EWOULDBLOCK) Fail(InUseMessage(f));
      // The handle moves into direct_ so that the lock outlasts this pass of the loop.
      if (e == 0) direct_[i] = std::move(h);
      if (ro && write) {
        Fail(std::string(f.decl().name) + ": " +
             std::string(data::ErrorText(data::kOpenedReadOnly)));
      }
    }
    if (code == data::kOpenedReadOnly && write) {
      Fail(std::string(f.decl().name) + ": " +
           std::string(data::ErrorText(code)));
    }
    // Reached only when no check above failed, so after a Failure this file and the later ones
    // keep their previous codes.
    codes_[i] = code;
  }
}

int Workspace::code(const data::File& f) const { return codes_[Index(f)]; }

const std::string& Workspace::stop_message(const data::File& f) const {
  return stops_[Index(f)];
}

const std::string& Workspace::open_text(const data::File& f) const {
  return texts_[Index(f)];
}

bool Workspace::open(const data::File& f) const {
  int c = code(f);
  return c == 0 || c == data::kOpenedReadOnly;
}

void Workspace::RequireOpen(const data::File& f) const {
  int c = code(f);
  if (open(f)) return;
  std::string name(f.decl().name);
  // The stop message is passed on as the store gave it, without the file name in front.
  if (c == kStopped) Fail(stop_message(f));
  if (c == data::kKeyFileMustBeRebuilt || c == data::kInvalidKeyFile) {
    Fail(name + ": " + std::string(data::ErrorText(c)) +
         " (start ksw, or run kswtool check --repair)");
  }
  Fail(name + ": " + open_text(f));
}

void Workspace::ReleaseDirect(const data::File& f) {
  direct_[Index(f)].reset();
}

// Resetting the codes makes open() false until Lock runs again; the texts of the last Lock stay.
void Workspace::Release() {
  data::CloseAll();
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    direct_[i].reset();
    codes_[i] = data::kFileNotFound;
  }
}

}  // namespace tools
