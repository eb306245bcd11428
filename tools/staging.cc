// Staging directories and the ordered swap of a file set.
#include "tools/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "data/fault.h"
#include "tools/file_copy.h"
#include "tools/tool.h"

namespace tools {
namespace {

constexpr char kPrefix[] = ".kswtool-staging-";

}  // namespace

Staging::Staging() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    if (entry.path().filename().string().rfind(kPrefix, 0) == 0) {
      std::filesystem::remove_all(entry.path(), ec);
    }
  }
  name_ = kPrefix + std::to_string(::getpid());
  if (::mkdir(name_.c_str(), 0777) != 0) {
    Fail("cannot create the staging directory " + name_ + ": " +
         std::strerror(errno));
  }
}

Staging::~Staging() {
  std::error_code ec;
  std::filesystem::remove_all(name_, ec);
}

void Staging::In(const std::function<void()>& fn) {
  if (::chdir(name_.c_str()) != 0) {
    Fail("cannot enter " + name_ + ": " + std::strerror(errno));
  }
  struct Back {
    ~Back() {
      if (::chdir("..") != 0) std::abort();  // the data directory is gone
    }
  } back;
  try {
    fn();
  } catch (const data::Fault& f) {
    Fail(f.what);
  }
}

void Staging::SwapIn(const data::FileDecl& decl) {
  const std::string name(decl.name);
  auto fail = [&](const std::string& what) {
    Fail("cannot put the new " + name + " in place: " + what + ": " +
         std::strerror(errno));
  };
  // The new files take the modes of the ones they replace (a site may have
  // widened them for a group); files with no predecessor keep the 0600
  // they were made with.
  auto keep_mode = [&](const std::string& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return;
    const std::string staged = name_ + "/" + file;
    if (::chmod(staged.c_str(), st.st_mode & 07777) != 0) fail(staged);
  };
  keep_mode(name);
  for (size_t k = 1; k <= decl.keys.size(); ++k) {
    keep_mode(data::KeyFileName(decl.name, int(k)));
  }
  for (size_t k = 1; k <= decl.keys.size(); ++k) {
    std::string key = data::KeyFileName(decl.name, int(k));
    if (::unlink(key.c_str()) != 0 && errno != ENOENT) fail(key);
  }
  SyncDir(".");
  if (::rename((name_ + "/" + name).c_str(), name.c_str()) != 0) fail(name);
  for (size_t k = 1; k <= decl.keys.size(); ++k) {
    std::string key = data::KeyFileName(decl.name, int(k));
    if (::rename((name_ + "/" + key).c_str(), key.c_str()) != 0) fail(key);
  }
  SyncDir(".");
}

}  // namespace tools
