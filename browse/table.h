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
#include <stdexcept>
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

// The page a table's screen declares: EXIT_GATE and BAR_GATE pass-through
// fields, then SELECTION_BAR over a repeat group of one column, the bar as
// high as the group's row step.
struct PageShape {
  uint8_t page_items;            // PAGE_ITEMS: the group's repetitions
  uint8_t item_height;           // screen rows per item (= the bar's height)
  uint8_t bar_rows, bar_cols;    // the bar's size
  uint8_t area_rows, area_cols;  // the scrolling area of the items
  friend constexpr bool operator==(const PageShape&,
                                   const PageShape&) = default;
};

// The page shape of table screen `s`; a screen not of that pattern is a
// compile error for a constant.
constexpr PageShape PageShapeOf(const screen::ScreenDecl& s) {
  using screen::Kind;
  const screen::Element& bar = screen::FieldElement(s, kSelectionBar);
  if (screen::FieldElement(s, kExitGate).kind != Kind::kPass ||
      screen::FieldElement(s, kBarGate).kind != Kind::kPass ||
      bar.kind != Kind::kBar) {
    throw std::logic_error("a table screen has fields pass, pass, bar");
  }
  const screen::Element& group =
      screen::NamedElement(s, Kind::kRepeat, bar.group);
  if (group.across != 1 || group.row_step != bar.height) {
    throw std::logic_error("a table's items are one column, a bar high each");
  }
  const int area_rows = group.down * group.row_step;
  if (group.down < 1 || group.down > 255 || area_rows > 255 ||
      bar.width > 255) {
    throw std::logic_error("a table's page does not fit its counters");
  }
  return PageShape{
      static_cast<uint8_t>(group.down), static_cast<uint8_t>(group.row_step),
      static_cast<uint8_t>(bar.height), static_cast<uint8_t>(bar.width),
      static_cast<uint8_t>(area_rows),  static_cast<uint8_t>(bar.width)};
}

// The locator of a table screen: the display field `display`, at its
// position, as wide as it is.
constexpr Locator LocatorOf(const screen::ScreenDecl& s,
                            std::string_view display) {
  const screen::Element& e =
      screen::NamedElement(s, screen::Kind::kDisplay, display);
  return Locator{display, e.row, e.col, e.width};
}

struct TableDecl {
  data::File* file;
  data::Key* key;          // browse key: the order shown
  data::Field* key_field;  // the key's field; one of the entry fields
  void (*form)();          // the update form procedure
  PageShape shape;         // PageShapeOf(*screen)
  std::span<const EntryField> fields;  // in entry order
  const Locator* locator;              // null: no locator
  double cache_fraction;               // CACHE request while the table is open
  const screen::ScreenDecl* screen;
  uint8_t* bar_index;         // BAR_INDEX: the item group's index variable
  data::Action* action_code;  // ACTION_CODE: the caller's and the form's
};

// True when `t` fits its screen: its page shape and locator are the ones
// the screen declares and every entry field names a display field of the
// screen. Each table declaration static_asserts it. (It compares no
// addresses of the program's variables: GCC 12 cannot fold those under
// -fsanitize=null.)
constexpr bool FitsItsScreen(const TableDecl& t) {
  const screen::ScreenDecl& s = *t.screen;
  if (!(t.shape == PageShapeOf(s))) return false;
  for (const EntryField& f : t.fields) {
    bool declared = false;
    for (const screen::Element& e : s.elements) {
      declared |= e.kind == screen::Kind::kDisplay && e.name == f.display;
    }
    if (!declared) return false;
  }
  if (t.locator != nullptr) {
    const Locator at = LocatorOf(s, t.locator->display);
    if (at.row != t.locator->row || at.col != t.locator->col ||
        at.width != t.locator->width) {
      return false;
    }
  }
  return true;
}

// Runs one table call as the table procedure does: browse mode, or lookup mode
// when *t.action_code is kLookup on entry (see program/tables.h for the
// contract).
// Requires: t.file is open; t.shape is PageShapeOf(*t.screen), with
// t.bar_index as the item group's index.
void RunTable(const TableDecl& t);

}  // namespace browse

#endif  // KSW_BROWSE_TABLE_H_
