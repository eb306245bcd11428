// The B+tree on its own, at sizes that split and merge inner pages.
#include "data/key_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "data/crc32.h"
#include "data/files.h"
#include "tests/data/store_fixture.h"

namespace {

class KeyTreeTest : public FileStoreTest {
 protected:
  // Entries of the DEPT key (10 bytes + record number) from a number.
  static std::string EntryOf(uint32_t v, uint32_t recno) {
    char rec[10];
    std::snprintf(rec, sizeof rec, "%09u", v % 1000000000u);
    rec[9] = char('A' + v % 3);
    data::KeyTree t(data::kDeptDecl, 0);
    std::string e(14, '\0');
    t.MakeEntry(rec, recno, reinterpret_cast<uint8_t*>(e.data()));
    return e;
  }
  static std::vector<uint8_t> Flat(const std::set<std::string>& s) {
    std::vector<uint8_t> v;
    for (const std::string& e : s) v.insert(v.end(), e.begin(), e.end());
    return v;
  }
  static const uint8_t* U(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
  }
};

TEST_F(KeyTreeTest, RandomInsertsAndErasesThroughASmallCache) {
  data::KeyTree t(data::kDeptDecl, 0);
  t.Build("T.K01", 1, {});
  t.SetCacheLimit(32);
  std::mt19937 rng(7);
  std::set<std::string> model;
  // Enough entries for three levels (leaves hold 291, inner pages 227).
  while (model.size() < 70000) {
    std::string e = EntryOf(rng(), rng() % 5000 + 1);
    if (model.insert(e).second) t.Insert(U(e));
  }
  ASSERT_EQ(t.Check(Flat(model)), "");
  // Walk both ways with hints, as NEXT and PREVIOUS do.
  uint8_t out[data::kMaxEntry];
  data::KeyTree::Hint h;
  size_t seen = 0;
  std::string cur;
  for (bool ok = t.First(out, &h); ok;
       ok = t.FirstGT(U(cur), out, &h), ++seen) {
    cur.assign(reinterpret_cast<char*>(out), 14);
  }
  EXPECT_EQ(seen, model.size());
  EXPECT_TRUE(t.Last(out, &h));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 14), *model.rbegin());
  // Searches between entries.
  for (int i = 0; i < 200; ++i) {
    std::string probe = EntryOf(rng(), 0);
    auto it = model.lower_bound(probe);
    bool found = t.FirstGE(U(probe), out, &h);
    ASSERT_EQ(found, it != model.end());
    if (found) {
      ASSERT_EQ(std::string(reinterpret_cast<char*>(out), 14), *it);
    }
    bool before = t.LastLT(U(probe), out, &h);
    ASSERT_EQ(before, it != model.begin());
    if (before) {
      ASSERT_EQ(std::string(reinterpret_cast<char*>(out), 14), *std::prev(it));
    }
  }
  // Erase all but a few: pages are freed, the root collapses; then grow
  // again from the free pages.
  std::vector<std::string> all(model.begin(), model.end());
  std::shuffle(all.begin(), all.end(), rng);
  for (size_t i = 0; i + 5 < all.size(); ++i) {
    t.Erase(U(all[i]));
    model.erase(all[i]);
  }
  ASSERT_EQ(t.Check(Flat(model)), "");
  uint32_t pages = t.page_count();
  while (model.size() < 20000) {
    std::string e = EntryOf(rng(), 1);
    if (model.insert(e).second) t.Insert(U(e));
  }
  ASSERT_EQ(t.Check(Flat(model)), "");
  EXPECT_EQ(t.page_count(), pages);  // reused freed pages
  // Flushed and reopened, the file holds the same tree.
  t.Flush(9);
  t.Close();
  EXPECT_EQ(t.Open("T.K01", 8, false), data::kKeyFileMustBeRebuilt);
  ASSERT_EQ(t.Open("T.K01", 9, false), 0);
  ASSERT_EQ(t.Check(Flat(model)), "");
}

TEST_F(KeyTreeTest, BuiltTreesAcceptInsertsIntoFullPages) {
  for (size_t n : {0u, 1u, 291u, 292u, 66639u, 67000u}) {
    SCOPED_TRACE(n);
    std::set<std::string> model;
    for (uint32_t i = 0; model.size() < n; ++i) {
      model.insert(EntryOf(i * 2, 1));
    }
    data::KeyTree t(data::kDeptDecl, 0);
    t.Build("B.K01", 1, Flat(model));
    ASSERT_EQ(t.Check(Flat(model)), "");
    for (uint32_t i = 0; i < 600; ++i) {
      std::string e = EntryOf(i * 2 + 1, 1);
      model.insert(e);
      t.Insert(U(e));
    }
    ASSERT_EQ(t.Check(Flat(model)), "");
  }
}

// Records come with rising numbers: each entry goes after the last of its
// value, or at the end. Such inserts leave the leaves nearly full, whether
// the values rise or repeat in any order (the leaves of a value that is
// followed by another must not be split in the middle).
TEST_F(KeyTreeTest, AppendsKeepLeavesFull) {
  const size_t per_leaf = (data::kPageSize - 16) / 14;
  struct Case {
    const char* what;
    uint32_t values;  // distinct values, drawn at random; 0: rising
  } cases[] = {
      {"rising", 0}, {"one value", 1}, {"two values", 2}, {"three values", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data::KeyTree t(data::kDeptDecl, 0);
    t.Build("A.K01", 1, {});
    std::mt19937 rng(3);
    std::set<std::string> model;
    for (uint32_t recno = 1; recno <= 20000; ++recno) {
      uint32_t v = c.values == 0 ? recno : rng() % c.values;
      std::string e = EntryOf(v * 3, recno);  // the same letter each value
      model.insert(e);
      t.Insert(U(e));
    }
    ASSERT_EQ(t.Check(Flat(model)), "");
    const size_t leaves_needed = (model.size() + per_leaf - 1) / per_leaf;
    // The leaves (plus at most a few inner pages and page 0) are at least
    // 85% full on average.
    EXPECT_LE(t.page_count(), size_t(double(leaves_needed) / 0.85) + 3);
  }
}

TEST_F(KeyTreeTest, CheckerReportsDamage) {
  std::set<std::string> model;
  for (uint32_t i = 0; i < 2000; ++i) model.insert(EntryOf(i, 1));
  data::KeyTree t(data::kDeptDecl, 0);
  t.Build("C.K01", 1, Flat(model));
  t.Close();
  const std::string good = ReadFile("C.K01");
  // A flipped bit fails the page checksum.
  std::string b = good;
  b[4096 + 100] ^= 0x10;
  WriteFile("C.K01", b);
  ASSERT_EQ(t.Open("C.K01", 1, false), 0);
  EXPECT_NE(t.Check(Flat(model)).find("damaged"), std::string::npos);
  t.Close();
  // Two entries of the first leaf swapped, checksum made good again: only
  // the order is wrong.
  b = good;
  std::swap_ranges(b.begin() + 4096 + 16, b.begin() + 4096 + 30,
                   b.begin() + 4096 + 30);
  uint32_t crc = data::Crc32c(b.data() + 4096 + 4, 4096 - 4);
  std::memcpy(b.data() + 4096, &crc, 4);
  WriteFile("C.K01", b);
  ASSERT_EQ(t.Open("C.K01", 1, false), 0);
  EXPECT_NE(t.Check(Flat(model)).find("order"), std::string::npos);
  // Entries that differ from the data file are reported.
  std::set<std::string> other = model;
  other.erase(other.begin());
  data::KeyTree u(data::kDeptDecl, 0);
  u.Build("D.K01", 1, Flat(model));
  EXPECT_NE(u.Check(Flat(other)), "");
}

}  // namespace
