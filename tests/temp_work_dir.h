// A fresh temporary directory a test runs in, so its data files start from
// nothing and never meet another test's.
#ifndef KSW_TESTS_TEMP_WORK_DIR_H_
#define KSW_TESTS_TEMP_WORK_DIR_H_

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace ksw_test {

class TempWorkDir {
 public:
  // Makes a new directory "<temp dir>/<prefix>XXXXXX" and makes it the
  // working directory. Requires a writable temporary directory: without one
  // no test can run, so the process is aborted with a message.
  explicit TempWorkDir(std::string_view prefix)
      : old_(std::filesystem::current_path()) {
    std::string templ =
        (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = templ;
    std::filesystem::current_path(path_);
  }

  // Goes back to the working directory the constructor found and removes
  // the directory with everything in it. Never throws.
  ~TempWorkDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }

  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path old_;
  std::filesystem::path path_;
};

}  // namespace ksw_test

#endif  // KSW_TESTS_TEMP_WORK_DIR_H_
