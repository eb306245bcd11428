// File, field and key declarations: the layouts the record store keeps.
#ifndef KSW_DATA_DECL_H_
#define KSW_DATA_DECL_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace data {

struct FieldDecl {
  std::string_view name;  // "INC:LNAME"
  uint16_t offset;
  uint16_t width;
};

struct KeyDecl {
  std::string_view name;  // "INC:LNAME_KEY"
  uint8_t field;          // index into the file's fields (one component)
  bool duplicates;        // true: equal values allowed
  bool ignore_case;       // true: letters a-z compare as A-Z
};

struct FileDecl {
  std::string_view name;    // "INCIDENT.DAT"
  std::string_view label;   // "INCIDENT"
  std::string_view prefix;  // "INC"
  uint16_t record_length;
  std::span<const FieldDecl> fields;
  std::span<const KeyDecl> keys;
};

// What the data file's recorded layout has room for: each field and key name
// in 16 bytes, and 24 fields and keys together.
inline constexpr size_t kMaxDeclName = 16;
inline constexpr size_t kMaxLayoutEntries = 24;

// True when `fields` and `keys` make a layout the store can keep for a record
// of `record_length` bytes: the fields lie end to end from offset 0 and fill
// the record exactly, each key names one of the fields, and the names and
// their number fit the recorded layout. The file declarations static_assert
// it, so an offset, width or length typed wrong does not compile.
constexpr bool IsSoundLayout(std::span<const FieldDecl> fields,
                             std::span<const KeyDecl> keys,
                             size_t record_length) {
  if (fields.empty() || fields.size() + keys.size() > kMaxLayoutEntries) {
    return false;
  }
  size_t end = 0;
  for (const FieldDecl& f : fields) {
    if (f.offset != end || f.width == 0 || f.name.size() > kMaxDeclName) {
      return false;
    }
    end += f.width;
  }
  for (const KeyDecl& k : keys) {
    if (k.field >= fields.size() || k.name.size() > kMaxDeclName) return false;
  }
  return end == record_length;
}

// Name of key file number `n` (1-based) of a data file: "INCIDENT.DAT", 2 ->
// "INCIDENT.K02" (two base-36 digits).
std::string KeyFileName(std::string_view data_file, int n);

}  // namespace data

#endif  // KSW_DATA_DECL_H_
