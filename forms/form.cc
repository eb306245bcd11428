// The form procedure: the loop every update form runs on its declaration.
#include "forms/form.h"

#include <bitset>
#include <cstdint>
#include <string>

#include "data/store.h"
#include "platform/devices.h"
#include "platform/keys.h"
#include "screen/stop_box.h"

namespace forms {
namespace {

namespace key = platform::key;
using data::Action;
using screen::ACCEPT;
using screen::LAST_FIELD;
using screen::LAST_KEY;

constexpr int kFirstField = 1;
constexpr int kKeyField = 2;  // the field a refused duplicate returns to
constexpr size_t kErrorTextWidth = 32;

const Lookup* LookupAt(const FormDecl& d, int field) {
  for (const Lookup& l : d.lookups) {
    if (l.field == field) return &l;
  }
  return nullptr;
}

// The lookup fields that had a choice in one form call, by field number.
using Chosen = std::bitset<64>;

// Shows MESSAGE_LINE and the form's other refreshed values before an ACCEPT,
// except while complete mode moves forward.
void Refresh(const FormDecl& d, const Chosen& chosen) {
  const MessageLine& MESSAGE_LINE = *d.message_line;
  if (LAST_FIELD() > 1 && LAST_KEY() == key::kNone &&
      screen::NEXT_FIELD() > LAST_FIELD()) {
    return;
  }
  screen::DISPLAY(d.message_display, MESSAGE_LINE);
  for (const Shown& s : d.refresh_shown) {
    if (s.own != nullptr) {
      const bool applies = s.chosen_by == 0
                               ? *d.action_code == Action::kAdd
                               : chosen.test(static_cast<size_t>(s.chosen_by));
      if (!applies) {
        screen::DISPLAY(s.display, *s.own);
        continue;
      }
    }
    if (s.field != nullptr) {
      screen::DISPLAY(s.display, *s.field);
    } else {
      screen::DISPLAY(s.display, platform::clock().Today());
    }
  }
  for (const Kept& k : d.refresh_kept) *k.field = screen::DISPLAYED(k.display);
}

// What the form loop does after a step: go on, return, or go on with the
// record refused by the store (Esc then leaves from any field).
enum class Next { kLoop, kReturn, kRefused };

// Opens the looked-up file's table so the user picks a value for the field.
Next RunLookup(const FormDecl& d, const Lookup& l, Chosen* chosen) {
  Action& ACTION_CODE = *d.action_code;
  MessageLine& MESSAGE_LINE = *d.message_line;
  // The lookup field was reached backward by Esc (the user left the next
  // table or an unchanged field with it). A table takes an Esc it finds as
  // the last key for its own and would close again at once, so the user
  // could never reach it: the Esc is dropped first. GOTO_FIELD() clears the
  // last key; naming this field ends the complete mode it starts.
  const bool esc_dropped = LAST_KEY() == key::kEsc;
  if (esc_dropped) {
    screen::GOTO_FIELD();
    screen::GOTO_FIELD(screen::kThisField);
  }
  *l.key_field = *l.form_field;
  data::GET(*l.file, *l.key);
  const Action save_action = ACTION_CODE;
  // The table's own form (an add or change of the looked-up file) sets
  // MESSAGE_LINE for itself; this form keeps showing its own message, not
  // "Record will be Added" during a change or a duplicate refused there.
  const auto save_message = MESSAGE_LINE;
  ACTION_CODE = Action::kLookup;
  // The table opens beside the lookup field. Reaching a pass-through field
  // does not move the placement anchor, so the form sets it here; otherwise
  // the window would open beside whatever field was worked before.
  screen::SET_ANCHOR(screen::FIELD_RECT(l.field));
  l.table();
  MESSAGE_LINE = save_message;
  if (ACTION_CODE != Action::kNone) {
    ACTION_CODE = save_action;
    // Ctrl-Esc in the table leaves the whole form, whichever field the
    // lookup would have fallen back to.
    if (LAST_KEY() == key::kCtrlEsc) return Next::kReturn;
    // Leaving the table steps back, also during complete mode: naming this
    // field ends complete mode, which would otherwise complete the field
    // before at once and open the table again, over and over.
    screen::GOTO_FIELD(screen::kThisField);
    screen::GOTO_FIELD(l.none_chosen);
    return Next::kLoop;
  }
  chosen->set(static_cast<size_t>(l.field));
  screen::DISPLAY(l.display, *l.key_field);
  *l.form_field = *l.key_field;
  screen::SHOW_FIELDS(l.field, l.field);
  ACTION_CODE = save_action;
  if (esc_dropped) screen::GOTO_FIELD(l.field + 1);
  return Next::kLoop;
}

// Adds, changes or deletes the record by ACTION_CODE.
Next Write(const FormDecl& d) {
  Action& ACTION_CODE = *d.action_code;
  switch (ACTION_CODE) {
    case Action::kAdd:
      data::ADD(*d.file);
      break;
    case Action::kChange:
      data::PUT(*d.file);
      break;
    case Action::kDelete:
      data::DELETE(*d.file);
      break;
    default:
      break;
  }
  if (data::ERRORCODE() == data::kDuplicateKey) {
    *d.message_line = data::ERROR_TEXT();
    screen::GOTO_FIELD(kKeyField);
    return Next::kLoop;
  }
  // A store shared with other sessions refused a change or delete of a
  // record someone else changed or deleted since it was read: nothing was
  // written, and writing this form's record again would be refused too. The
  // form keeps what was typed, shows the text in its message line and waits
  // on its confirm field; from then on Esc, in any field, leaves without
  // writing (naming
  // this field first ends complete mode, which would otherwise come back
  // here and write again at once).
  if (data::ERRORCODE() == data::kRecordChanged) {
    // Shown here: the loop does not refresh the message while complete mode
    // runs forward, which it would still seem to do.
    *d.message_line = CenteredMessage(data::ERROR_TEXT());
    screen::DISPLAY(d.message_display, *d.message_line);
    screen::GOTO_FIELD(screen::kThisField);
    screen::GOTO_FIELD(d.confirm_field);
    return Next::kRefused;
  }
  if (!data::ERROR_TEXT().empty()) {
    std::string_view operation;
    if (ACTION_CODE == Action::kAdd || ACTION_CODE == Action::kChange ||
        ACTION_CODE == Action::kDelete) {
      operation = d.operation_texts[size_t(ACTION_CODE) - 1];
    }
    const std::string error_text =
        WriteErrorText(data::ERROR_TEXT(), operation);
    screen::STOP(error_text);
  }
  ACTION_CODE = Action::kNone;
  return Next::kReturn;
}

// A Ctrl-Enter that starts complete mode: one typed into an entry field.
// Pass-through fields read no key, so Ctrl-Enter there is the key that opened
// the form (Ctrl-Enter on a table opens the change form), and on the confirm
// field Ctrl-Enter confirms the delete.
bool StartsCompleteMode(const FormDecl& d) {
  const screen::Element* e = screen::FindField(*d.screen, LAST_FIELD());
  return LAST_KEY() == key::kCtrlEnter && e != nullptr &&
         e->kind == screen::Kind::kEntry;
}

}  // namespace

std::string CenteredMessage(std::string_view text) {
  const size_t width = MessageLine::width();
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  size_t last = text.find_last_not_of(' ');
  std::string_view core = text.substr(first, last - first + 1);
  if (core.size() >= width) return std::string(core.substr(0, width));
  return std::string(
             data::CentredOffset(core.size(), width, data::OddBlank::kLeft),
             ' ') +
         std::string(core);
}

std::string WriteErrorText(std::string_view error_text,
                           std::string_view operation_text) {
  std::string text = "Error: ";
  text += error_text;
  text += ' ';
  text += operation_text;
  if (text.size() > kErrorTextWidth) text.resize(kErrorTextWidth);
  return text;
}

void RunForm(const FormDecl& d) {
  Action& ACTION_CODE = *d.action_code;
  MessageLine& MESSAGE_LINE = *d.message_line;
  screen::OPEN_SCREEN open(*d.screen);
  screen::PLACE_CURSOR();
  screen::SHOW_FIELDS();
  Chosen chosen;
  bool refused = false;  // the store refused this form's record as stale
  for (;;) {
    MESSAGE_LINE = CenteredMessage(MESSAGE_LINE.view());
    Refresh(d, chosen);
    screen::ARM_KEY();
    screen::ARM_KEY(key::kCtrlEnter);
    screen::ARM_KEY(key::kCtrlEsc);
    if (refused) screen::ARM_KEY(key::kEsc);  // Esc ends the field at once
    ACCEPT();
    if (LAST_KEY() == key::kCtrlEsc) return;
    if (refused && LAST_KEY() == key::kEsc) return;
    switch (ACTION_CODE) {
      case Action::kAdd:
        MESSAGE_LINE = kAddMessage;
        break;
      case Action::kChange:
        MESSAGE_LINE = kChangeMessage;
        break;
      case Action::kDelete:
        MESSAGE_LINE = kDeleteMessage;
        break;
      default:
        break;
    }
    if (StartsCompleteMode(d)) {
      screen::StartCompleteMode();
      continue;
    }
    const int field = LAST_FIELD();
    if (field == kFirstField) {
      if (LAST_KEY() == key::kEsc) return;
      if (ACTION_CODE == Action::kDelete) screen::GOTO_FIELD(d.confirm_field);
    } else if (const Lookup* l = LookupAt(d, field)) {
      if (RunLookup(d, *l, &chosen) == Next::kReturn) return;
    } else if (field == kKeyField && d.duplicate_key != nullptr) {
      if (data::DUPLICATE(*d.duplicate_key)) {
        MESSAGE_LINE = kDuplicateEntry;
        screen::GOTO_FIELD(kKeyField);
        screen::SOUND_BEEP();
      }
    } else if (field == d.save_field) {
      const Next next = Write(d);
      if (next == Next::kReturn) return;
      if (next == Next::kRefused) refused = true;
    } else if (field == d.confirm_field) {
      if (LAST_KEY() == key::kEnter || LAST_KEY() == key::kCtrlEnter) {
        screen::GOTO_FIELD(d.save_field);
      } else {
        screen::SOUND_BEEP();
      }
    }
  }
}

}  // namespace forms
