// Fetching, adding, changing and deleting records; duplicate refusal; slot
// reuse; the error table; buffers.
#include <gtest/gtest.h>

#include "data/crc32.h"
#include "tests/data/store_fixture.h"

namespace {

using data::ERRORCODE;
using data::POINTER;

// Drives the store as a program would: fields such as PEO::LNAME write into the file's one record
// buffer, a call acts on that buffer and the current record, and ERRORCODE and POINTER then tell
// the outcome. ERRORCODE has to be read before the next store call, which may set it anew. Record
// numbers in the expectations rest on every test here starting with a newly created PEOPLE, so the
// first record added is 1. The error table, buffer and checksum tests need no open file and do
// without this fixture.
class RecordsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    data::CREATE(data::PEOPLE);
    // A fatal failure here makes gtest skip the test body, so no test runs against a file that was
    // not created.
    ASSERT_EQ(ERRORCODE(), 0);
  }
};

TEST_F(RecordsTest, GetByNumberFailuresLeaveBufferAndNoCurrentRecord) {
  uint32_t a = AddPerson("1", "Adams");
  uint32_t b = AddPerson("2", "Brown");
  data::GET(data::PEOPLE, b);
  data::DELETE(data::PEOPLE);
  // Three ways to miss: 0 is no record number, b was just deleted, and 99 lies past the last slot.
  for (uint32_t n : {0u, b, 99u}) {
    SCOPED_TRACE(n);
    // Each pass first makes a record current and then changes the buffer, so the zero pointer and
    // the surviving "Scribble" can only result from the failed GET.
    data::GET(data::PEOPLE, a);
    PEO::LNAME = "Scribble";
    data::GET(data::PEOPLE, n);
    EXPECT_EQ(ERRORCODE(), 35);
    EXPECT_EQ(data::ERROR_TEXT(), "RECORD NOT FOUND");
    EXPECT_EQ(POINTER(data::PEOPLE), 0u);
    EXPECT_EQ(PEO::LNAME.trimmed(), "Scribble");
  }
  data::DELETE(data::PEOPLE);  // nothing current after GET 0
  EXPECT_EQ(ERRORCODE(), 33);
  data::PUT(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 33);
}

// SMITH and Smith fold to the same key value, so the record number decides and s1 (2) comes before
// s2 (3).
TEST_F(RecordsTest, GetByKeyIsExactCaseFoldedAndLowestNumberFirst) {
  AddPerson("1", "Jones");
  uint32_t s1 = AddPerson("2", "SMITH", "Ann");
  uint32_t s2 = AddPerson("3", "Smith", "Bob");
  data::CLEAR(data::PEOPLE);
  PEO::LNAME = "smith";
  data::GET(data::PEOPLE, PEO::LNAME_KEY);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(POINTER(data::PEOPLE), s1);
  // CLEAR had blanked the buffer, so "Ann" shows that the GET loaded the whole record.
  EXPECT_EQ(PEO::FNAME.trimmed(), "Ann");
  (void)s2;
  data::CLEAR(data::PEOPLE);
  PEO::LNAME = "Smit";  // a prefix is no match
  data::GET(data::PEOPLE, PEO::LNAME_KEY);
  EXPECT_EQ(ERRORCODE(), 35);
  EXPECT_EQ(PEO::LNAME.trimmed(), "Smit");
  EXPECT_EQ(POINTER(data::PEOPLE), 0u);
}

TEST_F(RecordsTest, NoDuplicateKeysRefuseCaseVariantsAndWriteNothing) {
  uint32_t a = AddPerson("ab1", "Adams");
  uint32_t b = AddPerson("xy2", "Brown");
  EXPECT_EQ(AddPerson("AB1", "Other"), 0u);
  EXPECT_EQ(ERRORCODE(), 40);
  EXPECT_EQ(data::ERROR_TEXT(), "CREATES DUPLICATE KEY");
  // PUT keeping its own ID is fine; taking another's is refused.
  data::GET(data::PEOPLE, b);
  PEO::FNAME = "Bea";
  data::PUT(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 0);
  // Folds to the same value as "ab1", the ID of record a, while b is still the current record.
  PEO::ID = "Ab1";
  EXPECT_TRUE(data::DUPLICATE(PEO::ID_KEY));
  data::PUT(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 40);
  // Both records are fetched again to show that the refused PUT changed neither: b has its old ID,
  // and "Bea" from the PUT before.
  data::GET(data::PEOPLE, a);
  EXPECT_EQ(PEO::LNAME.trimmed(), "Adams");
  data::GET(data::PEOPLE, b);
  EXPECT_EQ(PEO::ID.trimmed(), "xy2");
  EXPECT_EQ(PEO::FNAME.trimmed(), "Bea");
  // DUPLICATE: a record may keep its own value; keys with duplicates never
  // clash; with no current record any holder counts.
  EXPECT_FALSE(data::DUPLICATE(PEO::ID_KEY));
  PEO::LNAME = "ADAMS";
  EXPECT_FALSE(data::DUPLICATE(PEO::LNAME_KEY));
  // This GET fails on purpose, to leave no current record. XY2, which b could keep as its own
  // while current, now counts as taken.
  data::GET(data::PEOPLE, 0u);
  PEO::ID = "XY2";
  EXPECT_TRUE(data::DUPLICATE(PEO::ID_KEY));
  PEO::ID = "new";
  EXPECT_FALSE(data::DUPLICATE(PEO::ID_KEY));
  EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
  // Only ADD/PUT refuse: the other no-duplicate files behave the same.
  data::CREATE(data::DEPT);
  DEP::DEPT = "Sales";
  data::ADD(data::DEPT);
  DEP::DEPT = "SALES";
  data::ADD(data::DEPT);
  EXPECT_EQ(ERRORCODE(), 40);
}

TEST_F(RecordsTest, PutMovesChangedKeyEntries) {
  uint32_t a = AddPerson("1", "Adams");
  uint32_t b = AddPerson("2", "Brown");
  data::GET(data::PEOPLE, a);
  PEO::LNAME = "Young";
  data::PUT(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(POINTER(data::PEOPLE), a);
  // Only the name order turns round, as Young sorts after Brown; the ID entries stay where they
  // were.
  EXPECT_EQ(ScanForward(PEO::LNAME_KEY), (std::vector<uint32_t>{b, a}));
  EXPECT_EQ(ScanForward(PEO::ID_KEY), (std::vector<uint32_t>{a, b}));
  EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
}

// Freed slots form a stack: 2 and then 5 are deleted, so the next adds get 5 and then 2. With the
// stack empty, the third add extends the file from 6 slots to 7.
TEST_F(RecordsTest, DeletedSlotsAreReusedLastFreedFirst) {
  for (int i = 1; i <= 6; ++i) AddPerson(std::to_string(i), "Same");
  data::GET(data::PEOPLE, 2);
  data::DELETE(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(POINTER(data::PEOPLE), 0u);
  data::GET(data::PEOPLE, 5);
  data::DELETE(data::PEOPLE);
  EXPECT_EQ(AddPerson("a", "Same"), 5u);
  EXPECT_EQ(AddPerson("b", "Same"), 2u);
  EXPECT_EQ(AddPerson("c", "Same"), 7u);
  // Among equal values the reused numbers come before older records.
  EXPECT_EQ(ScanForward(PEO::LNAME_KEY),
            (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(data::CheckFile(data::PEOPLE), "");
  // The free chain survives a close and reopen.
  data::GET(data::PEOPLE, 3);
  data::DELETE(data::PEOPLE);
  data::GET(data::PEOPLE, 1);
  data::DELETE(data::PEOPLE);
  data::CLOSE(data::PEOPLE);
  data::OPEN(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(AddPerson("d", "x"), 1u);
  EXPECT_EQ(AddPerson("e", "x"), 3u);
  EXPECT_EQ(AddPerson("f", "x"), 8u);
}

TEST(ErrorTextTest, CodesHaveTheirTexts) {
  struct {
    int code;
    const char* text;
  } table[] = {
      {0, ""},
      {1, "INVALID FUNCTION NUMBER"},
      {2, "FILE NOT FOUND"},
      {3, "PATH NOT FOUND"},
      {4, "TOO MANY OPEN FILES"},
      {5, "ACCESS DENIED"},
      {6, "INVALID HANDLE"},
      {7, "MEMORY CORRUPTED"},
      {8, "INSUFFICIENT MEMORY"},
      {9, "INVALID MEMORY BLOCK ADDRESS"},
      {10, "INVALID ENVIRONMENT"},
      {11, "INVALID FORMAT"},
      {12, "INVALID ACCESS CODE"},
      {13, "INVALID DATA"},
      {14, "UNKNOWN DOS ERROR"},
      {15, "INVALID DRIVE"},
      {16, "CAN'T DELETE CURRENT DIRECTORY"},
      {17, "NOT SAME DEVICE"},
      {18, "NO MORE FILES"},
      {27, "DATA FILE DOES NOT MATCH PROGRAM"},
      {33, "RECORD NOT AVAILABLE"},
      {35, "RECORD NOT FOUND"},
      {38, "INVALID KEY FILE"},
      {40, "CREATES DUPLICATE KEY"},
      {46, "KEY FILE MUST BE REBUILT"},
      {51, "FILE ALREADY OPEN"},
      {67, "FILE OPENED READ-ONLY"},
      {68, "UNKNOWN ERROR"},
      {1000, "UNKNOWN ERROR"},
  };
  // Streaming the code names the failing row, which the texts alone would not do for 68 and 1000.
  for (const auto& row : table) {
    EXPECT_EQ(data::ErrorText(row.code), row.text) << row.code;
  }
}

TEST(BufferTest, ClearFillsAndFieldsPadOrCut) {
  data::CLEAR(data::PEOPLE, data::Fill::kLow);
  EXPECT_EQ(data::PEOPLE.record(), std::string(40, '\0'));
  data::CLEAR(data::PEOPLE, data::Fill::kHigh);
  EXPECT_EQ(data::PEOPLE.record(), std::string(40, '\xFF'));
  data::CLEAR(data::PEOPLE);
  EXPECT_EQ(data::PEOPLE.record(), std::string(40, ' '));
  // 13 characters into a field of 10: the last three are dropped, and the blank LNAME shows that
  // they did not spill into it.
  PEO::ID = "1234567890XYZ";
  EXPECT_EQ(PEO::ID.view(), "1234567890");
  EXPECT_EQ(PEO::LNAME.view(), std::string(20, ' '));
  // A shorter value must also overwrite the old tail; without the padding the field would read
  // "ab34567890".
  PEO::ID = "ab";
  EXPECT_EQ(PEO::ID.view(), "ab        ");
  EXPECT_EQ(data::FILE_NAME(data::INCIDENT), "INCIDENT.DAT");
  EXPECT_EQ(data::KeyFileName("INCIDENT.DAT", 3), "INCIDENT.K03");
  // The number is written as two base 36 digits: 37 = 1 * 36 + 1 gives "11", where decimal would
  // give "37".
  EXPECT_EQ(data::KeyFileName("INCIDENT.DAT", 37), "INCIDENT.K11");
}

}  // namespace

namespace {

// The fixed value catches an error that both functions share; comparing them with each other
// catches one that shows only at certain lengths.
TEST(ChecksumTest, KnownValueAndBothWaysAgree) {
  EXPECT_EQ(data::Crc32c("123456789", 9), 0xE3069283u);
  EXPECT_EQ(data::Crc32cPortable("123456789", 9), 0xE3069283u);
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += char(i * 37 + 11);
  // Lengths 0, 7, 14 up to 294 leave every remainder modulo 8, so input that does not end on a
  // whole word is covered too.
  for (size_t n = 0; n <= bytes.size(); n += 7) {
    EXPECT_EQ(data::Crc32c(bytes.data(), n),
              data::Crc32cPortable(bytes.data(), n))
        << n;
  }
}

}  // namespace
