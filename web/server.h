// The web server: HTTP/1.1 and WebSocket (Boost.Beast over Asio, optionally
// TLS through OpenSSL) on one event loop. It serves the login form and the
// page's fixed files, checks passwords off the loop, and gives each accepted
// WebSocket its own pseudo-terminal running ksw. See docs/web.md.
#ifndef KSW_WEB_SERVER_H_
#define KSW_WEB_SERVER_H_

#include <string>

#include "web/options.h"
#include "web/page_files.h"

namespace web {

// Serves until SIGTERM or SIGINT, then hangs up every session, waits for the
// programs to end and returns 0. Returns 2 when it cannot start (the address
// is in use, the TLS files cannot be read); the reason is on standard error.
// KSW is the absolute path of the program to run; OPTIONS must have passed
// ParseOptions and name an existing DIRECTORY (made absolute).
int RunServer(const Options& options, const std::string& ksw,
              const PageFiles& pages);

}  // namespace web

#endif  // KSW_WEB_SERVER_H_
