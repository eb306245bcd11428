// Which names and origins are this server's own. A browser page served
// under any other name (a DNS name an attacker points at 127.0.0.1, say)
// sends that name in Host and Origin; kswweb answers only requests whose
// Host is one of its own names, and takes a WebSocket only from a page of
// one of its own origins.
#ifndef KSW_WEB_OWN_SITE_H_
#define KSW_WEB_OWN_SITE_H_

#include <string>
#include <string_view>
#include <vector>

#include "web/options.h"

namespace web {

class OwnSite {
 public:
  // The site of a connection that arrived on LOCAL_IP (an address literal,
  // IPv6 without brackets) and LOCAL_PORT. With --origin, that origin alone.
  // Otherwise the connection's own address, plus "localhost" when that
  // address is 127.0.0.1 or ::1; the scheme is https under TLS or behind a
  // TLS proxy, http otherwise. A DNS name is never taken from the request.
  OwnSite(const Options& o, const std::string& local_ip,
          unsigned short local_port);

  // True when a Host header of HOST names this server: the authority of one
  // of its origins (an origin without a port also matches its scheme's
  // default port). Case-insensitive; an empty HOST is not ours.
  bool HostOk(std::string_view host) const;

  // True when ORIGIN (an Origin header's value) is one of ours.
  bool OriginOk(std::string_view origin) const;

  const std::vector<std::string>& origins() const { return origins_; }

 private:
  std::vector<std::string> origins_;  // "scheme://host[:port]", lower case
  std::vector<std::string> hosts_;    // what Host may say, lower case
};

// Checks an --origin value: "" when it is scheme://host[:port] with scheme
// http or https, no user, path, query or fragment; otherwise the reason.
std::string CheckOrigin(const std::string& origin);

}  // namespace web

#endif  // KSW_WEB_OWN_SITE_H_
