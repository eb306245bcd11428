// Whole files of records between a server and the data files (kswtool
// copy): written into the server's tables in one transaction, or read from
// one snapshot of them, record numbers kept either way.
//
//   Transfer t(conninfo);
//   t.Begin(Transfer::kWrite);        // nothing is visible to others...
//   t.Load(PEOPLE.decl(), source);    // ...for each file
//   Cursor c(t, PEOPLE.decl(), true); // read back and compare
//   t.Commit();                       // ...until here
//
// Every call returns "" on success or a one-line reason (the server's, or
// libpq's for a connection, never the connection string). After a failure
// the transaction is of no further use; the destructor rolls back whatever
// was not committed.
#ifndef KSW_PGSTORE_TRANSFER_H_
#define KSW_PGSTORE_TRANSFER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/bulk_load.h"
#include "data/decl.h"
#include "data/key_tree.h"
#include "pgstore/pg_conn.h"

namespace pgstore {

class Transfer {
 public:
  enum Mode {
    kRead,   // one snapshot of every table (repeatable read, read only)
    kWrite,  // Load's writes, visible to others only at Commit
  };
  explicit Transfer(std::string conninfo);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Connects and begins the transaction.
  std::string Begin(Mode mode);
  // The schema version the server's tables are of (*version 0: the server
  // holds none of them).
  std::string SchemaVersion(int* version);
  // The number of records the file's table holds (*n -1: there is no such
  // table). Requires kWrite: the table is then locked against other
  // sessions' writes until the end of the transaction, so the count stays
  // true.
  std::string Count(const data::FileDecl& d, int64_t* n);
  // "" when the file's tables are those this program declares (the
  // schema version checked with SchemaVersion), else what differs.
  std::string CheckTables(const data::FileDecl& d);
  // kWrite: replaces the file's tables by new ones holding exactly the
  // records `next` gives, under their record numbers (which must ascend).
  // The numbers between them become free numbers, the highest taken first
  // by later adds; the next new number follows the last record. A record
  // that would give a key without duplicates a second entry fails the load
  // naming both records. *loaded: how many records were written.
  std::string Load(const data::FileDecl& d, const data::RecordSource& next,
                   uint64_t* loaded);
  // Commits (kWrite) or ends (kRead) the transaction.
  std::string Commit();

  Conn& conn() { return conn_; }

 private:
  std::string Failed(const Result& r);
  std::string conninfo_;
  Conn conn_;
  bool open_ = false;  // a transaction is open
};

// Reads one file's records in record-number order inside the transaction
// of a Transfer (one Cursor at a time per Transfer).
class Cursor {
 public:
  // `check_keys`: every key column must hold its record's folded key bytes.
  // Requires: t.Begin succeeded and the file's tables passed CheckTables.
  Cursor(Transfer& t, const data::FileDecl& d, bool check_keys);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Reads the next record into `record` (the file's record length) and its
  // number into *n: true. False at the end, and when the read failed
  // (error() then says why): a value with a character code page 437 has no
  // byte for, a value wider than its field, a key column that does not
  // match (with check_keys); each names the record and the field.
  bool Next(char* record, uint32_t* n);
  const std::string& error() const { return error_; }

 private:
  bool Fetch();
  Transfer& t_;
  const data::FileDecl& d_;
  bool check_keys_;
  std::vector<std::unique_ptr<data::KeyTree>> folds_;
  Result rows_;
  int row_ = 0;
  bool declared_ = false, done_ = false;
  std::string error_;
};

}  // namespace pgstore

#endif  // KSW_PGSTORE_TRANSFER_H_
