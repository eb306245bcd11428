// The procedures' operations reach whichever store is installed: a store
// that wraps the file store and logs every call sees each operation once,
// with its arguments, and the error code is reset before each call that
// resets it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/data/store_fixture.h"

namespace {

// Logs each call, then lets the file store do it.
class LoggingStore final : public data::Store {
 public:
  // The log belongs to the caller and must outlive every logged call on this store, which holds
  // only the pointer.
  explicit LoggingStore(std::vector<std::string>* log) : log_(log) {}

  // The comma operator finishes Log before the inner store runs, so an entry holds the error code
  // at entry to the call, not the one the operation produces. The other logged methods rely on the
  // same order.
  void Open(data::File& f) override { Log("Open", f), inner_.Open(f); }
  void Create(data::File& f) override { Log("Create", f), inner_.Create(f); }
  void Build(data::File& f) override { Log("Build", f), inner_.Build(f); }
  std::vector<uint32_t> DamagedRecords(const data::File& f) override {
    return inner_.DamagedRecords(f);  // not logged: a query
  }
  void SetKey(const data::Key& k) override {
    Log("SetKey", k), inner_.SetKey(k);
  }
  // Only `k` and `n` reach the log; `v` is forwarded but leaves no trace there, so the test cannot
  // tell which value key was passed.
  void SetKeyValue(const data::Key& k, const data::Key& v,
                   uint32_t n) override {
    Log("SetKeyValue " + std::to_string(n), k), inner_.SetKeyValue(k, v, n);
  }
  void SetRecordOrder(data::File& f) override {
    Log("SetRecordOrder", f), inner_.SetRecordOrder(f);
  }
  void Next(data::File& f) override { Log("Next", f), inner_.Next(f); }
  void Previous(data::File& f) override {
    Log("Previous", f), inner_.Previous(f);
  }
  void Skip(data::File& f, int32_t n) override {
    Log("Skip " + std::to_string(n), f), inner_.Skip(f, n);
  }
  // The value of the comma expression is its right operand, so the caller gets the inner store's
  // answer and the log entry is a side effect.
  bool IsEof(const data::File& f) override {
    return Log("IsEof", f), inner_.IsEof(f);
  }
  bool IsBof(const data::File& f) override {
    return Log("IsBof", f), inner_.IsBof(f);
  }
  uint32_t Pointer(const data::File& f) override {
    return inner_.Pointer(f);  // not logged: tests read it freely
  }
  void GetByNumber(data::File& f, uint32_t n) override {
    Log("GetByNumber " + std::to_string(n), f), inner_.GetByNumber(f, n);
  }
  // The entry names the key rather than the file, as in every call that takes a key.
  void GetByKey(data::File& f, const data::Key& k) override {
    Log("GetByKey", k), inner_.GetByKey(f, k);
  }
  void Add(data::File& f) override { Log("Add", f), inner_.Add(f); }
  void Put(data::File& f) override { Log("Put", f), inner_.Put(f); }
  void Delete(data::File& f) override { Log("Delete", f), inner_.Delete(f); }
  bool Duplicate(const data::Key& k) override {
    return Log("Duplicate", k), inner_.Duplicate(k);
  }
  // `fraction` is passed on but not logged.
  void Cache(const data::Key& k, double fraction) override {
    Log("Cache", k), inner_.Cache(k, fraction);
  }
  void Release(const data::Key& k) override {
    Log("Release", k), inner_.Release(k);
  }
  void Close(data::File& f) override { Log("Close", f), inner_.Close(f); }
  // This call and the three below add no entry, so using them cannot disturb a comparison of the
  // whole log.
  void CloseAll() override { inner_.CloseAll(); }
  void DropAllForTests() override { inner_.DropAllForTests(); }
  void SetCachePagesForTests(size_t pages) override {
    inner_.SetCachePagesForTests(pages);
  }
  std::string CheckFile(data::File& f) override { return inner_.CheckFile(f); }

 private:
  // Each call starts with the code the forwarding left it at.
  void Log(const std::string& op, const data::File& f) {
    // Entries read operation, label, code: an IsEof call made while the code is 35 gives "IsEof
    // PEOPLE code 35". Numeric arguments are already part of `op`, as in "Skip -2".
    log_->push_back(op + " " + std::string(f.decl().label) + " code " +
                    std::to_string(data::ERRORCODE()));
  }
  void Log(const std::string& op, const data::Key& k) {
    log_->push_back(op + " " + std::string(k.decl().name) + " code " +
                    std::to_string(data::ERRORCODE()));
  }

  std::vector<std::string>* log_;
  // A real file store does the work, so codes, flags and records in the test come from actual
  // operations.
  data::FileStore inner_;
};

class StoreSeamTest : public StoreTest {
 protected:
  // SetUp calls this once the fixture is fully built, so this override is the one chosen and
  // `log_` already exists when its address is taken.
  std::unique_ptr<data::Store> NewStore() override {
    return std::make_unique<LoggingStore>(&log_);
  }
  std::vector<std::string> log_;
};

TEST_F(StoreSeamTest, EveryOperationReachesTheInstalledStore) {
  data::CREATE(data::PEOPLE);
  // AddPerson also calls CLEAR and POINTER, but only its ADD shows up in the log.
  AddPerson("1", "Adams");
  data::GET(data::PEOPLE, 7);  // fails with 35, read by the next call
  // The result is kept in a variable because a second IS_EOF call would add a second log entry.
  bool eof = data::IS_EOF(data::PEOPLE);
  EXPECT_EQ(data::ERRORCODE(), 35) << "IS_EOF must leave the code alone";
  EXPECT_FALSE(eof);
  // The form without a record number arrives at the store as 0, the next one as 9. Both entries
  // show code 0, so SET has cleared the 35 that IS_EOF left in place.
  data::SET(PEO::LNAME_KEY, PEO::LNAME_KEY);
  data::SET(PEO::LNAME_KEY, PEO::LNAME_KEY, 9);
  data::SET(PEO::ID_KEY);
  data::SET(data::PEOPLE);
  data::NEXT(data::PEOPLE);
  data::PREVIOUS(data::PEOPLE);
  data::SKIP(data::PEOPLE, -2);
  EXPECT_TRUE(data::IS_BOF(data::PEOPLE));
  // Reads the record by its ID again, so that PUT and DELETE below have a current record to work
  // on.
  data::GET(data::PEOPLE, PEO::ID_KEY);
  EXPECT_FALSE(data::DUPLICATE(PEO::ID_KEY));
  data::PUT(data::PEOPLE);
  data::CACHE(PEO::LNAME_KEY, 0.5);
  data::RELEASE(PEO::LNAME_KEY);
  data::DELETE(data::PEOPLE);
  data::BUILD(data::PEOPLE);
  data::CLOSE(data::PEOPLE);
  data::OPEN(data::PEOPLE);
  EXPECT_EQ(data::ERRORCODE(), 0);
  EXPECT_EQ(stops_, std::vector<std::string>{});
  // The whole vector is compared, so a missing, repeated or reordered call fails the test as
  // surely as a wrong argument or code.
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "Create PEOPLE code 0",
                      "Add PEOPLE code 0",
                      "GetByNumber 7 PEOPLE code 0",
                      "IsEof PEOPLE code 35",
                      "SetKeyValue 0 PEO:LNAME_KEY code 0",
                      "SetKeyValue 9 PEO:LNAME_KEY code 0",
                      "SetKey PEO:ID_KEY code 0",
                      "SetRecordOrder PEOPLE code 0",
                      "Next PEOPLE code 0",
                      "Previous PEOPLE code 0",
                      "Skip -2 PEOPLE code 0",
                      "IsBof PEOPLE code 0",
                      "GetByKey PEO:ID_KEY code 0",
                      "Duplicate PEO:ID_KEY code 0",
                      "Put PEOPLE code 0",
                      "Cache PEO:LNAME_KEY code 0",
                      "Release PEO:LNAME_KEY code 0",
                      "Delete PEOPLE code 0",
                      "Build PEOPLE code 0",
                      "Close PEOPLE code 0",
                      "Open PEOPLE code 0",
                  }));
}

}  // namespace
