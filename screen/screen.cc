// Opening and closing screens, colours, placement, display fields, the
// program-wide settings and the operations that need no field work.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/cp437.h"
#include "platform/devices.h"
#include "screen/engine.h"

namespace screen {
namespace {

// Builds screens from their declaration tables, keeps the open ones on a stack of raw pointers
// owned by their OPEN_SCREEN objects, and draws output that needs no field work. Opening saves the
// window's cells, paints in a fixed order and pushes the state last; closing runs in reverse order
// and puts cells and cursor back. DISPLAY calls find their field by name on the top screen, format
// the value and draw it at the group's current repetition. Settings that outlive a screen, such as
// the anchor and default colours, sit in the object Wide() returns.
std::vector<OPEN_SCREEN::State*>& Stack() {
  static std::vector<OPEN_SCREEN::State*> stack;
  return stack;
}

[[noreturn]] void Misuse(const std::string& what) {
  std::fprintf(stderr, "screen engine: %s\n", what.c_str());
  std::abort();
}

// Backgrounds have three bits, so the old foreground loses its bright bit on becoming one: 14 on 1
// turns into 1 on 6. The blink bit is carried over.
platform::Attr Reversed(platform::Attr a) {
  int fg = a & 15, bg = (a >> 4) & 7;
  return platform::MakeAttr(bg, fg & 7, (a & 0x80) != 0);
}

// Returns an index into the declaration's elements. An unknown name aborts through Misuse(), which
// does not return, so callers need no failure check.
int FindGroup(const ScreenDecl& d, std::string_view name) {
  for (size_t i = 0; i < d.elements.size(); ++i) {
    if (d.elements[i].kind == Kind::kRepeat && d.elements[i].name == name) {
      return static_cast<int>(i);
    }
  }
  Misuse("no repeat group named " + std::string(name));
}

int FindDisplay(OPEN_SCREEN::State& s, std::string_view name) {
  const auto& els = s.decl->elements;
  for (size_t i = 0; i < els.size(); ++i) {
    if (els[i].kind == Kind::kDisplay && els[i].name == name) {
      return static_cast<int>(i);
    }
  }
  Misuse("no display field named " + std::string(name));
}

}  // namespace

// Draws one cell per entry from the element's position at repetition k. Transparent entries are
// skipped and leave both character and attribute beneath untouched.
void DrawCells(OPEN_SCREEN::State& s, int i, int k,
               const std::vector<int16_t>& cells, platform::Attr attr) {
  int row, col;
  s.Position(i, k, &row, &col);
  platform::Display& d = platform::display();
  for (size_t j = 0; j < cells.size(); ++j) {
    if (cells[j] == kTransparent) continue;
    d.Put(row, col + static_cast<int>(j),
          platform::Cell{static_cast<uint8_t>(cells[j]), attr});
  }
}

// ------------------------------------------------------------- colours

platform::Attr Colour::Resolve(platform::Attr beneath) const {
  platform::Attr a = from_screen ? beneath : platform::MakeAttr(fg, bg);
  if (bright) a |= 0x08;
  if (blink) a |= 0x80;
  // Reversing comes last, so a foreground made bright above loses that bit again, while blink
  // survives.
  if (reverse) a = Reversed(a);
  return a;
}

// ----------------------------------------------------------- text cells

const std::vector<int16_t>& TextCells(std::string_view utf8) {
  // Keyed by content, so a text held in a temporary buffer cannot alias
  // another one that later lives at the same address.
  static std::map<std::string, std::vector<int16_t>, std::less<>> cache;
  auto it = cache.find(utf8);
  if (it != cache.end()) return it->second;
  std::vector<int16_t> cells;
  std::string_view in = utf8;
  while (!in.empty()) {
    size_t run_len = 0;
    // A run needs a character before it to repeat, so at the start of a text it is not looked for
    // and the brace is decoded like other characters.
    int run = cells.empty() ? -1 : platform::RunCount(in, &run_len);
    if (run >= 0) {
      int16_t c = cells.back();
      // The character already stored counts as one of the run, so it is taken out first: "═{18}"
      // gives 18 cells, not 19.
      cells.pop_back();
      cells.insert(cells.end(), static_cast<size_t>(run), c);
      in.remove_prefix(run_len);
      continue;
    }
    char32_t cp = 0;
    int n = platform::DecodeUtf8(in, &cp);
    if (n <= 0) {
      cells.push_back('?');
      // Undecodable input shows as one '?'. A negative result skips a single byte and zero drops
      // the rest, so the loop moves forward either way.
      in.remove_prefix(n < 0 ? 1 : in.size());
      continue;
    }
    in.remove_prefix(static_cast<size_t>(n));
    if (cp == U'\u00B7') {
      cells.push_back(kTransparent);
    } else {
      int b = platform::Cp437FromCodepoint(cp);
      cells.push_back(static_cast<int16_t>(b < 0 ? '?' : b));
    }
  }
  // References into a std::map stay valid when later texts are added, so callers may hold on to
  // the returned cells.
  return cache.emplace(std::string(utf8), std::move(cells)).first->second;
}

// ------------------------------------------------------- program-wide

ProgramWide& Wide() {
  static ProgramWide w;
  return w;
}

// The height is fixed at 1; PlaceWindow() reads only row, column and width.
void SetAnchor(int row, int col, int width) {
  Wide().anchor = platform::Rect{row, col, 1, width};
}

platform::Rect ANCHOR() { return Wide().anchor; }

void SET_ANCHOR(const platform::Rect& r) { SetAnchor(r.row, r.col, r.width); }

void ResetProgramWideState() {
  // Open screens were placed and are worked under these settings, so a reset beneath them is
  // refused.
  if (!Stack().empty()) Misuse("program state reset with a screen open");
  Wide() = ProgramWide{};
}

OPEN_SCREEN::State* Top() { return Stack().empty() ? nullptr : Stack().back(); }

OPEN_SCREEN::State& RequireTop(const char* operation) {
  if (Stack().empty())
    Misuse(std::string(operation) + " without an open screen");
  return *Stack().back();
}

// -------------------------------------------------------------- layout

int OPEN_SCREEN::State::Repetitions(int i) const {
  int g = elements[i].group;
  if (g < 0) return 1;
  const Element& r = element(g);
  return r.down * r.across;
}

// An index outside the group falls back to 1, so the result is in 1..Repetitions(i) and callers
// can use it minus 1 as a subscript into the display values.
int OPEN_SCREEN::State::CurrentRepetition(int i) const {
  int g = elements[i].group;
  if (g < 0) return 1;
  int k = element(g).index.get();
  return (k < 1 || k > Repetitions(i)) ? 1 : k;
}

// Window and element positions both count from 1, hence the - 1. Repetitions run down before
// across: with down = 3, k = 5 lies one row step and one column step from repetition 1. The
// group's own row and column are not used.
void OPEN_SCREEN::State::Position(int i, int k, int* r, int* c) const {
  const Element& e = element(i);
  *r = row + e.row - 1;
  *c = col + e.col - 1;
  int g = elements[i].group;
  if (g >= 0 && k > 1) {
    const Element& grp = element(g);
    *r += ((k - 1) % grp.down) * grp.row_step;
    *c += ((k - 1) / grp.down) * grp.col_step;
  }
}

// Rows are tried below the anchor, then above it, and centred if neither side has room. With the
// anchor on row 20, 10 rows do not fit in the 5 below, so the window takes rows 10 to 19. Columns
// are tried to the right of the anchor, then ending at its first column, then centred: anchor
// column 60, width 10 and 30 columns give columns 31 to 60.
void PlaceWindow(const platform::Rect& anchor, int rows, int cols, int* row,
                 int* col) {
  int ar = anchor.row, ac = anchor.col, aw = anchor.width;
  if (25 - ar >= rows) {
    *row = ar + 1;
  } else if (ar - 1 < rows) {
    *row = (25 - rows) / 2 + 1;
  } else {
    *row = ar - rows;
  }
  if (81 - ac - aw >= cols) {
    *col = ac + aw;
  } else if (ac < cols) {
    *col = (80 - cols) / 2 + 1;
  } else {
    *col = ac - cols + 1;
  }
}

std::string ShownText(const Element& e, std::string_view copy) {
  if (e.has_picture) return FormatText(e.picture, copy);
  std::string t(copy);
  t.resize(static_cast<size_t>(e.width), ' ');
  return t;
}

// Padding to the element's full width wipes what a longer earlier value left behind; an empty text
// therefore blanks the field.
void DrawFieldText(OPEN_SCREEN::State& s, int i, int k, std::string_view text,
                   platform::Attr attr) {
  int row, col;
  s.Position(i, k, &row, &col);
  std::string t(text);
  t.resize(static_cast<size_t>(s.element(i).width), ' ');
  platform::display().Write(row, col, t, attr);
}

// ------------------------------------------------------- open / close

OPEN_SCREEN::OPEN_SCREEN(const ScreenDecl& decl)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.decl = &decl;
  platform::Display& d = platform::display();
  // Both coordinates must be positive for a fixed position; if either is 0 the anchor decides.
  if (decl.row > 0 && decl.col > 0) {
    s.row = decl.row;
    s.col = decl.col;
  } else {
    PlaceWindow(Wide().anchor, decl.rows, decl.cols, &s.row, &s.col);
  }
  s.cursor_visible = d.cursor_visible();
  s.cursor_row = d.cursor_row();
  s.cursor_col = d.cursor_col();
  platform::Rect win{s.row, s.col, decl.rows, decl.cols};
  // The cells must be saved before the first Fill, or closing would bring back this window instead
  // of what lay under it.
  s.saved = d.Save(win);
  platform::Attr base = decl.colour.Resolve(d.At(s.row, s.col).attr);
  d.Fill(win, platform::Cell{' ', base});

  const int n = static_cast<int>(decl.elements.size());
  s.elements.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Element& e = decl.elements[i];
    // Groups are resolved for every element before anything is drawn, because Repetitions() and
    // Position() depend on them. The search covers the whole table, so a group may be declared
    // after its members.
    if (!e.group.empty()) s.elements[i].group = FindGroup(decl, e.group);
    if (IsField(e.kind)) {
      FieldState f;
      f.element = i;
      s.fields.push_back(std::move(f));
    }
  }
  // Colour areas, in element order, at every repetition.
  for (int i = 0; i < n; ++i) {
    const Element& e = decl.elements[i];
    if (e.kind != Kind::kArea) continue;
    for (int k = 1; k <= s.Repetitions(i); ++k) {
      int row, col;
      s.Position(i, k, &row, &col);
      // The attribute is read from the display as painted so far, so an area can take its colour
      // from the window or from an earlier area.
      platform::Attr a = e.colour.Resolve(d.At(row, col).attr);
      // Each repetition is filled in its own resolved colour, but only that of the first is kept.
      if (k == 1) s.elements[i].attr = a;
      d.Fill(platform::Rect{row, col, e.height, e.width},
             platform::Cell{' ', a});
    }
  }
  // Every other element's colour, from the cell beneath its first character
  // at repetition 1.
  for (int i = 0; i < n; ++i) {
    const Element& e = decl.elements[i];
    if (e.kind == Kind::kArea || e.kind == Kind::kRepeat) continue;
    int row, col;
    s.Position(i, 1, &row, &col);
    ElementState& es = s.elements[i];
    // This pass finishes before any text is drawn; otherwise an element taking its colour from the
    // screen could pick up that of a text drawn under it.
    es.attr = e.colour.Resolve(d.At(row, col).attr);
    es.selected = e.selected.Resolve(es.attr);
  }
  // Texts and menu items, then blanks for display fields and picture fields.
  for (int i = 0; i < n; ++i) {
    const Element& e = decl.elements[i];
    if (e.kind != Kind::kText && e.kind != Kind::kItem) continue;
    const std::vector<int16_t>& cells = TextCells(e.text);
    for (int k = 1; k <= s.Repetitions(i); ++k) {
      DrawCells(s, i, k, cells, s.elements[i].attr);
    }
  }
  for (int i = 0; i < n; ++i) {
    const Element& e = decl.elements[i];
    if (e.kind == Kind::kDisplay) {
      // One stored value per repetition, blank from the start, so DISPLAYED() has an answer before
      // the first DISPLAY().
      s.elements[i].values.assign(
          static_cast<size_t>(s.Repetitions(i)),
          std::string(static_cast<size_t>(e.width), ' '));
    }
    if (e.kind == Kind::kDisplay || e.kind == Kind::kEntry) {
      for (int k = 1; k <= s.Repetitions(i); ++k) {
        DrawFieldText(s, i, k, "", s.elements[i].attr);
      }
    }
  }
  for (FieldState& f : s.fields) {
    const Element& e = decl.elements[f.element];
    // The field's copy starts as blanks at the variable's width; the variable itself is not read
    // here.
    if (e.var.bound()) f.copy.assign(static_cast<size_t>(e.var.width()), ' ');
    if (e.kind == Kind::kMenu) {
      // A menu's items end at the first element of another kind, so an item placed after such an
      // element would not belong to the menu.
      for (int j = f.element + 1; j < n && decl.elements[j].kind == Kind::kItem;
           ++j) {
        f.items.push_back(j);
      }
      // Runs after the item list is complete, once per menu.
      ComputeNeighbours(s, f);
    }
  }
  // Pushed only when fully built. The stack does not own the state, so the destructor has to take
  // the pointer off again.
  Stack().push_back(state_.get());
}

OPEN_SCREEN::~OPEN_SCREEN() {
  // Each screen saved the cells as they were when it opened. Restoring them while a later screen
  // is still open would paint over that one, so a wrong order aborts.
  if (Stack().empty() || Stack().back() != state_.get()) {
    Misuse("screens closed out of order");
  }
  Stack().pop_back();
  platform::Display& d = platform::display();
  d.Restore(state_->saved);
  if (state_->cursor_visible) {
    d.PlaceCursor(state_->cursor_row, state_->cursor_col);
  } else {
    d.HideCursor();
  }
}

int OPEN_SCREEN::row() const { return state_->row; }
int OPEN_SCREEN::col() const { return state_->col; }

// ------------------------------------------------------- display fields

namespace {

// The formatted text is brought to the element's width, then both stored and drawn, so DISPLAYED()
// returns exactly what was last shown at that repetition.
void ShowDisplay(std::string_view name, const std::string& formatted) {
  OPEN_SCREEN::State& s = RequireTop("DISPLAY");
  int i = FindDisplay(s, name);
  int k = s.CurrentRepetition(i);
  std::string t = formatted;
  t.resize(static_cast<size_t>(s.element(i).width), ' ');
  s.elements[i].values[static_cast<size_t>(k - 1)] = t;
  DrawFieldText(s, i, k, t, s.elements[i].attr);
}

Picture PictureOf(const Element& e) {
  return e.has_picture ? e.picture : Picture{PictureKind::kText, e.width};
}

// Finds the element for its picture before formatting; ShowDisplay() then looks the name up again
// to draw.
const Element& DisplayElement(std::string_view name) {
  OPEN_SCREEN::State& s = RequireTop("DISPLAY");
  return s.element(FindDisplay(s, name));
}

}  // namespace

void DISPLAY(std::string_view name, std::string_view text) {
  ShowDisplay(name, FormatText(PictureOf(DisplayElement(name)), text));
}
void DISPLAY(std::string_view name, platform::Date d) {
  ShowDisplay(name, FormatDate(PictureOf(DisplayElement(name)), d));
}
void DISPLAY(std::string_view name, TimeOfDay t) {
  ShowDisplay(name, FormatTime(PictureOf(DisplayElement(name)), t));
}
void DISPLAY(std::string_view name, int64_t n) {
  ShowDisplay(name, FormatNumber(PictureOf(DisplayElement(name)), n));
}

std::string DISPLAYED(std::string_view name) {
  OPEN_SCREEN::State& s = RequireTop("DISPLAYED");
  int i = FindDisplay(s, name);
  return s.elements[i].values[static_cast<size_t>(s.CurrentRepetition(i) - 1)];
}

platform::Rect FIELD_RECT(int field) {
  OPEN_SCREEN::State& s = RequireTop("FIELD_RECT");
  // Field numbers start at 1, so 0 is refused as well as numbers past the last field.
  if (field < 1 || field > s.field_count()) Misuse("FIELD_RECT: no such field");
  int i = s.field(field).element;
  const Element& e = s.element(i);
  int row, col;
  s.Position(i, s.CurrentRepetition(i), &row, &col);
  int height = e.kind == Kind::kBar ? e.height : 1;
  return platform::Rect{row, col, height, e.width};
}

// Only characters are compared, so a coloured blank still counts as blank. A rectangle without
// rows or columns gives true.
bool ShowsBlank(const platform::Rect& r) {
  const platform::Display& d = platform::display();
  for (int row = r.row; row < r.row + r.height; ++row) {
    for (int col = r.col; col < r.col + r.width; ++col) {
      const uint8_t c = d.At(row, col).ch;
      if (c != ' ' && c != 0) return false;
    }
  }
  return true;
}

// ------------------------------------------------------ screen positions

void SHOW_AT(int row, int col, std::string_view text, platform::Attr attr) {
  // While default colours are on they override even an attribute the caller passed.
  if (Wide().default_colours) attr = Wide().default_attr;
  platform::display().Write(row, col, text, attr);
  // One CP437 byte fills one cell, so the byte count is the anchor's width in columns.
  SetAnchor(row, col, static_cast<int>(text.size()));
}

void SHOW_AT(int row, int col, std::string_view text) {
  platform::Display& d = platform::display();
  for (size_t j = 0; j < text.size(); ++j) {
    int c = col + static_cast<int>(j);
    platform::Attr a =
        Wide().default_colours ? Wide().default_attr : d.At(row, c).attr;
    d.Put(row, c, platform::Cell{static_cast<uint8_t>(text[j]), a});
  }
  SetAnchor(row, col, static_cast<int>(text.size()));
}

void BLANK_AREA(const platform::Rect& r) {
  platform::Display& d = platform::display();
  if (Wide().default_colours) {
    d.Fill(r, platform::Cell{' ', Wide().default_attr});
  } else {
    for (int row = r.row; row < r.row + r.height; ++row) {
      for (int col = r.col; col < r.col + r.width; ++col) {
        // Done cell by cell because Fill() takes a single attribute for the whole rectangle.
        d.Put(row, col, platform::Cell{' ', d.At(row, col).attr});
      }
    }
  }
  SetAnchor(r.row, r.col, r.width);
}

void SCROLL_AREA(const platform::Rect& r, int n) {
  if (n == 0 || r.height <= 0 || r.width <= 0) return;
  platform::Display& d = platform::display();
  // Saved for the old attributes, which the scroll would overwrite, and for the rectangle Save()
  // reports, which the rest of the work uses.
  platform::SavedArea before = d.Save(r);
  const platform::Rect& k = before.rect;  // the part on the screen
  if (k.height <= 0 || k.width <= 0) return;
  if (n > 0) {
    d.ScrollUp(k, n, platform::Cell{});
  } else {
    d.ScrollDown(k, -n, platform::Cell{});
  }
  // The uncovered rows keep the attributes their cells had.
  int count = std::min(n > 0 ? n : -n, k.height);
  int first = n > 0 ? k.height - count : 0;
  for (int y = first; y < first + count; ++y) {
    for (int x = 0; x < k.width; ++x) {
      platform::Attr a =
          before.cells[static_cast<size_t>(y * k.width + x)].attr;
      d.Put(k.row + y, k.col + x, platform::Cell{' ', a});
    }
  }
}

void SET_DEFAULT_COLOURS(int fg, int bg) {
  Wide().default_colours = true;
  // Bit 16 of fg asks for blinking and the low four bits are the colour, so 30 means blinking 14.
  Wide().default_attr = platform::MakeAttr(fg & 15, bg & 7, (fg & 16) != 0);
}

void SET_DEFAULT_COLOURS() { Wide().default_colours = false; }

void PLACE_CURSOR() { platform::display().HideCursor(); }
void PLACE_CURSOR(int row, int col) {
  platform::display().PlaceCursor(row, col);
}
void SOUND_BEEP() { platform::display().Beep(); }

platform::Key READ_KEY() {
  // The key is read before the notice is removed, so the notice stays visible for the whole wait.
  platform::Key k = platform::keyboard().ReadKey();
  Wide().last_key = k;
  if (Wide().notice_covered) {
    platform::display().Restore(*Wide().notice_covered);
    Wide().notice_covered.reset();
  }
  return k;
}

void SHOW_UNTIL_KEY(std::string_view cp437) {
  platform::Display& d = platform::display();
  constexpr platform::Rect kRow{platform::Display::kRows, 1, 1,
                                platform::Display::kCols};
  // While a notice is up the saved cells are kept as they are; saving again would capture the
  // first notice and later restore it as if it were the background.
  if (!Wide().notice_covered) Wide().notice_covered = d.Save(kRow);
  std::string text(cp437.substr(0, platform::Display::kCols));
  // Padding to the full row clears what a longer notice showed there.
  text.resize(platform::Display::kCols, ' ');
  d.Write(kRow.row, 1, text, platform::MakeAttr(15, 1));
}

}  // namespace screen
