// Reads served from the file's mapping: they see every write at once, the
// fault hook still fails them, the file can grow past the mapping, and a
// page that cannot be read (here: the file cut short behind the handle's
// back) is an error for the caller instead of a crash of the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "data/data_file.h"
#include "data/io.h"
#include "tests/data/store_fixture.h"

namespace {

using data::io::FileHandle;

class MappedReadTest : public FileStoreTest {};

TEST_F(MappedReadTest, ReadsFollowWritesAndGrowthAndFailAsErrors) {
  FileHandle f;
  ASSERT_EQ(f.Open("MAPPED.DAT", O_RDWR | O_CREAT), 0);
  const std::string first(1 << 20, 'a');
  ASSERT_EQ(f.Write(0, first.data(), first.size()), 0);
  ASSERT_EQ(f.Map(first.size()), 0);
  ASSERT_TRUE(f.mapped());
  std::string buf(100, '\0');
  size_t got = 0;

  // A write is seen by the next read, also one past the mapped length
  // (64 MiB at least), which moves the mapping.
  for (uint64_t at : {uint64_t(4000), uint64_t(100) << 20}) {
    SCOPED_TRACE(at);
    const std::string text(100, char('b' + at % 7));
    ASSERT_EQ(f.Write(at, text.data(), text.size()), 0);
    ASSERT_EQ(f.Read(at, buf.data(), buf.size(), &got), 0);
    EXPECT_EQ(got, buf.size());
    EXPECT_EQ(buf, text);
    EXPECT_TRUE(f.mapped());
  }
  // Past the end: a short read, as from pread.
  ASSERT_EQ(f.Read((100 << 20) + 50, buf.data(), buf.size(), &got), 0);
  EXPECT_EQ(got, 50u);

  // The fault hook fails a mapped read like any other.
  data::io::SetFaultHook([](data::io::Op op, const std::string&) {
    return op == data::io::Op::kRead ? EIO : 0;
  });
  EXPECT_EQ(f.Read(0, buf.data(), buf.size(), &got), EIO);
  data::io::SetFaultHook(nullptr);

  // Cut short by another process: the pages are gone, the read fails.
  ASSERT_EQ(::truncate("MAPPED.DAT", 0), 0);
  EXPECT_EQ(f.Read(8192, buf.data(), buf.size(), &got), EIO);
  EXPECT_EQ(f.Read(0, buf.data(), buf.size(), &got), EIO);
  // Set to a size through the handle: reads past it are short reads.
  ASSERT_EQ(f.Truncate(10), 0);
  ASSERT_EQ(f.Read(0, buf.data(), buf.size(), &got), 0);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(buf.substr(0, 10), std::string(10, '\0'));
}

// The store reads its data file through the mapping: a data file cut short
// behind its back stops the operation with an I/O error.
TEST_F(MappedReadTest, DataFileCutShortBehindTheStoreStopsTheRead) {
  data::io::SetSyncEnabled(false);
  data::CREATE(data::PEOPLE);
  for (int i = 1; i <= 300; ++i) AddPerson("P" + std::to_string(i), "N");
  data::CLOSE(data::PEOPLE);
  data::OPEN(data::PEOPLE);
  ASSERT_EQ(data::ERRORCODE(), 0);
  ASSERT_EQ(::truncate("PEOPLE.DAT", 4096), 0);
  data::GET(data::PEOPLE, 250);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0],
            "ERROR IN GET: PEOPLE.DAT: " + std::string(strerror(EIO)));
  data::io::SetSyncEnabled(true);
}

}  // namespace
