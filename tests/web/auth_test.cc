// The pieces of the login: users file, password hashes, throttle, cookies
// and form fields.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/temp_work_dir.h"
#include "web/http_text.h"
#include "web/throttle.h"
#include "web/users.h"

namespace web {
namespace {

// Exercises the login helpers directly: a users file in a temporary directory, written and then
// read back through fresh UsersFile objects, a throttle driven by a time the test passes in, and
// string functions for forms, cookies, HTML and tokens. The fixture initialises libsodium before
// each test body; sodium_init returns 1 when that was already done, so only a negative result
// stops a test. Load, SetPassword and Remove report through a string that is empty on success.
class KswwebAuth : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(KswwebAuth, UsersFileKeepsHashesPrivately) {
  ksw_test::TempWorkDir dir("kswweb-auth-");
  std::string path = dir.path().string() + "/kswweb.users";
  UsersFile users(path);
  ASSERT_EQ(users.Load(), "");  // no file yet: no users
  ASSERT_EQ(users.SetPassword("alice", "first"), "");
  ASSERT_EQ(users.SetPassword("bob", "second"), "");
  // Setting a name that exists replaces its hash, so the reload below counts two users, not three,
  // and "first" no longer verifies.
  ASSERT_EQ(users.SetPassword("alice", "third"), "");  // a new password

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("first"), std::string::npos);
  EXPECT_EQ(text.find("third"), std::string::npos);
  EXPECT_NE(text.find("alice:$argon2id$"), std::string::npos);

  // A new object has to read the file, so the checks from here on cover what reached the disk, not
  // what `users` holds in memory.
  UsersFile again(path);
  ASSERT_EQ(again.Load(), "");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(VerifyPassword(*again.Find("alice"), "third"));
  EXPECT_FALSE(VerifyPassword(*again.Find("alice"), "first"));
  EXPECT_FALSE(VerifyPassword(*again.Find("alice"), "second"));
  ASSERT_EQ(again.Remove("bob"), "");
  EXPECT_NE(again.Remove("bob"), "");
  UsersFile third(path);
  ASSERT_EQ(third.Load(), "");
  EXPECT_EQ(third.Find("bob"), nullptr);
  EXPECT_FALSE(VerifyPassword(DummyHash(), ""));
}

TEST_F(KswwebAuth, UsersFileRefusesWhatIsNotSafe) {
  ksw_test::TempWorkDir dir("kswweb-auth-");
  std::string path = dir.path().string() + "/kswweb.users";
  UsersFile users(path);
  ASSERT_EQ(users.SetPassword("alice", "pw"), "");
  chmod(path.c_str(), 0644);
  EXPECT_NE(UsersFile(path).Load().find("chmod 600"), std::string::npos);
  // The mode goes back first, or the next load could fail for its permissions instead of the
  // malformed line.
  chmod(path.c_str(), 0600);
  { std::ofstream(path, std::ios::app) << "mallory:plaintext\n"; }
  EXPECT_NE(UsersFile(path).Load().find(":2:"), std::string::npos);

  // The last name has 33 characters, all letters and digits, so its length alone rules it out.
  for (const char* bad : {"", ".hidden", "-x", "a/b", "..", "a b", "a:b",
                          "abcdefghijklmnopqrstuvwxyz0123456"})
    EXPECT_FALSE(ValidUserName(bad)) << bad;
  for (const char* good : {"alice", "Nurse.2", "hr_staff-1"})
    EXPECT_TRUE(ValidUserName(good)) << good;
  EXPECT_NE(users.SetPassword("../etc", "pw"), "");
  EXPECT_NE(users.SetPassword("carol", ""), "");
}

TEST_F(KswwebAuth, ThrottleGrowsPerNameAndPerAddress) {
  using namespace std::chrono;
  LoginThrottle t;
  auto now = LoginThrottle::Clock::now();
  EXPECT_EQ(t.NotBefore("alice", "10.0.0.1", now), now);
  // All three failures share one `now`, so subtracting it leaves just the delay: 250 ms, then
  // longer each time.
  auto first = t.Failed("alice", "10.0.0.1", now) - now;
  auto second = t.Failed("alice", "10.0.0.1", now) - now;
  auto third = t.Failed("alice", "10.0.0.1", now) - now;
  EXPECT_EQ(first, milliseconds(250));
  EXPECT_GT(second, first);
  EXPECT_GT(third, second);
  // The name is slowed from any address, the address for any name.
  EXPECT_GT(t.NotBefore("alice", "10.9.9.9", now), now);
  EXPECT_GT(t.NotBefore("bob", "10.0.0.1", now), now);
  EXPECT_EQ(t.NotBefore("bob", "10.9.9.9", now), now);
  EXPECT_EQ(LoginThrottle::Delay(50), seconds(30));
  // Counts lapse, and a success clears them.
  EXPECT_EQ(t.NotBefore("alice", "10.9.9.9", now + minutes(16)),
            now + minutes(16));
  t.Succeeded("alice", "10.0.0.1");
  EXPECT_EQ(t.NotBefore("alice", "10.0.0.1", now), now);
}

TEST_F(KswwebAuth, FormFieldsAndCookies) {
  // Decoding follows the split at "&": %26 becomes a literal "&" inside the value instead of
  // ending it.
  EXPECT_EQ(FormField("user=alice&password=a%20b+c%26d", "password"),
            "a b c&d");
  EXPECT_EQ(FormField("user=alice&password=x", "user"), "alice");
  // Starts true so that the call itself must clear it; the flag tells a missing field from an
  // empty one.
  bool found = true;
  EXPECT_EQ(FormField("user=alice", "password", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(FormField("password=%zz", "password", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(FormField("password=%4", "password", &found), "");
  EXPECT_FALSE(found);
  // The space before ";" is trimmed, and a cookie name that merely ends in the wanted one does not
  // match.
  EXPECT_EQ(CookieValue("a=1; kswweb_session=abc ;b=2", "kswweb_session"),
            "abc");
  EXPECT_EQ(CookieValue("xkswweb_session=abc", "kswweb_session"), "");
  EXPECT_EQ(HtmlEscape("<a href=\"x\">&'"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  std::string a = RandomToken(), b = RandomToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(SameSecret(a, a));
  EXPECT_FALSE(SameSecret(a, b));
}

}  // namespace
}  // namespace web
