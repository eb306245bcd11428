// libpq calls behind pgstore::Conn.
#include "pgstore/pg_conn.h"

#include <cstring>

namespace pgstore {

// Wraps one libpq connection that has at most one statement in flight. Send starts a prepared
// statement and returns a ticket. Whatever statement call comes next goes through Drop, which
// waits for that result and parks it in kept_, so Take can hand it over from either place. Names
// given to Run and Send must have gone through Prepare on the current connection. COPY needs
// CopyBegin, CopyData and CopyEnd in that order.
bool Result::ok() const {
  if (!r_) return false;
  ExecStatusType s = PQresultStatus(r_.get());
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// Folds the bytes in most significant first: 00 00 00 00 00 00 01 02 gives 1 * 256 + 2 = 258. A
// value of another width, such as a NULL with length 0, reads as 0.
int64_t Result::Int64(int row, int col) const {
  std::string_view b = Bytes(row, col);
  if (b.size() != 8) return 0;
  uint64_t v = 0;
  // Without the uint8_t cast a signed char of 0x80 or more would sign-extend and overwrite the
  // higher bytes.
  for (char c : b) v = v << 8 | uint8_t(c);
  return int64_t(v);
}

// Failures raised by libpq itself carry no SQLSTATE, so "" alone does not prove success; ok()
// does.
std::string Result::sqlstate() const {
  if (!r_ || ok()) return "";
  const char* s = PQresultErrorField(r_.get(), PG_DIAG_SQLSTATE);
  return s != nullptr ? s : "";
}

std::string Result::constraint() const {
  if (!r_) return "";
  const char* s = PQresultErrorField(r_.get(), PG_DIAG_CONSTRAINT_NAME);
  return s != nullptr ? s : "";
}

std::string Result::message() const {
  if (!r_) return "no result from the server";
  const char* s = PQresultErrorField(r_.get(), PG_DIAG_MESSAGE_PRIMARY);
  if (s != nullptr) return s;
  // Without a primary message field the full text is used, cut at its first newline.
  std::string m = PQresultErrorMessage(r_.get());
  size_t nl = m.find('\n');
  return nl == std::string::npos ? m : m.substr(0, nl);
}

namespace {

// libpq's connection failure, reduced to its cause: the first line, after
// the last "failed: " (which follows the host), without a "FATAL:" tag.
std::string ShortReason(std::string m) {
  size_t nl = m.find('\n');
  if (nl != std::string::npos) m.resize(nl);
  size_t f = m.rfind("failed: ");
  if (f != std::string::npos) m = m.substr(f + 8);
  for (const char* tag : {"FATAL:  ", "ERROR:  "}) {
    if (m.rfind(tag, 0) == 0) m = m.substr(std::strlen(tag));
  }
  while (!m.empty() && (m.back() == ' ' || m.back() == '\r')) m.pop_back();
  return m.empty() ? "cannot connect to the database server" : m;
}

}  // namespace

Conn::~Conn() { Disconnect(); }

std::string Conn::Connect(const std::string& conninfo) {
  Disconnect();
  // libpq's reason for a string it cannot parse quotes the part it stopped
  // at, which may be the password: such a string gets a reason of our own.
  const bool expanded = conninfo.find('=') != std::string::npos ||
                        conninfo.rfind("postgresql://", 0) == 0 ||
                        conninfo.rfind("postgres://", 0) == 0;
  if (expanded) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (error != nullptr) PQfreemem(error);
    if (options == nullptr) {
      return "the connection string is not valid (libpq's key=value form "
             "or a postgresql:// URI)";
    }
    PQconninfoFree(options);
  }
  // Later entries override what the expanded conninfo gives: the encoding
  // is the store's; the timeout and application name are defaults.
  const char* keys[] = {"connect_timeout", "application_name", "dbname",
                        "client_encoding", nullptr};
  const char* values[] = {"10", "ksw", conninfo.c_str(), "UTF8", nullptr};
  // The final 1 makes libpq expand dbname as a connection string; a conninfo that is neither
  // key=value nor a URI is taken as a plain database name.
  conn_ = PQconnectdbParams(keys, values, 1);
  if (conn_ == nullptr) return "out of memory";
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before Disconnect frees it.
    std::string reason = ShortReason(PQerrorMessage(conn_));
    Disconnect();
    return reason;
  }
  // The server's notices ("table does not exist, skipping") would go to
  // standard error, which is the program's screen.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  return "";
}

bool Conn::lost() const {
  return conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD;
}

void Conn::Disconnect() {
  // tickets_ keeps counting across connections, so a ticket from an earlier connection can't match
  // a later statement.
  pending_ = kept_ticket_ = 0;
  kept_ = Result();
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
}

Result Conn::Prepare(const std::string& name, const std::string& sql,
                     const std::vector<unsigned>& types) {
  Drop();
  // The name alone decides; the SQL is not compared. Only successes are recorded, so a failed
  // Prepare can be tried again.
  if (prepared_.count(name) != 0)
    return Result(PQmakeEmptyPGresult(conn_, PGRES_COMMAND_OK));
  Result r(PQprepare(conn_, name.c_str(), sql.c_str(), int(types.size()),
                     reinterpret_cast<const Oid*>(types.data())));
  if (r.ok()) prepared_.insert(name);
  return r;
}

namespace {

// Statement parameters as libpq takes them.
struct Marshalled {
  // The pointers refer to this object's text or, for binary values, to the caller's bytes; both
  // must outlive the libpq call.
  explicit Marshalled(const std::vector<Param>& params)
      : text(params.size()),
        values(params.size()),
        lengths(params.size()),
        formats(params.size()) {
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].binary) {
        values[i] = params[i].value.data();
        formats[i] = 1;
      } else {
        text[i] = std::string(params[i].value);  // NUL-terminated for libpq
        values[i] = text[i].c_str();
      }
      lengths[i] = int(params[i].value.size());
    }
  }
  int n() const { return int(values.size()); }
  std::vector<std::string> text;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
};

}  // namespace

void Conn::Drop() {
  if (pending_ == 0) return;
  // libpq accepts no new command until PQgetResult has returned null, hence the loop after the
  // first result.
  kept_ = Result(PQgetResult(conn_));
  while (PGresult* more = PQgetResult(conn_)) PQclear(more);
  kept_ticket_ = pending_;
  pending_ = 0;
}

uint64_t Conn::Send(const std::string& name, const std::vector<Param>& params) {
  // A parked result lasts only until here: after Send gives 1 and an Exec parks its result, the
  // next Send discards it and Take(1) returns false.
  Drop();
  kept_ = Result();
  kept_ticket_ = 0;
  Marshalled m(params);
  if (PQsendQueryPrepared(conn_, name.c_str(), m.n(), m.values.data(),
                          m.lengths.data(), m.formats.data(), 1) != 1) {
    return 0;
  }
  // Counting starts at 1, which leaves 0 free to mean "none".
  pending_ = ++tickets_;
  return pending_;
}

bool Conn::Take(uint64_t ticket, Result* out) {
  if (ticket != 0 && ticket == kept_ticket_) {
    *out = std::move(kept_);
    kept_ = Result();
    kept_ticket_ = 0;
    return true;
  }
  if (ticket == 0 || ticket != pending_) return false;
  // The statement is still in flight, so this path blocks until the server has answered.
  pending_ = 0;
  *out = Result(PQgetResult(conn_));
  while (PGresult* more = PQgetResult(conn_)) PQclear(more);
  return true;
}

void Conn::Poll() {
  // Moves arrived bytes into libpq's buffer; the statement stays pending for its Take.
  if (pending_ != 0) PQconsumeInput(conn_);
}

Result Conn::Run(const std::string& name, const std::vector<Param>& params) {
  Drop();
  Marshalled m(params);
  Result r;
  // Ten runs in total, the first included. Any other state, "" included, ends the loop, and the
  // last result is returned even if it failed.
  for (int attempt = 0; attempt < 10; ++attempt) {
    r = Result(PQexecPrepared(conn_, name.c_str(), m.n(), m.values.data(),
                              m.lengths.data(), m.formats.data(), 1));
    const std::string state = r.sqlstate();
    if (state != "40001" && state != "40P01") break;
  }
  return r;
}

Result Conn::Exec(const std::string& sql) {
  Drop();
  return Result(PQexec(conn_, sql.c_str()));
}

Result Conn::ExecParams(const std::string& sql,
                        const std::vector<std::string>& params) {
  Drop();
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  return Result(PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0));
}

Result Conn::Query(const std::string& sql) {
  Drop();
  // PQexecParams is used even without parameters because PQexec cannot ask for binary results.
  return Result(PQexecParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr,
                             nullptr, 1));
}

std::string Conn::CopyBegin(const std::string& sql) {
  Drop();
  Result r(PQexec(conn_, sql.c_str()));
  // ok() does not count PGRES_COPY_IN as success, so the status is compared directly.
  if (r.status() == PGRES_COPY_IN) return "";
  return r.message();
}

bool Conn::CopyData(std::string_view bytes) {
  // Success means the data was queued; a row the server rejects shows up in the result of CopyEnd.
  return PQputCopyData(conn_, bytes.data(), int(bytes.size())) == 1;
}

Result Conn::CopyEnd() {
  // A null message ends the COPY normally, where a string would make it fail. The empty Result
  // returned on error reads as not ok.
  if (PQputCopyEnd(conn_, nullptr) != 1) return Result();
  // The outcome of the COPY, then the end of the results.
  Result r(PQgetResult(conn_));
  while (PGresult* more = PQgetResult(conn_)) PQclear(more);
  return r;
}

}  // namespace pgstore
