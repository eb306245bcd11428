// kswweb's command line: which invocations start, and why others are refused.
#include "web/options.h"

#include <gtest/gtest.h>

namespace web {
namespace {

// Feeds argument lists to ParseOptions, which returns an empty string for an accepted command line
// and otherwise the reason for refusing it. One test walks a table pairing each list with a
// fragment of the expected reason, so the wording around it may change; the other checks the
// values stored in Options.
struct Case {
  std::vector<std::string> args;
  const char* error_part;  // nullptr: accepted
};

TEST(KswwebOptions, AcceptsOrRefusesWithReason) {
  const Case cases[] = {
      {{}, nullptr},
      {{"--listen", "127.0.0.2:9000"}, nullptr},
      {{"--listen", "[::1]:9000"}, nullptr},
      {{"--listen", "localhost:0"}, nullptr},
      {{"--listen", "0.0.0.0:8025"}, "without TLS"},
      {{"--listen", "192.168.1.5:443"}, "without TLS"},
      {{"--listen", "127.0.0.1.evil:80"}, "without TLS"},
      {{"--listen", "0.0.0.0:8025", "--behind-tls-proxy"}, nullptr},
      {{"--listen", "0.0.0.0:8443", "--tls-cert", "c.pem", "--tls-key",
        "k.pem"},
       nullptr},
      {{"--tls-cert", "c.pem"}, "go together"},
      {{"--listen", "127.0.0.1"}, "HOST:PORT"},
      {{"--listen", "127.0.0.1:70000"}, "not a port"},
      {{"--max-sessions", "0"}, "--max-sessions"},
      {{"--max-sessions", "3x"}, "--max-sessions"},
      {{"--idle-minutes", "-1"}, "--idle-minutes"},
      {{"--idle-minutes", "0.05"}, nullptr},
      {{"--idle-minutes"}, "needs a value"},
      {{"--frobnicate"}, "unknown option"},
      {{"adduser"}, "one NAME"},
      {{"adduser", "a", "b"}, "one NAME"},
      {{"serve"}, "unknown command"},
      // adduser never listens, so the TLS rule does not apply to it.
      {{"--listen", "0.0.0.0:1", "adduser", "alice"}, nullptr},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so values from one list cannot carry into the next.
    Options o;
    std::string error = ParseOptions(c.args, &o);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    // The null case must branch off first, since std::string::find may not be given a null
    // pointer.
    if (c.error_part == nullptr)
      EXPECT_EQ(error, "") << shown;
    else
      EXPECT_NE(error.find(c.error_part), std::string::npos)
          << shown << "-> '" << error << "'";
  }
}

TEST(KswwebOptions, ValuesLand) {
  Options o;
  ASSERT_EQ(ParseOptions(
                {"-C", "/srv/ksw", "--listen", "127.0.0.1:0", "--max-sessions",
                 "200", "--idle-minutes", "0.5", "deluser", "bob"},
                &o),
            "");
  EXPECT_EQ(o.command, Command::kDelUser);
  EXPECT_EQ(o.user, "bob");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.max_sessions, 200);
  EXPECT_DOUBLE_EQ(o.idle_minutes, 0.5);
  EXPECT_EQ(o.UsersPath(), "/srv/ksw/kswweb.users");
  // `o` still holds kDelUser here, so --help has to overwrite the command.
  ASSERT_EQ(ParseOptions({"--help"}, &o), "");
  EXPECT_EQ(o.command, Command::kHelp);
}

}  // namespace
}  // namespace web
