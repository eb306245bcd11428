// The request a table passes to its update form, and a form to a lookup
// table: the values of the program's 16-bit ACTION_CODE.
#ifndef KSW_DATA_ACTION_H_
#define KSW_DATA_ACTION_H_

#include <cstdint>

namespace data {

// A table or form handed a value outside these (a caller's own) gives it
// back unchanged when the user leaves.
enum class Action : int16_t {
  kNone = 0,  // done: the record was chosen, written or deleted
  kAdd = 1,
  kChange = 2,
  kDelete = 3,
  kLookup = 4,  // a table called to choose a record
};

}  // namespace data

#endif  // KSW_DATA_ACTION_H_
