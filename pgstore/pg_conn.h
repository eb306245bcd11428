// A thin owner of one libpq connection: connecting, preparing statements
// once, running them with parameters, reading results in binary form.
#ifndef KSW_PGSTORE_PG_CONN_H_
#define KSW_PGSTORE_PG_CONN_H_

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pgstore {

// One statement parameter: text (UTF-8, or a decimal number) or raw bytes.
struct Param {
  std::string_view value;
  bool binary = false;
};

// The outcome of one statement. Rows come in binary format for prepared
// statements (Int64 reads an 8-byte big-endian bigint).
class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : r_(r, &PQclear) {}

  // True when the statement succeeded (with or without rows).
  bool ok() const;
  ExecStatusType status() const {
    return r_ ? PQresultStatus(r_.get()) : PGRES_FATAL_ERROR;
  }
  int rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  std::string_view Bytes(int row, int col) const {
    return std::string_view(PQgetvalue(r_.get(), row, col),
                            size_t(PQgetlength(r_.get(), row, col)));
  }
  int64_t Int64(int row, int col) const;
  // The SQLSTATE of a failure ("23505"), or "" on success.
  std::string sqlstate() const;
  // The constraint a failure names, or "".
  std::string constraint() const;
  // The server's one-line message of a failure.
  std::string message() const;
  // The text value of a statement run with text results.
  std::string Text(int row, int col) const {
    return std::string(Bytes(row, col));
  }

 private:
  std::shared_ptr<PGresult> r_;
};

class Conn {
 public:
  Conn() = default;
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Connects with `conninfo` (a key=value string or a URI), client encoding
  // UTF-8 and a connect timeout of 10 s unless conninfo gives one. On
  // failure returns libpq's reason, shortened to its cause (no host list,
  // no hint lines, never the conninfo itself); "" on success.
  std::string Connect(const std::string& conninfo);
  bool connected() const { return conn_ != nullptr; }
  // True once the connection is known to be broken.
  bool lost() const;
  void Disconnect();

  // Prepares `sql` as `name` unless this connection already did.
  // `types` are the parameters' type OIDs.
  Result Prepare(const std::string& name, const std::string& sql,
                 const std::vector<unsigned>& types);
  // Runs a prepared statement with binary results. A statement the server
  // aborted as a serialization failure or deadlock (possible on engines
  // that run every transaction serializable) is run again, up to 10 times.
  Result Run(const std::string& name, const std::vector<Param>& params);
  // Sends a prepared statement (binary results) without waiting for its
  // result, so the server works while the program does; returns a ticket
  // for Take (0: it could not be sent). Every other statement first takes
  // takes the result of one sent and not taken, and keeps it for its Take
  // (until the next Send).
  uint64_t Send(const std::string& name, const std::vector<Param>& params);
  // True, with the result in *out, when the statement sent last is the
  // ticket's (none was sent after it).
  bool Take(uint64_t ticket, Result* out);
  // Reads what the server has sent so far, without waiting.
  void Poll();
  // Runs constant SQL without parameters (text results).
  Result Exec(const std::string& sql);
  // Runs SQL with text parameters (text results).
  Result ExecParams(const std::string& sql,
                    const std::vector<std::string>& params);
  // Runs constant SQL without parameters, with binary results.
  Result Query(const std::string& sql);

  // COPY ... FROM STDIN: CopyBegin starts it ("" or the server's reason),
  // CopyData sends bytes of its data (false when the connection failed),
  // CopyEnd ends it and gives the statement's outcome.
  std::string CopyBegin(const std::string& sql);
  bool CopyData(std::string_view bytes);
  Result CopyEnd();

 private:
  // Takes the result of a statement sent and not taken, and keeps it.
  void Drop();
  PGconn* conn_ = nullptr;
  std::set<std::string> prepared_;
  uint64_t pending_ = 0, tickets_ = 0;  // the ticket sent and not taken
  Result kept_;                         // its result, taken by Drop
  uint64_t kept_ticket_ = 0;
};

// Type OIDs used in statement parameters.
constexpr unsigned kByteaOid = 17;
constexpr unsigned kInt8Oid = 20;
constexpr unsigned kTextOid = 25;

}  // namespace pgstore

#endif  // KSW_PGSTORE_PG_CONN_H_
