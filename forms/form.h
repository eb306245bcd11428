// The form procedure: one engine that runs every update form from a constant
// declaration of its file, screen, lookups, duplicate test and messages.
//
// Every form's screen has its fields in this pattern, in field-number order:
//   1            pass-through: the first field. Esc there ends the form; in a
//                delete it selects the confirm field.
//   2 .. n-2     data fields: entry fields and lookup fields (a pass-through
//                field whose variable is a record field, with a display field
//                of the same position laid over it showing the value).
//   n-1          pass-through: the save field. Reaching it writes the record.
//   n            key-wait at the save field's position: the confirm field,
//                reached only by a delete.
// and a 30-wide display field that shows MESSAGE_LINE.
#ifndef KSW_FORMS_FORM_H_
#define KSW_FORMS_FORM_H_

#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/action.h"
#include "data/files.h"
#include "data/text.h"
#include "screen/screen.h"

namespace forms {

// MESSAGE_LINE's type: the form's message, 30 characters.
using MessageLine = data::FixedText<30>;

// The message texts every form shows.
inline constexpr std::string_view kAddMessage = "Record will be Added";
inline constexpr std::string_view kChangeMessage = "Record will be Changed";
inline constexpr std::string_view kDeleteMessage = "Press Enter to Delete";
inline constexpr std::string_view kDuplicateEntry = "CREATES DUPLICATE ENTRY";

// A lookup field: reaching it opens the browse table of another file so the
// user picks the value: the looked-up key field takes the form's value, the
// file is read by that key, its table runs in lookup mode, and on a choice
// the form's field takes the chosen record's value.
struct Lookup {
  int field;                 // the lookup field's number
  data::Field* form_field;   // the form's record field (V)
  data::File* file;          // the looked-up file (F)
  const data::Key* key;      // its key over key_field (K)
  data::Field* key_field;    // its field the value is looked up in (W)
  void (*table)();           // its browse table (T)
  int none_chosen;           // the field selected when nothing is chosen
  std::string_view display;  // the display field laid over the lookup field
};

// One value the refresh routine shows: a record field, or today's date.
// With `own` set, the record's own value is shown instead while `field`
// does not apply yet: on a change or a delete when `chosen_by` is 0 (so an
// add shows `field`), else until the lookup field `chosen_by` has had a
// choice in this call of the form.
struct Shown {
  std::string_view display;
  const data::Field* field;  // null: today's date
  const data::Field* own = nullptr;
  int chosen_by = 0;
};
constexpr Shown ShowField(std::string_view display, const data::Field& f) {
  return Shown{display, &f};
}
constexpr Shown ShowToday(std::string_view display) {
  return Shown{display, nullptr};
}
// Today's date on an add; the record's own `own` on a change or a delete.
constexpr Shown ShowTodayOnAdd(std::string_view display,
                               const data::Field& own) {
  return Shown{display, nullptr, &own, 0};
}
// `chosen` once the lookup field `lookup_field` has had a choice in this
// form call; the record's own `own` until then.
constexpr Shown ShowOnceChosen(std::string_view display,
                               const data::Field& chosen, int lookup_field,
                               const data::Field& own) {
  return Shown{display, &chosen, &own, lookup_field};
}

// One record field the refresh routine fills from what a display field shows.
struct Kept {
  data::Field* field;
  std::string_view display;
};

struct FormDecl {
  data::File* file;
  const screen::ScreenDecl* screen;
  std::string_view message_display;  // the display field of MESSAGE_LINE
  std::span<const Lookup> lookups;
  // Tested with DUPLICATE whenever field 2 is completed; null: no test.
  const data::Key* duplicate_key;
  int save_field;     // SaveField(screen)
  int confirm_field;  // ConfirmField(screen)
  // The stop box's operation texts for ACTION_CODE 1, 2 and 3.
  std::array<std::string_view, 3> operation_texts;
  // The refresh routine's work besides showing MESSAGE_LINE: first these
  // displays are shown, then these record fields are taken from displays.
  std::span<const Shown> refresh_shown;
  std::span<const Kept> refresh_kept;
  // The program variables the form works with: ACTION_CODE, MESSAGE_LINE.
  data::Action* action_code;
  MessageLine* message_line;
};

// The save field and the confirm field of a form screen: the last two
// fields, a pass-through field and a key-wait field at its position. A screen
// without that pattern (or without a pass-through first field) is a compile
// error for a constant.
constexpr int SaveField(const screen::ScreenDecl& s) {
  const int n = screen::FieldCount(s);
  if (n < 4 || screen::FieldElement(s, 1).kind != screen::Kind::kPass) {
    throw std::logic_error("a form screen starts with a pass-through field");
  }
  const screen::Element& save = screen::FieldElement(s, n - 1);
  const screen::Element& confirm = screen::FieldElement(s, n);
  if (save.kind != screen::Kind::kPass ||
      confirm.kind != screen::Kind::kKeyWait || confirm.row != save.row ||
      confirm.col != save.col) {
    throw std::logic_error(
        "a form screen ends with a pass-through save field and a key-wait "
        "confirm field at its position");
  }
  return n - 1;
}
constexpr int ConfirmField(const screen::ScreenDecl& s) {
  return SaveField(s) + 1;
}

// Runs one form call (see program/forms.h for the contract): opens the screen,
// loops on ACCEPT doing each field's work, writes the record at the save
// field, and returns with ACTION_CODE 0 when the record was written (or the
// write failed with anything but a duplicate key, after the stop box) or
// unchanged when the user left.
// Requires: *d.action_code is kAdd, kChange or kDelete; the file is open;
// d.screen follows the field pattern above; platform::Install() was called.
void RunForm(const FormDecl& d);

// MESSAGE_LINE's text centred in its 30 characters: leading and trailing
// blanks removed, then (free + 1) / 2 blanks in front, free = 30 - length.
std::string CenteredMessage(std::string_view text);

// The stop text after a failed write: "Error: " + error text + " " +
// operation text, cut to 32 characters.
std::string WriteErrorText(std::string_view error_text,
                           std::string_view operation_text);

}  // namespace forms

#endif  // KSW_FORMS_FORM_H_
