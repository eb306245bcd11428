// Bulk writes into the server's tables (COPY) and snapshot reads of them.
#include "pgstore/transfer.h"

#include <cstring>
#include <utility>

#include "pgstore/cp437_text.h"
#include "pgstore/schema.h"

namespace pgstore {
namespace {

// The free numbers a load leaves get sequence values below every value
// the sequence gives (it starts at 1), ascending with the number, so the
// add's "most recently freed first" takes the highest of them first, and
// any number freed later before them.
constexpr int64_t kLoadedFreeBase = -(int64_t(1) << 33);

// Bounds the rows a Cursor holds in memory at a time.
constexpr int kFetchRows = 4096;
// Copy text is sent once it reaches this size, so the buffer exceeds it by less than one row.
constexpr size_t kCopyBlock = 1 << 20;

// Gives the bytes stored in a key column: the entry KeyTree makes for the record, without its last
// four bytes. Load writes them and Cursor::Next compares against them, so both must go through
// here.
std::string Fold(const data::KeyTree& t, const char* record) {
  uint8_t e[data::kMaxEntry];
  t.MakeEntry(record, 0, e);
  return std::string(reinterpret_cast<char*>(e), t.entry_size() - 4);
}

// Appends `v` as a value of COPY's text format.
void AppendCopyText(std::string_view v, std::string* out) {
  // In this format a tab ends a column, a newline ends a row and a backslash starts an escape.
  // Left as they are, such characters in a field would split the row or change its value.
  for (char c : v) {
    switch (c) {
      case '\\':
        out->append("\\\\");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      default:
        out->push_back(c);
    }
  }
}

// Appends bytes as a bytea value of COPY's text format (\\x and hex).
void AppendCopyBytea(std::string_view v, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  // COPY takes away one level of backslashes, so two are sent for the server to read \x, the start
  // of a hex bytea. The bytes 4A 0F go out as \\x4a0f.
  out->append("\\\\x");
  for (char c : v) {
    out->push_back(kHex[uint8_t(c) >> 4]);
    out->push_back(kHex[uint8_t(c) & 15]);
  }
}

// The number of characters of UTF-8 text without its trailing blanks.
size_t Characters(std::string_view utf8) {
  while (!utf8.empty() && utf8.back() == ' ') utf8.remove_suffix(1);
  size_t n = 0;
  // Counts the bytes that do not continue a character (those not of the form 10xxxxxx): C3 A9 is
  // two bytes but one character.
  for (char c : utf8) n += (uint8_t(c) & 0xC0) != 0x80;
  return n;
}

std::string Label(const data::FileDecl& d) { return std::string(d.name); }

}  // namespace

Transfer::Transfer(std::string conninfo) : conninfo_(std::move(conninfo)) {}

Transfer::~Transfer() {
  // Undoes whatever was not committed. A Load that failed halfway therefore leaves the server's
  // former tables in place, as PostgreSQL rolls back DROP and CREATE too.
  if (open_ && !conn_.lost()) conn_.Exec("ROLLBACK");
}

std::string Transfer::Failed(const Result& r) {
  return conn_.lost() ? "connection lost" : r.message();
}

std::string Transfer::Begin(Mode mode) {
  std::string reason = conn_.Connect(conninfo_);
  if (!reason.empty()) return reason;
  // At REPEATABLE READ all queries of the transaction see one snapshot, so files read one after
  // another fit together even while other sessions write.
  Result r = conn_.Exec(mode == kRead
                            ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                            : "BEGIN");
  if (!r.ok()) return Failed(r);
  open_ = true;
  return "";
}

// Leaves 0 with no error text both when the table is missing and when it has no row 1. The catalog
// is asked first because a SELECT from a missing table would fail and abort the transaction.
std::string Transfer::SchemaVersion(int* version) {
  *version = 0;
  Result t = conn_.ExecParams(
      "SELECT count(*) FROM information_schema.tables WHERE table_schema = "
      "current_schema() AND table_name = 'ksw_schema'",
      {});
  if (!t.ok()) return Failed(t);
  if (t.Text(0, 0) == "0") return "";
  Result v = conn_.Exec("SELECT version FROM ksw_schema WHERE id = 1");
  if (!v.ok()) return Failed(v);
  if (v.rows() == 1) *version = std::stoi(v.Text(0, 0));
  return "";
}

// Tells a missing table (-1) from an empty one (0); neither is an error.
std::string Transfer::Count(const data::FileDecl& d, int64_t* n) {
  *n = -1;
  const std::string table = TableName(d);
  Result t = conn_.ExecParams(
      "SELECT count(*) FROM information_schema.tables WHERE table_schema = "
      "current_schema() AND table_name = $1",
      {table});
  if (!t.ok()) return Failed(t);
  if (t.Text(0, 0) == "0") return "";
  // Sessions of ksw adding to the table wait until the copy has ended.
  Result lock = conn_.Exec("LOCK TABLE " + Quoted(table) +
                           " IN SHARE ROW EXCLUSIVE MODE");
  if (!lock.ok()) return Failed(lock);
  // Counted after the lock is held, so no other session can add rows between the count and the end
  // of the transaction.
  Result c = conn_.Exec("SELECT count(*) FROM " + Quoted(table));
  if (!c.ok()) return Failed(c);
  *n = std::stoll(c.Text(0, 0));
  return "";
}

std::string Transfer::CheckTables(const data::FileDecl& d) {
  // A table that does not exist gives an empty list, not an error.
  auto columns = [&](const std::string& table, Columns* got) {
    Result r = conn_.ExecParams(
        "SELECT column_name, data_type FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND table_name = $1 "
        "ORDER BY ordinal_position",
        {table});
    if (!r.ok()) return Failed(r);
    for (int i = 0; i < r.rows(); ++i) {
      got->emplace_back(r.Text(i, 0), r.Text(i, 1));
    }
    return std::string();
  };
  Columns got, got_free;
  std::string e = columns(TableName(d), &got);
  if (e.empty()) e = columns(FreeTableName(d), &got_free);
  if (!e.empty()) return e;
  if (got.empty()) return "the server has no table " + TableName(d);
  // Names, types and order must all match, and an extra column is refused too. A missing table of
  // freed numbers is caught here, its list being empty.
  if (got != TableColumns(d) || got_free != FreeTableColumns()) {
    return "the server's tables of " + Label(d) +
           " are not those of this program";
  }
  return "";
}

// Needs a transaction from Begin and leaves the commit to the caller. The order is fixed: tables,
// rows, indexes, freed numbers, counter. Building the indexes after the rows is faster than
// keeping them up row by row. After a returned error the transaction must not be committed.
std::string Transfer::Load(const data::FileDecl& d,
                           const data::RecordSource& next, uint64_t* loaded) {
  *loaded = 0;
  for (const std::string& sql : TableStatements(d)) {
    Result r = conn_.Exec(sql);
    if (!r.ok()) return Failed(r);
  }
  // One row version for every loaded row: a later write of a row gives it
  // a new one, and a version is only ever compared for equality.
  Result v = conn_.Exec("SELECT nextval('ksw_version')");
  if (!v.ok()) return Failed(v);
  const std::string ver = v.Text(0, 0);

  std::vector<std::unique_ptr<data::KeyTree>> folds;
  for (size_t k = 0; k < d.keys.size(); ++k) {
    folds.push_back(std::make_unique<data::KeyTree>(d, int(k)));
  }
  // The column list must name the columns in the order the loop below writes their values: number,
  // version, fields, keys.
  std::string columns = "recno, ver";
  for (size_t i = 0; i < d.fields.size(); ++i) {
    columns += ", " + Quoted(FieldColumn(d, i));
  }
  for (size_t k = 0; k < d.keys.size(); ++k) {
    columns += ", " + Quoted(KeyColumn(d, k));
  }
  std::string e = conn_.CopyBegin("COPY " + Quoted(TableName(d)) + " (" +
                                  columns + ") FROM STDIN");
  if (!e.empty()) return e;
  // The numbers between the records, as ranges [first, last].
  std::vector<std::pair<uint32_t, uint32_t>> gaps;
  std::string record(d.record_length, ' ');
  std::string line;
  uint32_t last = 0, n = 0;
  while (next(record.data(), &n)) {
    // As last starts at 0, this refuses record number 0 as well as repeated and descending
    // numbers. The COPY is ended first, to take the connection out of copy mode before the
    // rollback.
    if (n <= last) {
      conn_.CopyEnd();
      return "record " + std::to_string(n) + " does not come after record " +
             std::to_string(last);
    }
    // After record 3, record 7 gives the range [4, 6]. The sum last + 1 cannot wrap: with last at
    // its maximum, the check above has already returned.
    if (n > last + 1) gaps.emplace_back(last + 1, n - 1);
    last = n;
    line += std::to_string(n);
    line += '\t';
    line += ver;
    for (const data::FieldDecl& fd : d.fields) {
      line += '\t';
      AppendCopyText(
          FieldToUtf8(std::string_view(record.data() + fd.offset, fd.width)),
          &line);
    }
    for (const auto& fold : folds) {
      line += '\t';
      // The key is folded from the record's own bytes, not from the UTF-8 text sent for its
      // fields.
      AppendCopyBytea(Fold(*fold, record.data()), &line);
    }
    line += '\n';
    ++*loaded;
    if (line.size() >= kCopyBlock) {
      if (!conn_.CopyData(line)) return "connection lost";
      line.clear();
    }
  }
  if (!line.empty() && !conn_.CopyData(line)) return "connection lost";
  // A row the server refuses is reported here, when the COPY ends, rather than by CopyData.
  Result done = conn_.CopyEnd();
  if (!done.ok()) return Failed(done);

  const std::vector<std::string> indexes = IndexStatements(d);
  for (const std::string& sql : indexes) {
    Result r = conn_.Exec(sql);
    if (r.ok()) continue;
    // 23505 is PostgreSQL's code for a unique violation; other failures are returned as they are.
    if (r.sqlstate() != "23505") return Failed(r);
    // A unique index refused (which aborts the transaction): name its key;
    // the server's message gives the value.
    for (size_t k = 0; k < d.keys.size(); ++k) {
      // The statement is matched by its index name with the quotes included, so a name that merely
      // begins with another key's index name does not match.
      if (!d.keys[k].duplicates &&
          sql.find(Quoted(UniqueIndex(d, k))) != std::string::npos) {
        return Label(d) + " holds records with the same " +
               std::string(d.keys[k].name) + " value (" + r.message() +
               "), which the key allows only once";
      }
    }
    return Failed(r);
  }

  if (!gaps.empty()) {
    e = conn_.CopyBegin("COPY " + Quoted(FreeTableName(d)) +
                        " (recno, seq) FROM STDIN");
    if (!e.empty()) return e;
    line.clear();
    for (const auto& [first, end] : gaps) {
      for (uint64_t g = first; g <= end; ++g) {
        line += std::to_string(g);
        line += '\t';
        // Number 4 gets -8589934588. Even the highest possible number stays far below zero, so
        // these values cannot meet those of the sequence.
        line += std::to_string(kLoadedFreeBase + int64_t(g));
        line += '\n';
        if (line.size() >= kCopyBlock) {
          if (!conn_.CopyData(line)) return "connection lost";
          line.clear();
        }
      }
    }
    if (!line.empty() && !conn_.CopyData(line)) return "connection lost";
    Result f = conn_.CopyEnd();
    if (!f.ok()) return Failed(f);
  }
  // The highest number loaded, or 0 when there were no records. TableStatements has made the row
  // this updates. Unused numbers below it are in the table of freed numbers.
  Result c =
      conn_.ExecParams("UPDATE ksw_files SET last_recno = $1 WHERE name = $2",
                       {std::to_string(last), std::string(d.label)});
  if (!c.ok()) return Failed(c);
  return "";
}

std::string Transfer::Commit() {
  Result r = conn_.Exec("COMMIT");
  // Cleared even when COMMIT fails, so the destructor sends no ROLLBACK after it.
  open_ = false;
  if (!r.ok()) return Failed(r);
  return "";
}

Cursor::Cursor(Transfer& t, const data::FileDecl& d, bool check_keys)
    : t_(t), d_(d), check_keys_(check_keys) {
  for (size_t k = 0; k < d.keys.size(); ++k) {
    folds_.push_back(std::make_unique<data::KeyTree>(d, int(k)));
  }
}

Cursor::~Cursor() {
  // Frees the name ksw_copy for the next Cursor of the same transaction. Since the name is fixed,
  // two cursors cannot be open on one connection at once.
  if (declared_ && !t_.conn().lost()) t_.conn().Exec("CLOSE ksw_copy");
}

// Replaces the rows held by the next batch. False means either the end or a failure; error_ is set
// only for a failure.
bool Cursor::Fetch() {
  Conn& c = t_.conn();
  if (!declared_) {
    // Next finds columns by position: recno is 0, the fields follow from 1, then the keys. A
    // cursor like this lives only inside its transaction, so Begin must come first. The order by
    // recno is the ascending order Load asks of its source.
    std::string sql = "DECLARE ksw_copy NO SCROLL CURSOR FOR SELECT recno";
    for (size_t i = 0; i < d_.fields.size(); ++i) {
      sql += ", " + Quoted(FieldColumn(d_, i));
    }
    for (size_t k = 0; k < d_.keys.size(); ++k) {
      sql += ", " + Quoted(KeyColumn(d_, k));
    }
    sql += " FROM " + Quoted(TableName(d_)) + " ORDER BY recno";
    Result r = c.Exec(sql);
    if (!r.ok()) {
      error_ = c.lost() ? "connection lost" : r.message();
      return false;
    }
    declared_ = true;
  }
  // A table of 10000 rows comes as 4096, 4096 and 1808, and the empty batch after them marks the
  // end.
  rows_ = c.Query("FETCH " + std::to_string(kFetchRows) + " FROM ksw_copy");
  row_ = 0;
  if (!rows_.ok()) {
    error_ = c.lost() ? "connection lost" : rows_.message();
    return false;
  }
  return rows_.rows() > 0;
}

// False stands for the end of the table and for an error alike, and later calls stay false. On an
// error the record may be partly filled and *n is not set.
bool Cursor::Next(char* record, uint32_t* n) {
  if (done_ || !error_.empty()) return false;
  if (row_ >= rows_.rows() && !Fetch()) {
    done_ = true;
    return false;
  }
  const int i = row_++;
  const int64_t recno = rows_.Int64(i, 0);
  const std::string at = Label(d_) + " record " + std::to_string(recno) + ": ";
  // Accepts 1 to 4294967294, so the cast to uint32_t at the end loses nothing.
  if (recno < 1 || recno >= (int64_t(1) << 32) - 1) {
    error_ = at + "not a record number of a data file";
    return false;
  }
  // Bytes that no field covers stay blank, and nothing of the previous record remains.
  std::memset(record, ' ', d_.record_length);
  for (size_t c = 0; c < d_.fields.size(); ++c) {
    const data::FieldDecl& fd = d_.fields[c];
    std::string_view v = rows_.Bytes(i, 1 + int(c));
    const std::string field(fd.name);
    // Compared in characters because a code page 437 field holds one byte for each, while UTF-8
    // may take several. Trailing blanks do not count, so they cannot make a value too long.
    if (Characters(v) > fd.width) {
      error_ = at + field + " holds " + std::to_string(Characters(v)) +
               " characters, the field " + std::to_string(fd.width);
      return false;
    }
    if (!Utf8ToField(v, record + fd.offset, fd.width)) {
      error_ = at + field + " holds a character code page 437 has none for";
      return false;
    }
  }
  if (check_keys_) {
    for (size_t k = 0; k < d_.keys.size(); ++k) {
      // With five fields, the second key (k = 1) is in column 7.
      const int col = 1 + int(d_.fields.size() + k);
      // Folds the record just rebuilt from the text columns, so a row whose text was changed
      // without its key column is found here.
      if (rows_.Bytes(i, col) != Fold(*folds_[k], record)) {
        error_ = at + "its " + std::string(d_.keys[k].name) +
                 " column does not hold the key of its field";
        return false;
      }
    }
  }
  *n = uint32_t(recno);
  return true;
}

}  // namespace pgstore
