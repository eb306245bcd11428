// Which Host and Origin values a connection takes as the server's own: the
// address it came in on (and localhost on loopback), or --origin alone; a
// name from the request itself never.
#include "web/own_site.h"

#include <gtest/gtest.h>

namespace web {
namespace {

struct Case {
  std::vector<std::string> args;  // kswweb's options
  const char* local_ip;           // the connection's own address
  unsigned short port;
  std::vector<const char*> hosts_ok, hosts_refused;
  std::vector<const char*> origins_ok, origins_refused;
};

TEST(KswwebOwnSite, HostAndOriginMustNameThisServer) {
  const Case cases[] = {
      {{},
       "127.0.0.1",
       8025,
       {"127.0.0.1:8025", "localhost:8025", "LocalHost:8025"},
       // A rebound DNS name, another port, no port, [::1] not listened on.
       {"attacker.example:8025", "127.0.0.1:8026", "127.0.0.1", "[::1]:8025",
        "", "127.0.0.1:8025.attacker.example", "localhost.:8025"},
       {"http://127.0.0.1:8025", "http://localhost:8025"},
       {"http://attacker.example:8025", "https://127.0.0.1:8025",
        "http://127.0.0.1", "null", ""}},
      {{"--listen", "[::1]:9000"},
       "::1",
       9000,
       {"[::1]:9000", "localhost:9000"},
       {"::1:9000", "127.0.0.1:9000"},
       {"http://[::1]:9000", "http://localhost:9000"},
       {"http://127.0.0.1:9000"}},
      // Loopback other than 127.0.0.1: localhost does not lead there.
      {{"--listen", "127.0.0.2:9000"},
       "127.0.0.2",
       9000,
       {"127.0.0.2:9000"},
       {"localhost:9000", "127.0.0.1:9000"},
       {"http://127.0.0.2:9000"},
       {"http://localhost:9000"}},
      // Another address under TLS: that address only, https, and a port a
      // browser leaves out.
      {{"--listen", "0.0.0.0:443", "--tls-cert", "c", "--tls-key", "k"},
       "192.168.1.5",
       443,
       {"192.168.1.5:443", "192.168.1.5"},
       {"ksw.example.org", "localhost:443"},
       {"https://192.168.1.5", "https://192.168.1.5:443"},
       {"http://192.168.1.5", "https://ksw.example.org"}},
      // --origin: that name only, also when the connection is on loopback.
      {{"--behind-tls-proxy", "--origin", "https://KSW.example.org/"},
       "127.0.0.1",
       8025,
       {"ksw.example.org", "ksw.example.org:443"},
       {"127.0.0.1:8025", "localhost:8025", "ksw.example.org:8025",
        "attacker.example"},
       {"https://ksw.example.org"},
       {"http://ksw.example.org", "http://127.0.0.1:8025",
        "https://ksw.example.org:8443"}},
      {{"--origin", "http://ksw.lan:8080"},
       "127.0.0.1",
       8025,
       {"ksw.lan:8080"},
       {"ksw.lan", "ksw.lan:80", "127.0.0.1:8025"},
       {"http://ksw.lan:8080"},
       {"http://ksw.lan"}},
  };
  for (const Case& c : cases) {
    Options o;
    ASSERT_EQ(ParseOptions(c.args, &o), "");
    OwnSite site(o, c.local_ip, c.port);
    std::string shown = std::string(c.local_ip) + " with";
    for (const auto& a : c.args) shown += " " + a;
    for (const char* h : c.hosts_ok) EXPECT_TRUE(site.HostOk(h)) << shown << h;
    for (const char* h : c.hosts_refused)
      EXPECT_FALSE(site.HostOk(h)) << shown << ": Host " << h;
    for (const char* o : c.origins_ok)
      EXPECT_TRUE(site.OriginOk(o)) << shown << ": Origin " << o;
    for (const char* o : c.origins_refused)
      EXPECT_FALSE(site.OriginOk(o)) << shown << ": Origin " << o;
  }
}

TEST(KswwebOwnSite, OriginOptionIsSchemeNameAndPortOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://ksw.example.org", true},
      {"http://ksw.lan:8080", true},
      {"https://[fd00::5]:8443", true},
      {"ksw.example.org", false},
      {"ftp://ksw.example.org", false},
      {"https://", false},
      {"https://ksw.example.org/ksw", false},
      {"https://user@ksw.example.org", false},
      {"https://ksw.example.org:0", false},
      {"https://ksw.example.org:99999", false},
      {"https://:8443", false},
  };
  for (const auto& [origin, ok] : cases) {
    Options o;
    std::string error = ParseOptions({"--origin", origin}, &o);
    EXPECT_EQ(error.empty(), ok) << origin << " -> '" << error << "'";
  }
}

}  // namespace
}  // namespace web
