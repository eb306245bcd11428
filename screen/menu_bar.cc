// Menu fields (a choice among fixed items) and bar fields (a selection bar
// over the repetitions of a repeat group).
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/devices.h"
#include "screen/engine.h"

namespace screen {
namespace {

using platform::Key;
namespace key = platform::key;

// ------------------------------------------------------------ menu items

struct ItemBox {
  // Covers one screen row, from col to col + width - 1. The neighbour search compares these boxes
  // and never looks at the item texts.
  int row, col, width;
};

// Menu items are placed at repetition 1. The width counts expanded cells rather than UTF-8 bytes,
// so a multi-byte character does not widen the box.
ItemBox BoxOf(const OPEN_SCREEN::State& s, int element) {
  int row, col;
  s.Position(element, 1, &row, &col);
  return ItemBox{row, col,
                 static_cast<int>(TextCells(s.element(element).text).size())};
}

// Both tests are strict, so boxes that merely touch do not overlap: columns 1 to 5 and a box
// starting at column 6 give 6 < 6, which is false.
bool ColumnsOverlap(const ItemBox& a, const ItemBox& b) {
  return a.col < b.col + b.width && b.col < a.col + a.width;
}

int Distance(const ItemBox& a, const ItemBox& b) {
  // Multiplying before dividing keeps part of the 3.2 ratio: 1 row counts as 3 columns, 2 rows as
  // 6, 5 rows as 16. The result stays squared because it is only compared with other distances.
  int dr = (b.row - a.row) * 80 / 25;  // truncated toward zero
  int dc = b.col - a.col;
  return dr * dr + dc * dc;
}

// Up (dir -1) or Down (dir +1): among items overlapping in columns, the
// nearest on that side by row (ties: smaller column distance), else the
// farthest on the other side.
int Vertical(const std::vector<ItemBox>& b, int i, int dir) {
  // Items on the same row have rows == 0 and fall through both branches. With items stacked on
  // rows 5, 6 and 8, Down from row 8 sees -3 and -2, finds no best and wraps to row 5. On a full
  // tie the strict comparisons keep the earlier item.
  int best = -1, best_rows = 0, best_cols = 0;
  int far = -1, far_rows = 0, far_cols = 0;
  for (int j = 0; j < static_cast<int>(b.size()); ++j) {
    if (j == i || !ColumnsOverlap(b[i], b[j])) continue;
    int rows = (b[j].row - b[i].row) * dir;
    int cols = std::abs(b[j].col - b[i].col);
    if (rows > 0) {
      if (best < 0 || rows < best_rows ||
          (rows == best_rows && cols < best_cols)) {
        best = j, best_rows = rows, best_cols = cols;
      }
    } else if (rows < 0) {
      if (far < 0 || -rows > far_rows ||
          (-rows == far_rows && cols < far_cols)) {
        far = j, far_rows = -rows, far_cols = cols;
      }
    }
  }
  if (best >= 0) return best;
  // Returning i itself makes the key a move onto the same item, so the result is always a valid
  // index.
  return far >= 0 ? far : i;
}

// Left (dir -1) or Right (dir +1).
int Horizontal(const std::vector<ItemBox>& b, int i, int dir) {
  const int n = static_cast<int>(b.size());
  int near = -1, near_d = 0, far = -1, far_d = 0;
  bool same_row = false;
  for (int j = 0; j < n; ++j) {
    if (j == i || b[j].row != b[i].row) continue;
    same_row = true;
    int d = (b[j].col - b[i].col) * dir;
    if (d > 0 && (near < 0 || d < near_d)) near = j, near_d = d;
    if (d < 0 && (far < 0 || -d > far_d)) far = j, far_d = -d;
  }
  // Any other item on the row confines the move to that row. With columns 10, 20 and 30, Right
  // from 30 wraps to 10, the farthest on the other side, even if another row has an item further
  // right.
  if (same_row) return near >= 0 ? near : (far >= 0 ? far : i);
  // Reached only when the item is alone on its row: the nearest item on the wanted side wins, else
  // the nearest item anywhere.
  int side = -1, side_d = INT_MAX, any = -1, any_d = INT_MAX;
  for (int j = 0; j < n; ++j) {
    if (j == i) continue;
    int d = Distance(b[i], b[j]);
    if ((b[j].col - b[i].col) * dir > 0 && d < side_d) side = j, side_d = d;
    if (d < any_d) any = j, any_d = d;
  }
  if (side >= 0) return side;
  return any >= 0 ? any : i;
}

// Trailing blanks are ignored because the stored text is padded to the variable's width, so "No"
// matches a variable holding "No   ".
bool SameText(std::string_view item, std::string_view var) {
  return data::RightTrimmed(item) == data::RightTrimmed(var);
}

std::string ItemText(const OPEN_SCREEN::State& s, int element) {
  std::string t;
  for (int16_t c : TextCells(s.element(element).text)) {
    t.push_back(static_cast<char>(c == kTransparent ? ' ' : c));
  }
  return t;
}

void DrawItem(OPEN_SCREEN::State& s, int element, bool current) {
  const ElementState& es = s.elements[element];
  DrawCells(s, element, 1, TextCells(s.element(element).text),
            current ? es.selected : es.attr);
}

int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool IsLetterOrDigit(Key k) {
  return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') ||
         (k >= 'a' && k <= 'z');
}

}  // namespace

// The order of the four entries must match enum Direction, since WorkMenu indexes them with kUpDir
// to kRightDir. The values are positions in menu.items, not element indices, so this has to run
// again whenever that list changes.
void ComputeNeighbours(const OPEN_SCREEN::State& s, FieldState& menu) {
  std::vector<ItemBox> boxes;
  for (int e : menu.items) boxes.push_back(BoxOf(s, e));
  menu.neighbours.clear();
  for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
    menu.neighbours.push_back({Vertical(boxes, i, -1), Vertical(boxes, i, 1),
                               Horizontal(boxes, i, -1),
                               Horizontal(boxes, i, 1)});
  }
}

Outcome WorkMenu(OPEN_SCREEN::State& s, int f) {
  FieldState& fs = s.field(f);
  const Element& e = s.field_element(f);
  const int n = static_cast<int>(fs.items.size());
  // Cleared before anything can return, so CHOICE gives 0 after an empty menu, an armed key or a
  // backward move.
  fs.chosen = 0;
  if (n == 0) return Outcome::kForward;
  int cur = 0;
  if (e.var.bound()) {
    for (int i = 0; i < n; ++i) {
      if (SameText(ItemText(s, fs.items[i]), e.var.view())) {
        cur = i;
        break;
      }
    }
  }
  // The old item is redrawn in its normal colour before cur changes; afterwards its index would be
  // lost. The field's copy follows each move, while the variable is written only by choose, so a
  // later STORE_FIELDS can store an item that was highlighted but not chosen.
  auto set_current = [&](int i) {
    DrawItem(s, fs.items[cur], false);
    cur = i;
    DrawItem(s, fs.items[cur], true);
    ItemBox b = BoxOf(s, fs.items[cur]);
    SetAnchor(b.row, b.col, b.width);
    fs.copy = ItemText(s, fs.items[cur]);
    if (e.var.bound()) fs.copy.resize(static_cast<size_t>(e.var.width()), ' ');
  };
  auto choose = [&]() {
    // Item numbers seen by callers start at 1, which leaves 0 to mean that nothing was chosen.
    fs.chosen = cur + 1;
    if (e.var.bound()) e.var.Assign(fs.copy);
    DrawItem(s, fs.items[cur], false);
    return Outcome::kForward;
  };
  set_current(cur);
  // Complete mode takes the item matching the variable, or the first item when none matches,
  // without reading a key.
  if (s.complete) return choose();
  for (;;) {
    Key k = READ_KEY();
    // Tested before the switch, so arming Enter or a letter replaces its usual meaning: the field
    // ends forward with chosen still 0 and the variable unchanged.
    if (IS_ARMED(k)) {
      DrawItem(s, fs.items[cur], false);
      return Outcome::kForward;
    }
    switch (k) {
      case key::kUp:
        set_current(fs.neighbours[cur][kUpDir]);
        break;
      case key::kDown:
        set_current(fs.neighbours[cur][kDownDir]);
        break;
      case key::kLeft:
        set_current(fs.neighbours[cur][kLeftDir]);
        break;
      case key::kRight:
        set_current(fs.neighbours[cur][kRightDir]);
        break;
      case key::kHome:
        set_current(0);
        break;
      case key::kEnd:
        set_current(n - 1);
        break;
      case key::kTab:
        set_current((cur + 1) % n);
        break;
      case key::kShiftTab:
        // Adding n first keeps the remainder from going negative: with 4 items, cur 0 gives 3 % 4
        // = 3, the last item.
        set_current((cur + n - 1) % n);
        break;
      case key::kEnter:
        return choose();
      case key::kEsc:
        DrawItem(s, fs.items[cur], false);
        return Outcome::kBackward;
      default: {
        if (!IsLetterOrDigit(k)) {
          SOUND_BEEP();
          break;
        }
        int found = -1;
        // The search starts after the current item and reaches the current one last, at step n.
        // Pressing the same letter repeatedly therefore cycles through the items that begin with
        // it, and a sole match stays put without a beep.
        for (int step = 1; step <= n && found < 0; ++step) {
          int i = (cur + step) % n;
          std::string t = ItemText(s, fs.items[i]);
          if (!t.empty() && Lower(static_cast<uint8_t>(t[0])) == Lower(k)) {
            found = i;
          }
        }
        if (found < 0) {
          SOUND_BEEP();
        } else {
          set_current(found);
        }
      }
    }
  }
}

int CHOICE() { return CHOICE(LAST_FIELD()); }

int CHOICE(int field) {
  OPEN_SCREEN::State& s = RequireTop("CHOICE");
  // Field 0, which LAST_FIELD gives before any field has returned, falls in this range check and
  // yields 0.
  if (field < 1 || field > s.field_count()) return 0;
  return s.field(field).chosen;
}

// ------------------------------------------------------------ bar fields

namespace {

// Items are numbered down each column first: with down 3 and across 2, items 1 to 3 form the first
// column and 4 to 6 the second. The index variable is read once at the start and written only when
// the field ends forward through Forward.
class BarWorker {
 public:
  BarWorker(OPEN_SCREEN::State& s, int f)
      : s_(s), i_(s.field(f).element), e_(s.field_element(f)) {
    int g = s.elements[i_].group;
    if (g >= 0) {
      const Element& grp = s.element(g);
      // The lower bound of 1 keeps the remainders in Step from dividing by zero. An element
      // outside a group keeps the defaults, a single item.
      down_ = std::max(grp.down, 1);
      count_ = down_ * std::max(grp.across, 1);
      index_ = grp.index;
    }
  }

  Outcome Run() {
    int n = index_.get();
    // An index outside 1 to count_ starts at item 1; if the starting item is blank, the first
    // nonblank one is used instead. When all are blank the field returns without reading a key or
    // changing the index.
    if (n < 1 || n > count_) n = 1;
    if (Blank(n)) {
      n = 0;
      for (int k = 1; k <= count_ && n == 0; ++k) {
        if (!Blank(k)) n = k;
      }
      if (n == 0) {  // nothing to stand on
        platform::Rect r = RectAt(1);
        SetAnchor(r.row, r.col, r.width);
        return Outcome::kForward;
      }
    }
    if (s_.complete) return Forward(n);
    n_ = n;
    ShowBar();
    for (;;) {
      Key k = READ_KEY();
      // Unlike in a menu, an armed key still stores the current item in the index variable.
      if (IS_ARMED(k)) return Forward(n_);
      switch (Apply(k)) {
        case kWait:
          break;
        case kReturn:
          return Forward(n_);
        case kBack:
          HideBar();
          return Outcome::kBackward;
      }
    }
  }

 private:
  enum Result { kWait, kReturn, kBack };

  // One application of a movement key from item n_; moves n_ or says how the
  // field ends.
  Result Step(Key k) {
    switch (k) {
      case key::kDown:
        // With down_ 3, items 3 and 6 are column bottoms. With down_ 1 the remainder is always 0,
        // so Down always ends the field.
        if (n_ % down_ == 0) return kReturn;
        ++n_;
        return kWait;
      case key::kUp:
        // The separate test for down_ == 1 is needed because n_ % 1 is never 1. With down_ 3,
        // items 1 and 4 are column tops.
        if (down_ == 1 || n_ % down_ == 1) return kReturn;
        --n_;
        return kWait;
      case key::kTab:
        if (n_ == count_) return kReturn;
        ++n_;
        return kWait;
      case key::kShiftTab:
        if (n_ == 1) return kBack;
        --n_;
        return kWait;
      case key::kLeft:
        // In a single column there is nothing beside the item, so Left and Right act as Shift-Tab
        // and Tab and can end the field at the first or last item.
        if (count_ == down_) return Step(key::kShiftTab);
        if (n_ - down_ < 1) {
          SOUND_BEEP();
          return kWait;
        }
        n_ -= down_;
        return kWait;
      case key::kRight:
        if (count_ == down_) return Step(key::kTab);
        // With down_ 3 and count_ 6, Right from 2 goes to 5, while from 5 it would reach 8 and is
        // refused.
        if (n_ + down_ > count_) {
          SOUND_BEEP();
          return kWait;
        }
        n_ += down_;
        return kWait;
      default:
        return kWait;
    }
  }

  // A movement key, applied again while it lands on blank items.
  Result Move(Key k) {
    int from = n_;
    // The loop ends because each Step moves n_ further the same way, ends the field, or leaves n_
    // unchanged at an edge.
    for (;;) {
      int before = n_;
      Result r = Step(k);
      if (r != kWait) {
        // Undoing the steps over blank items lets Apply see no movement, so the bar is not redrawn
        // elsewhere just before the field is left.
        if (r == kBack) n_ = from;
        return r;
      }
      if (n_ == before) return kWait;  // refused at an edge
      if (!Blank(n_)) return kWait;
    }
  }

  Result Apply(Key k) {
    int old = n_;
    Result r = kWait;
    switch (k) {
      case key::kEsc:
        return kBack;
      case key::kEnter:
      case key::kBackspace:
      case key::kPgUp:
      case key::kPgDn:
      case key::kIns:
      case key::kDel:
      case key::kCtrlPgUp:
      case key::kCtrlPgDn:
        return kReturn;
      case key::kDown:
      case key::kUp:
      case key::kTab:
      case key::kShiftTab:
      case key::kLeft:
      case key::kRight:
        r = Move(k);
        break;
      case key::kHome:
        n_ = 1;
        if (Blank(n_)) r = Move(key::kTab);
        break;
      case key::kEnd:
        n_ = count_;
        if (Blank(n_)) r = Move(key::kShiftTab);
        break;
      default:
        if (key::IsCharacter(k)) return kReturn;
        SOUND_BEEP();
        return kWait;
    }
    if (n_ != old) {
      int moved = n_;
      n_ = old;
      // The old bar must be hidden first: ShowBar overwrites under_, and the former colours of the
      // old rectangle would be lost.
      HideBar();
      n_ = moved;
      ShowBar();
    }
    return r;
  }

  platform::Rect RectAt(int k) const {
    int row, col;
    s_.Position(i_, k, &row, &col);
    return platform::Rect{row, col, e_.height, e_.width};
  }

  bool Blank(int k) const { return ShowsBlank(RectAt(k)); }

  void ShowBar() {
    platform::Rect r = RectAt(n_);
    platform::Display& d = platform::display();
    // Saved before painting, otherwise under_ would hold the bar's own colour and HideBar could
    // not bring back the former one.
    under_ = d.Save(r);
    d.Paint(r, s_.elements[i_].selected);
    shown_ = true;
    SetAnchor(r.row, r.col, r.width);
  }

  // Gives the bar's rectangle its former colours back, keeping whatever
  // characters it shows now.
  void HideBar() {
    // Forward also runs when no bar was drawn, as in complete mode, and under_ then holds nothing
    // to put back.
    if (!shown_) return;
    platform::Display& d = platform::display();
    const platform::Rect& r = under_.rect;
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x) {
        platform::Cell c = d.At(r.row + y, r.col + x);
        // Saved cells lie row by row: in a rectangle 20 wide, y 1 and x 3 is cell 23.
        c.attr = under_.cells[static_cast<size_t>(y * r.width + x)].attr;
        d.Put(r.row + y, r.col + x, c);
      }
    }
    shown_ = false;
  }

  // Takes the item as an argument because complete mode calls it before n_ is set.
  Outcome Forward(int n) {
    HideBar();
    platform::Rect r = RectAt(n);
    SetAnchor(r.row, r.col, r.width);
    index_.set(n);
    return Outcome::kForward;
  }

  OPEN_SCREEN::State& s_;
  int i_;
  const Element& e_;
  int down_ = 1, count_ = 1;
  IndexVar index_;
  int n_ = 1;
  bool shown_ = false;
  // Meaningful only while shown_ is true.
  platform::SavedArea under_;
};

}  // namespace

// Each visit builds a new worker, so the position carries over only through the index variable;
// after a backward exit that variable still holds its earlier value.
Outcome WorkBar(OPEN_SCREEN::State& s, int f) {
  BarWorker bar(s, f);
  return bar.Run();
}

}  // namespace screen
