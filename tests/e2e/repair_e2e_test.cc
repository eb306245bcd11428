// End-to-end: the real ksw binary starting on damaged or foreign files — a
// damaged accident, a data file name that links to nowhere, key files
// copied from another copy of the directory — and the modes of the files it
// makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/store.h"
#include "tests/e2e/store_dir.h"
#include "tests/e2e/tmux.h"

namespace {

namespace fs = std::filesystem;
using e2e::AddAccidents;
using e2e::InDir;
using e2e::kFiles;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class RepairE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  void Await(const std::string& text, const std::string& window = "ksw") {
    ASSERT_TRUE(t_.WaitFor(text, e2e::Tmux::kDefaultTimeoutMs, window))
        << "waiting for " << text << "\n"
        << t_.Screen(false, window);
  }
  // From the information screen to the accident table.
  void ToTable(const std::string& window = "ksw") {
    Await("to continue", window);
    t_.Keys({"Enter"}, window);
    Await("to Select Option", window);
    t_.Keys({"Enter"}, window);
  }

  e2e::Tmux t_;
};

// A bit flipped in one accident: the table stops on it as before, and the
// next start rebuilds without it, says so and shows every other accident;
// the damaged record's bytes stay as they were, listed in INCIDENT.BLD.
TEST_F(RepairE2e, DamagedAccidentIsLeftOutAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(
      AddAccidents(t_.dir(), {"WALSH", "ADAMS", "MILLER", "BROWN"}, true));
  const fs::path dat = t_.dir() / "INCIDENT.DAT";
  std::string bytes = ReadAll(dat);
  // ADAMS, first in the table, is slot 2 (343-byte slots from 2048).
  const size_t slot2 = 2048 + 343;
  bytes[slot2 + 20 + 2] ^= 0x01;  // ADAMS -> AD@MS, its checksum wrong
  WriteAll(dat, bytes);

  ASSERT_TRUE(t_.StartKsw());
  ToTable();
  Await("Program Stop");
  Await("ERROR IN NEXT: INCIDENT.DAT: record 2");  // the message wraps
  t_.Keys({"Escape"});
  ASSERT_EQ(t_.WaitForExit(), 1) << t_.Screen();

  ASSERT_TRUE(t_.StartKsw("second"));
  Await("INCIDENT.DAT: 1 DAMAGED RECORD LEFT OUT, SEE INCIDENT.BLD", "second");
  t_.Keys({"Enter"}, "second");
  ToTable("second");
  Await("Locate by Last Name", "second");
  for (const char* name : {"BROWN", "MILLER"}) Await(name, "second");
  const std::string screen = t_.Screen(false, "second");
  EXPECT_EQ(screen.find("Program Stop"), std::string::npos) << screen;
  for (const char* gone : {"ADAMS", "AD@MS"}) {
    EXPECT_EQ(screen.find(gone), std::string::npos) << screen;
  }
  t_.Keys({"Escape"}, "second");
  Await("to Select Option", "second");
  t_.Keys({"Escape"}, "second");
  EXPECT_EQ(t_.WaitForExit(e2e::Tmux::kDefaultTimeoutMs, "second"), 0)
      << t_.Screen(false, "second");
  EXPECT_EQ(ReadAll(t_.dir() / "INCIDENT.BLD"),
            "The Following record numbers are damaged in:\r\n"
            "INCIDENT.DAT\r\n"
            "\r\n"
            "RECORD NUMBER: 2\r\n");
  EXPECT_EQ(ReadAll(dat).substr(slot2, 343), bytes.substr(slot2, 343));
}

// PEOPLE.DAT a link whose target is gone (an unmounted share): the start
// stops with the reason and leaves the link; nothing is created.
TEST_F(RepairE2e, DataFileLinkToNowhereStopsAndIsKept) {
  const fs::path link = t_.dir() / "PEOPLE.DAT";
  fs::create_symlink("/nonexistent-share/PEOPLE.DAT", link);
  ASSERT_TRUE(t_.StartKsw());
  Await("Program Stop");
  Await("'Cannot Open PEOPLE.DAT - Error: PATH NOT FOUN");
  t_.Keys({"Escape"});
  EXPECT_EQ(t_.WaitForExit(), 1) << t_.Screen();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "/nonexistent-share/PEOPLE.DAT");
  EXPECT_FALSE(fs::exists(t_.dir() / "PEOPLE.K01"));
}

// Two copies of one directory, each with one session: the key files of
// one, copied into the other, are rebuilt there instead of trusted; every
// accident of that copy shows. The files the program made are its owner's
// only.
TEST_F(RepairE2e, KeyFilesFromAnotherCopyAreRebuilt) {
  ASSERT_NO_FATAL_FAILURE(AddAccidents(t_.dir(), {"WALSH", "ADAMS"}, true));
  const fs::path other = t_.dir().parent_path() / "other";
  fs::create_directory(other);
  for (const auto& e : fs::directory_iterator(t_.dir())) {
    fs::copy_file(e.path(), other / e.path().filename());
  }
  ASSERT_NO_FATAL_FAILURE(AddAccidents(other, {"CARTER"}, false));
  ASSERT_NO_FATAL_FAILURE(AddAccidents(t_.dir(), {"BROWN"}, false));
  for (const char* k : {"INCIDENT.K01", "INCIDENT.K02", "INCIDENT.K03"}) {
    fs::copy_file(other / k, t_.dir() / k,
                  fs::copy_options::overwrite_existing);
  }
  fs::remove_all(other);

  ASSERT_TRUE(t_.StartKsw());
  ToTable();
  Await("Locate by Last Name");
  for (const char* name : {"ADAMS", "BROWN"}) Await(name);
  const std::string screen = t_.Screen();
  EXPECT_EQ(screen.find("Program Stop"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("CARTER"), std::string::npos) << screen;
  t_.Keys({"Escape"});
  Await("to Select Option");
  t_.Keys({"Escape"});
  EXPECT_EQ(t_.WaitForExit(), 0) << t_.Screen();
}

// A first start in an empty directory under the usual umask: every file
// it makes is readable and writable by its owner only.
TEST_F(RepairE2e, FirstStartMakesOwnerOnlyFiles) {
  ASSERT_TRUE(t_.StartKsw());
  Await("to continue");
  t_.Keys({"Escape"});
  ASSERT_EQ(t_.WaitForExit(), 0) << t_.Screen();
  int files = 0;
  for (const auto& e : fs::directory_iterator(t_.dir())) {
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
    ++files;
  }
  EXPECT_EQ(files, 11);
}

}  // namespace
