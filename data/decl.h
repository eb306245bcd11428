// File, field and key declarations: the layouts the record store keeps.
#ifndef KSW_DATA_DECL_H_
#define KSW_DATA_DECL_H_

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

// Name of key file number `n` (1-based) of a data file: "INCIDENT.DAT", 2 ->
// "INCIDENT.K02" (two base-36 digits).
std::string KeyFileName(std::string_view data_file, int n);

}  // namespace data

#endif  // KSW_DATA_DECL_H_
