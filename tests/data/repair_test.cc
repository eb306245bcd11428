// Repair at start-up: a damaged record is left out and kept, key files of
// another copy or another key are rebuilt, names that are not plain files
// are reported and left alone, and new files are private to their owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "data/crc32.h"
#include "data/data_file.h"
#include "tests/data/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using data::ERRORCODE;

// PEOPLE's slots: 60 bytes each, from 2048 (after the journal).
constexpr size_t kSlotsAt = 2048, kPeopleSlot = 60;

// Offset of byte `at` of PEOPLE slot `n`.
size_t PeopleByte(uint32_t n, size_t at) {
  return kSlotsAt + (n - 1) * kPeopleSlot + at;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class RepairTest : public StoreTest {
 protected:
  // Flips one bit of each given byte of a file.
  void Flip(const std::string& name, std::initializer_list<size_t> at) {
    std::string b = ReadFile(name);
    for (size_t i : at) b[i] ^= 0x10;
    WriteFile(name, b);
  }
  // `n` people P1..Pn, then the deletion of `deleted` in that order; closed.
  void People(int n, std::initializer_list<uint32_t> deleted = {}) {
    data::CREATE(data::PEOPLE);
    for (int i = 1; i <= n; ++i) {
      AddPerson("P" + std::to_string(i), "Name" + std::to_string(i));
    }
    for (uint32_t d : deleted) {
      data::GET(data::PEOPLE, d);
      data::DELETE(data::PEOPLE);
    }
    ASSERT_EQ(ERRORCODE(), 0);
    data::CLOSE(data::PEOPLE);
  }
  // Record numbers in record order (SET on the file, NEXT until 33).
  static std::vector<uint32_t> RecordOrder() {
    std::vector<uint32_t> out;
    data::SET(data::PEOPLE);
    for (data::NEXT(data::PEOPLE); ERRORCODE() == 0; data::NEXT(data::PEOPLE)) {
      out.push_back(data::POINTER(data::PEOPLE));
    }
    return out;
  }
};

// A record with no sound image stops the read that meets it; the next start
// rebuilds the keys without it, lists it, keeps its bytes, and a later start
// that trusts the keys still knows the slot: it reads as no record and is
// never given to a new one.
TEST_F(RepairTest, DamagedRecordIsLeftOutListedAndKept) {
  People(10, {4, 7});
  Flip("PEOPLE.DAT", {PeopleByte(5, 25)});
  const std::string slot5 =
      ReadFile("PEOPLE.DAT").substr(PeopleByte(5, 0), kPeopleSlot);

  data::OPEN(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  ScanForward(PEO::ID_KEY);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0], "ERROR IN NEXT: PEOPLE.DAT: record 5 damaged");

  data::ResetForTests();
  stops_.clear();
  data::OPEN(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 46);
  data::BUILD(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  ASSERT_TRUE(stops_.empty()) << stops_[0];
  EXPECT_EQ(data::DamagedRecords(data::PEOPLE), std::vector<uint32_t>{5});
  EXPECT_EQ(ReadFile("PEOPLE.BLD"),
            "The Following record numbers are damaged in:\r\n"
            "PEOPLE.DAT\r\n"
            "\r\n"
            "RECORD NUMBER: 5\r\n");
  const std::vector<uint32_t> intact = {1, 2, 3, 6, 8, 9, 10};
  EXPECT_EQ(ScanForward(PEO::ID_KEY),  // "P1", "P10", "P2", ...
            (std::vector<uint32_t>{1, 10, 2, 3, 6, 8, 9}));
  EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
  data::CLOSE(data::PEOPLE);

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    data::ResetForTests();
    data::OPEN(data::PEOPLE);  // clean: the keys are trusted, no scan
    ASSERT_EQ(ERRORCODE(), 0);
    EXPECT_EQ(data::DamagedRecords(data::PEOPLE), std::vector<uint32_t>{5});
    EXPECT_EQ(ScanForward(PEO::LNAME_KEY).size(), intact.size());
    EXPECT_EQ(RecordOrder(), intact);
    data::GET(data::PEOPLE, 5);
    EXPECT_EQ(ERRORCODE(), 35);
    EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
    data::CLOSE(data::PEOPLE);
  }
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(AddPerson("N1", "New"), 7u);
  EXPECT_EQ(AddPerson("N2", "New"), 4u);
  EXPECT_EQ(AddPerson("N3", "New"), 11u);  // not 5
  EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
  EXPECT_TRUE(stops_.empty());
  data::CLOSE(data::PEOPLE);
  EXPECT_EQ(ReadFile("PEOPLE.DAT").substr(PeopleByte(5, 0), kPeopleSlot),
            slot5);
}

// Where the damage sits decides what the rebuild must do beyond leaving the
// slot out: a damaged free slot breaks the chain of free slots, which is
// linked anew in the order the slots were freed; the last record of a
// cleanly closed file is a record like any other (only an append cut short
// by a crash is dropped), and a bad byte in the unused space after it is
// no record at all; a file cut short lost every record it recorded past its
// end.
TEST_F(RepairTest, RebuildKeepsCountsAndFreeSlotsConsistent) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::vector<uint32_t> damaged;
    std::vector<uint32_t> adds;  // numbers the next three ADDs take
  } cases[] = {
      {"free slot inside the chain",
       [this] {
         People(9, {3, 6, 8});  // chain 8 -> 6 -> 3
         Flip("PEOPLE.DAT", {PeopleByte(6, 25)});
         fs::remove("PEOPLE.K01");
       },
       {6},
       {8, 3, 10}},
      {"last record of a clean file",
       [this] {
         People(5);
         Flip("PEOPLE.DAT", {PeopleByte(5, 25)});
         fs::remove("PEOPLE.K02");
       },
       {5},
       {6, 7, 8}},
      {"unused space past the last slot of a clean file",
       [this] {
         People(5);  // the file has grown past slot 5 in written zeros
         Flip("PEOPLE.DAT", {PeopleByte(8, 25)});
         fs::remove("PEOPLE.K01");
       },
       {},
       {6, 7, 8}},
      {"append cut short by a crash",
       [this] {
         People(5);
         data::OPEN(data::PEOPLE);
         AddPerson("P6", "Six");
         data::ResetForTests();  // killed: no clean mark
         Flip("PEOPLE.DAT", {PeopleByte(6, 25)});
       },
       {},
       {6, 7, 8}},
      {"file cut short",
       [this] {
         People(6);
         std::string b = ReadFile("PEOPLE.DAT");
         WriteFile("PEOPLE.DAT", b.substr(0, PeopleByte(4, 30)));
         fs::remove("PEOPLE.K01");
       },
       {4, 5, 6},
       {7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data::ResetForTests();
    stops_.clear();
    for (const char* f : {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02"}) {
      fs::remove(f);
    }
    c.setup();
    data::ResetForTests();
    data::OPEN(data::PEOPLE);
    ASSERT_EQ(ERRORCODE(), 46);
    data::BUILD(data::PEOPLE);
    ASSERT_EQ(ERRORCODE(), 0);
    ASSERT_TRUE(stops_.empty()) << stops_[0];
    EXPECT_EQ(data::DamagedRecords(data::PEOPLE), c.damaged);
    EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
    data::CLOSE(data::PEOPLE);
    data::OPEN(data::PEOPLE);
    ASSERT_EQ(ERRORCODE(), 0);
    std::vector<uint32_t> got;
    for (int i = 0; i < 3; ++i) {
      got.push_back(AddPerson("N" + std::to_string(i), "New"));
    }
    EXPECT_EQ(got, c.adds);
    EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
    EXPECT_TRUE(stops_.empty());
    data::CLOSE(data::PEOPLE);
  }
}

// Two copies of one directory that each had a session: the key files of
// one are not the other's, whatever counter they share. Key files written
// in the earlier format are rebuilt too.
TEST_F(RepairTest, KeyFilesOfAnotherCopyOrFormatAreRebuilt) {
  People(2);
  const char* kNames[] = {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02"};
  std::map<std::string, std::string> start;
  for (const char* f : kNames) start[f] = ReadFile(f);
  data::OPEN(data::PEOPLE);  // copy A: the second employee leaves
  data::GET(data::PEOPLE, 2);
  data::DELETE(data::PEOPLE);
  data::CLOSE(data::PEOPLE);
  const std::string a_k01 = ReadFile("PEOPLE.K01");
  const std::string a_k02 = ReadFile("PEOPLE.K02");
  for (const char* f : kNames) WriteFile(f, start[f]);
  data::OPEN(data::PEOPLE);  // copy B: a third one joins
  AddPerson("P3", "Three");
  data::CLOSE(data::PEOPLE);
  WriteFile("PEOPLE.K01", a_k01);  // A's key files over B's
  WriteFile("PEOPLE.K02", a_k02);

  data::OPEN(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 46);
  data::BUILD(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(ScanForward(PEO::ID_KEY), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(AddPerson("P2", "Again"), 0u);
  EXPECT_EQ(ERRORCODE(), 40);
  data::CLOSE(data::PEOPLE);

  // The same key file with the header of the earlier format.
  std::string k01 = ReadFile("PEOPLE.K01");
  k01[8] = 1;
  k01[9] = k01[10] = k01[11] = 0;
  uint32_t crc = data::Crc32c(reinterpret_cast<const uint8_t*>(k01.data()), 72);
  for (int i = 0; i < 4; ++i) k01[72 + i] = char(crc >> (8 * i));
  WriteFile("PEOPLE.K01", k01);
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 46);
  EXPECT_TRUE(stops_.empty());
}

// A key file that cannot serve (another key's, a directory, a pipe) asks
// for a rebuild like a missing one; one that the rebuild cannot replace
// stops naming that key file and why.
TEST_F(RepairTest, UnusableKeyFilesAreRebuiltOrNamed) {
  People(3);
  std::map<std::string, std::string> base;
  for (const char* f : {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02"}) {
    base[f] = ReadFile(f);
  }
  const std::string k02 = base["PEOPLE.K02"];
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* build_stop;  // "" when the rebuild works
  } cases[] = {
      {"another key's file", [&] { WriteFile("PEOPLE.K01", k02); }, ""},
      {"a directory",
       [] {
         fs::remove("PEOPLE.K01");
         fs::create_directory("PEOPLE.K01");
       },
       "ERROR IN BUILD: PEOPLE.K01: Is a directory"},
      {"a pipe",
       [] {
         fs::remove("PEOPLE.K01");
         ASSERT_EQ(mkfifo("PEOPLE.K01", 0600), 0);
       },
       "ERROR IN BUILD: PEOPLE.K01: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data::ResetForTests();
    stops_.clear();
    fs::remove_all("PEOPLE.K01");
    for (const auto& [name, bytes] : base) WriteFile(name, bytes);
    c.make();
    data::OPEN(data::PEOPLE);
    EXPECT_EQ(ERRORCODE(), 46);
    ASSERT_TRUE(stops_.empty()) << stops_[0];
    data::BUILD(data::PEOPLE);
    if (*c.build_stop) {
      ASSERT_EQ(stops_.size(), 1u);
      EXPECT_EQ(stops_[0], c.build_stop);
    } else {
      EXPECT_EQ(ERRORCODE(), 0);
      EXPECT_TRUE(stops_.empty());
      EXPECT_EQ(ScanForward(PEO::ID_KEY), (std::vector<uint32_t>{1, 2, 3}));
    }
  }
}

// Only a name that does not exist at all is created: a link to nowhere, a
// directory or a pipe under a data file's name is reported, without
// waiting, and left as it was.
TEST_F(RepairTest, DataFileNamesThatAreNotFilesAreReportedAndKept) {
  struct Case {
    const char* what;
    std::function<void()> make;
    int code;
  } cases[] = {
      {"link to a missing file",
       [] { fs::create_symlink("share/PEOPLE.DAT", "PEOPLE.DAT"); }, 3},
      {"directory", [] { fs::create_directory("PEOPLE.DAT"); }, 5},
      {"pipe", [] { ASSERT_EQ(mkfifo("PEOPLE.DAT", 0600), 0); }, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const fs::file_status before = fs::symlink_status("PEOPLE.DAT");
    data::OPEN(data::PEOPLE);
    EXPECT_EQ(ERRORCODE(), c.code);
    data::CREATE(data::PEOPLE);
    EXPECT_EQ(ERRORCODE(), c.code);
    EXPECT_EQ(fs::symlink_status("PEOPLE.DAT").type(), before.type());
    EXPECT_FALSE(fs::exists("PEOPLE.DAT.new"));
    EXPECT_FALSE(fs::exists("PEOPLE.K01"));
    EXPECT_TRUE(stops_.empty());
    data::ResetForTests();
    fs::remove_all("PEOPLE.DAT");
  }
  // A link to a data file is followed.
  People(1);
  fs::rename("PEOPLE.DAT", "REAL.DAT");
  fs::create_symlink("REAL.DAT", "PEOPLE.DAT");
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(ScanForward(PEO::ID_KEY), std::vector<uint32_t>{1});
}

// Every file the store makes is readable by its owner only, whatever the
// umask; a file that exists keeps the mode it has.
TEST_F(RepairTest, NewFilesAreOwnerOnlyAndExistingModesStay) {
  const mode_t old_mask = ::umask(022);
  auto with_duplicate = [this] {
    data::CREATE(data::DEPT);
    DEP::DEPT = "Sales";
    data::ADD(data::DEPT);
    data::CLOSE(data::DEPT);
    data::DataFile df(data::kDeptDecl);
    ASSERT_EQ(df.Open(), 0);
    df.WriteUsed(2, "SALES     ");
  };
  with_duplicate();
  data::BUILD(data::DEPT);
  data::CLOSE(data::DEPT);
  for (const char* f : {"DEPT.DAT", "DEPT.K01", "DEPT.BLD"}) {
    EXPECT_EQ(ModeOf(f), 0600u) << f;
  }
  for (const char* f : {"DEPT.DAT", "DEPT.K01", "DEPT.BLD"}) {
    fs::permissions(f, fs::perms(0640));
  }
  with_duplicate();  // CREATE over the existing data file
  data::BUILD(data::DEPT);
  data::CLOSE(data::DEPT);
  for (const char* f : {"DEPT.DAT", "DEPT.K01", "DEPT.BLD"}) {
    EXPECT_EQ(ModeOf(f), 0640u) << f;
  }
  ::umask(old_mask);
}

}  // namespace
