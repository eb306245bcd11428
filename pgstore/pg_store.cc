// The record store on a PostgreSQL server.
//
// Per file the store keeps the sequence (record order or a key), the
// position in it as an entry (folded key bytes, record number), the end and
// beginning flags and the current record with its row version, as the file
// store does (the same mode rules: kStart after SET alone, kPending after
// SET at a value, kOn after a read, kPastEnd / kBeforeBegin after a failed
// read).
//
// Reading ahead: a step that the read-ahead window cannot answer runs one
// keyset query (`(k, recno) > ($1, $2) ORDER BY k, recno LIMIT n`, or `<`
// descending) and keeps the rows as the window, with the bounds it proves:
// the entries strictly between `lo` and `hi` are exactly the window's rows.
// The window answers the following steps and end-flag checks in either
// direction. The first query after a SET fetches kFirstBatch rows, each
// further one twice as many, up to kMaxBatch; a SET or any write of this
// session drops the window, so every page a table builds (each starts with
// a SET) shows what other sessions wrote.
//
// A long walk in one direction (a report) reaches windows of kMaxBatch
// rows; from then on each such window's query for the window after it is
// sent at once and its rows taken when the walk gets there, so the server
// reads them while the program prints the current ones. Another statement
// in between (a look-up in another file) waits for that result and the
// connection keeps it for the walk; dropping the window forgets it.
#include "pgstore/pg_store.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "data/errors.h"
#include "data/key_tree.h"
#include "pgstore/cp437_text.h"
#include "pgstore/schema.h"

namespace pgstore {

// A position in a sequence. Keys: the W folded key bytes and the record
// number; record order: no bytes. Entries compare as bytes (a shorter prefix
// first), then by number; "" with n 0 is before every entry and W + 1 bytes
// of 0xFF after every entry of the key.
struct Entry {
  std::string k;
  int64_t n = 0;
};

struct Row {
  Entry e;
  int64_t ver = 0;
  std::string rec;  // the record's bytes, record_length long
};

namespace {

constexpr int kFirstBatch = 32;
constexpr int kMaxBatch = 1024;
constexpr int64_t kPastAllNumbers = int64_t(1) << 32;

int Compare(const Entry& a, const Entry& b) {
  size_t n = std::min(a.k.size(), b.k.size());
  int c = n == 0 ? 0 : std::memcmp(a.k.data(), b.k.data(), n);
  if (c != 0) return c;
  if (a.k.size() != b.k.size()) return a.k.size() < b.k.size() ? -1 : 1;
  return a.n < b.n ? -1 : a.n > b.n ? 1 : 0;
}

}  // namespace

// Window rows against positions, for the binary searches.
bool operator<(const Row& r, const Entry& x) { return Compare(r.e, x) < 0; }
bool operator<(const Entry& x, const Row& r) { return Compare(x, r.e) < 0; }

namespace {

// A failure inside an operation: turned into a stop by Guard.
struct Failure {
  std::string what;
};

enum class Mode { kStart, kPending, kOn, kPastEnd, kBeforeBegin };
enum class Found { kYes, kNo, kUnknown };

}  // namespace

struct PgStore::FileState {
  explicit FileState(data::File& f) : file(&f), decl(f.decl()) {
    for (size_t k = 0; k < decl.keys.size(); ++k) {
      folds.push_back(std::make_unique<data::KeyTree>(decl, int(k)));
    }
    image.assign(decl.record_length, ' ');
    table = TableName(decl);
  }

  void ResetSequence() {
    seq_key = -1;
    mode = Mode::kStart;
    eof = bof = false;
    current = 0;
    DropWindow();
  }
  void DropWindow() {
    ahead = 0;
    win = false;
    rows.clear();
    batch = kFirstBatch;
    empty.reset();
  }

  // The folded bytes of key `k` of `record` (the file store's folding).
  std::string Fold(int k, const char* record) const {
    uint8_t e[data::kMaxEntry];
    folds[size_t(k)]->MakeEntry(record, 0, e);
    return std::string(reinterpret_cast<char*>(e),
                       folds[size_t(k)]->entry_size() - 4);
  }
  size_t KeyWidth(int k) const { return folds[size_t(k)]->entry_size() - 4; }
  Entry Before() const { return Entry{"", 0}; }
  Entry After() const {
    if (seq_key < 0) return Entry{"", kPastAllNumbers};
    return Entry{std::string(KeyWidth(seq_key) + 1, '\xFF'), kPastAllNumbers};
  }
  std::string Name(const char* what, int key = -1) const {
    return table + "_" + what + (key < 0 ? "" : std::to_string(key));
  }

  data::File* file;
  const data::FileDecl& decl;
  std::vector<std::unique_ptr<data::KeyTree>> folds;
  std::string table;
  bool open = false;
  bool broken = false;  // a fatal failure: no more writes
  int seq_key = -1;     // -1: record order
  Mode mode = Mode::kStart;
  Entry pos;
  bool eof = false, bof = false;
  uint32_t current = 0;
  int64_t ver = 0;    // the current record's row version when read
  std::string image;  // the current record as stored

  // The read-ahead window (see the top of this file).
  bool win = false;
  Entry lo, hi;
  bool lo_open_end = false;  // lo is before every entry
  bool hi_open_end = false;  // hi is after every entry
  std::vector<Row> rows;
  int batch = kFirstBatch;
  std::optional<bool> empty;  // whether the file holds no record, when known

  // The query for the window after this one, sent and not yet taken
  // (ahead: its ticket, 0 when none).
  uint64_t ahead = 0;
  int ahead_key = -1;
  Entry ahead_from;
  bool ahead_forward = true;
  unsigned steps = 0;  // steps since it was sent
};

namespace {

// The first window row after x: kUnknown when the window cannot tell.
Found WindowAfter(const PgStore::FileState& s, const Entry& x,
                  const Row** out) {
  if (!s.win || Compare(x, s.lo) < 0) return Found::kUnknown;
  if (!s.hi_open_end && Compare(x, s.hi) >= 0) return Found::kUnknown;
  auto it = std::upper_bound(s.rows.begin(), s.rows.end(), x);
  if (it != s.rows.end()) {
    *out = &*it;
    return Found::kYes;
  }
  return s.hi_open_end ? Found::kNo : Found::kUnknown;
}

Found WindowBefore(const PgStore::FileState& s, const Entry& x,
                   const Row** out) {
  if (!s.win || Compare(x, s.hi) > 0) return Found::kUnknown;
  if (!s.lo_open_end && Compare(x, s.lo) <= 0) return Found::kUnknown;
  auto it = std::lower_bound(s.rows.begin(), s.rows.end(), x);
  if (it != s.rows.begin()) {
    *out = &*std::prev(it);
    return Found::kYes;
  }
  return s.lo_open_end ? Found::kNo : Found::kUnknown;
}

std::string Decimal(int64_t v) { return std::to_string(v); }

}  // namespace

PgStore::PgStore(std::string conninfo) : conninfo_(std::move(conninfo)) {}

PgStore::~PgStore() = default;

PgStore::FileState* PgStore::Find(const data::File& f) const {
  for (const auto& s : files_) {
    if (s->file == &f) return s.get();
  }
  return nullptr;
}

PgStore::FileState& PgStore::S(const data::File& f) {
  if (FileState* s = Find(f)) return *s;
  files_.push_back(std::make_unique<FileState>(const_cast<data::File&>(f)));
  return *files_.back();
}

template <class Fn>
void PgStore::Guard(const char* op, const data::File& f, Fn&& body) {
  FileState& s = S(f);
  try {
    body(s);
  } catch (const Failure& e) {
    s.broken = true;
    s.DropWindow();
    data::ReportStop(std::string("ERROR IN ") + op + ": " +
                     std::string(s.decl.name) + ": " + e.what);
  } catch (const std::bad_alloc&) {
    s.broken = true;
    s.DropWindow();
    data::ReportStop(std::string("ERROR IN ") + op + ": " +
                     std::string(s.decl.name) + ": out of memory");
  }
}

namespace {

void RequireOpen(const PgStore::FileState& s) {
  if (!s.open) throw Failure{"not open"};
}

bool Writable(const PgStore::FileState& s) {
  if (s.broken) {
    data::SetErrorCode(data::kAccessDenied);
    return false;
  }
  return true;
}

}  // namespace

Result PgStore::Run(const std::string& name, const std::vector<Param>& params) {
  Result r = conn_.Run(name, params);
  if (!r.ok() && conn_.lost()) throw Failure{"connection lost"};
  return r;
}

// ---- connecting and the schema ---------------------------------------------

bool PgStore::EnsureConnected() {
  if (conn_.connected() && !conn_.lost()) return true;
  schema_version_ = -1;
  std::string reason = conn_.Connect(conninfo_);
  if (!reason.empty()) {
    data::SetErrorCode(data::kServerUnavailable, reason);
    return false;
  }
  // A hung server must not freeze the screen forever; a timeout the
  // connection string or the server already sets is kept.
  Result t = conn_.Exec("SHOW statement_timeout");
  if (t.ok() && t.rows() == 1 && t.Text(0, 0) == "0") {
    conn_.Exec("SET statement_timeout = '30s'");
  }
  return true;
}

int PgStore::CheckTables(FileState& s) {
  if (schema_version_ < 0) {
    Result v = conn_.Exec("SELECT version FROM ksw_schema WHERE id = 1");
    if (v.ok()) {
      schema_version_ = v.rows() == 1 ? std::stoi(v.Text(0, 0)) : 0;
    } else if (v.sqlstate() == "42P01") {  // no such table
      schema_version_ = 0;
    } else {
      throw Failure{conn_.lost() ? "connection lost" : v.message()};
    }
  }
  // The columns each of the file's tables must have, in order.
  const Columns want = TableColumns(s.decl);
  const Columns want_free = FreeTableColumns();
  auto columns = [&](const std::string& table) {
    Result r = conn_.ExecParams(
        "SELECT column_name, data_type FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND table_name = $1 "
        "ORDER BY ordinal_position",
        {table});
    if (!r.ok()) throw Failure{conn_.lost() ? "connection lost" : r.message()};
    Columns got;
    for (int i = 0; i < r.rows(); ++i)
      got.emplace_back(r.Text(i, 0), r.Text(i, 1));
    return got;
  };
  auto got = columns(s.table);
  if (got.empty()) {  // created at the first start, or by its CREATE
    return schema_version_ == 0 || schema_version_ == kSchemaVersion
               ? data::kFileNotFound
               : data::kDataFileMismatch;
  }
  if (schema_version_ != kSchemaVersion || got != want ||
      columns(FreeTableName(s.decl)) != want_free) {
    return data::kDataFileMismatch;
  }
  return 0;
}

void PgStore::PrepareStatements(FileState& s) {
  const data::FileDecl& d = s.decl;
  const std::string t = Quoted(s.table);
  const std::string free = Quoted(FreeTableName(d));
  std::string fields;  // "recno, ver, f1, ..."
  for (size_t i = 0; i < d.fields.size(); ++i) {
    fields += ", " + Quoted(FieldColumn(d, i));
  }
  const std::string row = "recno, ver" + fields;
  auto prepare = [&](const std::string& name, const std::string& sql,
                     const std::vector<unsigned>& types) {
    Result r = conn_.Prepare(name, sql, types);
    if (!r.ok()) throw Failure{conn_.lost() ? "connection lost" : r.message()};
  };
  // Record order, then each key: the keyset steps in both directions.
  prepare(s.Name("gt", 0),
          "SELECT " + row + " FROM " + t +
              " WHERE recno > $1 ORDER BY recno LIMIT $2",
          {kInt8Oid, kInt8Oid});
  prepare(s.Name("lt", 0),
          "SELECT " + row + " FROM " + t +
              " WHERE recno < $1 ORDER BY recno DESC LIMIT $2",
          {kInt8Oid, kInt8Oid});
  for (size_t k = 0; k < d.keys.size(); ++k) {
    const std::string kc = Quoted(KeyColumn(d, k));
    prepare(s.Name("gt", int(k) + 1),
            "SELECT " + row + ", " + kc + " FROM " + t + " WHERE (" + kc +
                ", recno) > ($1, $2) ORDER BY " + kc + ", recno LIMIT $3",
            {kByteaOid, kInt8Oid, kInt8Oid});
    prepare(s.Name("lt", int(k) + 1),
            "SELECT " + row + ", " + kc + " FROM " + t + " WHERE (" + kc +
                ", recno) < ($1, $2) ORDER BY " + kc + " DESC, recno DESC " +
                "LIMIT $3",
            {kByteaOid, kInt8Oid, kInt8Oid});
    prepare(s.Name("key", int(k) + 1),
            "SELECT " + row + " FROM " + t + " WHERE " + kc +
                " = $1 ORDER BY recno LIMIT 1",
            {kByteaOid});
  }
  prepare(s.Name("num"), "SELECT " + row + " FROM " + t + " WHERE recno = $1",
          {kInt8Oid});

  // Writes: the values as $1..$F (fields) and $F+1..$F+K (keys).
  std::vector<unsigned> value_types;
  std::string columns, values, sets;
  const size_t nf = d.fields.size();
  for (size_t i = 0; i < nf; ++i) value_types.push_back(kTextOid);
  for (size_t k = 0; k < d.keys.size(); ++k) value_types.push_back(kByteaOid);
  for (size_t i = 0; i < value_types.size(); ++i) {
    const std::string col =
        i < nf ? Quoted(FieldColumn(d, i)) : Quoted(KeyColumn(d, i - nf));
    columns += ", " + col;
    values += ", $" + std::to_string(i + 1);
    sets += ", " + col + " = $" + std::to_string(i + 3);
  }
  // ADD takes the most recently freed number (as the file store reuses the
  // most recently freed slot) or the next of the file's counter, in the
  // same statement as the insert: a refused insert (a duplicate key)
  // rolls the number back too. SKIP LOCKED lets a concurrent ADD take
  // another freed number, or a new one, instead of waiting.
  prepare(s.Name("add"),
          "WITH fr AS (DELETE FROM " + free +
              " WHERE recno = (SELECT recno FROM " + free +
              " ORDER BY seq DESC LIMIT 1 FOR UPDATE SKIP LOCKED) "
              "RETURNING recno), "
              "nx AS (UPDATE ksw_files SET last_recno = last_recno + 1 "
              "WHERE name = '" +
              std::string(d.label) +
              "' AND NOT EXISTS (SELECT 1 FROM fr) RETURNING last_recno) "
              "INSERT INTO " +
              t + " (recno, ver" + columns +
              ") SELECT COALESCE((SELECT recno FROM fr), (SELECT last_recno "
              "FROM nx)), nextval('ksw_version')" +
              values + " RETURNING recno, ver",
          value_types);
  std::vector<unsigned> put_types = {kInt8Oid, kInt8Oid};
  put_types.insert(put_types.end(), value_types.begin(), value_types.end());
  // PUT and DELETE apply only to the row version this session read.
  prepare(s.Name("put"),
          "UPDATE " + t + " SET ver = nextval('ksw_version')" + sets +
              " WHERE recno = $1 AND ver = $2 RETURNING ver",
          put_types);
  prepare(s.Name("del"),
          "WITH d AS (DELETE FROM " + t +
              " WHERE recno = $1 AND ver = $2 RETURNING recno) INSERT INTO " +
              free +
              " (recno, seq) SELECT recno, nextval('ksw_version') FROM d "
              "RETURNING recno",
          {kInt8Oid, kInt8Oid});
}

// ---- opening ----------------------------------------------------------------

void PgStore::Open(data::File& f) {
  if (S(f).open) {
    data::SetErrorCode(data::kFileAlreadyOpen);
    return;
  }
  Guard("OPEN", f, [&](FileState& s) {
    if (!EnsureConnected()) return;
    int code = CheckTables(s);
    if (code != 0) {
      data::SetErrorCode(code);
      return;
    }
    PrepareStatements(s);
    s.open = true;
    s.broken = false;
    s.ResetSequence();
  });
}

void PgStore::Create(data::File& f) {
  Guard("CREATE", f, [&](FileState& s) {
    s.open = false;
    s.ResetSequence();
    if (!EnsureConnected()) return;
    const std::vector<std::string> statements = CreateStatements(s.decl);
    // Two sessions starting on an empty server both create the shared
    // tables; the loser of that race sees a duplicate and tries once more.
    for (int attempt = 0;; ++attempt) {
      Result r = conn_.Exec("BEGIN");
      for (const std::string& sql : statements) {
        if (!r.ok()) break;
        r = conn_.Exec(sql);
      }
      if (r.ok()) r = conn_.Exec("COMMIT");
      if (r.ok()) break;
      const std::string state = r.sqlstate();
      if (conn_.lost()) throw Failure{"connection lost"};
      conn_.Exec("ROLLBACK");
      if (attempt == 0 && (state == "23505" || state == "42P07" ||
                           state == "40001" || state == "40P01")) {
        continue;
      }
      if (state == "42501") {  // insufficient privilege
        data::SetErrorCode(data::kAccessDenied);
        return;
      }
      throw Failure{r.message()};
    }
    schema_version_ = -1;
    int code = CheckTables(s);
    if (code != 0) {
      data::SetErrorCode(code);
      return;
    }
    PrepareStatements(s);
    s.open = true;
    s.broken = false;
  });
}

void PgStore::Build(data::File& f) {
  FileState& s = S(f);
  if (!s.open) {
    Open(f);
    return;
  }
  if (s.broken) data::SetErrorCode(data::kAccessDenied);
}

std::vector<uint32_t> PgStore::DamagedRecords(const data::File&) { return {}; }

// ---- the sequence -----------------------------------------------------------

void PgStore::SetKey(const data::Key& k) {
  Guard("SET", k.file(), [&](FileState& s) {
    RequireOpen(s);
    s.seq_key = k.index();
    s.mode = Mode::kStart;
    s.eof = s.bof = false;
    s.DropWindow();
  });
}

void PgStore::SetKeyValue(const data::Key& k, const data::Key& value_key,
                          uint32_t record_number) {
  Guard("SET", k.file(), [&](FileState& s) {
    RequireOpen(s);
    if (&k.file() != &value_key.file() || k.index() != value_key.index()) {
      throw Failure{std::string(k.decl().name) + ": value given by key " +
                    std::string(value_key.decl().name)};
    }
    s.seq_key = k.index();
    s.pos = Entry{s.Fold(k.index(), k.file().buffer()), record_number};
    s.mode = Mode::kPending;
    s.eof = s.bof = false;
    s.DropWindow();
  });
}

void PgStore::SetRecordOrder(data::File& f) {
  Guard("SET", f, [&](FileState& s) {
    RequireOpen(s);
    s.seq_key = -1;
    s.mode = Mode::kStart;
    s.eof = s.bof = false;
    s.DropWindow();
  });
}

namespace {

// Writes the record at `rec` from the field columns of result row `row`,
// the first at column `first`; false when a value holds text outside code
// page 437 (written as '?').
bool ColumnsToRecord(const data::FileDecl& d, const Result& r, int row,
                     int first, char* rec) {
  bool clean = true;
  for (size_t c = 0; c < d.fields.size(); ++c) {
    const data::FieldDecl& fd = d.fields[c];
    clean &=
        Utf8ToField(r.Bytes(row, first + int(c)), rec + fd.offset, fd.width);
  }
  return clean;
}

}  // namespace

bool PgStore::Fetch(FileState& s, int key, const Entry& from, bool forward,
                    int limit) {
  const int stmt_key = key < 0 ? 0 : key + 1;
  const std::string& name = s.Name(forward ? "gt" : "lt", stmt_key);
  auto params = [&](const Entry& e, int rows) {
    std::vector<std::string> text = {Decimal(e.n), Decimal(rows)};
    return text;
  };
  auto bind = [&](const Entry& e, const std::vector<std::string>& text) {
    std::vector<Param> p;
    if (key >= 0) p.push_back(Param{e.k, true});
    p.push_back(Param{text[0]});
    p.push_back(Param{text[1]});
    return p;
  };
  Result r;
  bool sent_ahead = false;
  if (s.ahead != 0 && s.ahead_key == key && s.ahead_forward == forward &&
      limit >= kMaxBatch && Compare(s.ahead_from, from) == 0) {
    sent_ahead = conn_.Take(s.ahead, &r);
    if (sent_ahead) limit = kMaxBatch;
  }
  s.ahead = 0;
  if (!sent_ahead) {
    const std::vector<std::string> text = params(from, limit);
    r = Run(name, bind(from, text));
  }
  if (!r.ok()) {
    if (conn_.lost()) throw Failure{"connection lost"};
    throw Failure{r.message()};
  }
  const int m = r.rows();
  const int nf = int(s.decl.fields.size());
  std::vector<Row> rows(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    Row& row = rows[size_t(forward ? i : m - 1 - i)];
    row.e.n = r.Int64(i, 0);
    row.ver = r.Int64(i, 1);
    row.rec.assign(s.decl.record_length, ' ');
    ColumnsToRecord(s.decl, r, i, 2, row.rec.data());
    if (key >= 0) row.e.k = std::string(r.Bytes(i, 2 + nf));
  }
  s.win = true;
  s.rows = std::move(rows);
  if (forward) {
    s.lo = from;
    s.lo_open_end = Compare(from, s.Before()) <= 0;
    s.hi_open_end = m < limit;
    if (!s.hi_open_end) s.hi = s.rows.back().e;
  } else {
    s.hi = from;
    s.hi_open_end = Compare(from, s.After()) >= 0;
    s.lo_open_end = m < limit;
    if (!s.lo_open_end) s.lo = s.rows.front().e;
  }
  if (!s.rows.empty()) {
    s.empty = false;
  } else if (s.lo_open_end && s.hi_open_end) {
    s.empty = true;
  }
  if (m == limit && limit >= kMaxBatch) {
    const Entry next = forward ? s.rows.back().e : s.rows.front().e;
    const std::vector<std::string> text = params(next, kMaxBatch);
    s.ahead = conn_.Send(name, bind(next, text));
    s.ahead_key = key;
    s.ahead_from = next;
    s.ahead_forward = forward;
    s.steps = 0;
  }
  return m > 0;
}

bool PgStore::Neighbour(FileState& s, const Entry& x, bool forward, Row* out) {
  const auto look = [&](const Row** r) {
    return forward ? WindowAfter(s, x, r) : WindowBefore(s, x, r);
  };
  const Row* r = nullptr;
  Found f = look(&r);
  if (f == Found::kUnknown) {
    Fetch(s, s.seq_key, x, forward, s.batch);
    s.batch = std::min(s.batch * 2, kMaxBatch);
    f = look(&r);
  }
  if (f != Found::kYes) return false;
  if (out != nullptr) *out = *r;
  return true;
}

bool PgStore::FirstAfter(FileState& s, const Entry& x, Row* out) {
  return Neighbour(s, x, true, out);
}

bool PgStore::LastBefore(FileState& s, const Entry& x, Row* out) {
  return Neighbour(s, x, false, out);
}

namespace {
// The entry just before x among record numbers: entries >= x are those > it.
Entry JustBefore(const Entry& x) { return Entry{x.k, x.n - 1}; }
}  // namespace

bool PgStore::FindNext(FileState& s, Row* out) {
  switch (s.mode) {
    case Mode::kStart:
    case Mode::kBeforeBegin:
      return FirstAfter(s, s.Before(), out);
    case Mode::kPending:
      return FirstAfter(s, JustBefore(s.pos), out);
    case Mode::kOn:
      return FirstAfter(s, s.pos, out);
    case Mode::kPastEnd:
      return false;
  }
  return false;
}

bool PgStore::FindPrevious(FileState& s, Row* out) {
  switch (s.mode) {
    case Mode::kStart:
    case Mode::kPastEnd:
      return LastBefore(s, s.After(), out);
    case Mode::kPending:
      return FirstAfter(s, JustBefore(s.pos), out) ||
             LastBefore(s, s.After(), out);
    case Mode::kOn:
      return LastBefore(s, s.pos, out);
    case Mode::kBeforeBegin:
      return false;
  }
  return false;
}

namespace {

void TakeRow(PgStore::FileState& s, data::File& f, const Row& row) {
  std::memcpy(f.buffer(), row.rec.data(), s.decl.record_length);
  s.image = row.rec;
  s.current = uint32_t(row.e.n);
  s.ver = row.ver;
}

}  // namespace

void PgStore::Step(data::File& f, bool forward) {
  Guard(forward ? "NEXT" : "PREVIOUS", f, [&](FileState& s) {
    s.current = 0;
    RequireOpen(s);
    // Now and then read what the query sent ahead has brought, so the
    // server is not held up by a full socket.
    if (s.ahead != 0 && ++s.steps % 64 == 0) conn_.Poll();
    bool& at_end = forward ? s.eof : s.bof;
    Row row;
    if (!(forward ? FindNext(s, &row) : FindPrevious(s, &row))) {
      data::SetErrorCode(data::kRecordNotAvailable);
      at_end = true;
      s.mode = forward ? Mode::kPastEnd : Mode::kBeforeBegin;
      return;
    }
    TakeRow(s, f, row);
    s.pos = row.e;
    s.mode = Mode::kOn;
    at_end = forward ? !FirstAfter(s, row.e, nullptr)
                     : !LastBefore(s, row.e, nullptr);
  });
}

void PgStore::Next(data::File& f) { Step(f, true); }

void PgStore::Previous(data::File& f) { Step(f, false); }

void PgStore::Skip(data::File& f, int32_t n) {
  Guard("SKIP", f, [&](FileState& s) {
    RequireOpen(s);
    Row row;
    for (int64_t i = 0; i < std::abs(int64_t(n)); ++i) {
      bool found = n > 0 ? FindNext(s, &row) : FindPrevious(s, &row);
      if (!found) {
        s.mode = n > 0 ? Mode::kPastEnd : Mode::kBeforeBegin;
        return;
      }
      s.pos = row.e;
      s.mode = Mode::kOn;
    }
  });
}

bool PgStore::IsEmpty(FileState& s) {
  if (s.empty.has_value()) return *s.empty;
  if (s.win && !s.rows.empty()) return false;
  // From the start (or at a value) the query that answers is the one the
  // next NEXT needs anyway; elsewhere any record answers.
  Row row;
  if (s.mode == Mode::kStart || s.mode == Mode::kBeforeBegin) {
    FirstAfter(s, s.Before(), &row);
  } else if (s.mode == Mode::kPending) {
    if (!FirstAfter(s, JustBefore(s.pos), &row)) {
      LastBefore(s, s.After(), &row);
    }
  } else {
    const int key = s.seq_key;
    const Entry pos = s.pos;
    const Mode mode = s.mode;
    s.seq_key = -1;
    s.DropWindow();
    FirstAfter(s, s.Before(), &row);
    const bool empty = s.rows.empty();
    s.DropWindow();
    s.seq_key = key;
    s.pos = pos;
    s.mode = mode;
    s.empty = empty;
  }
  return s.empty.value_or(false);
}

bool PgStore::IsEof(const data::File& f) {
  FileState* s = Find(f);
  if (s == nullptr || !s->open) return true;
  if (s->eof) return true;
  bool empty = false;
  Guard("EOF", f, [&](FileState& st) { empty = IsEmpty(st); });
  return empty;
}

bool PgStore::IsBof(const data::File& f) {
  FileState* s = Find(f);
  if (s == nullptr || !s->open) return true;
  if (s->bof) return true;
  bool empty = false;
  Guard("BOF", f, [&](FileState& st) { empty = IsEmpty(st); });
  return empty;
}

uint32_t PgStore::Pointer(const data::File& f) {
  FileState* s = Find(f);
  return s == nullptr ? 0 : s->current;
}

// ---- records
// -----------------------------------------------------------------

namespace {

// Reads the one row of a GET into the buffer; false when there is none.
bool TakeResult(PgStore::FileState& s, data::File& f, const Result& r) {
  if (r.rows() == 0) return false;
  Row row;
  row.e.n = r.Int64(0, 0);
  row.ver = r.Int64(0, 1);
  row.rec.assign(s.decl.record_length, ' ');
  ColumnsToRecord(s.decl, r, 0, 2, row.rec.data());
  TakeRow(s, f, row);
  return true;
}

// The statement parameters of a record: fields as text, keys as bytes.
struct RecordParams {
  RecordParams(const PgStore::FileState& s, const char* rec) {
    for (const data::FieldDecl& fd : s.decl.fields) {
      text.push_back(FieldToUtf8(std::string_view(rec + fd.offset, fd.width)));
    }
    for (size_t k = 0; k < s.decl.keys.size(); ++k) {
      keys.push_back(s.Fold(int(k), rec));
    }
  }
  void AppendTo(std::vector<Param>* p) const {
    for (const std::string& t : text) p->push_back(Param{t});
    for (const std::string& k : keys) p->push_back(Param{k, true});
  }
  std::vector<std::string> text, keys;
};

}  // namespace

void PgStore::GetByNumber(data::File& f, uint32_t record_number) {
  Guard("GET", f, [&](FileState& s) {
    s.current = 0;
    RequireOpen(s);
    if (record_number == 0) {
      data::SetErrorCode(data::kRecordNotFound);
      return;
    }
    const std::string n = Decimal(record_number);
    Result r = Run(s.Name("num"), {Param{n}});
    if (!r.ok()) throw Failure{r.message()};
    if (!TakeResult(s, f, r)) data::SetErrorCode(data::kRecordNotFound);
  });
}

void PgStore::GetByKey(data::File& f, const data::Key& k) {
  Guard("GET", f, [&](FileState& s) {
    s.current = 0;
    RequireOpen(s);
    if (&k.file() != &f) {
      throw Failure{"key " + std::string(k.decl().name) + " of another file"};
    }
    const std::string value = s.Fold(k.index(), f.buffer());
    Result r = Run(s.Name("key", k.index() + 1), {Param{value, true}});
    if (!r.ok()) throw Failure{r.message()};
    if (!TakeResult(s, f, r)) data::SetErrorCode(data::kRecordNotFound);
  });
}

namespace {

// True when a failed write was refused by one of the file's unique key
// indexes (a duplicate, also when two sessions race).
bool IsDuplicate(const PgStore::FileState& s, const Result& r) {
  if (r.sqlstate() != "23505") return false;
  const std::string c = r.constraint();
  for (size_t k = 0; k < s.decl.keys.size(); ++k) {
    if (!s.decl.keys[k].duplicates && c == UniqueIndex(s.decl, k)) return true;
  }
  return false;
}

}  // namespace

void PgStore::Add(data::File& f) {
  Guard("ADD", f, [&](FileState& s) {
    RequireOpen(s);
    if (!Writable(s)) return;
    const char* rec = f.buffer();
    RecordParams values(s, rec);
    std::vector<Param> params;
    values.AppendTo(&params);
    s.DropWindow();
    Result r = Run(s.Name("add"), params);
    if (!r.ok()) {
      if (IsDuplicate(s, r)) {
        data::SetErrorCode(data::kDuplicateKey);
        return;
      }
      throw Failure{r.message()};
    }
    s.current = uint32_t(r.Int64(0, 0));
    s.ver = r.Int64(0, 1);
    s.image.assign(rec, s.decl.record_length);
    s.empty = false;
    if (s.seq_key >= 0) {
      // The new record as the first or last entry of the sequence's key
      // sets the beginning or end flag (never clears one).
      const Entry e{s.Fold(s.seq_key, rec), s.current};
      if (Fetch(s, s.seq_key, e, true, 1) == false) s.eof = true;
      if (Fetch(s, s.seq_key, e, false, 1) == false) s.bof = true;
      s.DropWindow();
    }
  });
}

void PgStore::Put(data::File& f) {
  Guard("PUT", f, [&](FileState& s) {
    RequireOpen(s);
    if (s.current == 0) {
      data::SetErrorCode(data::kRecordNotAvailable);
      return;
    }
    if (!Writable(s)) return;
    const char* rec = f.buffer();
    RecordParams values(s, rec);
    const std::string n = Decimal(s.current), v = Decimal(s.ver);
    std::vector<Param> params = {Param{n}, Param{v}};
    values.AppendTo(&params);
    s.DropWindow();
    Result r = Run(s.Name("put"), params);
    if (!r.ok()) {
      if (IsDuplicate(s, r)) {
        data::SetErrorCode(data::kDuplicateKey);
        return;
      }
      throw Failure{r.message()};
    }
    if (r.rows() == 0) {
      data::SetErrorCode(data::kRecordChanged);
      return;
    }
    s.ver = r.Int64(0, 0);
    s.image.assign(rec, s.decl.record_length);
  });
}

void PgStore::Delete(data::File& f) {
  Guard("DELETE", f, [&](FileState& s) {
    RequireOpen(s);
    if (s.current == 0) {
      data::SetErrorCode(data::kRecordNotAvailable);
      return;
    }
    if (!Writable(s)) return;
    const std::string n = Decimal(s.current), v = Decimal(s.ver);
    s.DropWindow();
    Result r = Run(s.Name("del"), {Param{n}, Param{v}});
    if (!r.ok()) throw Failure{r.message()};
    if (r.rows() == 0) {
      data::SetErrorCode(data::kRecordChanged);
      return;
    }
    s.current = 0;
  });
}

bool PgStore::Duplicate(const data::Key& k) {
  bool result = false;
  Guard("DUPLICATE", k.file(), [&](FileState& s) {
    RequireOpen(s);
    if (k.decl().duplicates) return;
    const char* rec = k.file().buffer();
    const std::string value = s.Fold(k.index(), rec);
    if (s.current != 0 && value == s.Fold(k.index(), s.image.data())) return;
    Result r = Run(s.Name("key", k.index() + 1), {Param{value, true}});
    if (!r.ok()) throw Failure{r.message()};
    result = r.rows() > 0;
  });
  return result;
}

// The server keeps its own cache; nothing to size here.
void PgStore::Cache(const data::Key&, double) {}
void PgStore::Release(const data::Key&) {}

// ---- closing, and for tests
// ---------------------------------------------------

void PgStore::Close(data::File& f) {
  FileState* s = Find(f);
  if (s == nullptr) return;
  s->open = false;
  s->broken = false;
  s->ResetSequence();
}

void PgStore::CloseAll() {
  for (auto& s : files_) Close(*s->file);
}

void PgStore::DropAllForTests() { CloseAll(); }

void PgStore::SetCachePagesForTests(size_t) {}

std::string PgStore::CheckFile(data::File& f) {
  FileState* s = Find(f);
  const std::string name(f.decl().name);
  if (s == nullptr || !s->open) return name + " is not open";
  // Every key column must hold the folded bytes of its record's field, and
  // no freed number may still name a record.
  std::string sql = "SELECT recno";
  for (size_t i = 0; i < s->decl.fields.size(); ++i) {
    sql += ", " + Quoted(FieldColumn(s->decl, i));
  }
  for (size_t k = 0; k < s->decl.keys.size(); ++k) {
    sql += ", encode(" + Quoted(KeyColumn(s->decl, k)) + ", 'hex')";
  }
  sql += " FROM " + Quoted(s->table) + " ORDER BY recno";
  Result r = conn_.Exec(sql);
  if (!r.ok()) return name + ": " + r.message();
  std::string rec(s->decl.record_length, ' ');
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < r.rows(); ++i) {
    if (!ColumnsToRecord(s->decl, r, i, 1, rec.data())) {
      return name + ": record " + r.Text(i, 0) + " holds text outside " +
             "code page 437";
    }
    for (size_t k = 0; k < s->decl.keys.size(); ++k) {
      std::string hex;
      for (char ch : s->Fold(int(k), rec.data())) {
        hex += kHex[uint8_t(ch) >> 4];
        hex += kHex[uint8_t(ch) & 15];
      }
      if (r.Text(i, 1 + int(s->decl.fields.size() + k)) != hex) {
        return name + ": record " + r.Text(i, 0) + " does not match its " +
               std::string(s->decl.keys[k].name) + " entry";
      }
    }
  }
  Result freed =
      conn_.Exec("SELECT count(*) FROM " + Quoted(FreeTableName(s->decl)) +
                 " JOIN " + Quoted(s->table) + " USING (recno)");
  if (!freed.ok()) return name + ": " + freed.message();
  if (freed.Text(0, 0) != "0") {
    return name + ": a freed record number names a record";
  }
  return "";
}

}  // namespace pgstore
