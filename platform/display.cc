// The 80x25 cell display: drawing, save/restore, scrolling, cursor, damage.
#include "platform/display.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cp437.h"

namespace platform {
namespace {

// The part of r that lies on the screen; height or width 0 when none does.
Rect Clip(const Rect& r) {
  // Works on inclusive edges: a 5 x 10 rectangle at (24, 78) has edges 28 and 87, cut to 25 and
  // 80, so 2 x 3 cells remain at (24, 78).
  int top = std::max(r.row, 1);
  int left = std::max(r.col, 1);
  int bottom = std::min(r.row + r.height - 1, Display::kRows);
  int right = std::min(r.col + r.width - 1, Display::kCols);
  // Both sizes become 0, so callers' loops run no pass, even though top or left may itself lie off
  // the screen here.
  if (bottom < top || right < left) return Rect{top, left, 0, 0};
  return Rect{top, left, bottom - top + 1, right - left + 1};
}

}  // namespace

Display::Display() {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) cells_[r][c] = Cell{};
    // damaged_ has no initializer in the class; starting true makes the first TakeDamage() report
    // the whole screen.
    damaged_[r] = true;
  }
}

Cell Display::At(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return Cell{};
  return cells_[row - 1][col - 1];
}

void Display::Put(int row, int col, Cell cell) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  Cell& c = cells_[row - 1][col - 1];
  if (c == cell) return;
  c = cell;
  damaged_[row - 1] = true;
  Changed();
}

void Display::Write(int row, int col, std::string_view cp437, Attr attr) {
  if (row < 1 || row > kRows) return;
  bool changed = false;
  for (size_t i = 0; i < cp437.size(); ++i) {
    int c = col + static_cast<int>(i);
    // Text may start left of the screen: with col -1, "ABCD" loses A and B, and C lands in column
    // 1.
    if (c < 1) continue;
    if (c > kCols) break;
    Cell cell{static_cast<uint8_t>(cp437[i]), attr};
    if (cells_[row - 1][c - 1] != cell) {
      cells_[row - 1][c - 1] = cell;
      changed = true;
    }
  }
  // One notification for the whole string, sent once the cells and the damage flag are set, so the
  // callback sees the finished row.
  if (changed) {
    damaged_[row - 1] = true;
    Changed();
  }
}

void Display::Fill(const Rect& r, Cell cell) {
  Rect k = Clip(r);
  bool changed = false;
  for (int row = k.row; row < k.row + k.height; ++row) {
    for (int col = k.col; col < k.col + k.width; ++col) {
      Cell& c = cells_[row - 1][col - 1];
      if (c != cell) {
        c = cell;
        damaged_[row - 1] = true;
        changed = true;
      }
    }
  }
  if (changed) Changed();
}

void Display::Paint(const Rect& r, Attr attr) {
  Rect k = Clip(r);
  bool changed = false;
  for (int row = k.row; row < k.row + k.height; ++row) {
    for (int col = k.col; col < k.col + k.width; ++col) {
      Cell& c = cells_[row - 1][col - 1];
      if (c.attr != attr) {
        c.attr = attr;
        damaged_[row - 1] = true;
        changed = true;
      }
    }
  }
  if (changed) Changed();
}

SavedArea Display::Save(const Rect& r) const {
  SavedArea saved;
  // Keeps the clipped rectangle, not r, so that the cell count matches it; cells go in row by row,
  // the order Restore reads them.
  saved.rect = Clip(r);
  const Rect& k = saved.rect;
  saved.cells.reserve(static_cast<size_t>(k.height) * k.width);
  for (int row = k.row; row < k.row + k.height; ++row) {
    for (int col = k.col; col < k.col + k.width; ++col) {
      saved.cells.push_back(cells_[row - 1][col - 1]);
    }
  }
  return saved;
}

void Display::Restore(const SavedArea& saved) {
  const Rect& k = saved.rect;
  // This match keeps the index i below within saved.cells.
  if (saved.cells.size() != static_cast<size_t>(k.height) * k.width) return;
  bool changed = false;
  size_t i = 0;
  for (int row = k.row; row < k.row + k.height; ++row) {
    for (int col = k.col; col < k.col + k.width; ++col, ++i) {
      // SavedArea is an open struct, so its rectangle need not come from Clip. Skipped cells still
      // advance i in the loop header, keeping the rest aligned.
      if (row < 1 || row > kRows || col < 1 || col > kCols) continue;
      Cell& c = cells_[row - 1][col - 1];
      if (c != saved.cells[i]) {
        c = saved.cells[i];
        damaged_[row - 1] = true;
        changed = true;
      }
    }
  }
  if (changed) Changed();
}

void Display::MoveRows(const Rect& r, int n, Cell fill) {
  Rect k = Clip(r);
  if (k.height == 0 || n == 0) return;
  // Scrolling by more than the height only clears: 10 rows in a 4-row rectangle becomes 4, and
  // every row takes the fill.
  int count = std::min(std::abs(n), k.height);
  bool changed = false;
  // Source row 0 stands for the fill cell; it is free for this because screen rows start at 1.
  auto copy_row = [&](int to, int from) {
    for (int col = k.col; col < k.col + k.width; ++col) {
      Cell v = from ? cells_[from - 1][col - 1] : fill;
      Cell& c = cells_[to - 1][col - 1];
      if (c != v) {
        c = v;
        damaged_[to - 1] = true;
        changed = true;
      }
    }
  };
  int bottom = k.row + k.height - 1;
  if (n > 0) {  // up
    // Goes top down so each source row is read before it is overwritten. For rows 5 to 10 and n =
    // 2, row 5 takes 7, row 8 takes 10, and rows 9 and 10 are filled.
    for (int row = k.row; row <= bottom; ++row) {
      copy_row(row, row + count <= bottom ? row + count : 0);
    }
  } else {  // down
    // The mirror case needs bottom up: with the same rectangle, row 10 takes 8, row 7 takes 5,
    // then 6 and 5 are filled.
    for (int row = bottom; row >= k.row; --row) {
      copy_row(row, row - count >= k.row ? row - count : 0);
    }
  }
  if (changed) {
    // Replaces any hint not yet taken rather than adding to it, and is set before Changed() so the
    // callback can already take it.
    last_scroll_ = ScrollHint{k, n > 0 ? count : -count};
    Changed();
  }
}

void Display::ScrollUp(const Rect& r, int n, Cell fill) {
  if (n > 0) MoveRows(r, n, fill);
}

void Display::ScrollDown(const Rect& r, int n, Cell fill) {
  // The sign carries the direction, so the n > 0 test also stops a negative count from turning
  // into an upward scroll.
  if (n > 0) MoveRows(r, -n, fill);
}

void Display::HideCursor() {
  if (!cursor_visible_) return;
  cursor_visible_ = false;
  Changed();
}

void Display::PlaceCursor(int row, int col) {
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kCols);
  // Compared after clamping, so a repeated off-screen position is no change. A hidden cursor
  // passes this test even at its old cell, because it must be shown again.
  if (cursor_visible_ && cursor_row_ == row && cursor_col_ == col) return;
  cursor_visible_ = true;
  cursor_row_ = row;
  cursor_col_ = col;
  Changed();
}

void Display::SetCursorShape(CursorShape shape) {
  if (cursor_shape_ == shape) return;
  cursor_shape_ = shape;
  Changed();
}

void Display::Beep() {
  // beeps_ is a running total that is never reset; TakeBeeps() drains only pending_beeps_.
  ++beeps_;
  ++pending_beeps_;
  Changed();
}

int Display::TakeBeeps() {
  int n = pending_beeps_;
  pending_beeps_ = 0;
  return n;
}

bool Display::RowDamaged(int row) const {
  if (row < 1 || row > kRows) return false;
  return damaged_[row - 1];
}

std::vector<bool> Display::TakeDamage() {
  // Index 0 of the result is screen row 1. The flags are copied before they are cleared.
  std::vector<bool> d(damaged_, damaged_ + kRows);
  std::fill(damaged_, damaged_ + kRows, false);
  return d;
}

bool Display::TakeScrollHint(ScrollHint* hint) {
  // With no scroll recorded, *hint is left untouched.
  if (!last_scroll_) return false;
  *hint = *last_scroll_;
  last_scroll_.reset();
  return true;
}

std::string Display::RowText(int row) const {
  std::string s;
  if (row < 1 || row > kRows) return s;
  for (int col = 0; col < kCols; ++col) {
    s += Cp437ToUtf8(cells_[row - 1][col].ch);
  }
  return s;
}

std::string Display::TextAt(int row, int col, int width) const {
  std::string s;
  // Reading through At() gives blanks off the screen, whereas RowText() returns an empty string
  // for a bad row.
  for (int c = col; c < col + width; ++c) s += Cp437ToUtf8(At(row, c).ch);
  return s;
}

std::string Display::Text() const {
  std::string s;
  for (int row = 1; row <= kRows; ++row) {
    s += RowText(row);
    s += '\n';
  }
  return s;
}

std::string Display::AttrRuns(int row) const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  if (row < 1 || row > kRows) return s;
  int start = 1;
  // Runs one column past the edge to close the last run. With 1F in columns 1 to 10 and 07 after,
  // column 11 emits "1-10:1F" and column 81 emits "11-80:07".
  for (int col = 2; col <= kCols + 1; ++col) {
    Attr a = cells_[row - 1][start - 1].attr;
    if (col <= kCols && cells_[row - 1][col - 1].attr == a) continue;
    if (!s.empty()) s += ' ';
    s += std::to_string(start);
    if (col - 1 != start) {
      s += '-';  // appended: GCC 12 at -O3 warns falsely on "-" + string
      s += std::to_string(col - 1);
    }
    s += ':';
    s += kHex[a >> 4];
    s += kHex[a & 15];
    start = col;
  }
  return s;
}

std::string Display::Snapshot() const {
  std::string s;
  for (int row = 1; row <= kRows; ++row) {
    char num[4] = {static_cast<char>('0' + row / 10),
                   static_cast<char>('0' + row % 10), '|', 0};
    s += num;
    s += RowText(row);
    s += "| ";
    s += AttrRuns(row);
    s += '\n';
  }
  s += "cursor ";
  if (cursor_visible_) {
    s += std::to_string(cursor_row_) + "," + std::to_string(cursor_col_);
    s += cursor_shape_ == CursorShape::kInsert ? " insert" : " overwrite";
  } else {
    s += "hidden";
  }
  s += '\n';
  return s;
}

void Display::set_on_change(void (*fn)(void*), void* ctx) {
  on_change_ = fn;
  on_change_ctx_ = ctx;
}

void Display::Changed() {
  // Runs inside the drawing call, so a callback that changes the display itself re-enters here.
  if (on_change_ != nullptr) on_change_(on_change_ctx_);
}

void DrawDoubleBox(Display& d, const Rect& r, Attr attr) {
  const int last_row = r.row + r.height - 1;
  const int last_col = r.col + r.width - 1;
  // The fill comes first because it covers the edge cells too and would erase a frame already
  // drawn.
  d.Fill(r, Cell{' ', attr});
  // front() and back() need a non-empty string, which the required minimum width guarantees.
  std::string top(static_cast<size_t>(r.width), '\xCD');
  top.front() = '\xC9';
  top.back() = '\xBB';
  std::string bottom(static_cast<size_t>(r.width), '\xCD');
  bottom.front() = '\xC8';
  bottom.back() = '\xBC';
  d.Write(r.row, r.col, top, attr);
  d.Write(last_row, r.col, bottom, attr);
  // The corner rows are left out: height 3 gives one pass, height 2 none.
  for (int row = r.row + 1; row < last_row; ++row) {
    d.Put(row, r.col, Cell{0xBA, attr});
    d.Put(row, last_col, Cell{0xBA, attr});
  }
}

}  // namespace platform
