// The table procedure: start of a call, the loop, the bar steps, the key
// table and the page routines, over one TableDecl.
#include "browse/table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "browse/page_table.h"
#include "data/store.h"
#include "platform/devices.h"
#include "platform/keys.h"

namespace browse {
namespace {

namespace key = platform::key;
using data::Action;
using platform::Key;

constexpr int32_t kHundredthsPerDay = 24 * 60 * 60 * 100;
constexpr int32_t kLocatorPause = 50;  // hundredths of a second

// Hundredths of a second from `from` to `to`, across midnight.
int32_t Elapsed(int32_t from, int32_t to) {
  int32_t d = (to - from) % kHundredthsPerDay;
  return d < 0 ? d + kHundredthsPerDay : d;
}

class Table {
 public:
  explicit Table(const TableDecl& t)
      : t_(t),
        file_(*t.file),
        bar_index_(*t.bar_index),
        action_code_(*t.action_code),
        page_(EntryWidth(t), t.shape.page_items + 1u) {
    size_t off = 0;
    for (const EntryField& f : t_.fields) {
      offsets_.push_back(off);
      if (f.field == t_.key_field) key_offset_ = off;
      off += f.field->width();
    }
  }

  void Run();

 private:
  static size_t EntryWidth(const TableDecl& t) {
    size_t w = 0;
    for (const EntryField& f : t.fields) w += f.field->width();
    return w;
  }
  bool lookup() const { return saved_action_ == Action::kLookup; }

  // One pass of the loop; false leaves the loop.
  bool Pass();
  // The steps on SELECTION_BAR; false leaves the loop.
  bool OnBar();
  // The locator's steps for the key the bar handed back; true when the key
  // gets no further handling.
  bool Locate(Key k);
  void CallForm(Action action);

  void PAGE_TOP();
  void PAGE_BOTTOM();
  void PAGE_AGAIN();
  void PAGE_AT_TARGET();
  void PAGE_FORWARD();
  void PAGE_BACKWARD();
  void STEP_PAST_LAST();
  void STEP_BEFORE_FIRST();
  void PULL_AFTER();
  void PULL_BEFORE();
  void PAINT_PAGE();
  void ENTRY_FROM_RECORD();
  void KEY_FROM_ENTRY();
  void SCREEN_FROM_ENTRY();
  void READ_SELECTED();
  // True when every item of the (non-empty) page shows only blanks.
  bool AllItemsBlank();

  platform::Rect Area() const {
    return {area_row_, area_col_, t_.shape.area_rows, t_.shape.area_cols};
  }

  const TableDecl& t_;
  data::File& file_;
  uint8_t& bar_index_;
  Action& action_code_;
  PageTable page_;
  std::vector<size_t> offsets_;  // of each entry field in Entry::fields
  size_t key_offset_ = 0;

  int area_row_ = 0, area_col_ = 0;
  bool row_found_ = false;
  uint32_t target_ptr_ = 0;
  Action saved_action_ = Action::kNone;
  bool has_records_ = false;
  int loc_len_ = 0;
  int32_t loc_time_ = 0;
  std::string locator_;  // the locator text as shown, its full width
  int window_row_ = 1, window_col_ = 1;
};

void Table::Run() {
  // Start of a call.
  saved_action_ = action_code_;
  screen::OPEN_SCREEN open(*t_.screen);
  window_row_ = open.row();
  window_col_ = open.col();
  screen::PLACE_CURSOR();
  bar_index_ = 1;
  platform::Rect bar = screen::FIELD_RECT(kSelectionBar);
  area_row_ = bar.row;
  area_col_ = bar.col;
  if (t_.locator) locator_.assign(static_cast<size_t>(t_.locator->width), ' ');
  data::CACHE(*t_.key, t_.cache_fraction);
  if (lookup()) {
    target_ptr_ = data::POINTER(file_);
    if (target_ptr_ == 0) {
      data::SET(*t_.key, *t_.key);
      data::NEXT(file_);
      target_ptr_ = data::POINTER(file_);
    }
    PAGE_AT_TARGET();
  } else {
    PAGE_TOP();
  }
  has_records_ = true;

  while (Pass()) {
  }

  page_.Free();
  data::RELEASE(*t_.key);
}

bool Table::Pass() {
  action_code_ = saved_action_;
  screen::ARM_KEY();
  screen::ARM_KEY(key::kCtrlEsc);
  screen::ARM_KEY(key::kCtrlEnter);
  screen::ACCEPT();
  const Key k = screen::LAST_KEY();
  if (k == key::kCtrlEsc) return false;
  if (k == key::kCtrlEnter && screen::LAST_FIELD() != kSelectionBar) {
    screen::StartCompleteMode();
    return true;
  }
  switch (screen::LAST_FIELD()) {
    case kExitGate:
      return !(k == key::kEsc || !has_records_);
    case kBarGate:
      if (k == key::kEsc) {
        screen::GOTO_FIELD(screen::kFieldBefore);
      } else {
        screen::GOTO_FIELD(kSelectionBar);
      }
      if (t_.locator) {
        if (k == key::kEsc) {
          locator_.assign(locator_.size(), ' ');
          screen::DISPLAY(t_.locator->display, locator_);
          screen::PLACE_CURSOR();
        } else {
          loc_len_ = 0;
          screen::PLACE_CURSOR(window_row_ + t_.locator->row - 1,
                               window_col_ + t_.locator->col - 1);
        }
      }
      return true;
    case kSelectionBar:
      return OnBar();
    default:
      return true;
  }
}

bool Table::OnBar() {
  if (page_.Count() == 0) {
    data::CLEAR(file_);
    CallForm(Action::kAdd);
    target_ptr_ = data::POINTER(file_);
    PAGE_TOP();
    if (page_.Count() == 0) {
      has_records_ = false;
      screen::GOTO_FIELD(kExitGate);
    }
    return true;
  }
  Key k = screen::LAST_KEY();
  if (AllItemsBlank()) {
    // Records whose shown fields are all blank leave the bar nothing to stand
    // on, so it hands back at once without reading a key; the table reads
    // the key itself, as if the bar stood on item 1, instead of looping.
    bar_index_ = 1;
    k = screen::READ_KEY();
    if (k == key::kEsc || k == key::kCtrlEsc) return false;
  }
  if (t_.locator && Locate(k)) return true;

  switch (k) {
    case key::kIns:
      data::CLEAR(file_);
      CallForm(Action::kAdd);
      if (action_code_ == Action::kNone) {
        target_ptr_ = data::POINTER(file_);
        PAGE_AT_TARGET();
      }
      break;
    case key::kEnter:
    case key::kCtrlEnter:
      READ_SELECTED();
      // A lookup chooses only a record it could read: a failed read leaves
      // no record to hand back.
      if (action_code_ == Action::kLookup && k == key::kEnter &&
          data::ERROR_TEXT().empty()) {
        action_code_ = Action::kNone;
        return false;
      }
      if (data::ERROR_TEXT().empty()) {
        action_code_ = Action::kChange;
        t_.form();
        if (action_code_ != Action::kNone) break;
      }
      target_ptr_ = data::POINTER(file_);
      PAGE_AT_TARGET();
      break;
    case key::kDel:
      READ_SELECTED();
      if (data::ERROR_TEXT().empty()) {
        action_code_ = Action::kDelete;
        t_.form();
        if (action_code_ == Action::kNone) {
          const uint8_t kept = bar_index_;
          PAGE_AGAIN();
          bar_index_ = kept;
        }
      }
      break;
    case key::kDown:
      STEP_PAST_LAST();
      PULL_AFTER();
      if (row_found_) {
        // The new last entry goes onto the last item, where the bar stood
        // (a page that pulled a record is full).
        screen::SCROLL_AREA(Area(), t_.shape.item_height);
        bar_index_ = static_cast<uint8_t>(page_.Count());
        page_.Get(page_.Count());
        SCREEN_FROM_ENTRY();
      }
      break;
    case key::kPgDn:
      STEP_PAST_LAST();
      PAGE_FORWARD();
      break;
    case key::kCtrlPgDn:
      PAGE_BOTTOM();
      bar_index_ = static_cast<uint8_t>(page_.Count());
      break;
    case key::kUp:
      STEP_BEFORE_FIRST();
      PULL_BEFORE();
      if (row_found_) {
        screen::SCROLL_AREA(Area(), -t_.shape.item_height);
        bar_index_ = 1;
        page_.Get(1);
        SCREEN_FROM_ENTRY();
      }
      break;
    case key::kPgUp:
      STEP_BEFORE_FIRST();
      PAGE_BACKWARD();
      break;
    case key::kCtrlPgUp:
      PAGE_TOP();
      bar_index_ = 1;
      break;
    default:
      break;
  }
  return true;
}

// An add goes in with the buffer cleared and no current record.
void Table::CallForm(Action action) {
  action_code_ = action;
  data::GET(file_, 0);
  t_.form();
}

bool Table::Locate(Key k) {
  const int width = t_.locator->width;
  if (key::IsCharacter(k) && k != 255) {
    if (loc_len_ < width) {
      locator_[static_cast<size_t>(loc_len_)] = static_cast<char>(k);
      ++loc_len_;
      std::fill(locator_.begin() + loc_len_, locator_.end(), ' ');
    }
  } else if (k == key::kBackspace) {
    if (loc_len_ > 0) {
      --loc_len_;
      std::fill(locator_.begin() + loc_len_, locator_.end(), ' ');
    }
  } else {
    loc_len_ = 0;
    locator_.assign(locator_.size(), ' ');
  }
  screen::DISPLAY(t_.locator->display, locator_);
  screen::PLACE_CURSOR(window_row_ + t_.locator->row - 1,
                       window_col_ + t_.locator->col - 1 + loc_len_);
  *t_.key_field = data::RightTrimmed(locator_);
  platform::Clock& clock = platform::clock();
  platform::Keyboard& keyboard = platform::keyboard();
  loc_time_ = clock.TimeOfDay();

  // Sleep until a key is waiting or the pause is over, never spinning.
  while (!keyboard.KeyWaiting()) {
    const int32_t passed = Elapsed(loc_time_, clock.TimeOfDay());
    if (passed > kLocatorPause) break;
    keyboard.WaitForKey(kLocatorPause + 1 - passed);
  }
  if (keyboard.KeyWaiting()) {
    const Key next = keyboard.PeekKey();
    if ((key::IsCharacter(next) && next != 255) || next == key::kBackspace) {
      return true;
    }
  }

  if (loc_len_ > 0) {
    *t_.key_field = data::RightTrimmed(locator_);
    data::SET(*t_.key, *t_.key);
    data::NEXT(file_);
    if (data::IS_EOF(file_) && !data::ERROR_TEXT().empty()) {
      data::SET(*t_.key);
      data::PREVIOUS(file_);
    }
    target_ptr_ = data::POINTER(file_);
    data::SKIP(file_, -1);
    page_.Free();
    PAGE_FORWARD();
  }
  return false;
}

void Table::PAGE_TOP() {
  page_.Free();
  data::SET(*t_.key);
  for (int i = 0; i < t_.shape.page_items; ++i) {
    PULL_AFTER();
    if (!row_found_) break;
  }
  bar_index_ = 1;
  PAINT_PAGE();
}

void Table::PAGE_BOTTOM() {
  page_.Free();
  data::SET(*t_.key);
  for (int i = 0; i < t_.shape.page_items; ++i) {
    PULL_BEFORE();
    if (!row_found_) break;
  }
  PAINT_PAGE();
}

void Table::PAGE_AGAIN() {
  page_.Get(1);
  KEY_FROM_ENTRY();
  data::SET(*t_.key, *t_.key, page_.buffer().ptr);
  page_.Free();
  PAGE_FORWARD();
}

void Table::PAGE_AT_TARGET() {
  data::SET(*t_.key, *t_.key, target_ptr_);
  if (target_ptr_ == 0) {
    data::NEXT(file_);
    target_ptr_ = data::POINTER(file_);
    data::SKIP(file_, -1);
  }
  page_.Free();
  PAGE_FORWARD();
}

void Table::PAGE_FORWARD() {
  const size_t n = page_.Count();
  for (int i = 0; i < t_.shape.page_items; ++i) {
    PULL_AFTER();
    if (!row_found_) {
      if (n == 0) {
        PAGE_BOTTOM();
        return;
      }
      break;
    }
  }
  PAINT_PAGE();
}

void Table::PAGE_BACKWARD() {
  for (int i = 0; i < t_.shape.page_items; ++i) {
    PULL_BEFORE();
    if (!row_found_) break;
  }
  PAINT_PAGE();
}

void Table::STEP_PAST_LAST() {
  page_.Get(page_.Count());
  KEY_FROM_ENTRY();
  data::SET(*t_.key, *t_.key, page_.buffer().ptr);
  data::NEXT(file_);
}

void Table::STEP_BEFORE_FIRST() {
  page_.Get(1);
  KEY_FROM_ENTRY();
  data::SET(*t_.key, *t_.key, page_.buffer().ptr);
  data::PREVIOUS(file_);
}

// A read that fails (nothing left in that direction although the end flag
// was not yet set) finds no row: its buffer holds no record to copy.
void Table::PULL_AFTER() {
  row_found_ = false;
  if (data::IS_EOF(file_)) return;
  data::NEXT(file_);
  if (data::ERRORCODE() != 0) return;
  row_found_ = true;
  ENTRY_FROM_RECORD();
  page_.Add();
  page_.Get(page_.Count() - t_.shape.page_items);
  page_.Delete();
}

void Table::PULL_BEFORE() {
  row_found_ = false;
  if (data::IS_BOF(file_)) return;
  data::PREVIOUS(file_);
  if (data::ERRORCODE() != 0) return;
  row_found_ = true;
  ENTRY_FROM_RECORD();
  page_.AddAt(1);
  page_.Get(t_.shape.page_items + 1u);
  page_.Delete();
}

void Table::PAINT_PAGE() {
  uint8_t bar_item = bar_index_;
  const size_t count = page_.Count();
  for (size_t i = 1; i <= count; ++i) {
    bar_index_ = static_cast<uint8_t>(i);
    page_.Get(i);
    SCREEN_FROM_ENTRY();
    if (page_.buffer().ptr == target_ptr_) bar_item = bar_index_;
  }
  for (size_t i = count + 1; i <= t_.shape.page_items; ++i) {
    bar_index_ = static_cast<uint8_t>(i);
    screen::BLANK_AREA(screen::FIELD_RECT(kSelectionBar));
  }
  bar_index_ = bar_item;
  target_ptr_ = 0;
  data::CLEAR(file_);
}

void Table::ENTRY_FROM_RECORD() {
  Entry& e = page_.buffer();
  for (size_t i = 0; i < t_.fields.size(); ++i) {
    const data::Field& f = *t_.fields[i].field;
    std::memcpy(e.fields.data() + offsets_[i], f.view().data(), f.width());
  }
  e.ptr = data::POINTER(file_);
}

void Table::KEY_FROM_ENTRY() {
  *t_.key_field = std::string_view(page_.buffer().fields)
                      .substr(key_offset_, t_.key_field->width());
}

void Table::SCREEN_FROM_ENTRY() {
  const std::string_view fields(page_.buffer().fields);
  for (size_t i = 0; i < t_.fields.size(); ++i) {
    screen::DISPLAY(t_.fields[i].display,
                    fields.substr(offsets_[i], t_.fields[i].field->width()));
  }
}

// An index off the page reads record 0, which fails: no stale entry is used.
void Table::READ_SELECTED() {
  page_.Get(bar_index_);
  const bool on_page = bar_index_ >= 1 && bar_index_ <= page_.Count();
  data::GET(file_, on_page ? page_.buffer().ptr : 0);
}

bool Table::AllItemsBlank() {
  const uint8_t kept = bar_index_;
  bool blank = true;
  for (size_t i = 1; i <= page_.Count() && blank; ++i) {
    bar_index_ = static_cast<uint8_t>(i);
    blank = screen::ShowsBlank(screen::FIELD_RECT(kSelectionBar));
  }
  bar_index_ = kept;
  return blank;
}

}  // namespace

void RunTable(const TableDecl& t) {
  Table table(t);
  table.Run();
}

}  // namespace browse
