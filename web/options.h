// kswweb's command line: what the server is told to do, parsed without side
// effects so that every rule (loopback without TLS, limits, the sub-commands)
// can be checked before anything is opened.
#ifndef KSW_WEB_OPTIONS_H_
#define KSW_WEB_OPTIONS_H_

#include <string>
#include <vector>

namespace web {

enum class Command { kServe, kAddUser, kDelUser, kHelp };

struct Options {
  Command command = Command::kServe;
  std::string user;  // adduser / deluser: the name

  std::string host = "127.0.0.1";
  unsigned short port = 8025;   // 0: any free port (the chosen one is logged)
  std::string directory = ".";  // -C: where ksw runs and the users file lives
  std::string users_file;       // empty: DIRECTORY/kswweb.users
  std::string tls_cert, tls_key;
  bool behind_tls_proxy = false;  // a TLS proxy in front: plain HTTP allowed
  std::string origin;      // the page's own origin; empty: the listen address
  std::string ksw;         // empty: the ksw beside kswweb
  std::string page_dir;    // empty: beside kswweb, then the install dir
  bool user_dirs = false;  // each user's ksw runs in DIRECTORY/NAME
  int max_sessions = 16;
  double idle_minutes = 15;

  bool tls() const { return !tls_cert.empty(); }
  std::string UsersPath() const;
};

// Parses argv[1..argc-1]. Returns an empty string and fills *out, or the
// message that explains what is wrong (the caller prints it with the usage
// and exits 2). Checks everything that needs no file: option values, that
// --tls-cert and --tls-key come together, and that an address other than
// loopback has TLS or --behind-tls-proxy.
std::string ParseOptions(const std::vector<std::string>& args, Options* out);

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);

extern const char kUsage[];

}  // namespace web

#endif  // KSW_WEB_OPTIONS_H_
