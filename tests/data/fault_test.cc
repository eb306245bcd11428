// Fault injection: every read, write, sync, truncate and rename an operation
// makes is failed in turn (EIO, ENOSPC). Each failure must reach the stop
// handler naming the operation, and a restart must find consistent files
// holding either the state before the operation or the state after it.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>

#include "data/data_file.h"
#include "data/files.h"
#include "tests/data/first_format.h"
#include "tests/data/store_fixture.h"

namespace {

using data::ERRORCODE;
using Snapshot = std::map<uint32_t, std::string>;

class FaultTest : public FileStoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    data::io::SetSyncEnabled(false);  // logic under test, not the disk
    data::SetCachePagesForTests(16);  // evictions inside operations
    data::CREATE(data::PEOPLE);
    static const char* kNames[] = {"Smith", "Jones", "Brown", "Lee", "Kim"};
    for (int i = 1; i <= 1500; ++i) {
      AddPerson("P" + std::to_string(i), kNames[i % 5] + std::to_string(i % 7));
    }
    for (uint32_t n = 10; n <= 1500; n += 10) {
      data::GET(data::PEOPLE, n);
      data::DELETE(data::PEOPLE);
    }
    data::CLOSE(data::PEOPLE);
    ASSERT_EQ(ERRORCODE(), 0);
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      base_[e.path().filename().string()] = ReadFile(e.path().string());
    }
  }
  void TearDown() override {
    data::SetBlockCacheBytes(8 << 20);
    data::SetMappedReads(true);
    data::SetCachePagesForTests(256);
    data::io::SetSyncEnabled(true);
    StoreTest::TearDown();
  }

  void Restore() {
    data::ResetForTests();
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove(e.path());
    }
    for (const auto& [name, bytes] : base_) WriteFile(name, bytes);
  }

  // A new program start: open (rebuilding keys when asked), check, and read
  // every record in record order. nullopt when the file does not exist.
  std::optional<Snapshot> Restart(data::File& f) {
    data::ResetForTests();
    data::OPEN(f);
    if (ERRORCODE() == 2) return std::nullopt;
    if (ERRORCODE() == 46) data::BUILD(f);
    EXPECT_EQ(ERRORCODE(), 0) << data::ERROR_TEXT();
    EXPECT_EQ(data::CheckFile(f), "");
    Snapshot s;
    data::SET(f);
    for (data::NEXT(f); ERRORCODE() == 0; data::NEXT(f)) {
      s[data::POINTER(f)] = std::string(f.record());
    }
    data::ResetForTests();
    return s;
  }

  struct Op {
    const char* name;  // the operation the stop message must name
    data::File* file;
    bool opened;  // open the file before `prepare`
    std::function<void()> prepare;
    std::function<void()> run;
  };

  // Fails every call of each operation a program makes, in turn.
  void RunEveryOperation();

  void RunFaults(const Op& op) {
    SCOPED_TRACE(op.name);
    Restore();
    if (op.opened) data::OPEN(*op.file);
    op.prepare();
    std::optional<Snapshot> before = Restart(*op.file);
    Restore();
    if (op.opened) data::OPEN(*op.file);
    op.prepare();
    op.run();
    ASSERT_TRUE(stops_.empty()) << stops_[0];
    std::optional<Snapshot> after = Restart(*op.file);
    int trials = 0;
    for (int k = 1;; ++k) {
      Restore();
      if (op.opened) data::OPEN(*op.file);
      op.prepare();
      stops_.clear();
      int calls = 0;
      data::io::SetFaultHook([&](data::io::Op o, const std::string&) {
        if (o == data::io::Op::kOpen || o == data::io::Op::kClose ||
            o == data::io::Op::kLock) {
          return 0;
        }
        return ++calls == k ? (k % 2 ? EIO : ENOSPC) : 0;
      });
      op.run();
      data::io::SetFaultHook(nullptr);
      if (calls < k) break;  // the operation made fewer calls: all covered
      ++trials;
      SCOPED_TRACE("failing call " + std::to_string(k));
      ASSERT_EQ(stops_.size(), 1u);
      std::string want = std::string("ERROR IN ") + op.name + ": ";
      EXPECT_EQ(stops_[0].substr(0, want.size()), want) << stops_[0];
      EXPECT_NE(ERRORCODE(), 0);
      // A failure leaves no half-written temporary file behind.
      for (const auto& e : std::filesystem::directory_iterator(".")) {
        const std::string ext = e.path().extension().string();
        EXPECT_TRUE(ext != ".new" && ext != ".sort") << e.path();
      }
      std::optional<Snapshot> now = Restart(*op.file);
      EXPECT_TRUE(now == before || now == after);
    }
    EXPECT_GT(trials, 0);
  }

  std::map<std::string, std::string> base_;
};

void FaultTest::RunEveryOperation() {
  auto nothing = [] {};
  const Op ops[] = {
      {"ADD", &data::PEOPLE, true, nothing, [] { AddPerson("NEW1", "Aaron"); }},
      {"ADD", &data::PEOPLE, true,
       [] {  // empty the free chain so the record goes at the end
         for (int i = 0; i < 150; ++i) AddPerson("F" + std::to_string(i), "Z");
       },
       [] { AddPerson("NEW2", "Zed"); }},
      {"PUT", &data::PEOPLE, true,
       [] {
         data::GET(data::PEOPLE, 7);
         PEO::ID = "CHANGED";
         PEO::LNAME = "Aardvark";
       },
       [] { data::PUT(data::PEOPLE); }},
      {"DELETE", &data::PEOPLE, true, [] { data::GET(data::PEOPLE, 9); },
       [] { data::DELETE(data::PEOPLE); }},
      {"NEXT", &data::PEOPLE, true, [] { data::SET(PEO::LNAME_KEY); },
       [] {
         for (int i = 0; i < 30 && ERRORCODE() == 0; ++i) {
           data::NEXT(data::PEOPLE);
         }
       }},
      {"GET", &data::PEOPLE, true, nothing, [] { data::GET(data::PEOPLE, 5); }},
      {"BUILD", &data::PEOPLE, false, nothing,
       [] { data::BUILD(data::PEOPLE); }},
      {"OPEN", &data::PEOPLE, false, nothing, [] { data::OPEN(data::PEOPLE); }},
      {"OPEN", &data::PEOPLE, false,
       [this] {  // a file of the first format, converted by the open
         WriteFile("PEOPLE.DAT",
                   ksw_test::FirstFormatOf(base_["PEOPLE.DAT"],
                                           data::kPeopleDecl.record_length));
       },
       [] { data::OPEN(data::PEOPLE); }},
      {"CLOSE", &data::PEOPLE, true, [] { AddPerson("X", "Dirty pages"); },
       [] { data::CLOSE(data::PEOPLE); }},
      {"CREATE", &data::DEPT, false, nothing, [] { data::CREATE(data::DEPT); }},
  };
  for (const Op& op : ops) ASSERT_NO_FATAL_FAILURE(RunFaults(op));
}

TEST_F(FaultTest, EveryFailingCallStopsAndLeavesConsistentFiles) {
  RunEveryOperation();
}

// The same without a mapping of the data file: reads going through the
// block cache of small files, and through the slot cache of large files,
// its read-ahead included (NEXT in record order reads up the file).
TEST_F(FaultTest, EveryFailingCallThroughTheBlockCache) {
  data::SetMappedReads(false);
  RunEveryOperation();
}

TEST_F(FaultTest, EveryFailingCallThroughTheSlotCache) {
  data::SetMappedReads(false);
  data::SetBlockCacheBytes(0);
  RunEveryOperation();
  RunFaults({"NEXT", &data::PEOPLE, true, [] { data::SET(data::PEOPLE); },
             [] {
               for (int i = 0; i < 80 && ERRORCODE() == 0; ++i) {
                 data::NEXT(data::PEOPLE);
               }
             }});
}

}  // namespace
