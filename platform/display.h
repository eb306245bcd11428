// The 80x25 colour text screen as cells, with damage tracking for renderers.
#ifndef KSW_PLATFORM_DISPLAY_H_
#define KSW_PLATFORM_DISPLAY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A PC text attribute: bits 0-3 foreground (0..15), bits 4-6 background
// (0..7), bit 7 blink.
using Attr = uint8_t;
constexpr Attr MakeAttr(int fg, int bg, bool blink = false) {
  return static_cast<Attr>((fg & 15) | ((bg & 7) << 4) | (blink ? 0x80 : 0));
}

struct Cell {
  uint8_t ch = ' ';  // code page 437 byte
  Attr attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A rectangle of the screen; row and col are 1-based.
struct Rect {
  int row = 1, col = 1, height = 0, width = 0;
};

enum class CursorShape { kOverwrite, kInsert };

// The last scroll of a rectangle since the renderer last asked: rows moved up
// by `rows` (negative: down). A renderer may copy it with a terminal scroll
// before it writes the remaining differences.
struct ScrollHint {
  Rect rect;
  int rows = 0;
};

// Cells saved from a rectangle, to be put back by Restore.
struct SavedArea {
  Rect rect;
  std::vector<Cell> cells;
};

// The display every procedure draws on. Rows 1..25, columns 1..80; writes
// outside the screen are clipped. Every change marks its rows damaged until a
// renderer calls TakeDamage(). The same class serves the real terminal (which
// renders it) and tests (which read it back).
class Display {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // Every cell a blank in light grey on black, every row damaged, the
  // cursor hidden in the overwrite shape.
  Display();

  // The cell at (row, col); a blank in light grey on black off the screen.
  Cell At(int row, int col) const;
  // Sets one cell; nothing happens off the screen.
  void Put(int row, int col, Cell cell);
  // Writes CP437 bytes from (row, col) in one attribute, along the row only
  // (no wrap); the bytes that fall off the screen are dropped.
  void Write(int row, int col, std::string_view cp437, Attr attr);
  // Sets every cell of r (clipped to the screen).
  void Fill(const Rect& r, Cell cell);
  // Changes the attribute of every cell of r, keeping the characters.
  void Paint(const Rect& r, Attr attr);
  // The cells of r clipped to the screen, with the clipped rectangle.
  SavedArea Save(const Rect& r) const;
  // Puts saved cells back where they were taken; a SavedArea whose cells do
  // not match its rectangle is ignored.
  void Restore(const SavedArea& saved);
  // Moves the rectangle's rows up (or down) by n, filling vacated rows with
  // `fill`. Renderers may turn this into a terminal scroll.
  void ScrollUp(const Rect& r, int n, Cell fill);
  void ScrollDown(const Rect& r, int n, Cell fill);

  // The cursor: hidden, or shown at a cell (moved onto the screen when
  // (row, col) is off it), in the overwrite or insert shape.
  void HideCursor();
  void PlaceCursor(int row, int col);
  void SetCursorShape(CursorShape shape);
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  CursorShape cursor_shape() const { return cursor_shape_; }

  // A short tone; counted so tests can see it.
  void Beep();
  int beeps() const { return beeps_; }
  int TakeBeeps();  // pending beeps for the renderer; resets to 0

  // Damage: rows changed since the last TakeDamage(). Only real changes
  // count: writing what a cell already holds damages nothing.
  bool RowDamaged(int row) const;
  std::vector<bool> TakeDamage();
  // The last scroll since the previous call, if any; clears it.
  bool TakeScrollHint(ScrollHint* hint);

  // Test helpers: one row as UTF-8 text (CP437 glyphs), the whole screen as
  // 25 lines each ending in '\n', one row's attributes as runs
  // ("1-10:1F 11-80:07", hex attributes), and a golden snapshot of the whole
  // screen: per row "NN|text| runs", then the cursor line.
  std::string RowText(int row) const;
  // `width` cells from (row, col) as UTF-8 text; cells off the screen read
  // as blanks.
  std::string TextAt(int row, int col, int width) const;
  std::string Text() const;
  std::string AttrRuns(int row) const;
  std::string Snapshot() const;

  // Called after every change, so a real terminal can render when the
  // program waits for a key. Null by default.
  void set_on_change(void (*fn)(void*), void* ctx);

 private:
  Cell cells_[kRows][kCols];
  bool damaged_[kRows];
  bool cursor_visible_ = false;
  int cursor_row_ = 1, cursor_col_ = 1;
  CursorShape cursor_shape_ = CursorShape::kOverwrite;
  int beeps_ = 0;
  int pending_beeps_ = 0;
  void (*on_change_)(void*) = nullptr;
  void* on_change_ctx_ = nullptr;
  std::optional<ScrollHint> last_scroll_;

  void MoveRows(const Rect& r, int n, Cell fill);  // n > 0 up, n < 0 down
  void Changed();
};

// CP437 byte -> UTF-8 glyph (all 256 codes, including 1..31 and 127).
std::string_view Cp437ToUtf8(uint8_t ch);
// UTF-8 text (declaration text in source files) -> CP437 bytes. Characters
// without a CP437 glyph become '?'.
std::string Utf8ToCp437(std::string_view utf8);

// Fills r with blanks in `attr` and draws a double-line frame (CP437 0xC9
// 0xBB 0xC8 0xBC corners, 0xCD and 0xBA sides) on its edge: the boxes the
// program draws outside any screen declaration (the stop box, the printer's
// device-error prompt). Requires: r at least 2 x 2.
void DrawDoubleBox(Display& d, const Rect& r, Attr attr);

}  // namespace platform

#endif  // KSW_PLATFORM_DISPLAY_H_
