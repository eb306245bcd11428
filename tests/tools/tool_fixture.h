// Shared fixture of the kswtool tests: a temporary data directory, the
// files made and read through the record store in this process, and the
// real kswtool binary run on them as a child process.
#ifndef KSW_TESTS_TOOLS_TOOL_FIXTURE_H_
#define KSW_TESTS_TOOLS_TOOL_FIXTURE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/store.h"
#include "platform/twins.h"
#include "program/reports.h"
#include "tests/temp_work_dir.h"

extern char** environ;

namespace tools_test {

struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The kswtool binary under test: $KSWTOOL_BINARY, else tools/kswtool of the
// build that $KSW_BINARY (set by the build for every test) belongs to.
inline std::string ToolBinary() {
  const char* p = std::getenv("KSWTOOL_BINARY");
  if (p != nullptr && *p != '\0') return p;
  const char* ksw = std::getenv("KSW_BINARY");
  if (ksw == nullptr || *ksw == '\0') return "kswtool";
  return (std::filesystem::path(ksw).parent_path().parent_path() / "tools" /
          "kswtool")
      .string();
}

// Starts kswtool with `args` without waiting for it: standard input read
// from the file `in`, standard output and errors written to the files `out`
// and `err` (created or emptied). Returns its pid, or -1 if it did not start.
inline pid_t StartTool(const std::vector<std::string>& args,
                       const std::string& in, const std::string& out,
                       const std::string& err) {
  std::vector<std::string> argv = {ToolBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Every regular file of `dir` (not below it) and its bytes.
inline std::map<std::string, std::string> Snapshot(
    const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) {
      files[e.path().filename().string()] = ReadFile(e.path());
    }
  }
  return files;
}

class ToolTest : public ::testing::Test {
 protected:
  ToolTest() { data::SetStopHandler(nullptr); }
  ~ToolTest() override { data::ResetForTests(); }

  // Runs kswtool with `args` in the test's directory, `input` on its
  // standard input.
  Result Tool(const std::vector<std::string>& args,
              std::string_view input = "") {
    const std::filesystem::path io = dir_.path() / ".io";
    std::filesystem::create_directories(io);
    WriteFile(io / "in", input);
    Result r;
    const pid_t pid = StartTool(args, (io / "in").string(),
                                (io / "out").string(), (io / "err").string());
    if (pid < 0) return r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(io / "out");
    r.err = ReadFile(io / "err");
    return r;
  }

  // The data files of the directory (not the fixture's own .io folder).
  std::map<std::string, std::string> Files() { return Snapshot(dir_.path()); }

  void CreateAll() {
    for (data::File* f :
         {&data::PEOPLE, &data::INCIDENT, &data::TREATOR, &data::DEPT}) {
      data::CREATE(*f);
      ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
    }
  }
  void CloseAll() { data::CloseAll(); }

  void AddPerson(std::string_view id, std::string_view last,
                 std::string_view first) {
    PEO::ID = id;
    PEO::LNAME = last;
    PEO::FNAME = first;
    data::ADD(data::PEOPLE);
    ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
  }

  // Every report's bytes, read through the installed store.
  static std::string Reports() {
    platform::TestDevices dev;
    for (data::File* f : {&data::INCIDENT, &data::TREATOR}) {
      data::OPEN(*f);
      EXPECT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
    }
    std::string all;
    for (void (*report)() : {EMPLN_RPT, EMPID_RPT, EMPDATE_RPT, TREAT_RPT}) {
      dev.printer.clear();
      report();
      all += dev.printer.bytes();
      all += "\f--\n";
    }
    data::CloseAll();
    return all;
  }

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  ksw_test::TempWorkDir dir_{"ksw_tools_"};
};

}  // namespace tools_test

#endif  // KSW_TESTS_TOOLS_TOOL_FIXTURE_H_
