// ACCEPT and the field operations: the order fields are worked in, backward
// moves, armed keys, complete mode, and editing inside an entry field.
//
// ACCEPT works the next field (the last one when the next lies beyond it):
// - a pass-through field returns at once, the last key left as it was;
// - an entry field is edited; completed forward it stores its text into its
//   variable and returns; left backward its changes are dropped and ACCEPT
//   moves backward without returning;
// - a key-wait field shows its prompt and waits for one key: Esc or Up move
//   backward, any other key returns;
// - menu and bar fields: menu_bar.cc.
// A backward move goes to the field's back-to field when it has one (and
// works it at once, whatever its kind), else to the nearest earlier field
// with a worked mark (pass-through fields never carry one), else to field 1;
// from field 1 itself it beeps first. A forward return sets the next field
// to the following one.
#include <algorithm>

#include "platform/devices.h"
#include "screen/engine.h"

namespace screen {
namespace {

using platform::Key;
namespace key = platform::key;

constexpr size_t kMaxArmed = 16;
constexpr uint8_t kSolidBlock = 0xDB;
constexpr int kFlashHundredths = 15;

int BackwardTarget(OPEN_SCREEN::State& s, int f) {
  const Element& e = s.field_element(f);
  if (e.back_to.mode != BackToRef::kNone) {
    int t =
        e.back_to.mode == BackToRef::kAbsolute ? e.back_to.n : f + e.back_to.n;
    return std::clamp(t, 1, s.field_count());
  }
  for (int g = f - 1; g >= 1; --g) {
    if (s.field(g).worked && s.field_element(g).kind != Kind::kPass) return g;
  }
  if (f == 1) SOUND_BEEP();
  return 1;
}

bool IsBlank(std::string_view t) {
  return t.find_first_not_of(' ') == std::string_view::npos;
}

// Editing of one visit to an entry field.
class EntryEditor {
 public:
  EntryEditor(OPEN_SCREEN::State& s, int f)
      : s_(s),
        fs_(s.field(f)),
        e_(s.field_element(f)),
        es_(s.elements[fs_.element]),
        w_(e_.width),
        d_(platform::display()) {
    s.Position(fs_.element, s.CurrentRepetition(fs_.element), &row_, &col_);
    text_ = ShownText(e_, fs_.copy);
    original_ = text_;
    local_mode_ = (e_.attrs & (kInsertMode | kOverwriteMode)) != 0;
    insert_ = local_mode_ ? (e_.attrs & kInsertMode) != 0 : Wide().insert_mode;
    cursor_visible_ = d_.cursor_visible();
    cursor_row_ = d_.cursor_row();
    cursor_col_ = d_.cursor_col();
  }

  Outcome Run() {
    SetAnchor(row_, col_, w_);
    Show(es_.selected);
    if (s_.complete && TryComplete()) return Outcome::kForward;
    for (;;) {
      PlaceCursor();
      Key k = READ_KEY();
      if (IS_ARMED(k)) {
        if (TryComplete()) return Outcome::kForward;
        continue;
      }
      switch (Handle(k)) {
        case kStay:
          break;
        case kComplete:
          if (TryComplete()) return Outcome::kForward;
          break;
        case kBack:
          Leave(ShownText(e_, fs_.copy));
          return Outcome::kBackward;
      }
    }
  }

 private:
  enum Action { kStay, kComplete, kBack };

  void Show(platform::Attr a) { d_.Write(row_, col_, text_, a); }

  void PlaceCursor() {
    d_.SetCursorShape(insert_ ? platform::CursorShape::kInsert
                              : platform::CursorShape::kOverwrite);
    d_.PlaceCursor(row_, col_ + pos_);
  }

  void Leave(const std::string& shown) {
    d_.Write(row_, col_, shown, es_.attr);
    if (cursor_visible_) {
      d_.PlaceCursor(cursor_row_, cursor_col_);
    } else {
      d_.HideCursor();
    }
  }

  // Completing forward: left-justify, required, the picture's conversion,
  // then the text goes into the copy and the variable.
  bool TryComplete() {
    if (e_.attrs & kLeftJustify) {
      size_t b = text_.find_first_not_of(' ');
      text_ = b == std::string::npos ? std::string() : text_.substr(b);
      text_.resize(static_cast<size_t>(w_), ' ');
      Show(es_.selected);
    }
    if ((e_.attrs & kRequired) && IsBlank(text_)) {
      Flash();
      s_.complete = false;
      return false;
    }
    if (e_.has_picture && e_.picture.kind == PictureKind::kTime1) {
      auto t = ParseTimeEntry(text_);
      if (!t) {
        SOUND_BEEP();
        s_.complete = false;
        return false;
      }
      text_ = *t;
    }
    if (e_.var.bound()) {
      e_.var.Assign(text_);
      fs_.copy = std::string(e_.var.view());
    } else {
      fs_.copy = text_;
    }
    Leave(ShownText(e_, fs_.copy));
    return true;
  }

  void Flash() {
    d_.Write(row_, col_, std::string(static_cast<size_t>(w_), kSolidBlock),
             es_.selected);
    platform::keyboard().WaitForKey(kFlashHundredths);
    Show(es_.selected);
  }

  bool LastFilled() const { return text_[static_cast<size_t>(w_ - 1)] != ' '; }

  // Types one character at the cursor. Returns kComplete when the field
  // leaves when full and the last position was typed.
  Action Type(uint8_t c) {
    if (pos_ >= w_) return Refuse();
    if ((e_.attrs & kUpperCase) && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    if (insert_) {
      if (LastFilled()) return Refuse();
      text_.insert(static_cast<size_t>(pos_), 1, static_cast<char>(c));
      text_.pop_back();
    } else {
      text_[static_cast<size_t>(pos_)] = static_cast<char>(c);
    }
    ++pos_;
    Show(es_.selected);
    if ((e_.attrs & kLeaveWhenFull) && pos_ == w_) return kComplete;
    return kStay;
  }

  Action Refuse() {
    SOUND_BEEP();
    return kStay;
  }

  Action Handle(Key k) {
    if (key::IsCharacter(k)) return Type(static_cast<uint8_t>(k));
    switch (k) {
      case key::kKeypadPlus:
        return Type('+');
      case key::kKeypadMinus:
        return Type('-');
      case key::kShiftSpace:
        return Type(' ');
      case key::kKeypadStar:
        if (pos_ >= w_ || LastFilled()) return Refuse();
        text_.insert(static_cast<size_t>(pos_), 1, ' ');
        text_.pop_back();
        Show(es_.selected);
        return kStay;
      case key::kBackspace:
        if (pos_ == 0) return kStay;
        --pos_;
        if (insert_) {
          text_.erase(static_cast<size_t>(pos_), 1);
          text_.push_back(' ');
        } else {
          text_[static_cast<size_t>(pos_)] = ' ';
        }
        Show(es_.selected);
        return kStay;
      case key::kDel:
        if (pos_ >= w_) return Refuse();
        text_.erase(static_cast<size_t>(pos_), 1);
        text_.push_back(' ');
        Show(es_.selected);
        return kStay;
      case key::kIns:
        insert_ = !insert_;
        if (!local_mode_) Wide().insert_mode = insert_;
        return kStay;
      case key::kLeft:
        if (pos_ == 0) return Refuse();
        --pos_;
        return kStay;
      case key::kRight:
        if (pos_ >= w_) return Refuse();
        ++pos_;
        return kStay;
      case key::kHome:
        pos_ = 0;
        return kStay;
      case key::kEnd: {
        int n = static_cast<int>(data::RightTrimmed(text_).size());
        pos_ = n >= w_ ? w_ - 1 : n;
        return kStay;
      }
      case key::kTab: {
        if (pos_ >= w_) return Refuse();
        int next = (pos_ / 8 + 1) * 8;
        if (next >= w_) {
          if (e_.attrs & kLeaveWhenFull) return kComplete;
          next = w_;
        }
        pos_ = next;
        return kStay;
      }
      case key::kShiftTab:
        if (pos_ == 0) return Refuse();
        pos_ = ((pos_ - 1) / 8) * 8;
        return kStay;
      case key::kCtrlLeft: {
        int p = pos_;
        while (p > 0 && text_[static_cast<size_t>(p - 1)] == ' ') --p;
        while (p > 0 && text_[static_cast<size_t>(p - 1)] != ' ') --p;
        if (p == pos_) return Refuse();
        pos_ = p;
        return kStay;
      }
      case key::kCtrlRight: {
        int p = pos_;
        while (p < w_ && text_[static_cast<size_t>(p)] != ' ') ++p;
        while (p < w_ && text_[static_cast<size_t>(p)] == ' ') ++p;
        if (p >= w_) return Refuse();
        pos_ = p;
        return kStay;
      }
      case key::kCtrlHome:
        text_.assign(static_cast<size_t>(w_), ' ');
        pos_ = 0;
        Show(es_.selected);
        return kStay;
      case key::kCtrlEnd:
        for (int p = pos_; p < w_; ++p) text_[static_cast<size_t>(p)] = ' ';
        Show(es_.selected);
        return kStay;
      case key::kCtrlBackslash: {
        if ((e_.attrs & kUpperCase) || pos_ >= w_) return Refuse();
        char& c = text_[static_cast<size_t>(pos_)];
        if (c >= 'a' && c <= 'z') {
          c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
          c = static_cast<char>(c - 'A' + 'a');
        }
        ++pos_;
        Show(es_.selected);
        return kStay;
      }
      case key::kEnter:
      case key::kDown:
        return kComplete;
      case key::kUp:
        return kBack;
      case key::kEsc:
        if (text_ != original_) {
          text_ = original_;
          pos_ = 0;
          Show(es_.selected);
          return kStay;
        }
        return kBack;
      default:
        return Refuse();  // F1 and Shift-F1 too: no screen has help text
    }
  }

  OPEN_SCREEN::State& s_;
  FieldState& fs_;
  const Element& e_;
  const ElementState& es_;
  const int w_;
  platform::Display& d_;
  int row_ = 1, col_ = 1;
  std::string text_, original_;
  bool local_mode_ = false;
  bool insert_ = false;
  int pos_ = 0;
  bool cursor_visible_ = false;
  int cursor_row_ = 1, cursor_col_ = 1;
};

// Range of field numbers, clamped to the screen's fields.
void Clamp(const OPEN_SCREEN::State& s, int* first, int* last) {
  *first = std::max(*first, 1);
  *last = std::min(*last, s.field_count());
}

}  // namespace

Outcome WorkEntry(OPEN_SCREEN::State& s, int f) {
  if (s.field_element(f).width <= 0) return Outcome::kForward;
  EntryEditor editor(s, f);
  return editor.Run();
}

Outcome WorkKeyWait(OPEN_SCREEN::State& s, int f) {
  const FieldState& fs = s.field(f);
  const Element& e = s.field_element(f);
  int row, col;
  const int rep = s.CurrentRepetition(fs.element);
  s.Position(fs.element, rep, &row, &col);
  const std::vector<int16_t>& cells = TextCells(e.text);
  int width = static_cast<int>(cells.size());
  SetAnchor(row, col, width);
  if (s.complete) return Outcome::kForward;
  platform::Display& d = platform::display();
  platform::SavedArea covered = d.Save(platform::Rect{row, col, 1, width});
  DrawCells(s, fs.element, rep, cells, s.elements[fs.element].attr);
  Key k = READ_KEY();
  d.Restore(covered);
  // An armed key ends the wait forward, as it ends an entry field (only Esc
  // and Up would otherwise step back).
  if (IS_ARMED(k)) return Outcome::kForward;
  if (k == key::kEsc || k == key::kUp) return Outcome::kBackward;
  return Outcome::kForward;
}

void ACCEPT() {
  OPEN_SCREEN::State& s = RequireTop("ACCEPT");
  const int n = s.field_count();
  if (n == 0) {
    s.last = 0;
    return;
  }
  int f = std::clamp(s.next, 1, n);
  for (;;) {
    Kind kind = s.field_element(f).kind;
    Outcome o = Outcome::kForward;
    if (kind != Kind::kPass) {
      s.field(f).worked = true;
      switch (kind) {
        case Kind::kEntry:
          o = WorkEntry(s, f);
          break;
        case Kind::kKeyWait:
          o = WorkKeyWait(s, f);
          break;
        case Kind::kMenu:
          o = WorkMenu(s, f);
          break;
        case Kind::kBar:
          o = WorkBar(s, f);
          break;
        default:
          break;
      }
    }
    if (o == Outcome::kForward) {
      s.last = f;
      s.next = f + 1;
      if (f == n) s.complete = false;
      return;
    }
    f = BackwardTarget(s, f);
  }
}

int LAST_FIELD() {
  OPEN_SCREEN::State* s = Top();
  return s ? s->last : 0;
}

platform::Key LAST_KEY() { return Wide().last_key; }

int NEXT_FIELD() { return RequireTop("NEXT_FIELD").next; }

void GOTO_FIELD(int n) {
  OPEN_SCREEN::State& s = RequireTop("GOTO_FIELD");
  s.next = n;
  if (n == s.last) s.complete = false;
  for (int g = std::max(s.last + 1, 1); g < n && g <= s.field_count(); ++g) {
    s.field(g).worked = false;
  }
}

void GOTO_FIELD(Relative r) { GOTO_FIELD(LAST_FIELD() + r.offset); }

void GOTO_FIELD() {
  RequireTop("GOTO_FIELD").complete = true;
  Wide().last_key = key::kNone;
}

void ARM_KEY() { Wide().armed.clear(); }

void ARM_KEY(platform::Key k) { ARM_KEY(k, k); }

void ARM_KEY(platform::Key first, platform::Key last) {
  if (Wide().armed.size() < kMaxArmed) Wide().armed.emplace_back(first, last);
}

bool IS_ARMED(platform::Key k) {
  if (k == key::kNone) return false;
  for (const auto& [first, last] : Wide().armed) {
    if (k >= first && k <= last) return true;
  }
  return false;
}

void SHOW_FIELDS() { SHOW_FIELDS(1, RequireTop("SHOW_FIELDS").field_count()); }

void SHOW_FIELDS(int first, int last) {
  OPEN_SCREEN::State& s = RequireTop("SHOW_FIELDS");
  Clamp(s, &first, &last);
  for (int f = first; f <= last; ++f) {
    FieldState& fs = s.field(f);
    const Element& e = s.field_element(f);
    if (!e.var.bound()) continue;
    fs.copy = std::string(e.var.view());
    if (e.kind == Kind::kEntry) {
      DrawFieldText(s, fs.element, s.CurrentRepetition(fs.element),
                    ShownText(e, fs.copy), s.elements[fs.element].attr);
    }
  }
}

void STORE_FIELDS() {
  STORE_FIELDS(1, RequireTop("STORE_FIELDS").field_count());
}

void STORE_FIELDS(int first, int last) {
  OPEN_SCREEN::State& s = RequireTop("STORE_FIELDS");
  Clamp(s, &first, &last);
  for (int f = first; f <= last; ++f) {
    const Element& e = s.field_element(f);
    if (e.var.bound()) e.var.Assign(s.field(f).copy);
  }
}

void StartCompleteMode() {
  STORE_FIELDS();
  GOTO_FIELD(LAST_FIELD());
  GOTO_FIELD();
}

}  // namespace screen
