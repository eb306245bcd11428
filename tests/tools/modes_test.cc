// kswtool's files hold names and injuries: an exported file it makes is its
// owner's only whatever the umask, and a file it replaces (an export over
// an earlier one, the data and key files an import swaps in) keeps the
// mode the site gave it.
#include <sys/stat.h>

#include "tests/tools/tool_fixture.h"

namespace tools_test {
namespace {

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class ModesTest : public ToolTest {
 protected:
  void SetUp() override {
    old_mask_ = ::umask(022);
    CreateAll();
    AddPerson("A1", "Smith", "Pat");
    CloseAll();
  }
  void TearDown() override { ::umask(old_mask_); }
  mode_t old_mask_ = 0;
};

TEST_F(ModesTest, NewFilesAreOwnerOnlyAndReplacedOnesKeepTheirMode) {
  const auto csv = path() / "people.csv";
  Result r = Tool({"export", "PEOPLE", "-o", csv.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ModeOf(csv), 0600u);
  r = Tool({"export", "-o", "all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ModeOf(path() / "all" / "INCIDENT.csv"), 0600u);

  const char* kSet[] = {"people.csv", "PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02"};
  for (const char* f : kSet) {
    std::filesystem::permissions(path() / f, std::filesystem::perms(0640));
  }
  r = Tool({"export", "PEOPLE", "-o", csv.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Tool({"import", "PEOPLE", "--replace"},
           "RECORD,ID,LNAME,FNAME\r\n1,B2,Jones,Lee\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : kSet) EXPECT_EQ(ModeOf(path() / f), 0640u) << f;
}

}  // namespace
}  // namespace tools_test
