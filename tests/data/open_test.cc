// OPEN, CREATE and BUILD outcomes: missing files, rebuilds and their
// duplicate listing, read-only fallback, foreign files, the process lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "data/data_file.h"
#include "data/key_build.h"
#include "tests/data/first_format.h"
#include "tests/data/store_fixture.h"

namespace {

using data::ERRORCODE;

class OpenTest : public FileStoreTest {};

// Opens PEOPLE.DAT with its first (read/write) open of the data file
// refused, as for a file marked read-only.
void OpenPeopleWithReadWriteRefused() {
  int opens = 0;
  data::io::SetFaultHook([&](data::io::Op op, const std::string& path) {
    return op == data::io::Op::kOpen && path == "PEOPLE.DAT" && opens++ == 0
               ? EACCES
               : 0;
  });
  data::OPEN(data::PEOPLE);
  data::io::SetFaultHook(nullptr);
}

TEST_F(OpenTest, MissingDataFileThenCreateThenReopen) {
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 2);
  EXPECT_EQ(data::ERROR_TEXT(), "FILE NOT FOUND");
  data::CREATE(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_TRUE(std::filesystem::exists("PEOPLE.DAT"));
  EXPECT_TRUE(std::filesystem::exists("PEOPLE.K01"));
  EXPECT_TRUE(std::filesystem::exists("PEOPLE.K02"));
  AddPerson("7", "Seven");
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 51);
  data::CLOSE(data::PEOPLE);
  data::OPEN(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(ScanForward(PEO::ID_KEY), std::vector<uint32_t>{1});
  EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
}

TEST_F(OpenTest, MissingKeyFileIsRebuiltFromTheRecords) {
  data::CREATE(data::INCIDENT);
  for (int i = 0; i < 500; ++i) AddIncident("N" + std::to_string(i % 37));
  data::CLOSE(data::INCIDENT);
  std::filesystem::remove("INCIDENT.K02");
  data::OPEN(data::INCIDENT);
  EXPECT_EQ(ERRORCODE(), 46);
  EXPECT_EQ(data::ERROR_TEXT(), "KEY FILE MUST BE REBUILT");
  data::BUILD(data::INCIDENT);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(data::CheckFile(data::INCIDENT), "");
  EXPECT_EQ(ScanForward(INC::ID_KEY).size(), 500u);
  EXPECT_FALSE(std::filesystem::exists("INCIDENT.BLD"));
  data::OPEN(data::INCIDENT);  // BUILD leaves it open
  EXPECT_EQ(ERRORCODE(), 51);
}

TEST_F(OpenTest, UnflushedCloseAsAfterACrashAsksForARebuild) {
  data::CREATE(data::PEOPLE);
  AddPerson("1", "One");
  AddPerson("2", "Two");
  data::GET(data::PEOPLE, 1);
  data::DELETE(data::PEOPLE);
  data::ResetForTests();  // the process "dies": no clean mark written
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 46);
  data::BUILD(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(ScanForward(PEO::LNAME_KEY), std::vector<uint32_t>{2});
  EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
  EXPECT_EQ(AddPerson("3", "Three"), 1u);  // the free chain was recovered
}

TEST_F(OpenTest, BuildListsDuplicatesOfKeysWithoutDuplicates) {
  data::CREATE(data::DEPT);
  for (const char* d : {"Sales", "Admin", "Plant"}) {
    DEP::DEPT = d;
    data::ADD(data::DEPT);
  }
  data::CLOSE(data::DEPT);
  {  // Duplicates can only come from outside the store: write slots direct.
    data::DataFile df(data::kDeptDecl);
    ASSERT_EQ(df.Open(), 0);
    df.WriteUsed(4, "SALES     ");
    df.WriteUsed(5, "admin     ");
    df.WriteUsed(6, "Sales     ");
  }
  data::BUILD(data::DEPT);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(ReadFile("DEPT.BLD"),
            "The Following record numbers are duplicates for:\r\n"
            "DEPT.K01\r\n"
            "\r\n"
            "RECORD NUMBER: 2\r\n"
            "RECORD NUMBER: 5\r\n"
            "\r\n"
            "RECORD NUMBER: 1\r\n"
            "RECORD NUMBER: 4\r\n"
            "RECORD NUMBER: 6\r\n");
  EXPECT_EQ(ScanForward(DEP::DEPT_KEY),
            (std::vector<uint32_t>{2, 5, 3, 1, 4, 6}));
  EXPECT_EQ(data::CheckFile(data::DEPT), "");
}

TEST_F(OpenTest, ReadOnlyFallbackOpensWithCode67AndRefusesWrites) {
  data::CREATE(data::PEOPLE);
  AddPerson("1", "One");
  data::CLOSE(data::PEOPLE);
  OpenPeopleWithReadWriteRefused();
  EXPECT_EQ(ERRORCODE(), 67);
  EXPECT_EQ(data::ERROR_TEXT(), "FILE OPENED READ-ONLY");
  EXPECT_EQ(ScanForward(PEO::ID_KEY), std::vector<uint32_t>{1});
  AddPerson("2", "Two");
  EXPECT_EQ(ERRORCODE(), 5);
  EXPECT_TRUE(stops_.empty());
}

TEST_F(OpenTest, ReadOnlyModeBitsWhenNotPrivileged) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores file mode bits";
  data::CREATE(data::PEOPLE);
  data::CLOSE(data::PEOPLE);
  std::filesystem::permissions("PEOPLE.DAT",
                               std::filesystem::perms::owner_read);
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 67);
}

TEST_F(OpenTest, OsErrorsOnOpenArePassedOnAsCodes) {
  struct {
    int err;
    int code;
  } cases[] = {{ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5},
               {ENOMEM, 8},  {EXDEV, 17}, {EIO, 14}};
  data::CREATE(data::DEPT);
  data::CLOSE(data::DEPT);
  for (const auto& c : cases) {
    data::io::SetFaultHook([&](data::io::Op op, const std::string&) {
      return op == data::io::Op::kOpen ? c.err : 0;
    });
    data::OPEN(data::DEPT);
    EXPECT_EQ(ERRORCODE(), c.code) << c.err;
    data::io::SetFaultHook(nullptr);
    data::CLOSE(data::DEPT);
  }
}

TEST_F(OpenTest, ForeignAndMismatchedFiles) {
  data::CREATE(data::PEOPLE);
  data::CREATE(data::DEPT);
  data::CloseAll();
  // Not one of our data files: 27.
  WriteFile("TREATOR.DAT", std::string(2000, 'x'));
  data::OPEN(data::TREATOR);
  EXPECT_EQ(ERRORCODE(), 27);
  EXPECT_EQ(data::ERROR_TEXT(), "DATA FILE DOES NOT MATCH PROGRAM");
  // A key file of another key is rebuilt: 46.
  std::filesystem::copy_file("PEOPLE.K02", "PEOPLE.K01",
                             std::filesystem::copy_options::overwrite_existing);
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 46);
  EXPECT_EQ(data::ERROR_TEXT(), "KEY FILE MUST BE REBUILT");
  // Our data file, but with other fields and keys: the program stops.
  std::filesystem::copy_file("DEPT.DAT", "INCIDENT.DAT");
  ASSERT_TRUE(stops_.empty());
  data::OPEN(data::INCIDENT);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0].rfind("ERROR IN OPEN: INCIDENT.DAT", 0), 0u) << stops_[0];
  EXPECT_NE(ERRORCODE(), 0);
}

TEST_F(OpenTest, KeyOfAnotherFileStopsTheProgram) {
  data::CREATE(data::PEOPLE);
  data::SET(PEO::ID_KEY, PEO::LNAME_KEY);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0].rfind("ERROR IN SET:", 0), 0u);
  data::GET(data::INCIDENT, PEO::ID_KEY);
  EXPECT_EQ(stops_.size(), 2u);
}

TEST_F(OpenTest, SecondProcessIsDeniedWhileTheFileIsOpen) {
  data::CREATE(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  auto child_code = [](auto&& body) {
    pid_t pid = fork();
    if (pid == 0) {
      data::ResetForTests();  // drop the copies inherited from the parent
      body();
      _exit(ERRORCODE());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(child_code([] { data::OPEN(data::PEOPLE); }), 5);
  EXPECT_EQ(child_code([] { data::CREATE(data::PEOPLE); }), 5);
  data::CLOSE(data::PEOPLE);
  EXPECT_EQ(child_code([] { data::OPEN(data::PEOPLE); }), 0);
}

// A process that renames a new file over a data file while holding its
// lock (a conversion, a restore) can do so between another process's open
// and its lock: that one must not go on with the old file, which no one
// will read again, but open the name anew.
TEST_F(OpenTest, FileReplacedBetweenOpenAndLockIsOpenedAnew) {
  data::CREATE(data::PEOPLE);
  AddPerson("1", "One");
  data::CLOSE(data::PEOPLE);
  const std::string before = ReadFile("PEOPLE.DAT");
  data::OPEN(data::PEOPLE);
  AddPerson("2", "Two");
  data::CLOSE(data::PEOPLE);
  const std::string replacement = ReadFile("PEOPLE.DAT");
  WriteFile("PEOPLE.DAT", before);  // the key files are the replacement's
  data::ResetForTests();
  bool replaced = false;
  data::io::SetFaultHook([&](data::io::Op op, const std::string& path) {
    if (op == data::io::Op::kLock && path == "PEOPLE.DAT" && !replaced) {
      replaced = true;
      WriteFile("PEOPLE.DAT.other", replacement);
      std::rename("PEOPLE.DAT.other", "PEOPLE.DAT");
    }
    return 0;
  });
  data::OPEN(data::PEOPLE);
  data::io::SetFaultHook(nullptr);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(ERRORCODE(), 0);
  AddPerson("3", "Three");
  data::CLOSE(data::PEOPLE);
  data::ResetForTests();
  data::OPEN(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(ScanForward(PEO::ID_KEY), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(stops_.empty());
}

}  // namespace

namespace {

TEST_F(OpenTest, RebuildMergingSortedRunsMatchesOneChunk) {
  data::io::SetSyncEnabled(false);
  data::CREATE(data::DEPT);
  data::CLOSE(data::DEPT);
  {
    data::DataFile df(data::kDeptDecl);
    ASSERT_EQ(df.Open(), 0);
    for (uint32_t n = 1; n <= 3000; ++n) {  // many duplicates, mixed case
      std::string v = (n % 2 ? "d" : "D") + std::to_string(n * 7919 % 1400);
      v.resize(10, ' ');
      df.WriteUsed(n, v.data());
    }
  }
  data::BUILD(data::DEPT);  // everything sorted in one chunk
  ASSERT_EQ(ERRORCODE(), 0);
  data::CLOSE(data::DEPT);
  const std::string one_chunk = ReadFile("DEPT.K01");
  const std::string listing = ReadFile("DEPT.BLD");
  EXPECT_NE(listing.find("RECORD NUMBER: 2999\r\n"), std::string::npos);
  std::filesystem::remove("DEPT.BLD");
  {
    data::DataFile df(data::kDeptDecl);
    ASSERT_EQ(df.Open(), 0);
    std::vector<std::unique_ptr<data::KeyTree>> keys;
    keys.push_back(std::make_unique<data::KeyTree>(data::kDeptDecl, 0));
    data::RebuildKeys(data::kDeptDecl, df, keys, df.token(), 700);
  }
  EXPECT_EQ(ReadFile("DEPT.K01"), one_chunk);  // 60 runs merged
  EXPECT_EQ(ReadFile("DEPT.BLD"), listing);
  EXPECT_FALSE(std::filesystem::exists("DEPT.K01.sort"));
  data::io::SetSyncEnabled(true);
}

// A data file of the first format (two images per slot) is converted
// once when opened for writing: the same records at the same numbers, the
// clean mark and so the key files kept, half the size, no temporary file
// left. Left by a crash, it is converted and then rebuilt as usual.
TEST_F(OpenTest, FirstFormatFilesAreConvertedOnce) {
  data::io::SetSyncEnabled(false);
  data::CREATE(data::PEOPLE);
  for (int i = 1; i <= 400; ++i) {
    AddPerson("P" + std::to_string(i), "Name" + std::to_string(i * 37 % 101));
  }
  for (uint32_t n = 5; n <= 400; n += 9) {
    data::GET(data::PEOPLE, n);
    data::DELETE(data::PEOPLE);
  }
  data::GET(data::PEOPLE, 8);
  PEO::LNAME = "Changed";
  data::PUT(data::PEOPLE);
  data::CLOSE(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  auto contents = [] {
    std::vector<std::string> v;
    for (uint32_t n = 1; n <= 410; ++n) {
      data::GET(data::PEOPLE, n);
      v.push_back(ERRORCODE() == 0 ? std::string(data::PEOPLE.record())
                                   : std::to_string(ERRORCODE()));
    }
    return v;
  };
  data::OPEN(data::PEOPLE);
  const std::vector<std::string> records = contents();
  const std::vector<uint32_t> by_name = ScanForward(PEO::LNAME_KEY);
  data::CLOSE(data::PEOPLE);
  const std::string present = ReadFile("PEOPLE.DAT");
  const std::string k01 = ReadFile("PEOPLE.K01"), k02 = ReadFile("PEOPLE.K02");
  const std::string first =
      ksw_test::FirstFormatOf(present, data::kPeopleDecl.record_length);
  ASSERT_GT(first.size(), present.size() * 19 / 10);

  // Opened read-only, it is read as it is.
  WriteFile("PEOPLE.DAT", first);
  data::ResetForTests();
  OpenPeopleWithReadWriteRefused();
  EXPECT_EQ(ERRORCODE(), 67);
  EXPECT_EQ(contents(), records);
  EXPECT_EQ(ScanForward(PEO::LNAME_KEY), by_name);
  data::CLOSE(data::PEOPLE);
  EXPECT_EQ(ReadFile("PEOPLE.DAT"), first);

  // The third time through a symbolic link (a folder shared from
  // elsewhere): the file it leads to is converted, and the link stays.
  std::filesystem::create_directory("share");
  for (int pass = 0; pass < 3; ++pass) {
    const bool crashed = pass == 1, linked = pass == 2;
    SCOPED_TRACE(crashed  ? "left by a crash"
                 : linked ? "through a link"
                          : "closed in order");
    std::string old = first;
    if (crashed) old[520] = 0;  // the clean mark (its checksum fails too)
    if (linked) {
      std::filesystem::remove("PEOPLE.DAT");
      std::filesystem::create_symlink("share/PEOPLE.DAT", "PEOPLE.DAT");
    }
    WriteFile("PEOPLE.DAT", old);
    WriteFile("PEOPLE.K01", k01);
    WriteFile("PEOPLE.K02", k02);
    data::ResetForTests();
    data::OPEN(data::PEOPLE);
    if (crashed) {
      ASSERT_EQ(ERRORCODE(), 46);
      data::BUILD(data::PEOPLE);
    }
    ASSERT_EQ(ERRORCODE(), 0) << data::ERROR_TEXT();
    EXPECT_EQ(contents(), records);
    EXPECT_EQ(ScanForward(PEO::LNAME_KEY), by_name);
    EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
    EXPECT_FALSE(std::filesystem::exists("PEOPLE.DAT.new"));
    const std::string converted = ReadFile("PEOPLE.DAT");
    EXPECT_EQ(converted.substr(0, 512), present.substr(0, 512));
    EXPECT_LE(converted.size(), present.size());
    // Written anew once: the next open leaves the file as it is.
    data::CLOSE(data::PEOPLE);
    const std::string closed = ReadFile("PEOPLE.DAT");
    data::OPEN(data::PEOPLE);
    EXPECT_EQ(ERRORCODE(), 0);
    EXPECT_EQ(ReadFile("PEOPLE.DAT"), closed);
    EXPECT_EQ(AddPerson("NEW", "Added"), 392u);  // the last one deleted
    EXPECT_EQ(std::filesystem::is_symlink("PEOPLE.DAT"), linked);
    EXPECT_FALSE(std::filesystem::exists("share/PEOPLE.DAT.new"));
  }
  EXPECT_TRUE(stops_.empty());
  data::io::SetSyncEnabled(true);
}

}  // namespace
