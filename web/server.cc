// The web server: connections, login, sessions.
//
// Everything runs on one thread (one io_context); only password checks run
// on a small pool, and their results come back to the loop. A session is one
// WebSocket joined to one pseudo-terminal: bytes from the pty go to the
// socket as they come (whatever arrived while a write was under way is sent
// in one frame next), bytes from the socket go to the pty as typed. Ending a
// session from this side closes the pty's master, which hangs up the
// terminal: ksw gets SIGHUP and ends as on any terminal hang-up.
#include "web/server.h"

#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <utility>  // before Asio: its awaitable.hpp uses std::exchange unincluded
// clang-format on

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "web/http_text.h"
#include "web/own_site.h"
#include "web/pty_child.h"
#include "web/throttle.h"
#include "web/users.h"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

// Carries a browser from login to a running program and cleans up after it. Server accepts a
// socket and gives it to an HttpConnection, which checks the Host, passes plain requests to
// Server::Handle, and moves its stream into a WsSession on an upgrade. Connections and sessions
// live through the shared pointer held by their pending operations; Server keeps only weak ones.
// The token in the cookie links a login in logins_ with its session in sessions_. These maps have
// no locks, so work on the pool must post back to the loop before it touches them.
constexpr char kCookie[] = "kswweb_session";
constexpr size_t kHeaderLimit = 8 * 1024;
constexpr size_t kBodyLimit = 4 * 1024;
constexpr size_t kMessageLimit = 64 * 1024;  // one WebSocket message in
// The mark at which reading the pty pauses, not a hard cap: the last read may carry pending_ past
// it by up to the 16 KiB of buf_.
constexpr size_t kOutputHigh = 1024 * 1024;  // pty output waiting to send
// Also a mark and not a cap. A message is read only while fewer bytes than this wait, and brings
// at most 64 KiB, so to_pty_ stays under 128 KiB.
constexpr size_t kInputHigh = 64 * 1024;     // keys waiting for the pty
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr auto kSocketIdle = std::chrono::seconds(20);  // pings; lost network
constexpr auto kKillAfter = std::chrono::seconds(10);   // after a hang-up
constexpr int kMaxWaitingLogins = 256;

// WebSocket close codes the page knows (4000-4999 are the application's).
constexpr std::uint16_t kEnded = 4000;  // the program ended by itself
constexpr std::uint16_t kIdle = 4001;   // idle timeout: log in again
constexpr std::uint16_t kLoggedOut = 4002;
constexpr std::uint16_t kRefused = 4003;  // no room: the reason says why
constexpr std::uint16_t kStopping = 4004;

// One line on standard error: time, address, user, what happened. Never a
// password, a cookie or a keystroke.
void Log(const std::string& address, const std::string& user,
         const std::string& what) {
  char stamp[32];
  std::time_t t = std::time(nullptr);
  std::tm tm;
  gmtime_r(&t, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::fprintf(stderr, "%s %s %s %s\n", stamp,
               address.empty() ? "-" : address.c_str(),
               user.empty() ? "-" : user.c_str(), what.c_str());
  std::fflush(stderr);
}

// %g drops needless zeros: 15.0 gives "15 minutes", 0.5 gives "0.5 minutes" and 1 gives "1
// minute".
std::string MinutesText(double minutes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", minutes);
  return std::string(buf) + (minutes == 1 ? " minute" : " minutes");
}

// A small page in the server's own words: the login form and the messages.
std::string HtmlPage(const std::string& title, const std::string& body) {
  // The title is escaped here but the body is inserted as markup, so callers must escape the text
  // they put into it.
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width\">"
         "<title>" +
         HtmlEscape(title) +
         "</title><link rel=\"stylesheet\" href=\"/kswweb.css\"></head>"
         "<body class=\"plain\"><main "
         "class=\"box\"><h1>Hurtleyardvantoscope</h1>" +
         body + "</main></body></html>\n";
}

// The field names user and password are the ones DoLogin reads from the form, so they change
// together. An empty message leaves its paragraph out.
std::string LoginHtml(const std::string& message) {
  std::string body;
  if (!message.empty())
    body +=
        "<p class=\"message\" id=\"message\">" + HtmlEscape(message) + "</p>";
  body +=
      "<form method=\"post\" action=\"/login\" id=\"login\">"
      "<label>Name <input name=\"user\" id=\"user\" autocomplete=\"username\" "
      "autocapitalize=\"none\" required autofocus></label>"
      "<label>Password <input name=\"password\" id=\"password\" "
      "type=\"password\" autocomplete=\"current-password\" required></label>"
      "<button type=\"submit\" id=\"submit\">Log in</button></form>";
  return HtmlPage("Log in", body);
}

// The link leads to "/", where Handle decides afresh between the login form, a refusal and the
// terminal.
std::string MessageHtml(const std::string& message) {
  return HtmlPage("Hurtleyardvantoscope",
                  "<p class=\"message\" id=\"message\">" + HtmlEscape(message) +
                      "</p><p><a href=\"/\" id=\"again\">Try again</a></p>");
}

struct Login {
  std::string user;
  std::string address;
  // Set at login and moved by Touch when a session gets input. Loading a page does not move it.
  Clock::time_point last_active;
};

// What the server knows of a session's program after its pty is gone.
struct Child {
  // Copies, because the log line in Reap may be written after the session object and the login are
  // gone.
  std::string user, address;
  // Null while the session is open; Closed sets it. Erasing the entry destroys the timer and so
  // cancels its wait.
  std::unique_ptr<asio::steady_timer> kill_timer;
};

class Server;

// A running session, as the server sees it (the stream type is hidden).
class Session {
 public:
  virtual ~Session() = default;
  // Hangs up the program and closes the socket with CODE and REASON.
  virtual void End(std::uint16_t code, const std::string& reason) = 0;
};

// Holds what outlives a single connection: logins, counts of running sessions, and programs not
// yet reaped. Its handlers capture this as a plain pointer, so the object must exist for as long
// as the loop runs.
class Server {
 public:
  Server(asio::io_context& io, const Options& o, std::string ksw,
         const PageFiles& pages)
      : io_(io),
        o_(o),
        ksw_(std::move(ksw)),
        pages_(pages),
        one_per_user_(std::getenv("KSW_DATABASE") == nullptr),
        idle_(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::ratio<60>>(o.idle_minutes))),
        env_(SessionEnvironment()),
        acceptor_(io),
        signals_(io, SIGTERM, SIGINT),
        sigchld_(io, SIGCHLD),
        sweep_(io),
        tls_(ssl::context::tls_server) {}

  int Start();

  asio::io_context& io() { return io_; }
  const Options& options() const { return o_; }
  Clock::duration idle() const { return idle_; }
  ssl::context& tls() { return tls_; }

  // HTTP: everything but the WebSocket upgrade. SEND gets the answer, now
  // or later (a login is answered after the password check).
  // SITE is the connection's own names (its Host was checked against them).
  void Handle(Request req, const std::string& address, const OwnSite& site,
              std::function<void(Response)> send);

  // The WebSocket upgrade's checks: a valid session cookie and our own
  // Origin. Returns "" and the login's token, or the refusal's reason.
  std::string CheckUpgrade(const Request& req, const OwnSite& site,
                           std::string* token);

  // Room for a session of login TOKEN by USER? "" or the message for the
  // page: one session a login, one a user (unless the server store is in
  // use), --max-sessions in all.
  std::string Admit(const std::string& token, const std::string& user) const;

  // Bookkeeping of running sessions.
  void Opened(const std::string& token, const std::string& user,
              const std::string& address, pid_t pid,
              const std::shared_ptr<Session>& s);
  void Closed(const std::string& token, const std::string& user, pid_t pid);
  void Touch(const std::string& token);
  // The login's idle time is up: forgets it and ends its session.
  void EndIdleLogin(const std::string& token);
  // The pointer is good only until the login is erased, so it must not be kept across a return to
  // the loop.
  const Login* FindLogin(const std::string& token) const {
    auto it = logins_.find(token);
    return it == logins_.end() ? nullptr : &it->second;
  }
  std::string Directory(const std::string& user, std::string* error) const;
  const std::string& ksw() const { return ksw_; }
  const std::vector<std::string>& env() const { return env_; }
  bool stopping() const { return stopping_; }

 private:
  void Accept();
  void Reap();
  void Stop();
  void Sweep();
  template <class Stream>
  void Serve(Stream stream, std::string address, OwnSite site);

  bool OriginOk(const Request& req, const OwnSite& site, bool required) const;
  std::string TokenOf(const Request& req, Clock::time_point now);
  Response Make(http::status status, const std::string& html,
                const std::string& nonce = "") const;
  void DoLogin(Request req, const std::string& address, const OwnSite& site,
               std::function<void(Response)> send);
  void TryLogin(std::shared_ptr<asio::steady_timer> timer, std::string user,
                std::string password, std::string address,
                std::function<void(Response)> send);

  asio::io_context& io_;
  Options o_;
  std::string ksw_;
  // A reference: the caller's PageFiles must outlive the server.
  const PageFiles& pages_;
  // True when KSW_DATABASE was not set at start. Admit then allows each user one session at a
  // time.
  bool one_per_user_;
  Clock::duration idle_;
  std::vector<std::string> env_;
  tcp::acceptor acceptor_;
  asio::signal_set signals_, sigchld_;
  asio::steady_timer sweep_;
  ssl::context tls_;
  // Two threads, so no more than two password checks run at once.
  asio::thread_pool hash_pool_{2};
  LoginThrottle throttle_;
  // Both keys go in before a check and come out after it, so a name or an address has one check at
  // a time and the throttle learns its result before the next begins.
  std::set<std::string> in_flight_;  // "u:NAME" / "a:ADDRESS" being checked
  // Raised in DoLogin and lowered by the answer function it passes on, so each way out of TryLogin
  // must send exactly one answer or the count drifts.
  int waiting_logins_ = 0;
  std::map<std::string, Login> logins_;                     // by token
  std::map<std::string, std::weak_ptr<Session>> sessions_;  // by token
  // Closed erases a user's entry when it falls to zero, so the map holds only users with a
  // session.
  std::map<std::string, int> running_by_user_;
  int running_ = 0;
  // An entry lasts from Opened until Reap, which can be longer than the session itself.
  std::map<pid_t, Child> children_;
  bool stopping_ = false;
};

// ---------------------------------------------------------------------------
// One WebSocket session: the socket, the pty, the idle timer.

template <class Stream>
class WsSession : public Session,
                  public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(Server& server, Stream&& stream, std::string token,
            std::string user, std::string address)
      : server_(server),
        ws_(std::move(stream)),
        pty_(server.io()),
        idle_timer_(server.io()),
        token_(std::move(token)),
        user_(std::move(user)),
        address_(std::move(address)) {}

  // Covers a session dropped without a call to End. HangUp may run a second time, as each of its
  // steps does nothing when already done.
  ~WsSession() override { HangUp(); }

  void Accept(Request req) {
    // The HTTP connection left its 30-second deadline on the stream. It would cut the session off,
    // and the WebSocket stream has timeouts of its own.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(10);
    t.idle_timeout = kSocketIdle;
    // The pings keep a reachable browser connected while its user types nothing, and a peer that
    // no longer answers is dropped. The user's own idle time is counted by idle_timer_.
    t.keep_alive_pings = true;
    ws_.set_option(t);
    ws_.read_message_max(kMessageLimit);
    ws_.binary(true);
    ws_.async_accept(req, [self = this->shared_from_this()](
                              beast::error_code ec) { self->OnAccept(ec); });
  }

  void End(std::uint16_t code, const std::string& reason) override {
    HangUp();
    Close(code, reason);
  }

 private:
  // Refusals are given after the handshake because only then can a close code and a reason reach
  // the page.
  void OnAccept(beast::error_code ec) {
    if (ec) return;
    // Asked here even though Handle asked before sending the page, since other sessions may have
    // opened in between. From here to Opened nothing returns to the loop, so two sessions cannot
    // both take the last place.
    std::string refusal = server_.Admit(token_, user_);
    if (!refusal.empty()) {
      Log(address_, user_, "session refused (" + refusal + ")");
      Close(kRefused, refusal);
      return;
    }
    std::string error;
    std::string dir = server_.Directory(user_, &error);
    PtyChild child;
    // When Directory failed, child keeps its default pid of -1, so both kinds of failure end in
    // the branch below.
    if (error.empty())
      child = SpawnOnPty(server_.ksw(), dir, server_.env(), &error);
    if (child.pid < 0) {
      Log(address_, user_, "session not started: " + error);
      Close(websocket::close_code::internal_error,
            "The program could not be started.");
      return;
    }
    pid_ = child.pid;
    // pty_ owns the master from here on and closes it.
    pty_.assign(child.master);
    // Opened is paired with Closed through open_: HangUp reports the end only when open_ is set,
    // and clears it, so the server's counts go down once for each time they went up.
    server_.Opened(token_, user_, address_, pid_, this->shared_from_this());
    open_ = true;
    ReadPty();
    ReadWs();
    ArmIdle();
  }

  // pty -> socket
  void ReadPty() {
    // One read at a time, because each read fills the same buf_. The guard also lets callers ask
    // for a read without knowing whether one is pending.
    if (!pty_.is_open() || reading_pty_) return;
    reading_pty_ = true;
    pty_.async_read_some(
        asio::buffer(buf_),
        [self = this->shared_from_this()](beast::error_code ec, size_t n) {
          self->reading_pty_ = false;
          self->OnPty(ec, n);
        });
  }

  void OnPty(beast::error_code ec, size_t n) {
    if (ec) {  // EIO: the program closed the terminal (it ended)
      // When HangUp closed the pty from this side, the aborted read arrives here with pty_ already
      // closed, and nothing is left to do.
      if (pty_.is_open()) {
        HangUp();
        // Must be set before Flush: output still in pending_ is sent first, and Flush closes with
        // kEnded once nothing is left.
        program_gone_ = true;
        Flush();
      }
      return;
    }
    pending_.append(buf_.data(), n);
    Flush();
    // With too much waiting no new read starts, so the program blocks when the terminal's buffer
    // is full. The write handler in Flush starts reading again.
    if (pending_.size() < kOutputHigh) ReadPty();
  }

  // Sends all of pending_ as one message, with one write under way at a time as the stream
  // demands. It is called after each read and after each write, so output that gathers during a
  // write is picked up without a timer.
  void Flush() {
    if (writing_ || closing_) return;
    if (pending_.empty()) {
      if (program_gone_) Close(kEnded, "The program has ended.");
      return;
    }
    // sending_ must not change until the write is done, so new output goes to the other string.
    // Swapping reuses the memory of both.
    sending_.swap(pending_);
    pending_.clear();
    writing_ = true;
    ws_.async_write(asio::buffer(sending_), [self = this->shared_from_this()](
                                                beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec) {
        self->HangUp();
        return;
      }
      // A close asked for during the write is carried out now. Output still in pending_ is not
      // sent.
      if (self->close_after_write_) {
        self->Close(self->close_code_, self->close_reason_);
        return;
      }
      // Resumes reading if OnPty had paused it, and otherwise does nothing.
      self->ReadPty();
      self->Flush();
    });
  }

  // socket -> pty
  void ReadWs() {
    ws_.async_read(in_, [self = this->shared_from_this()](
                            beast::error_code ec, size_t) { self->OnWs(ec); });
  }

  void OnWs(beast::error_code ec) {
    if (ec) {  // closed, lost, or broken (bad frame, too large)
      // pty_ is already closed when the server or the program ended the session, so only a
      // connection lost from the browser's side is logged.
      if (open_ && pty_.is_open())
        Log(address_, user_, "connection closed (" + ec.message() + ")");
      HangUp();
      return;
    }
    if (!ws_.got_binary()) {
      in_.consume(in_.size());
      End(websocket::close_code::bad_payload, "binary frames only");
      return;
    }
    // Input that arrives after the program is gone is dropped, but reading goes on, as the stream
    // deals with pings and close frames during reads.
    if (pty_.is_open()) {
      // flat_buffer keeps its bytes in one block, so a single append takes the whole message.
      auto data = in_.data();
      to_pty_.append(static_cast<const char*>(data.data()), data.size());
      // Two clocks restart on input: Touch moves the login's time, which the sweep and the cookie
      // check use, and ArmIdle the timer of this session.
      server_.Touch(token_);
      ArmIdle();
      WritePty();
    }
    in_.consume(in_.size());
    // Leaving the socket unread makes TCP hold the browser back. The handler in WritePty starts
    // the reading again.
    if (to_pty_.size() < kInputHigh)
      ReadWs();
    else
      ws_paused_ = true;
  }

  // Uses the same pair of strings as Flush: pty_out_ stays unchanged until async_write has written
  // all of it, while new keys gather in to_pty_.
  void WritePty() {
    if (writing_pty_ || to_pty_.empty() || !pty_.is_open()) return;
    pty_out_.swap(to_pty_);
    to_pty_.clear();
    writing_pty_ = true;
    asio::async_write(
        pty_, asio::buffer(pty_out_),
        [self = this->shared_from_this()](beast::error_code ec, size_t) {
          self->writing_pty_ = false;
          if (ec) return;  // the read side sees the end
          self->WritePty();
          // Tested after WritePty has swapped the waiting keys out, so with the pty still open
          // to_pty_ is empty here and a paused socket is read again.
          if (self->ws_paused_ && self->to_pty_.size() < kInputHigh) {
            self->ws_paused_ = false;
            self->ReadWs();
          }
        });
  }

  // Setting a new expiry cancels the earlier wait, whose handler then gets an error and returns.
  // The weak pointer keeps the timer from holding a finished session in memory.
  void ArmIdle() {
    idle_timer_.expires_after(server_.idle());
    idle_timer_.async_wait(
        [weak = this->weak_from_this()](beast::error_code ec) {
          auto self = weak.lock();
          // The is_open test covers a timer that had already fired, with its handler queued, when
          // HangUp cancelled it.
          if (ec || !self || !self->pty_.is_open()) return;
          Log(self->address_, self->user_, "session idle, ended");
          self->server_.EndIdleLogin(self->token_);  // also ends this session
        });
  }

  // Closes the master side (the terminal hangs up) and tells the server.
  void HangUp() {
    // Closing the descriptor also aborts the pending read and write, whose handlers then let go of
    // the session.
    if (pty_.is_open()) {
      beast::error_code ignored;
      pty_.close(ignored);
    }
    idle_timer_.cancel();
    if (open_) {
      // Cleared before the call, so that a second HangUp cannot report the same session twice.
      open_ = false;
      server_.Closed(token_, user_, pid_);
    }
  }

  // The close waits for a write under way, because the reason should follow the output already
  // being sent. While it waits, a later call replaces the code and reason; once closing_ is set,
  // further calls do nothing.
  void Close(std::uint16_t code, const std::string& reason) {
    if (closing_) return;
    if (writing_) {
      close_after_write_ = true;
      close_code_ = code;
      close_reason_ = reason;
      return;
    }
    closing_ = true;
    // A close frame has room for 123 bytes of reason, so the text is cut at 120.
    websocket::close_reason why(static_cast<websocket::close_code>(code),
                                reason.substr(0, 120));
    ws_.async_close(why,
                    [self = this->shared_from_this()](beast::error_code) {});
  }

  Server& server_;
  websocket::stream<Stream> ws_;
  asio::posix::stream_descriptor pty_;
  asio::steady_timer idle_timer_;
  std::string token_, user_, address_;
  pid_t pid_ = -1;
  bool open_ = false;  // counted as running by the server
  std::array<char, 16 * 1024> buf_;
  std::string pending_, sending_;
  std::string to_pty_, pty_out_;
  beast::flat_buffer in_;
  bool reading_pty_ = false, writing_ = false, writing_pty_ = false;
  bool ws_paused_ = false, program_gone_ = false, closing_ = false;
  bool close_after_write_ = false;
  std::uint16_t close_code_ = 0;
  std::string close_reason_;
};

// ---------------------------------------------------------------------------
// One HTTP connection (plain or TLS): requests until it closes or upgrades.

template <class Stream>
class HttpConnection
    : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(Server& server, Stream&& stream, std::string address,
                 OwnSite site)
      : server_(server),
        stream_(std::move(stream)),
        address_(std::move(address)),
        site_(std::move(site)) {}

  void Start() {
    if constexpr (std::is_same_v<Stream,
                                 beast::ssl_stream<beast::tcp_stream>>) {
      beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
      stream_.async_handshake(
          ssl::stream_base::server,
          [self = this->shared_from_this()](beast::error_code ec) {
            // On a failed handshake no further operation is started, so the last shared pointer
            // goes and the socket closes with the object.
            if (!ec) self->Read();
          });
    } else {
      Read();
    }
  }

 private:
  void Read() {
    // A parser serves one message only, so each request gets a new one, with its limits set before
    // reading. buffer_ is kept, as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    // Counts from the start of the wait, so a kept-alive connection without a new request also
    // ends after 30 seconds.
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](
                         beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::header_limit) {
      Fail(http::status::request_header_fields_too_large);
      return;
    }
    if (ec == http::error::body_limit) {
      Fail(http::status::payload_too_large);
      return;
    }
    // The peer has finished, gone or fallen silent, so no error page is sent.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::eof || ec == asio::error::connection_reset) {
      Shut();
      return;
    }
    if (ec) {
      Fail(http::status::bad_request);
      return;
    }
    Request req = parser_->release();
    // A request for another name (a page whose DNS name was pointed at this
    // address) is refused before anything else looks at it.
    if (!site_.HostOk(req[http::field::host])) {
      Log(address_, "", "request refused (Host not this server's)");
      Fail(http::status::misdirected_request);
      return;
    }
    if (websocket::is_upgrade(req)) {
      std::string token;
      std::string refusal = server_.CheckUpgrade(req, site_, &token);
      if (!refusal.empty()) {
        Log(address_, "", "websocket refused (" + refusal + ")");
        Fail(http::status::forbidden);
        return;
      }
      // Not null: CheckUpgrade found the token in logins_ just now, and nothing has run in between
      // that could erase it.
      const Login* login = server_.FindLogin(token);
      // The stream moves to the session, so this object must not use stream_ again. It starts no
      // further operation and is destroyed after this handler.
      auto session = std::make_shared<WsSession<Stream>>(
          server_, std::move(stream_), token, login->user, address_);
      session->Accept(std::move(req));
      return;
    }
    // The answer may come much later for a login. The captured self keeps the connection alive
    // until then, and no other request is read meanwhile.
    server_.Handle(std::move(req), address_, site_,
                   [self = this->shared_from_this()](Response res) {
                     self->Write(std::move(res));
                   });
  }

  void Fail(http::status status) {
    // The 11 is Beast's form of HTTP/1.1.
    Response res{status, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = std::string(http::obsolete_reason(status)) + "\n";
    // Makes need_eof() true, so Write closes the connection after the answer. After a failed parse
    // it is not known where a next request would begin.
    res.keep_alive(false);
    res.prepare_payload();
    Write(std::move(res));
  }

  void Write(Response res) {
    // async_write keeps only a reference to the message, so the handler holds the response until
    // the write is done.
    auto sp = std::make_shared<Response>(std::move(res));
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    http::async_write(
        stream_, *sp,
        [self = this->shared_from_this(), sp](beast::error_code ec, size_t) {
          if (ec || sp->need_eof()) {
            self->Shut();
            return;
          }
          // The next request is read only after this answer is out, so answers keep the order of
          // the requests.
          self->Read();
        });
  }

  void Shut() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(
        tcp::socket::shutdown_send, ignored);
    beast::get_lowest_layer(stream_).close();
  }

  Server& server_;
  Stream stream_;
  std::string address_;
  OwnSite site_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

// ---------------------------------------------------------------------------
// The server.

int Server::Start() {
  // Returns 2 after a message on standard error when setup fails. On 0 the waits are merely armed:
  // nothing is accepted until RunServer runs the loop.
  beast::error_code ec;
  if (o_.tls()) {
    tls_.set_options(ssl::context::default_workarounds |
                     ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    tls_.use_certificate_chain_file(o_.tls_cert, ec);
    if (!ec) tls_.use_private_key_file(o_.tls_key, ssl::context::pem, ec);
    if (ec) {
      std::fprintf(stderr, "kswweb: TLS certificate or key: %s\n",
                   ec.message().c_str());
      return 2;
    }
  }
  // make_address looks no names up, so localhost is turned into its address by hand and any other
  // name ends in the error below.
  auto address = asio::ip::make_address(
      o_.host == "localhost" ? "127.0.0.1" : o_.host, ec);
  if (ec) {
    std::fprintf(stderr, "kswweb: --listen: '%s' is not an IP address\n",
                 o_.host.c_str());
    return 2;
  }
  tcp::endpoint endpoint(address, o_.port);
  acceptor_.open(endpoint.protocol(), ec);
  // Lets a restarted server bind while connections of the last run linger in the system. Each step
  // runs only if the one before it worked, so ec keeps the first failure.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "kswweb: cannot listen on %s:%u: %s\n",
                 o_.host.c_str(), o_.port, ec.message().c_str());
    return 2;
  }
  // Read back from the socket because with port 0 the real port is known only after the bind.
  tcp::endpoint bound = acceptor_.local_endpoint();
  std::string host = bound.address().is_v6()
                         ? "[" + bound.address().to_string() + "]"
                         : bound.address().to_string();
  Log("", "",
      std::string("listening on ") + (o_.tls() ? "https" : "http") + "://" +
          host + ":" + std::to_string(bound.port()) + "/");
  signals_.async_wait([this](beast::error_code ec, int) {
    if (!ec) Stop();
  });
  Reap();
  Sweep();
  Accept();
  return 0;
}

void Server::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    // Stop closes the acceptor, which ends this wait; returning without a new Accept breaks the
    // chain. After other errors the loop goes on to the next connection.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) {
      beast::error_code ignored;
      std::string address =
          socket.remote_endpoint(ignored).address().to_string();
      // The address the connection came in on names this server, also
      // under a wildcard --listen (a v4 client on "::" shows as mapped).
      tcp::endpoint local = socket.local_endpoint(ignored);
      auto ip = local.address();
      if (ip.is_v6() && ip.to_v6().is_v4_mapped())
        ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
      OwnSite site(o_, ip.to_string(), local.port());
      // The echo of a key is a small packet, and holding it back to join it with others would show
      // as lag.
      socket.set_option(tcp::no_delay(true), ignored);
      if (o_.tls()) {
        Serve(beast::ssl_stream<beast::tcp_stream>(
                  beast::tcp_stream(std::move(socket)), tls_),
              address, std::move(site));
      } else {
        Serve(beast::tcp_stream(std::move(socket)), address, std::move(site));
      }
    }
    Accept();
  });
}

template <class Stream>
void Server::Serve(Stream stream, std::string address, OwnSite site) {
  // No reference is kept here: the operation that Start begins keeps the connection alive.
  std::make_shared<HttpConnection<Stream>>(*this, std::move(stream),
                                           std::move(address), std::move(site))
      ->Start();
}

// Reaps every ended program and logs the end of its session.
void Server::Reap() {
  sigchld_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    int status;
    pid_t pid;
    // Several SIGCHLD can merge into one, so a single signal may stand for many ended programs.
    // The loop goes on until none is left to reap.
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      auto it = children_.find(pid);
      // Not a session's program. One of those is always known here, since OnAccept starts it and
      // calls Opened without returning to the loop.
      if (it == children_.end()) continue;
      std::string how =
          WIFEXITED(status)
              ? "exit status " + std::to_string(WEXITSTATUS(status))
              : std::string("signal ") + strsignal(WTERMSIG(status));
      Log(it->second.address, it->second.user,
          "session end (pid " + std::to_string(pid) + ", " + how + ")");
      // Destroys the kill timer too, so that a later process given the same pid is not killed.
      children_.erase(it);
    }
    // When programs were still running, Stop left the loop going for this moment.
    if (stopping_ && children_.empty()) io_.stop();
    Reap();
  });
}

void Server::Stop() {
  if (stopping_) return;
  stopping_ = true;
  Log("", "", "stopping");
  beast::error_code ignored;
  acceptor_.close(ignored);
  sweep_.cancel();
  // A copy, because End leads through HangUp to Closed, which erases from sessions_ and would
  // upset a loop over the map itself.
  auto sessions = sessions_;
  for (auto& [token, weak] : sessions)
    if (auto s = weak.lock()) s->End(kStopping, "The server is stopping.");
  logins_.clear();
  // The programs hung up above are still in children_ until Reap sees them, so the loop stops at
  // once only when none is left.
  if (children_.empty()) {
    io_.stop();
    return;
  }
  // The hang-up's kill timers end any program that does not; the last
  // reaped child stops the loop.
}

// Forgets logins that have been idle too long, so memory stays bounded.
void Server::Sweep() {
  sweep_.expires_after(std::chrono::seconds(30));
  sweep_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    Clock::time_point now = Clock::now();
    // Only frees memory: TokenOf applies the same test when a cookie is used, so a login that
    // expired since the last sweep is not accepted. One with a session is left to that session's
    // idle timer.
    std::erase_if(logins_, [&](const auto& kv) {
      return now - kv.second.last_active > idle_ &&
             sessions_.count(kv.first) == 0;
    });
    Sweep();
  });
}

bool Server::OriginOk(const Request& req, const OwnSite& site,
                      bool required) const {
  auto it = req.find(http::field::origin);
  // A real Origin settles the matter alone, and the fetch metadata is not asked.
  if (it != req.end() && it->value() != "null")
    return site.OriginOk(it->value());
  if (required) return false;
  // Under Referrer-Policy no-referrer a browser sends "Origin: null" with a
  // form; its fetch metadata still says where the form was.
  auto fetch_site = req.find("Sec-Fetch-Site");
  if (fetch_site != req.end()) return fetch_site->value() == "same-origin";
  // An Origin of "null" without fetch metadata is refused; only a request with neither header
  // passes.
  return it == req.end();  // not a browser (curl, a script): no origin at all
}

// The token of the request's cookie when it names a live login.
std::string Server::TokenOf(const Request& req, Clock::time_point now) {
  std::string token = CookieValue(req[http::field::cookie], kCookie);
  // Turns away a missing or cut-off cookie before the map is searched.
  if (token.size() != 64) return "";
  auto it = logins_.find(token);
  if (it == logins_.end() || !SameSecret(it->first, token)) return "";
  // An open session shields its login from expiry here, as its own timer decides when it ends.
  if (now - it->second.last_active > idle_ && sessions_.count(token) == 0) {
    logins_.erase(it);
    return "";
  }
  return token;
}

std::string Server::CheckUpgrade(const Request& req, const OwnSite& site,
                                 std::string* token) {
  if (stopping_) return "server stopping";
  std::string target(req.target());
  if (target != "/ws") return "not the session path";
  *token = TokenOf(req, Clock::now());
  if (token->empty()) return "no valid session cookie";
  // A browser lets any page open a WebSocket to this address, so here the Origin must be present,
  // unlike for the forms.
  if (!OriginOk(req, site, true)) return "origin not this server";
  return "";
}

// Changes nothing. Handle calls it to show the refusal as a page, and OnAccept calls it again,
// where the answer counts.
std::string Server::Admit(const std::string& token,
                          const std::string& user) const {
  if (stopping_) return "The server is stopping.";
  if (sessions_.count(token) != 0)
    return "This login already has a session open in another window.";
  if (one_per_user_) {
    auto it = running_by_user_.find(user);
    if (it != running_by_user_.end() && it->second > 0)
      return user +
             " is already working in another window. Close it there, "
             "or end that session, and try again.";
  }
  // With --max-sessions 16 the sixteenth session is admitted while 15 run, and the next is
  // refused.
  if (running_ >= o_.max_sessions)
    return "All " + std::to_string(o_.max_sessions) +
           " sessions are in use. Try again later.";
  return "";
}

std::string Server::Directory(const std::string& user,
                              std::string* error) const {
  if (!o_.user_dirs) return o_.directory;
  std::string dir = o_.directory + "/" + user;  // a valid name: no '/', no '..'
  // The directory is made when the user's first session needs it, for the server's account alone.
  // One that exists already is the usual case and no error; *error stays empty then, which is what
  // OnAccept tests.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    *error = dir + ": " + std::strerror(errno);
  return dir;
}

void Server::Opened(const std::string& token, const std::string& user,
                    const std::string& address, pid_t pid,
                    const std::shared_ptr<Session>& s) {
  // Closed undoes this entry and the two counts, but leaves the one in children_ to Reap.
  sessions_[token] = s;
  running_by_user_[user]++;
  running_++;
  children_[pid] = Child{user, address, nullptr};
  Log(address, user, "session start (pid " + std::to_string(pid) + ")");
}

void Server::Closed(const std::string& token, const std::string& user,
                    pid_t pid) {
  sessions_.erase(token);
  if (--running_by_user_[user] <= 0) running_by_user_.erase(user);
  running_--;
  auto it = children_.find(pid);
  if (it == children_.end()) return;  // already reaped
  // The hang-up ends it; a program that does not end is killed.
  it->second.kill_timer = std::make_unique<asio::steady_timer>(io_, kKillAfter);
  // The timer is cancelled when Reap erases the child. The count test covers a timer that had
  // already fired by then.
  it->second.kill_timer->async_wait([this, pid](beast::error_code ec) {
    if (ec || children_.count(pid) == 0) return;
    Log(children_[pid].address, children_[pid].user,
        "program did not end after the hang-up; killed (pid " +
            std::to_string(pid) + ")");
    kill(pid, SIGKILL);
  });
}

void Server::Touch(const std::string& token) {
  // Looked up with find because the login may be gone, and [] would create an empty one under this
  // token.
  auto it = logins_.find(token);
  if (it != logins_.end()) it->second.last_active = Clock::now();
}

void Server::EndIdleLogin(const std::string& token) {
  // Erased first, so that a page reloaded on the close finds no login and shows the form.
  logins_.erase(token);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return;
  // End leads to Closed, which erases the entry behind it, so it must not be used afterwards. The
  // locked pointer keeps the session itself alive during the call.
  if (auto s = it->second.lock())
    s->End(kIdle, "The session ended after " + MinutesText(o_.idle_minutes) +
                      " without a key. Log in again.");
}

Response Server::Make(http::status status, const std::string& html,
                      const std::string& nonce) const {
  Response res{status, 11};
  res.set(http::field::content_type, "text/html; charset=utf-8");
  res.body() = html;
  // With a nonce, style elements that carry it are allowed besides the server's own sheets; other
  // inline styles stay blocked.
  std::string style = nonce.empty() ? "'self'" : "'self' 'nonce-" + nonce + "'";
  res.set("Content-Security-Policy",
          "default-src 'self'; script-src 'self'; style-src " + style +
              "; img-src 'self'; connect-src 'self'; frame-ancestors 'none'; "
              "form-action 'self'; base-uri 'none'; object-src 'none'");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set(http::field::cache_control, "no-store");
  res.set(http::field::x_frame_options, "DENY");
  // Sets Content-Length from the body, so a caller that changes the body later must set the length
  // again.
  res.prepare_payload();
  return res;
}

void Server::Handle(Request req, const std::string& address,
                    const OwnSite& site, std::function<void(Response)> send) {
  std::string target(req.target());
  // "/?ended=idle" gives path "/" and query "ended=idle". Without a question mark find returns
  // npos and the path is the whole target.
  std::string path = target.substr(0, target.find('?'));
  std::string query =
      target.size() > path.size() ? target.substr(path.size() + 1) : "";
  bool get =
      req.method() == http::verb::get || req.method() == http::verb::head;
  bool post = req.method() == http::verb::post;
  bool keep = req.keep_alive();
  // Captures by reference, so it may be used only before Handle returns. DoLogin, which answers
  // later, makes its own with copies.
  auto reply = [&](Response res) {
    res.keep_alive(keep);
    if (req.method() == http::verb::head) {
      // A HEAD answer carries the length that GET would have, but no body.
      auto size = res.body().size();
      res.body().clear();
      res.content_length(size);
    }
    send(std::move(res));
  };

  if (path == "/login" && post) {
    DoLogin(std::move(req), address, site, std::move(send));
    return;
  }
  if (path == "/logout" && post) {
    // Keeps a form on another site's page from logging the user out.
    if (!OriginOk(req, site, false)) {
      reply(Make(http::status::forbidden, MessageHtml("Refused.")));
      return;
    }
    std::string token = TokenOf(req, Clock::now());
    if (!token.empty()) {
      // TokenOf has just found this token, so [] cannot add an entry.
      Log(address, logins_[token].user, "logout");
      logins_.erase(token);
      auto it = sessions_.find(token);
      if (it != sessions_.end())
        if (auto s = it->second.lock()) s->End(kLoggedOut, "Logged out.");
    }
    Response res = Make(http::status::see_other, "");
    res.set(http::field::location, "/");
    // Max-Age=0 makes the browser drop the cookie. The name and the path must match those set at
    // login, or the old one would stay.
    res.set(http::field::set_cookie,
            std::string(kCookie) +
                "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
                (o_.tls() || o_.behind_tls_proxy ? "; Secure" : ""));
    reply(std::move(res));
    return;
  }
  if (path == "/" && get) {
    std::string token = TokenOf(req, Clock::now());
    if (token.empty()) {
      std::string message;
      // The query is only compared with a fixed text and never copied into the page.
      if (query == "ended=idle")
        message = "The session ended after " + MinutesText(o_.idle_minutes) +
                  " without a key. Log in again.";
      reply(Make(http::status::ok, LoginHtml(message)));
      return;
    }
    // A reload of a page whose session is still closing is let through.
    std::string refusal =
        sessions_.count(token) ? "" : Admit(token, logins_[token].user);
    if (!refusal.empty()) {
      reply(Make(http::status::service_unavailable, MessageHtml(refusal)));
      return;
    }
    // The terminal's renderer adds style elements: they carry this nonce.
    std::string nonce = RandomToken().substr(0, 32);
    // A copy, so that the stored page keeps its placeholders for the next request.
    std::string html = pages_.terminal_html();
    // Replaces each placeholder in turn; 9 is the length of {{NONCE}}. The same nonce goes into
    // the header through Make, and the browser compares the two.
    for (size_t at; (at = html.find("{{NONCE}}")) != std::string::npos;)
      html.replace(at, 9, nonce);
    reply(Make(http::status::ok, html, nonce));
    return;
  }
  // Served without a login, because the login form itself links to /kswweb.css.
  if (const PageFile* f = pages_.Find(path); f != nullptr && get) {
    Response res = Make(http::status::ok, f->body);
    res.set(http::field::content_type, f->content_type);
    reply(std::move(res));
    return;
  }
  // The path exists but not with this method, so the answer is 405 with the methods allowed, and
  // not 404.
  if (path == "/" || path == "/login" || path == "/logout" ||
      pages_.Find(path)) {
    Response res =
        Make(http::status::method_not_allowed, MessageHtml("Not allowed."));
    res.set(http::field::allow,
            path == "/login" || path == "/logout" ? "POST" : "GET, HEAD");
    reply(std::move(res));
    return;
  }
  reply(Make(http::status::not_found, MessageHtml("There is no such page.")));
}

void Server::DoLogin(Request req, const std::string& address,
                     const OwnSite& site, std::function<void(Response)> send) {
  bool keep = req.keep_alive();
  // Copies what it needs, since the answer comes after DoLogin has returned.
  auto reply = [send, keep](Response res) {
    res.keep_alive(keep);
    send(std::move(res));
  };
  if (!OriginOk(req, site, false)) {
    Log(address, "", "login refused (origin not this server)");
    reply(Make(http::status::forbidden, MessageHtml("Refused.")));
    return;
  }
  // Bounds the memory and timers held by logins that wait for the throttle.
  if (waiting_logins_ >= kMaxWaitingLogins) {
    reply(Make(http::status::service_unavailable,
               MessageHtml("Too many logins at once. Try again later.")));
    return;
  }
  std::string user = FormField(req.body(), "user");
  std::string password = FormField(req.body(), "password");
  // The body holds the password in clear. sodium_memzero is used because a compiler may leave out
  // a plain memset before the memory is freed.
  sodium_memzero(req.body().data(), req.body().size());
  // A malformed name is not refused at once: it goes the same way as an unknown one, with the same
  // delay and answer.
  if (!ValidUserName(user)) user = "";  // logged as unknown, throttled as ""
  waiting_logins_++;
  auto timer = std::make_shared<asio::steady_timer>(io_);
  TryLogin(timer, user, std::move(password), address,
           [this, reply](Response res) {
             waiting_logins_--;
             reply(std::move(res));
           });
}

// Waits while the name or the address is slowed or being checked, then
// checks the password on the pool and answers.
void Server::TryLogin(std::shared_ptr<asio::steady_timer> timer,
                      std::string user, std::string password,
                      std::string address, std::function<void(Response)> send) {
  Clock::time_point now = Clock::now();
  Clock::time_point not_before = throttle_.NotBefore(user, address, now);
  std::string ukey = "u:" + user, akey = "a:" + address;
  bool busy = in_flight_.count(ukey) || in_flight_.count(akey);
  // After a wait TryLogin starts over and asks both questions again, as another attempt may have
  // begun or failed meanwhile.
  if (not_before > now || busy) {
    // A check under way has no known end, so it is polled every 20 ms, or later if the throttle
    // says so. Otherwise the wait lasts exactly until the throttle's time.
    timer->expires_at(
        busy ? std::max(not_before, now + std::chrono::milliseconds(20))
             : not_before);
    timer->async_wait([this, timer, user, password = std::move(password),
                       address, send](beast::error_code) mutable {
      TryLogin(timer, user, std::move(password), address, send);
    });
    return;
  }
  // From here each way out must erase both keys, or later logins with this name or address would
  // wait without end.
  in_flight_.insert(ukey);
  in_flight_.insert(akey);
  // Loaded for each attempt, so users added or removed while the server runs count at once.
  UsersFile users(o_.UsersPath());
  std::string error = users.Load();
  if (!error.empty()) {
    Log(address, "", "login refused (users file: " + error + ")");
    in_flight_.erase(ukey);
    in_flight_.erase(akey);
    send(Make(
        http::status::internal_server_error,
        MessageHtml("The users file cannot be read. See the server's log.")));
    return;
  }
  // users ends with this function while the check runs on the pool, so the hash is copied for it
  // below.
  const std::string* stored = users.Find(user);
  bool known = stored != nullptr;
  // A name not in the file is checked against a dummy hash, made on the
  // pool the first time: the event loop never runs a hash.
  std::string hash = known ? *stored : std::string();
  asio::post(hash_pool_, [this, timer, user, password = std::move(password),
                          address, send, hash, known, ukey, akey]() mutable {
    // The check comes first and known last, so that && cannot skip the hash: an unknown name then
    // costs about as much time as a known one, and is refused whatever the check returns.
    bool ok = VerifyPassword(known ? hash : DummyHash(), password) && known;
    sodium_memzero(password.data(), password.size());
    // Returns to the loop's thread, where the maps and the throttle may be touched.
    asio::post(io_, [this, timer, user, address, send, ok, known, ukey,
                     akey]() {
      in_flight_.erase(ukey);
      in_flight_.erase(akey);
      if (ok && !stopping_) {
        throttle_.Succeeded(user, address);
        // Each login gets a new token, so one user may hold several logins, say from two browsers.
        std::string token = RandomToken();
        logins_[token] = Login{user, address, Clock::now()};
        Log(address, user, "login accepted");
        Response res = Make(http::status::see_other, "");
        // After 303 the browser fetches "/" with GET, so reloading the page does not send the
        // password again.
        res.set(http::field::location, "/");
        // Without Max-Age the cookie is not kept beyond the browser session. Secure is also set
        // behind a proxy, since the browser's side is https there even though this connection is
        // not.
        res.set(http::field::set_cookie,
                std::string(kCookie) + "=" + token +
                    "; Path=/; HttpOnly; SameSite=Strict" +
                    (o_.tls() || o_.behind_tls_proxy ? "; Secure" : ""));
        send(std::move(res));
        return;
      }
      // The refusal is held back until the time the throttle gives. The keys are free already, so
      // another attempt meanwhile is slowed by NotBefore and not by in_flight_.
      Clock::time_point until = throttle_.Failed(user, address, Clock::now());
      // An unknown name is left out of the log, as it may be a password typed into the wrong
      // field.
      Log(address, known ? user : "",
          known ? "login refused (wrong password)"
                : "login refused (unknown name)");
      timer->expires_at(until);
      timer->async_wait([this, timer, send](beast::error_code) {
        send(Make(http::status::unauthorized,
                  LoginHtml("The name or the password is not right.")));
      });
    });
  });
}

}  // namespace

int RunServer(const Options& options, const std::string& ksw,
              const PageFiles& pages) {
  // Writing to a socket whose peer has gone would otherwise end the whole process; ignored, it
  // becomes an error code for that one connection.
  signal(SIGPIPE, SIG_IGN);
  // Two descriptors a session (socket and pty): use what the system allows.
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    // Raises the soft limit to the hard one, which needs no privilege. If it fails the server
    // still starts, with the limit it had.
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  // The 1 tells Asio that a single thread runs the loop.
  asio::io_context io(1);
  Server server(io, options, ksw, pages);
  int status = server.Start();
  if (status != 0) return status;
  // Returns when Stop, or Reap after the last program has ended, calls io_.stop().
  io.run();
  return 0;
}

}  // namespace web
