// The spool printer on real files: appends raw bytes, reports failures with
// their cause, never leaves part of a block behind.
#include "platform/printer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SpoolTest : public ::testing::Test {
 protected:
  SpoolTest() {
    char tmpl[] = "/tmp/ksw_spool_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~SpoolTest() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SpoolTest, AppendsEveryByteUnchangedAcrossRuns) {
  const fs::path spool = dir / "PRN";
  std::ofstream(spool, std::ios::binary) << "old";
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  SpoolPrinter p(spool.string());
  for (int run = 0; run < 2; ++run) {
    p.Take();
    EXPECT_TRUE(p.taken());
    EXPECT_EQ(p.Write(all_bytes), 0);
    EXPECT_EQ(p.Write("\r\n\f"), 0);
    p.Release();
    EXPECT_FALSE(p.taken());
  }
  EXPECT_EQ(ReadAll(spool),
            "old" + all_bytes + "\r\n\f" + all_bytes + "\r\n\f");
}

TEST_F(SpoolTest, UnreachableSpoolFailsEachWriteUntilItCanBeOpened) {
  const fs::path sub = dir / "missing";
  SpoolPrinter p((sub / "PRN").string());
  p.Take();
  int e = p.Write("A");
  EXPECT_EQ(e, ENOENT);
  EXPECT_EQ(DeviceErrorCause(e), "Path not found");
  fs::create_directory(sub);
  EXPECT_EQ(p.Write("B"), 0);  // the next write opens it
  p.Release();
  EXPECT_EQ(ReadAll(sub / "PRN"), "B");
  EXPECT_EQ(p.Write("C"), EBADF);  // not taken
}

TEST_F(SpoolTest, FullDeviceReportsDiskFull) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  SpoolPrinter p("/dev/full");
  p.Take();
  int e = p.Write("block");
  EXPECT_EQ(e, ENOSPC);
  EXPECT_EQ(DeviceErrorCause(e), "Disk full");
  p.Release();
}

// A write that gets only part of a block out (the file size limit is hit in
// the middle) is cut back, so the spool holds whole blocks only.
TEST_F(SpoolTest, PartWrittenBlockIsTakenBack) {
  const fs::path spool = dir / "PRN";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {10, 10};
    setrlimit(RLIMIT_FSIZE, &lim);
    SpoolPrinter p(spool.string());
    p.Take();
    int ok = p.Write("12345");
    int fail = p.Write("abcdefgh");  // 5 of 8 bytes fit
    p.Release();
    _exit(ok == 0 && fail == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(spool), "12345");
}

TEST(MemoryPrinterTest, FailsOnRequestAndKeepsOnlyTakenWrites) {
  MemoryPrinter p;
  EXPECT_EQ(p.Write("x"), EBADF);
  p.Take();
  p.FailWrites(1, EIO);
  EXPECT_EQ(p.Write("a"), EIO);
  EXPECT_EQ(p.Write("b"), 0);
  p.Release();
  EXPECT_EQ(p.bytes(), "b");
  EXPECT_EQ(p.failed_writes(), 2);
}

}  // namespace
}  // namespace platform
