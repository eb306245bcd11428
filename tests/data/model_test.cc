// Random changes checked against an in-memory model: key order in both
// directions, the tree checker, and persistence across close and reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "data/data_file.h"
#include "tests/data/store_fixture.h"

namespace {

using data::ERRORCODE;

std::string Fold(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return r;
}

class ModelTest : public StoreTest {
 protected:
  void TearDown() override {
    data::SetBlockCacheBytes(8 << 20);
    data::SetMappedReads(true);
    StoreTest::TearDown();
  }

  // Expected record numbers of `k` in key order.
  std::vector<uint32_t> Expected(const data::Key& k) {
    const data::FieldDecl& fd = k.file().decl().fields[k.decl().field];
    std::vector<std::pair<std::string, uint32_t>> v;
    for (const auto& [n, rec] : model_) {
      v.emplace_back(Fold(rec.substr(fd.offset, fd.width)), n);
    }
    std::sort(v.begin(), v.end());
    std::vector<uint32_t> out;
    for (const auto& p : v) out.push_back(p.second);
    return out;
  }

  void Verify() {
    ASSERT_EQ(data::CheckFile(data::INCIDENT), "");
    for (const data::Key* k : {&INC::LNAME_KEY, &INC::ID_KEY, &INC::DATE_KEY}) {
      std::vector<uint32_t> want = Expected(*k);
      ASSERT_EQ(ScanForward(*k), want) << k->decl().name;
      std::reverse(want.begin(), want.end());
      ASSERT_EQ(ScanBackward(*k), want) << k->decl().name;
    }
    for (const auto& [n, rec] : model_) {
      data::GET(data::INCIDENT, n);
      ASSERT_EQ(data::INCIDENT.record(), rec);
    }
    std::map<uint32_t, std::string> in_order;
    data::SET(data::INCIDENT);
    for (data::NEXT(data::INCIDENT); ERRORCODE() == 0;
         data::NEXT(data::INCIDENT)) {
      in_order[data::POINTER(data::INCIDENT)] = data::INCIDENT.record();
    }
    ASSERT_EQ(in_order, model_);
  }

  void RandomRecord() {
    static const char* kNames[] = {"Smith", "SMITH", "smith", "Jones", "Brown",
                                   "Adams", "Zulu",  "",      "Miller"};
    data::CLEAR(data::INCIDENT);
    INC::LNAME = std::string(kNames[rng_() % 9]) + std::to_string(rng_() % 40);
    INC::ID = std::to_string(rng_() % 500);
    INC::DATE = std::to_string(rng_() % 12 + 1) + "/0" +
                std::to_string(rng_() % 9 + 1) + "/9" +
                std::to_string(rng_() % 3);
    INC::ACCIDENT = "fell " + std::to_string(rng_());
  }

  uint32_t AnyRecord() {
    auto it = model_.begin();
    std::advance(it, rng_() % model_.size());
    return it->first;
  }

  void Step(int add_percent) {
    int dice = int(rng_() % 100);
    if (model_.empty() || dice < add_percent) {
      RandomRecord();
      data::ADD(data::INCIDENT);
      ASSERT_EQ(ERRORCODE(), 0);
      model_[data::POINTER(data::INCIDENT)] =
          std::string(data::INCIDENT.record());
    } else if (dice < add_percent + (100 - add_percent) / 2) {
      uint32_t n = AnyRecord();
      data::GET(data::INCIDENT, n);
      std::string keep_accident(INC::ACCIDENT.view());
      RandomRecord();
      INC::ACCIDENT = keep_accident;
      data::PUT(data::INCIDENT);
      ASSERT_EQ(ERRORCODE(), 0);
      model_[n] = std::string(data::INCIDENT.record());
    } else {
      uint32_t n = AnyRecord();
      data::GET(data::INCIDENT, n);
      data::DELETE(data::INCIDENT);
      ASSERT_EQ(ERRORCODE(), 0);
      model_.erase(n);
    }
  }

  std::mt19937 rng_{12345};
  std::map<uint32_t, std::string> model_;
};

TEST_F(ModelTest, GrowAndShrinkManyPagesAcrossReopens) {
  data::CREATE(data::INCIDENT);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 1500; ++i) ASSERT_NO_FATAL_FAILURE(Step(75));
    ASSERT_NO_FATAL_FAILURE(Verify());
    data::CLOSE(data::INCIDENT);
    data::OPEN(data::INCIDENT);
    ASSERT_EQ(ERRORCODE(), 0);
    ASSERT_NO_FATAL_FAILURE(Verify());
  }
  // Shrink to nearly nothing: leaves are freed and the root collapses.
  while (model_.size() > 3) ASSERT_NO_FATAL_FAILURE(Step(10));
  ASSERT_NO_FATAL_FAILURE(Verify());
  // A small cache forces pages in and out while changing.
  data::CACHE(INC::LNAME_KEY, 0.0);
  for (int i = 0; i < 2000; ++i) ASSERT_NO_FATAL_FAILURE(Step(70));
  ASSERT_NO_FATAL_FAILURE(Verify());
  // A rebuild gives the same order.
  data::BUILD(data::INCIDENT);
  ASSERT_EQ(ERRORCODE(), 0);
  ASSERT_NO_FATAL_FAILURE(Verify());
  for (int i = 0; i < 500; ++i) ASSERT_NO_FATAL_FAILURE(Step(50));
  ASSERT_NO_FATAL_FAILURE(Verify());
  EXPECT_TRUE(stops_.empty());
}

}  // namespace

namespace {

// A data file read without a mapping that outgrows the block cache:
// changes made while its blocks were cached must read back the same once
// reads go to the file.
TEST_F(ModelTest, FileOutgrowingTheBlockCacheReadsBackTheSame) {
  data::SetMappedReads(false);
  data::io::SetSyncEnabled(false);
  data::CREATE(data::INCIDENT);
  for (int i = 0; i < 12000; ++i) ASSERT_NO_FATAL_FAILURE(Step(90));
  ASSERT_NO_FATAL_FAILURE(Verify());  // about 4 MiB: cached
  for (int i = 0; i < 20000; ++i) ASSERT_NO_FATAL_FAILURE(Step(90));
  ASSERT_GT(std::filesystem::file_size("INCIDENT.DAT"), 8u << 20);
  ASSERT_NO_FATAL_FAILURE(Verify());  // past 8 MiB: read slot by slot
  data::io::SetSyncEnabled(true);
}

// Every read through the slot cache of large files: cached slots must
// follow each change, and reading ahead in record order must not give a
// slot's older content.
TEST_F(ModelTest, SlotCacheFollowsEveryChange) {
  data::SetMappedReads(false);
  data::SetBlockCacheBytes(0);
  data::io::SetSyncEnabled(false);
  data::CREATE(data::INCIDENT);
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 800; ++i) ASSERT_NO_FATAL_FAILURE(Step(60));
    ASSERT_NO_FATAL_FAILURE(Verify());
    if (round == 2) {
      data::BUILD(data::INCIDENT);
    } else {
      data::CLOSE(data::INCIDENT);
      data::OPEN(data::INCIDENT);
    }
    ASSERT_EQ(ERRORCODE(), 0);
  }
  ASSERT_NO_FATAL_FAILURE(Verify());
  data::io::SetSyncEnabled(true);
  EXPECT_TRUE(stops_.empty());
}

}  // namespace
