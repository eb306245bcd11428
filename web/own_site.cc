// The server's own names and origins.
#include "web/own_site.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace web {

namespace {

// Builds the lists of hosts and origins that a connection may claim, and compares request headers
// with them. The OwnSite constructor fills both lists once, from the --origin value or else from
// the connection's local address; HostOk and OriginOk are then whole-string lookups. They work
// because both sides are in lower case, so anything added to the lists must be lowered first.
// CheckOrigin tests the option with the same helpers that the constructor uses to take it apart.
std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // be.
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits "scheme://authority" (lower case, no trailing '/'); false when it
// is not of that form.
bool Split(const std::string& origin, std::string* scheme,
           std::string* authority) {
  // The first "://" divides the text; a second one stays in the authority, where CheckOrigin
  // refuses its slashes. The outputs are untouched on false.
  size_t sep = origin.find("://");
  if (sep == std::string::npos) return false;
  *scheme = origin.substr(0, sep);
  *authority = origin.substr(sep + 3);
  return true;
}

// Where the port begins in AUTHORITY ("host:port", "[v6]:port"), or npos.
size_t PortColon(const std::string& authority) {
  // In "[::1]" the last colon lies before the bracket and belongs to the address, so there is no
  // port. In "[::1]:8025" it follows the bracket and is the port's.
  size_t colon = authority.rfind(':');
  if (colon == std::string::npos) return colon;
  size_t bracket = authority.rfind(']');
  if (bracket != std::string::npos && bracket > colon) return std::string::npos;
  return colon;
}

std::string Normal(std::string_view origin) {
  std::string o = Lower(origin);
  while (!o.empty() && o.back() == '/') o.pop_back();
  return o;
}

}  // namespace

std::string CheckOrigin(const std::string& origin) {
  std::string scheme, authority;
  std::string o = Normal(origin);
  if (!Split(o, &scheme, &authority) || (scheme != "http" && scheme != "https"))
    return "--origin needs http:// or https:// and a name, such as "
           "https://ksw.example.org, not '" +
           origin + "'";
  // Normal has already dropped trailing slashes, so a slash found here belongs to a path.
  if (authority.empty() ||
      authority.find_first_of("/?#@ \t") != std::string::npos)
    return "--origin is the scheme, name and port only (no path), not '" +
           origin + "'";
  size_t colon = PortColon(authority);
  if (colon != std::string::npos) {
    std::string_view port(authority.data() + colon + 1,
                          authority.size() - colon - 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.begin(), port.end(), value);
    if (colon == 0 || port.empty() || ec != std::errc() || end != port.end() ||
        value == 0 || value > 65535)
      return "--origin: '" + origin + "' has no valid name and port";
  }
  return "";
}

OwnSite::OwnSite(const Options& o, const std::string& local_ip,
                 unsigned short local_port) {
  // A given origin replaces the connection's own address altogether: a request that names the
  // server by IP address is then refused, unless the origin is that address.
  if (!o.origin.empty()) {
    std::string origin = Normal(o.origin), scheme, authority;
    origins_.push_back(origin);
    if (Split(origin, &scheme, &authority)) {
      hosts_.push_back(authority);
      // An origin with an explicit port gets no second form, so with :8443 the Host must carry
      // :8443.
      if (PortColon(authority) == std::string::npos)
        hosts_.push_back(authority + (scheme == "https" ? ":443" : ":80"));
    }
    return;
  }
  std::string scheme = o.tls() || o.behind_tls_proxy ? "https://" : "http://";
  std::string port = ":" + std::to_string(local_port);
  std::string ip = Lower(local_ip);
  // IPv6 addresses stand in brackets in Host and Origin, to keep their colons apart from the
  // port's: ::1 on port 8025 becomes [::1]:8025.
  std::vector<std::string> names = {
      ip.find(':') != std::string::npos ? "[" + ip + "]" : ip};
  if (ip == "127.0.0.1" || ip == "::1") names.push_back("localhost");
  // On the scheme's default port a browser leaves the port out.
  bool default_port = local_port == (scheme == "https://" ? 443 : 80);
  for (const std::string& name : names) {
    hosts_.push_back(name + port);
    origins_.push_back(scheme + name + port);
    if (default_port) {
      hosts_.push_back(name);
      origins_.push_back(scheme + name);
    }
  }
}

bool OwnSite::HostOk(std::string_view host) const {
  std::string h = Lower(host);
  return !h.empty() &&
         std::find(hosts_.begin(), hosts_.end(), h) != hosts_.end();
}

bool OwnSite::OriginOk(std::string_view origin) const {
  std::string o = Lower(origin);
  return !o.empty() &&
         std::find(origins_.begin(), origins_.end(), o) != origins_.end();
}

}  // namespace web
