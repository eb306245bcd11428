// The server schema of the record store, derived from the file
// declarations: per data file one table (record number, row version, one
// text column per field, one bytea column of folded key bytes per key) and
// a table of freed record numbers; shared by all files a version table, the
// record number counters and the row version sequence.
//
//   people (recno bigint PRIMARY KEY, ver bigint, "id" text, "lname" text,
//           "fname" text, "k_id_key" bytea, "k_lname_key" bytea)
//   people_free (recno bigint PRIMARY KEY, seq bigint)
//   ksw_schema (id integer PRIMARY KEY, version integer)  -- one row, id 1
//   ksw_files (name text PRIMARY KEY, last_recno bigint)  -- 'PEOPLE', ...
//   SEQUENCE ksw_version
//
// Identifiers come only from the constant declarations, never from input.
#ifndef KSW_PGSTORE_SCHEMA_H_
#define KSW_PGSTORE_SCHEMA_H_

#include <string>
#include <utility>
#include <vector>

#include "data/decl.h"

namespace pgstore {

// The version written to ksw_schema; a server holding another gives 27.
constexpr int kSchemaVersion = 1;

// "people" for PEOPLE.DAT.
std::string TableName(const data::FileDecl& f);
// "people_free".
std::string FreeTableName(const data::FileDecl& f);
// The column of field `i`: "lname" for INC:LNAME.
std::string FieldColumn(const data::FileDecl& f, size_t i);
// The column of key `k`: "k_lname_key" for INC:LNAME_KEY.
std::string KeyColumn(const data::FileDecl& f, size_t k);
// The ordering index of key `k` ("incident_lname_key", on the key column
// and recno) and, for a key without duplicates, its unique index
// ("people_id_key_u", on the key column alone).
std::string KeyIndex(const data::FileDecl& f, size_t k);
std::string UniqueIndex(const data::FileDecl& f, size_t k);
// A double-quoted identifier.
std::string Quoted(const std::string& name);

// The columns (name, type as information_schema.columns gives it) the
// file's table must have, in order; and those of its table of freed numbers.
using Columns = std::vector<std::pair<std::string, std::string>>;
Columns TableColumns(const data::FileDecl& f);
Columns FreeTableColumns();

// The statements that create the shared tables when missing and the file's
// tables anew (dropping the old ones), in order; run in one transaction.
// CreateStatements is TableStatements followed by IndexStatements (a bulk
// load runs the second part after the rows are in).
std::vector<std::string> CreateStatements(const data::FileDecl& f);
std::vector<std::string> TableStatements(const data::FileDecl& f);
std::vector<std::string> IndexStatements(const data::FileDecl& f);

}  // namespace pgstore

#endif  // KSW_PGSTORE_SCHEMA_H_
