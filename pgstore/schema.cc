// Table, column and index names and the create statements.
#include "pgstore/schema.h"

#include <cctype>

namespace pgstore {

namespace {

// "INC:LNAME_KEY" -> "lname_key".
std::string Lower(std::string_view name) {
  // Cuts through the first colon; a name without one is kept whole. Names differing only in prefix
  // or letter case give the same identifier.
  size_t colon = name.find(':');
  if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  std::string out;
  // The cast matters: tolower is undefined for a negative char.
  for (char c : name) out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string TableName(const data::FileDecl& f) { return Lower(f.label); }
std::string FreeTableName(const data::FileDecl& f) {
  return TableName(f) + "_free";
}
std::string FieldColumn(const data::FileDecl& f, size_t i) {
  return Lower(f.fields[i].name);
}
std::string KeyColumn(const data::FileDecl& f, size_t k) {
  // The prefix keeps a key's column apart from the column of a field with the same name.
  return "k_" + Lower(f.keys[k].name);
}
std::string KeyIndex(const data::FileDecl& f, size_t k) {
  return TableName(f) + "_" + Lower(f.keys[k].name);
}
std::string UniqueIndex(const data::FileDecl& f, size_t k) {
  return KeyIndex(f, k) + "_u";
}
// Quotes inside the name are not doubled, so the name must contain none.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

Columns TableColumns(const data::FileDecl& f) {
  // Transfer::CheckTables compares this list, order included, with the server's columns, so it
  // must change together with the CREATE TABLE text in TableStatements.
  Columns c = {{"recno", "bigint"}, {"ver", "bigint"}};
  for (size_t i = 0; i < f.fields.size(); ++i) {
    c.emplace_back(FieldColumn(f, i), "text");
  }
  for (size_t k = 0; k < f.keys.size(); ++k) {
    c.emplace_back(KeyColumn(f, k), "bytea");
  }
  return c;
}

Columns FreeTableColumns() { return {{"recno", "bigint"}, {"seq", "bigint"}}; }

std::vector<std::string> TableStatements(const data::FileDecl& f) {
  const std::string t = Quoted(TableName(f));
  const std::string free = Quoted(FreeTableName(f));
  // The shared objects are kept when they exist, as other files use them, and a version row
  // already there keeps its number. The file's own two tables are dropped, and their indexes go
  // with them, so IndexStatements can create the same names again.
  std::vector<std::string> s = {
      "CREATE TABLE IF NOT EXISTS ksw_schema (id integer PRIMARY KEY, "
      "version integer NOT NULL)",
      "INSERT INTO ksw_schema (id, version) VALUES (1, " +
          std::to_string(kSchemaVersion) + ") ON CONFLICT (id) DO NOTHING",
      "CREATE SEQUENCE IF NOT EXISTS ksw_version",
      "CREATE TABLE IF NOT EXISTS ksw_files (name text PRIMARY KEY, "
      "last_recno bigint NOT NULL)",
      "DROP TABLE IF EXISTS " + free,
      "DROP TABLE IF EXISTS " + t,
  };
  std::string table =
      "CREATE TABLE " + t + " (recno bigint PRIMARY KEY, ver bigint NOT NULL";
  for (size_t i = 0; i < f.fields.size(); ++i) {
    table += ", " + Quoted(FieldColumn(f, i)) + " text NOT NULL";
  }
  for (size_t k = 0; k < f.keys.size(); ++k) {
    table += ", " + Quoted(KeyColumn(f, k)) + " bytea NOT NULL";
  }
  table += ")";
  s.push_back(table);
  s.push_back("CREATE TABLE " + free +
              " (recno bigint PRIMARY KEY, seq bigint NOT NULL)");
  // Starts the counter again at 0 for the new, empty table. The row is named by the label as
  // declared, not in lower case; Transfer::Load updates it by that same label.
  s.push_back("INSERT INTO ksw_files (name, last_recno) VALUES ('" +
              std::string(f.label) +
              "', 0) ON CONFLICT (name) DO UPDATE SET last_recno = 0");
  return s;
}

std::vector<std::string> IndexStatements(const data::FileDecl& f) {
  const std::string t = Quoted(TableName(f));
  const std::string free = Quoted(FreeTableName(f));
  std::vector<std::string> s;
  for (size_t k = 0; k < f.keys.size(); ++k) {
    const std::string col = Quoted(KeyColumn(f, k));
    // With recno as second column, records with equal keys still have one fixed order.
    s.push_back("CREATE INDEX " + Quoted(KeyIndex(f, k)) + " ON " + t + " (" +
                col + ", recno)");
    // The unique index leaves recno out: together with recno, equal key values would still count
    // as different.
    if (!f.keys[k].duplicates) {
      s.push_back("CREATE UNIQUE INDEX " + Quoted(UniqueIndex(f, k)) + " ON " +
                  t + " (" + col + ")");
    }
  }
  s.push_back("CREATE INDEX " + Quoted(FreeTableName(f) + "_seq") + " ON " +
              free + " (seq)");
  return s;
}

std::vector<std::string> CreateStatements(const data::FileDecl& f) {
  std::vector<std::string> s = TableStatements(f);
  // The returned vector lives until the loop ends, so its strings can be moved out.
  for (std::string& i : IndexStatements(f)) s.push_back(std::move(i));
  return s;
}

}  // namespace pgstore
