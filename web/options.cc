// kswweb's command line.
#include "web/options.h"

#include <charconv>
#include <cstdlib>

#include "web/own_site.h"

namespace web {

// Turns the argument list into an Options value or a message saying what is wrong. ParseOptions
// fills a local Options, each branch reports trouble through one error string, and the rules that
// tie several options together run after the last argument, so --tls-key may come before
// --tls-cert. ParseListen and CheckOrigin take apart the structured values, and IsLoopback decides
// whether plain HTTP may be served. Defaults live in the initialisers of Options and this text
// repeats them by hand, so a changed default or limit has to be changed in both places.
const char kUsage[] =
    "usage: kswweb [--listen HOST:PORT] [-C DIR] [--users FILE]\n"
    "              [--tls-cert FILE --tls-key FILE] [--behind-tls-proxy]\n"
    "              [--origin URL] [--max-sessions N] [--idle-minutes N]\n"
    "              [--user-dirs] [--ksw PATH] [--page-dir DIR]\n"
    "       kswweb [-C DIR] [--users FILE] adduser NAME\n"
    "       kswweb [-C DIR] [--users FILE] deluser NAME\n"
    "\n"
    "Serves the accident records program on a web page: each user who logs\n"
    "in gets the program's own 80x25 screen, running as its own ksw on DIR.\n"
    "\n"
    "  --listen HOST:PORT   address to listen on (default 127.0.0.1:8025);\n"
    "                       an address other than loopback needs TLS\n"
    "                       (an IP address: a DNS name needs --origin)\n"
    "  -C, --directory DIR  where ksw runs and kswweb.users is (default .)\n"
    "  --users FILE         the users file (default DIR/kswweb.users)\n"
    "  --tls-cert FILE      TLS certificate chain (PEM), with --tls-key\n"
    "  --tls-key FILE       TLS private key (PEM)\n"
    "  --behind-tls-proxy   plain HTTP on any address: a TLS proxy is in "
    "front\n"
    "  --origin URL         the page's origin as browsers see it, such as\n"
    "                       https://ksw.example.org; requests for any other\n"
    "                       name are refused (default: the listening address,\n"
    "                       and localhost on loopback)\n"
    "  --max-sessions N     programs running at once (default 16)\n"
    "  --idle-minutes N     end a session after N minutes without a key\n"
    "                       (default 15; a fraction such as 0.5 is allowed)\n"
    "  --user-dirs          each user works in DIR/NAME instead of DIR\n"
    "  --ksw PATH           the program to run (default: ksw beside kswweb)\n"
    "  --page-dir DIR       the page's files (default: beside kswweb, then\n"
    "                       the installed ones)\n"
    "  adduser NAME         add a user or change a password\n"
    "  deluser NAME         remove a user\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 bad usage or cannot start.\n"
    "See kswweb(1).\n";

// An explicit --users path is returned as given and is not joined to the directory, so -C has no
// effect on it. With -C /srv/ksw and no --users the result is /srv/ksw/kswweb.users.
std::string Options::UsersPath() const {
  if (!users_file.empty()) return users_file;
  return directory + "/kswweb.users";
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0;
  size_t start = 0;
  // The bound includes size() so that a trailing dot gives one more, empty part: in "127.0.0.1."
  // start reaches 10, the size, and the empty part is refused. After a last part without a dot,
  // start is size() + 1 and the loop ends.
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    if (dot == std::string::npos) dot = host.size();
    std::string_view part(host.data() + start, dot - start);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(part.begin(), part.end(), value);
    // from_chars accepts no sign or leading space for an unsigned value, and end must reach the
    // end of the part, so "+1" and "1x" are both refused.
    if (part.empty() || ec != std::errc() || end != part.end() || value > 255)
      return false;
    ++parts;
    start = dot + 1;
  }
  return parts == 4;
}

namespace {

// The whole string must be one decimal number from lo to hi, both included. When parsing fails
// from_chars leaves *out unwritten, and the && chain stops before the range test, so callers may
// pass an uninitialised variable but may read it only after true.
bool ParseInt(const std::string& s, long lo, long hi, long* out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size() &&
         *out >= lo && *out <= hi;
}

// Returns "" or the complaint, and writes to o only when both halves are good. The last colon
// splits the value, so [::1]:8025 gives host ::1 and port 8025.
std::string ParseListen(const std::string& v, Options* o) {
  size_t colon = v.rfind(':');
  if (colon == std::string::npos || colon == 0)
    return "--listen needs HOST:PORT, not '" + v + "'";
  std::string host = v.substr(0, colon);
  // Server::Start hands the host to make_address, which takes an IPv6 address without brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  long port;
  // Port 0 passes here, unlike in CheckOrigin, because binding to it makes the system choose a
  // free port.
  if (!ParseInt(v.substr(colon + 1), 0, 65535, &port))
    return "--listen: '" + v.substr(colon + 1) + "' is not a port number";
  o->host = host;
  o->port = static_cast<unsigned short>(port);
  return "";
}

}  // namespace

// On an error *out keeps what the caller had in it. An option given twice keeps its last value.
std::string ParseOptions(const std::vector<std::string>& args, Options* out) {
  Options o;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Steps i over the value so that the loop does not read it as an option. The next argument is
    // taken whatever it looks like: "--users --ksw" names a file called --ksw.
    auto value = [&](std::string* v) -> std::string {
      if (i + 1 >= args.size()) return a + " needs a value";
      *v = args[++i];
      return "";
    };
    std::string v, err;
    if (a == "--help" || a == "-h") {
      // Help ends the parsing at once, so later arguments and the rules across options are not
      // looked at. A bad argument before it has already returned its error.
      o.command = Command::kHelp;
      *out = o;
      return "";
    } else if (a == "--listen") {
      if ((err = value(&v)).empty()) err = ParseListen(v, &o);
    } else if (a == "-C" || a == "--directory") {
      err = value(&o.directory);
    } else if (a == "--users") {
      err = value(&o.users_file);
    } else if (a == "--tls-cert") {
      err = value(&o.tls_cert);
    } else if (a == "--tls-key") {
      err = value(&o.tls_key);
    } else if (a == "--origin") {
      if ((err = value(&o.origin)).empty()) err = CheckOrigin(o.origin);
    } else if (a == "--ksw") {
      err = value(&o.ksw);
    } else if (a == "--page-dir") {
      err = value(&o.page_dir);
    } else if (a == "--behind-tls-proxy") {
      o.behind_tls_proxy = true;
    } else if (a == "--user-dirs") {
      o.user_dirs = true;
    } else if (a == "--max-sessions") {
      long n;
      // ParseInt runs only when a value was there, and n is read below only when err is still
      // empty, which means it was set.
      if ((err = value(&v)).empty() && !ParseInt(v, 1, 100000, &n))
        err = "--max-sessions needs a number from 1 to 100000";
      if (err.empty()) o.max_sessions = static_cast<int>(n);
    } else if (a == "--idle-minutes") {
      if ((err = value(&v)).empty()) {
        char* end = nullptr;
        double m = std::strtod(v.c_str(), &end);
        // *end is the first character strtod could not use, so "15x" is refused. Written as !(m >
        // 0), the test also catches NaN, which compares false with everything. The upper limit is
        // 7 * 24 * 60 = 10080 minutes, one week, and turns away infinity too.
        if (v.empty() || *end != '\0' || !(m > 0) || m > 7 * 24 * 60)
          err = "--idle-minutes needs a number of minutes above 0";
        else
          o.idle_minutes = m;
      }
    } else if (!a.empty() && a[0] == '-') {
      err = "unknown option " + a;
    } else {
      words.push_back(a);
    }
    if (!err.empty()) return err;
  }

  // Words were gathered apart from the options, so the sub-command may stand before, between or
  // after them. With no words the command stays kServe.
  if (!words.empty()) {
    if (words[0] == "adduser" || words[0] == "deluser") {
      if (words.size() != 2) return words[0] + " needs one NAME";
      o.command = words[0] == "adduser" ? Command::kAddUser : Command::kDelUser;
      o.user = words[1];
    } else {
      return "unknown command '" + words[0] + "'";
    }
  }
  // Unequal emptiness means half a pair. After this test tls(), which looks at the certificate
  // alone, speaks for the key as well.
  if (o.tls_cert.empty() != o.tls_key.empty())
    return "--tls-cert and --tls-key go together";
  if (o.command == Command::kServe && !o.tls() && !o.behind_tls_proxy &&
      !IsLoopback(o.host))
    return "refusing to serve " + o.host +
           " without TLS: passwords and health records would cross the "
           "network in clear. Give --tls-cert and --tls-key, or "
           "--behind-tls-proxy when a TLS proxy stands in front";
  *out = o;
  return "";
}

}  // namespace web
