// PAGE_TABLE's rules that the pull routines rely on: a get outside the list
// reads nothing and leaves no current entry, and delete then does nothing.
#include "browse/page_table.h"

#include <gtest/gtest.h>

namespace browse {
namespace {

std::vector<uint32_t> Ptrs(const PageTable& t) {
  std::vector<uint32_t> v;
  for (size_t i = 1; i <= t.Count(); ++i) v.push_back(t.at(i).ptr);
  return v;
}

TEST(PageTableTest, OutOfRangeGetLeavesNothingToDelete) {
  PageTable t(4, 3);
  for (uint32_t p : {1u, 2u}) {
    t.buffer() = {p, "abcd"};
    t.Add();
  }
  t.Get(0);  // count - PAGE_ITEMS while the list is not yet full
  t.Delete();
  EXPECT_EQ(Ptrs(t), (std::vector<uint32_t>{1, 2}));
  t.Get(3);
  t.Delete();
  EXPECT_EQ(Ptrs(t), (std::vector<uint32_t>{1, 2}));

  t.buffer() = {9, "wxyz"};
  t.AddAt(1);
  EXPECT_EQ(Ptrs(t), (std::vector<uint32_t>{9, 1, 2}));
  t.Delete();  // the entry just added is current
  EXPECT_EQ(Ptrs(t), (std::vector<uint32_t>{1, 2}));
  t.Delete();  // deleted: no current entry any more
  EXPECT_EQ(Ptrs(t), (std::vector<uint32_t>{1, 2}));

  t.Get(2);
  EXPECT_EQ(t.buffer().ptr, 2u);
  t.Delete();
  EXPECT_EQ(Ptrs(t), (std::vector<uint32_t>{1}));
  t.Free();
  EXPECT_EQ(t.Count(), 0u);
}

}  // namespace
}  // namespace browse
