// Reading in key order: SET forms, NEXT, PREVIOUS, SKIP and the EOF/BOF
// flag rules the browse tables and reports rely on.
#include <gtest/gtest.h>

#include "tests/data/store_fixture.h"

namespace {

using data::ERRORCODE;
using data::IS_BOF;
using data::IS_EOF;
using data::POINTER;

class SequenceTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    data::CREATE(data::INCIDENT);
    ASSERT_EQ(ERRORCODE(), 0);
  }
};

TEST_F(SequenceTest, EmptyFileIsAtEndBeforeAnyReadAndReadsFail) {
  data::SET(INC::LNAME_KEY);
  EXPECT_TRUE(IS_EOF(data::INCIDENT));
  EXPECT_TRUE(IS_BOF(data::INCIDENT));
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(ERRORCODE(), 33);
  EXPECT_EQ(data::ERROR_TEXT(), "RECORD NOT AVAILABLE");
  EXPECT_EQ(POINTER(data::INCIDENT), 0u);
  data::PREVIOUS(data::INCIDENT);
  EXPECT_EQ(ERRORCODE(), 33);
  data::SET(data::INCIDENT);
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(ERRORCODE(), 33);
}

TEST_F(SequenceTest, SingleRecordIsReadOnceByTheEofLoop) {
  uint32_t r = AddIncident("Smith");
  data::SET(INC::LNAME_KEY);
  EXPECT_FALSE(IS_EOF(data::INCIDENT));  // SET clears the flags
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_TRUE(IS_EOF(data::INCIDENT));  // already the last entry
  EXPECT_EQ(ScanForward(INC::LNAME_KEY), std::vector<uint32_t>{r});
  EXPECT_EQ(ScanBackward(INC::LNAME_KEY), std::vector<uint32_t>{r});
  EXPECT_EQ(ScanForward(INC::DATE_KEY), std::vector<uint32_t>{r});
}

TEST_F(SequenceTest, KeyOrderFoldsCaseAndOrdersEqualValuesByRecordNumber) {
  uint32_t smith = AddIncident("Smith");
  uint32_t adams = AddIncident("adams");
  uint32_t smith2 = AddIncident("SMITH");
  uint32_t smithers = AddIncident("Smithers");
  uint32_t blank = AddIncident("");
  std::vector<uint32_t> want{blank, adams, smith, smith2, smithers};
  EXPECT_EQ(ScanForward(INC::LNAME_KEY), want);
  EXPECT_EQ(ScanBackward(INC::LNAME_KEY),
            std::vector<uint32_t>(want.rbegin(), want.rend()));
  // Record order.
  std::vector<uint32_t> by_number;
  data::SET(data::INCIDENT);
  for (data::NEXT(data::INCIDENT); ERRORCODE() == 0;
       data::NEXT(data::INCIDENT)) {
    by_number.push_back(POINTER(data::INCIDENT));
  }
  EXPECT_EQ(by_number, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(SequenceTest, DateKeyOrdersMonthFirstTextWithBlanksFirst) {
  uint32_t dec91 = AddIncident("a", "12/31/91");
  uint32_t jan92 = AddIncident("b", " 1/05/92");
  uint32_t feb91 = AddIncident("c", " 2/01/91");
  uint32_t jan15 = AddIncident("d", " 1/15/92");
  uint32_t none = AddIncident("e", "");
  EXPECT_EQ(ScanForward(INC::DATE_KEY),
            (std::vector<uint32_t>{none, jan92, jan15, feb91, dec91}));
}

TEST_F(SequenceTest, SetAtValueStartsAtFirstEqualOrGreater) {
  AddIncident("Adams");
  uint32_t brown = AddIncident("Brown");
  uint32_t brown2 = AddIncident("brown");
  uint32_t clark = AddIncident("Clark");
  struct Case {
    const char* value;
    uint32_t next;  // 0: NEXT fails at the end
  } cases[] = {{"Brown", brown}, {"b", brown}, {"Bz", clark},
               {"CLARK", clark}, {"Zz", 0},    {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    INC::LNAME = c.value;
    data::SET(INC::LNAME_KEY, INC::LNAME_KEY);
    EXPECT_FALSE(IS_EOF(data::INCIDENT));
    data::NEXT(data::INCIDENT);
    if (c.next == 0) {
      EXPECT_EQ(ERRORCODE(), 33);
      EXPECT_TRUE(IS_EOF(data::INCIDENT));
      EXPECT_EQ(POINTER(data::INCIDENT), 0u);
    } else {
      EXPECT_EQ(ERRORCODE(), 0);
      EXPECT_EQ(POINTER(data::INCIDENT), c.next);
    }
  }
  // The three-argument form starts among equal values at the record number
  // given, in either direction.
  for (auto read : {data::NEXT, data::PREVIOUS}) {
    INC::LNAME = "BROWN";
    data::SET(INC::LNAME_KEY, INC::LNAME_KEY, brown2);
    read(data::INCIDENT);
    EXPECT_EQ(POINTER(data::INCIDENT), brown2);
  }
  // A record number that no longer exists starts at the next entry.
  INC::LNAME = "Brown";
  data::SET(INC::LNAME_KEY, INC::LNAME_KEY, brown + 100);
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), clark);
}

TEST_F(SequenceTest, FlagsFollowReadsInEachDirection) {
  uint32_t a = AddIncident("A"), b = AddIncident("B"), c = AddIncident("C");
  data::SET(INC::LNAME_KEY);
  data::PREVIOUS(data::INCIDENT);  // from the start: the last record
  EXPECT_EQ(POINTER(data::INCIDENT), c);
  EXPECT_FALSE(IS_BOF(data::INCIDENT));
  data::PREVIOUS(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), b);
  data::PREVIOUS(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), a);
  EXPECT_TRUE(IS_BOF(data::INCIDENT));
  data::PREVIOUS(data::INCIDENT);
  EXPECT_EQ(ERRORCODE(), 33);
  EXPECT_EQ(POINTER(data::INCIDENT), 0u);
  EXPECT_TRUE(IS_BOF(data::INCIDENT));
  data::NEXT(data::INCIDENT);  // after failing at the beginning: the first
  EXPECT_EQ(POINTER(data::INCIDENT), a);
  data::NEXT(data::INCIDENT);
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), c);
  EXPECT_TRUE(IS_EOF(data::INCIDENT));
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(ERRORCODE(), 33);
  data::NEXT(data::INCIDENT);  // stays failed at the end
  EXPECT_EQ(ERRORCODE(), 33);
  data::PREVIOUS(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), c);
  data::PREVIOUS(data::INCIDENT);  // a read in the middle clears the flag
  EXPECT_EQ(POINTER(data::INCIDENT), b);
  EXPECT_FALSE(IS_BOF(data::INCIDENT));
}

TEST_F(SequenceTest, SkipBackOneThenNextRereadsAndSkipRunsOff) {
  uint32_t a = AddIncident("A"), b = AddIncident("B"), c = AddIncident("C");
  data::SET(INC::LNAME_KEY);
  data::NEXT(data::INCIDENT);
  data::NEXT(data::INCIDENT);
  data::SKIP(data::INCIDENT, -1);
  EXPECT_EQ(POINTER(data::INCIDENT), b);  // SKIP does not read
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), b);
  data::SKIP(data::INCIDENT, -5);
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), a);
  data::SKIP(data::INCIDENT, 1);
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), c);
  data::SKIP(data::INCIDENT, 3);
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(ERRORCODE(), 33);
}

TEST_F(SequenceTest, GetDoesNotMoveTheSequence) {
  uint32_t a = AddIncident("A"), b = AddIncident("B"), c = AddIncident("C");
  data::SET(INC::LNAME_KEY);
  data::NEXT(data::INCIDENT);
  data::GET(data::INCIDENT, c);
  EXPECT_EQ(INC::LNAME.trimmed(), "C");
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), b);
  // The report pattern: GET elsewhere, SKIP -1 and NEXT put back the record
  // NEXT read last.
  data::GET(data::INCIDENT, a);
  data::SKIP(data::INCIDENT, -1);
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(INC::LNAME.trimmed(), "B");
}

TEST_F(SequenceTest, ChangesBetweenReadsKeepThePosition) {
  uint32_t a = AddIncident("A"), b = AddIncident("B"), c = AddIncident("C");
  data::SET(INC::LNAME_KEY);
  data::NEXT(data::INCIDENT);
  data::NEXT(data::INCIDENT);  // on B
  data::DELETE(data::INCIDENT);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(POINTER(data::INCIDENT), 0u);
  data::NEXT(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), c);
  data::PREVIOUS(data::INCIDENT);
  EXPECT_EQ(POINTER(data::INCIDENT), a);
  // ADD makes the new record current and sets the flags when it lands at
  // an end of the key.
  data::SET(INC::LNAME_KEY);
  EXPECT_FALSE(IS_EOF(data::INCIDENT));
  uint32_t z = AddIncident("Z");
  EXPECT_EQ(z, b);  // the freed slot
  EXPECT_TRUE(IS_EOF(data::INCIDENT));
  EXPECT_FALSE(IS_BOF(data::INCIDENT));
}

}  // namespace
