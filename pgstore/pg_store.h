// The record store kept in a PostgreSQL server (or an engine that speaks
// its protocol and SQL): any number of ksw sessions on any number of
// machines work on one set of records. Schema in pgstore/schema.h; the
// design (positions, read-ahead, record numbers, row versions) in
// docs/pg-store.md.
//
// Outcomes and codes are the file store's, with these differences:
// - no file lock: several sessions open the same files at once;
// - PUT and DELETE of a record another session changed or deleted since
//   this one read it are refused with kRecordChanged (80, "RECORD CHANGED
//   BY ANOTHER USER"), writing nothing; the record stays current;
// - OPEN and CREATE of a server that cannot be reached give
//   kServerUnavailable (81) with libpq's reason as the error text;
// - BUILD does nothing beyond opening: the server keeps its indexes.
// A statement that fails otherwise (the connection lost, a statement
// timeout, a refused permission) stops the program through the stop
// handler ("ERROR IN NEXT: INCIDENT.DAT: connection lost"); the file then
// refuses writes with 5. Every ADD, PUT and DELETE is one statement, so it
// is applied whole or not at all.
#ifndef KSW_PGSTORE_PG_STORE_H_
#define KSW_PGSTORE_PG_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/store_interface.h"
#include "pgstore/pg_conn.h"

namespace pgstore {

struct Entry;  // a position in a sequence (pg_store.cc)
struct Row;    // a record read with its position and version

class PgStore final : public data::Store {
 public:
  // Works on the server that `conninfo` (libpq key=value string or URI)
  // names; connects at the first Open or Create. The conninfo is kept only
  // to connect: it is never shown, logged or put in a message.
  explicit PgStore(std::string conninfo);
  ~PgStore() override;

  void Open(data::File& f) override;
  void Create(data::File& f) override;
  void Build(data::File& f) override;
  // Always empty: every row the server holds is readable.
  std::vector<uint32_t> DamagedRecords(const data::File& f) override;
  void SetKey(const data::Key& k) override;
  void SetKeyValue(const data::Key& k, const data::Key& value_key,
                   uint32_t record_number) override;
  void SetRecordOrder(data::File& f) override;
  void Next(data::File& f) override;
  void Previous(data::File& f) override;
  void Skip(data::File& f, int32_t n) override;
  bool IsEof(const data::File& f) override;
  bool IsBof(const data::File& f) override;
  uint32_t Pointer(const data::File& f) override;
  void GetByNumber(data::File& f, uint32_t record_number) override;
  void GetByKey(data::File& f, const data::Key& k) override;
  void Add(data::File& f) override;
  void Put(data::File& f) override;
  void Delete(data::File& f) override;
  bool Duplicate(const data::Key& k) override;
  void Cache(const data::Key& k, double fraction) override;
  void Release(const data::Key& k) override;
  void Close(data::File& f) override;
  void CloseAll() override;
  void DropAllForTests() override;
  void SetCachePagesForTests(size_t pages) override;
  std::string CheckFile(data::File& f) override;

  struct FileState;

 private:
  FileState& S(const data::File& f);
  FileState* Find(const data::File& f) const;
  // Connects when not connected; false (code 81 and libpq's reason set)
  // when the server cannot be reached.
  bool EnsureConnected();
  // 0, 2 (no tables yet) or 27 (another schema) for the file.
  int CheckTables(FileState& s);
  void PrepareStatements(FileState& s);
  template <class Fn>
  void Guard(const char* op, const data::File& f, Fn&& body);

  // Statements of one file's sequence and records.
  bool Fetch(FileState& s, int key, const Entry& from, bool forward, int limit);
  // The first entry after x (forward) or the last before x in the
  // sequence's key, read ahead where the window cannot tell; copied to *out
  // unless out is null. FirstAfter and LastBefore name the two directions.
  bool Neighbour(FileState& s, const Entry& x, bool forward, Row* out);
  bool FirstAfter(FileState& s, const Entry& x, Row* out);
  bool LastBefore(FileState& s, const Entry& x, Row* out);
  // NEXT (forward) or PREVIOUS.
  void Step(data::File& f, bool forward);
  bool FindNext(FileState& s, Row* out);
  bool FindPrevious(FileState& s, Row* out);
  bool IsEmpty(FileState& s);
  Result Run(const std::string& name, const std::vector<Param>& params);

  std::string conninfo_;
  Conn conn_;
  int schema_version_ = -1;  // -1: not read on this connection
  std::vector<std::unique_ptr<FileState>> files_;
};

}  // namespace pgstore

#endif  // KSW_PGSTORE_PG_STORE_H_
