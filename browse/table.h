// The table procedure: one engine that runs every browse table from a
// constant declaration of its file, key, page shape, fields and screen.
//
// A table keeps only the page being shown in memory (PAGE_TABLE, at most
// page_items entries) and finds an entry's place in the file again by its key
// value and record number, so records with equal key values are never skipped
// or shown twice. Down and Up scroll the item area by one item and read one
// record; they never repaint the page.
#ifndef KSW_BROWSE_TABLE_H_
#define KSW_BROWSE_TABLE_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "data/action.h"
#include "data/files.h"
#include "screen/screen.h"

namespace browse {

// Field numbers every table screen declares, in this order.
inline constexpr int kExitGate = 1;      // pass-through
inline constexpr int kBarGate = 2;       // pass-through
inline constexpr int kSelectionBar = 3;  // bar field over the item group

// One entry field: the record field it copies and the display field of the
// item group that shows it.
struct EntryField {
  data::Field* field;
  std::string_view display;  // display field name in the table's screen
};

// The locator: typed text positions the table on the first record whose key
// field is at or after it.
struct Locator {
  std::string_view display;  // the LOCATOR display field's name
  int row, col;              // its position in the window
  int width;                 // the most characters typed (its width)
};

struct TableDecl {
  data::File* file;
  data::Key* key;          // browse key: the order shown
  data::Field* key_field;  // the key's field; one of the entry fields
  void (*form)();          // the update form procedure
  uint8_t page_items;      // PAGE_ITEMS
  uint8_t item_height;     // screen rows per item (= the bar's height)
  uint8_t bar_rows, bar_cols;
  uint8_t area_rows, area_cols;        // the scrolling area of the items
  std::span<const EntryField> fields;  // in entry order
  const Locator* locator;              // null: no locator
  double cache_fraction;               // CACHE request while the table is open
  const screen::ScreenDecl* screen;
  uint8_t* bar_index;         // BAR_INDEX: the item group's index variable
  data::Action* action_code;  // ACTION_CODE: the caller's and the form's
};

// Runs one table call as the table procedure does: browse mode, or lookup mode
// when *t.action_code is kLookup on entry (see program/tables.h for the
// contract).
// Requires: t.file is open; t.screen declares EXIT_GATE, BAR_GATE and
// SELECTION_BAR as fields 1 to 3, with t.bar_index as the item group's index.
void RunTable(const TableDecl& t);

}  // namespace browse

#endif  // KSW_BROWSE_TABLE_H_
