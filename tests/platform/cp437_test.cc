// The repeat counts of declared texts ("═{46}").
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(RunCountTest, ReadsWellFormedCountsOnly) {
  struct Case {
    std::string_view in;
    int count;   // -1: not a count
    size_t len;  // bytes taken when it is one
  };
  const Case cases[] = {
      {"{46}║", 46, 4}, {"{0}", 0, 3},      {"{9999}x", 9999, 6},
      {"{}", -1, 0},    {"{12", -1, 0},     {"{1a}", -1, 0},
      {"{ 3}", -1, 0},  {"{10000}", -1, 0}, {"46}", -1, 0},
      {"", -1, 0},
  };
  for (const Case& c : cases) {
    size_t len = 0;
    EXPECT_EQ(platform::RunCount(c.in, &len), c.count) << c.in;
    EXPECT_EQ(len, c.len) << c.in;
  }
}

}  // namespace
