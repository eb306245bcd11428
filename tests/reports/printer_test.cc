// The spool printer on real files: appends raw bytes, reports failures with
// their cause, never leaves part of a block behind, loses no held bytes.
#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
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
    p.Take("TEST");
    EXPECT_TRUE(p.taken());
    EXPECT_EQ(p.Write(all_bytes), 0);
    EXPECT_EQ(p.Write("\r\n\f"), 0);
    p.Release();
    EXPECT_FALSE(p.taken());
  }
  EXPECT_EQ(ReadAll(spool),
            "old" + all_bytes + "\r\n\f" + all_bytes + "\r\n\f");
}

// The spool holds what the reports print (names, injuries): a spool the
// printer makes is its owner's only, whatever the umask; one that exists
// keeps its mode.
TEST_F(SpoolTest, NewSpoolIsOwnerOnlyAndAnExistingOneKeepsItsMode) {
  const mode_t old_mask = ::umask(022);
  for (const fs::perms existing : {fs::perms::none, fs::perms(0644)}) {
    const fs::path spool = dir / "PRN";
    fs::remove(spool);
    if (existing != fs::perms::none) {
      std::ofstream(spool) << "old";
      fs::permissions(spool, existing);
    }
    SpoolPrinter p(spool.string());
    p.Take("TEST");
    EXPECT_EQ(p.Write("x"), 0);
    p.Release();
    struct stat st {};
    ASSERT_EQ(::stat(spool.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, existing == fs::perms::none ? 0600u : 0644u);
  }
  ::umask(old_mask);
}

TEST_F(SpoolTest, UnreachableSpoolFailsEachWriteUntilItCanBeOpened) {
  const fs::path sub = dir / "missing";
  SpoolPrinter p((sub / "PRN").string());
  p.Take("TEST");
  int e = p.Write("A");
  EXPECT_EQ(e, ENOENT);
  EXPECT_EQ(DeviceErrorCause(e), "Path not found");
  fs::create_directory(sub);
  EXPECT_EQ(p.Write("B"), 0);  // the next write opens it
  p.Release();
  EXPECT_EQ(ReadAll(sub / "PRN"), "B");
  EXPECT_EQ(p.Write("C"), EBADF);  // not taken
}

// A spool that is a pipe nobody reads is off-line, not a hang (nor, once
// its reader has gone, the end of the program); with a reader the bytes go
// through unchanged.
TEST_F(SpoolTest, PipeWithoutReaderIsOfflineUntilOneComes) {
  const fs::path fifo = dir / "PRN";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SpoolPrinter p(fifo.string());
  p.Take("TEST");
  int e = p.Write("\r");
  EXPECT_EQ(e, ENXIO);
  EXPECT_EQ(DeviceErrorCause(e), "Printer off-line");
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(p.Write("\r"), 0);
  EXPECT_EQ(p.Flush(), 0);
  char buf[4];
  EXPECT_EQ(read(reader, buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], '\r');
  // The reader goes away: off-line again, and the program lives on.
  close(reader);
  EXPECT_EQ(p.Write("\f"), 0);
  e = p.Flush();
  EXPECT_EQ(e, EPIPE);
  EXPECT_EQ(DeviceErrorCause(e), "Printer off-line");
  p.Release();
}

// A pipe whose reader stops reading: the send gives up after the stall
// bound with "Printer not responding" instead of blocking for ever, keeps
// what the pipe took as sent, and a Retry after the reader drains the pipe
// delivers the rest: every byte once, in order. A wait hook that says stop
// ends the wait at once.
TEST_F(SpoolTest, StalledPipeTimesOutAndRetryDeliversEveryByteOnce) {
  const fs::path fifo = dir / "PRN";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  SpoolPrinter p(fifo.string(), 300);
  p.Take("TEST");
  std::string stream;
  for (int i = 0; stream.size() < 3 * static_cast<size_t>(capacity); ++i)
    stream += "line " + std::to_string(i) + "\r\n";
  ASSERT_EQ(p.Write(stream), 0);  // held
  auto flush = std::async(std::launch::async, [&] { return p.Flush(); });
  if (flush.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    close(reader);  // the write then fails with EPIPE and the test ends
    ADD_FAILURE() << "the send blocked on the stalled pipe";
    flush.wait();
    return;
  }
  const int e = flush.get();
  EXPECT_EQ(e, ETIMEDOUT);
  EXPECT_EQ(DeviceErrorCause(e), "Printer not responding");

  std::string got;
  char buf[8192];
  auto drain = [&] {
    ssize_t n;
    while ((n = read(reader, buf, sizeof buf)) > 0) got.append(buf, n);
  };
  drain();
  EXPECT_EQ(got, stream.substr(0, got.size()));
  int hook_calls = 0;
  p.SetWaitHook([&] { return ++hook_calls == 2; });
  EXPECT_EQ(p.Flush(), ECANCELED);  // the pipe filled again; the hook stops
  EXPECT_EQ(hook_calls, 2);
  p.SetWaitHook(nullptr);
  for (int tries = 0; tries < 20 && got.size() < stream.size(); ++tries) {
    drain();
    if (p.Flush() == 0) break;
  }
  drain();
  EXPECT_EQ(p.Flush(), 0);
  EXPECT_EQ(got, stream);
  p.Release();
  close(reader);
}

// Blocks are held back and sent together; a failed send keeps them held.
TEST_F(SpoolTest, FullDeviceReportsDiskFullWhenHeldBytesAreSent) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  SpoolPrinter p("/dev/full");
  p.Take("TEST");
  EXPECT_EQ(p.Write("block"), 0);
  int e = p.Flush();
  EXPECT_EQ(e, ENOSPC);
  EXPECT_EQ(DeviceErrorCause(e), "Disk full");
  EXPECT_EQ(p.Flush(), ENOSPC);  // still held
  p.Discard();
  EXPECT_EQ(p.Flush(), 0);
  p.Release();
}

// A send that gets only part of the bytes out (the file size limit is hit
// in the middle) is cut back, so the spool never holds part of a block; the
// held bytes and the refused block go out whole once the limit is raised.
TEST_F(SpoolTest, PartSentBytesAreTakenBackAndNothingIsLostOrDoubled) {
  const fs::path spool = dir / "PRN";
  const std::string big(SpoolPrinter::kBufferSize + 1, 'b');  // never held
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {10, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &lim);
    SpoolPrinter p(spool.string());
    p.Take("TEST");
    bool ok = p.Write("12345") == 0 && p.Flush() == 0;
    ok = ok && p.Write("abcdefgh") == 0;  // held
    ok = ok && p.Flush() == EFBIG;        // 5 of 8 bytes fit: cut back
    ok = ok && p.Write(big) == EFBIG;     // needs the room: refused
    lim.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &lim);
    ok = ok && p.Write(big) == 0;  // the held bytes first, then big
    p.Release();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(spool), "12345abcdefgh" + big);
}

TEST(MemoryPrinterTest, FailsOnRequestAndKeepsOnlyTakenWrites) {
  MemoryPrinter p;
  EXPECT_EQ(p.Write("x"), EBADF);
  p.Take("TEST");
  p.FailWrites(1, EIO);
  EXPECT_EQ(p.Write("a"), EIO);
  EXPECT_EQ(p.Write("b"), 0);
  p.Release();
  EXPECT_EQ(p.bytes(), "b");
  EXPECT_EQ(p.failed_writes(), 2);
}

}  // namespace
}  // namespace platform
