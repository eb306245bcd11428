// Screens as declared data, and the field work on the screen now on top.
//
// A screen is a constant table: a window size and colour and an ordered list
// of elements. Procedures open it (OPEN_SCREEN, an object whose lifetime is
// the procedure's), then only assign to display fields and call the field
// operations below, which always act on the screen opened last.
//
// Example (a tiny screen with one text, one display field and one entry):
//
//   data::FixedText<20> NAME;
//   constexpr screen::Element kElements[] = {
//       Text(1, 1, "╔═{18}╗", On(kYellow, kBlue)),
//       Repeat("SIDES", 2, 1, 3, 1),             // 3 down, row step 1
//       Text(2, 1, "║·{18}║").In("SIDES"),      // colour from the screen
//       Display("TODAY", 2, 3, D1, On(kLightCyan, kBlue)),
//       Pass(3, 3),                                         // field 1
//       Entry(3, 3, S10, NAME, On(kWhite, kBlue))           // field 2
//           .Selected(On(kWhite, kRed)).Attributes(kLeftJustify)
//           .BackTo(kPreviousField),
//       Text(5, 1, "╚═{18}╝", On(kYellow, kBlue)),
//   };
//   constexpr screen::ScreenDecl kScreen{5, 20, On(kWhite, kBlue), kElements};
//
//   void NAME_FRM() {
//     screen::OPEN_SCREEN open(kScreen);
//     DISPLAY("TODAY", platform::clock().Today());
//     for (;;) { ARM_KEY(); ARM_KEY(key::kCtrlEsc); ACCEPT(); ... }
//   }
//
// Texts are UTF-8 in the source and are turned into code page 437 once, the
// first time a screen that holds them opens. "X{n}" is the character X
// repeated n times; "·" (U+00B7) is a transparent cell that leaves the cell
// beneath as it is. "{" not followed by digits and "}" is an ordinary
// character.
//
// Field numbers: the fields are the Entry, Pass, KeyWait, Menu and Bar
// elements, numbered from 1 in element order. Texts, display fields, colour
// areas, repeat groups and menu items are not fields.
//
// Display fields are named by the first argument of Display(); DISPLAY(name,
// value) shows a value, DISPLAYED(name) reads back the text shown. Names are
// unique within a screen.
//
// Repeat groups are named too: Repeat(name, ...) declares one and .In(name)
// makes a later element a member. A member is declared at the position of
// repetition 1; repetition k lies at row + ((k-1) mod down) * row_step and
// column + ((k-1) div down) * col_step. Colour areas and texts in a group are
// drawn at every repetition. Display fields and fields in a group work at
// the repetition named by the group's index variable (bound by .Index(v) on
// the Repeat; 1 when unbound or out of range): DISPLAY("LNAME", ...) with
// BAR_INDEX = 2 shows at item 2. A bar field in a group sets the index
// variable to the item it stood on when it returns forward.
#ifndef KSW_SCREEN_SCREEN_H_
#define KSW_SCREEN_SCREEN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "data/files.h"
#include "data/text.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "screen/pictures.h"

namespace screen {

// ---------------------------------------------------------------- colours

// The 16 PC text colours, in attribute order. Backgrounds use 0..7.
enum ColourName : uint8_t {
  kBlack,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGrey,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite,
};

// An element's colour: its own foreground and background, or (from_screen)
// the attribute of the cell beneath its first character once the window is
// cleared and the colour areas drawn. Then the marks apply: blink sets the
// blink bit, bright intensifies the foreground, reverse exchanges foreground
// and background (the new background is the old foreground mod 8).
//
// As a selected colour, from_screen means "the field's own colour", so
// kReverse is the field's colour reversed.
struct Colour {
  bool from_screen = true;
  uint8_t fg = kLightGrey;
  uint8_t bg = kBlack;
  bool blink = false;
  bool bright = false;
  bool reverse = false;

  constexpr Colour Blink() const {
    Colour c = *this;
    c.blink = true;
    return c;
  }
  constexpr Colour Bright() const {
    Colour c = *this;
    c.bright = true;
    return c;
  }
  constexpr Colour Reverse() const {
    Colour c = *this;
    c.reverse = !c.reverse;
    return c;
  }
  // The attribute after the marks, given the attribute `beneath` that a
  // from_screen colour takes.
  platform::Attr Resolve(platform::Attr beneath) const;
};

// Foreground on background: On(kYellow, kBlue).
constexpr Colour On(int fg, int bg) {
  return Colour{false, static_cast<uint8_t>(fg & 15),
                static_cast<uint8_t>(bg & 7)};
}
inline constexpr Colour kFromScreen{};
inline constexpr Colour kReverse = Colour{}.Reverse();

// -------------------------------------------------------------- variables

// The variable of a field, bound by reference: a record field (INC::LNAME), a
// fixed text (MESSAGE_LINE), or a plain char buffer and width. Unbound by
// default. The field reads and writes exactly width() characters.
class Var {
 public:
  constexpr Var() = default;
  constexpr Var(data::Field& f)  // NOLINT: implicit by design
      : obj_(&f), data_(&FieldData), width_fn_(&FieldWidth) {}
  template <size_t N>
  constexpr Var(data::FixedText<N>& t)  // NOLINT
      : obj_(&t), data_(&FixedData<N>), width_(static_cast<int>(N)) {}
  constexpr Var(char* buffer, int width)
      : obj_(buffer), data_(&BufferData), width_(width) {}

  bool bound() const { return obj_ != nullptr; }
  char* data() const { return data_(obj_); }
  int width() const { return width_fn_ ? width_fn_(obj_) : width_; }
  std::string_view view() const {
    return std::string_view(data(), static_cast<size_t>(width()));
  }
  void Assign(std::string_view v) const {
    data::AssignPadded(data(), static_cast<size_t>(width()), v);
  }

 private:
  static char* FieldData(void* p) {
    return static_cast<data::Field*>(p)->data();
  }
  static int FieldWidth(void* p) {
    return static_cast<data::Field*>(p)->width();
  }
  template <size_t N>
  static char* FixedData(void* p) {
    return static_cast<data::FixedText<N>*>(p)->data();
  }
  static char* BufferData(void* p) { return static_cast<char*>(p); }

  void* obj_ = nullptr;
  char* (*data_)(void*) = nullptr;
  int (*width_fn_)(void*) = nullptr;
  int width_ = 0;
};

// A repeat group's index variable: an integer of any width, bound by
// reference. Unbound by default (the group then works at repetition 1).
class IndexVar {
 public:
  constexpr IndexVar() = default;
  template <typename T>
  requires std::is_integral_v<T>
  constexpr IndexVar(T& v)  // NOLINT
      : obj_(&v), get_(&Get<T>), set_(&Set<T>) {}

  bool bound() const { return obj_ != nullptr; }
  int get() const { return obj_ ? get_(obj_) : 1; }
  void set(int n) const {
    if (obj_) set_(obj_, n);
  }

 private:
  template <typename T>
  static int Get(void* p) {
    return static_cast<int>(*static_cast<T*>(p));
  }
  template <typename T>
  static void Set(void* p, int n) {
    *static_cast<T*>(p) = static_cast<T>(n);
  }
  void* obj_ = nullptr;
  int (*get_)(void*) = nullptr;
  void (*set_)(void*, int) = nullptr;
};

// ------------------------------------------------------------- elements

enum class Kind : uint8_t {
  kArea,     // colour area: height x width of blanks in its colour
  kRepeat,   // repeat group
  kText,     // fixed text
  kDisplay,  // display field
  kEntry,    // entry field
  kPass,     // pass-through field
  kKeyWait,  // key-wait field
  kMenu,     // menu field; its items are the Item elements right after it
  kItem,     // menu item
  kBar,      // bar field over a repeat group
};

// Entry attributes.
enum EntryAttr : uint8_t {
  kRequired = 1,       // a blank value is not accepted (the field flashes)
  kUpperCase = 2,      // typed letters become capitals
  kLeftJustify = 4,    // leading blanks removed on completion
  kLeaveWhenFull = 8,  // typing the last position completes the field
  kInsertMode = 16,    // this field edits in insert mode...
  kOverwriteMode = 32  // ...or in overwrite mode, whatever the current mode
};

// A back-to field: none, an absolute field number, or relative to the field
// itself (kPreviousField is the field just before it).
struct BackToRef {
  enum Mode : uint8_t { kNone, kAbsolute, kRelative } mode = kNone;
  int n = 0;
};
constexpr BackToRef BackToField(int n) {
  return BackToRef{BackToRef::kAbsolute, n};
}
inline constexpr BackToRef kPreviousField{BackToRef::kRelative, -1};

// One element of a screen. Build them with the factories below and the
// chained modifiers; the members are read by the engine.
struct Element {
  Kind kind = Kind::kText;
  int row = 1, col = 1;
  Colour colour = kFromScreen;
  Colour selected = kReverse;
  int height = 1, width = 0;  // area, bar; display and entry: the width
  bool has_picture = false;
  Picture picture = S1;
  std::string_view text;   // text, item text, key-wait prompt
  std::string_view name;   // display field or repeat group name
  std::string_view group;  // the repeat group this element belongs to
  Var var;
  IndexVar index;                  // repeat group
  int down = 1, across = 1;        // repeat group
  int row_step = 1, col_step = 1;  // repeat group
  uint8_t attrs = 0;               // entry attributes
  BackToRef back_to;

  constexpr Element In(std::string_view group_name) const {
    Element e = *this;
    e.group = group_name;
    return e;
  }
  constexpr Element Selected(Colour c) const {
    Element e = *this;
    e.selected = c;
    return e;
  }
  constexpr Element Attributes(uint8_t a) const {
    Element e = *this;
    e.attrs = a;
    return e;
  }
  constexpr Element BackTo(BackToRef b) const {
    Element e = *this;
    e.back_to = b;
    return e;
  }
  constexpr Element Index(IndexVar v) const {
    Element e = *this;
    e.index = v;
    return e;
  }
};

// A colour area: height x width blanks in `colour`.
constexpr Element Area(int row, int col, int height, int width, Colour colour) {
  Element e;
  e.kind = Kind::kArea;
  e.row = row, e.col = col, e.height = height, e.width = width;
  e.colour = colour;
  return e;
}
// A repeat group of `down` x `across` repetitions; add .Index(var).
constexpr Element Repeat(std::string_view name, int row, int col, int down,
                         int row_step, int across = 1, int col_step = 1) {
  Element e;
  e.kind = Kind::kRepeat;
  e.name = name;
  e.row = row, e.col = col;
  e.down = down, e.across = across, e.row_step = row_step,
  e.col_step = col_step;
  return e;
}
// Fixed text (UTF-8 with X{n} runs and · transparent cells).
constexpr Element Text(int row, int col, std::string_view utf8,
                       Colour colour = kFromScreen) {
  Element e;
  e.kind = Kind::kText;
  e.row = row, e.col = col, e.text = utf8, e.colour = colour;
  return e;
}
// A display field `width` wide (values cut or padded), or with a picture.
constexpr Element Display(std::string_view name, int row, int col, int width,
                          Colour colour = kFromScreen) {
  Element e;
  e.kind = Kind::kDisplay;
  e.name = name, e.row = row, e.col = col, e.width = width, e.colour = colour;
  return e;
}
constexpr Element Display(std::string_view name, int row, int col,
                          Picture picture, Colour colour = kFromScreen) {
  Element e = Display(name, row, col, picture.width, colour);
  e.has_picture = true, e.picture = picture;
  return e;
}
// An entry field editing `var` through `picture` (a text or T1 picture).
constexpr Element Entry(int row, int col, Picture picture, Var var,
                        Colour colour = kFromScreen) {
  Element e;
  e.kind = Kind::kEntry;
  e.row = row, e.col = col, e.width = picture.width, e.colour = colour;
  e.has_picture = true, e.picture = picture, e.var = var;
  return e;
}
// A pass-through field, with or without a variable; it draws nothing.
constexpr Element Pass(int row, int col, Var var = {}) {
  Element e;
  e.kind = Kind::kPass;
  e.row = row, e.col = col, e.var = var;
  return e;
}
// A key-wait field showing `prompt` (CP437-convertible UTF-8) while waiting.
constexpr Element KeyWait(int row, int col, std::string_view prompt = {},
                          Colour colour = kFromScreen) {
  Element e;
  e.kind = Kind::kKeyWait;
  e.row = row, e.col = col, e.text = prompt, e.colour = colour;
  return e;
}
// A menu field; `var` holds the text of the item last chosen. Its items are
// the Item elements that follow it directly.
constexpr Element Menu(int row, int col, Var var) {
  Element e;
  e.kind = Kind::kMenu;
  e.row = row, e.col = col, e.var = var;
  return e;
}
constexpr Element Item(int row, int col, std::string_view utf8,
                       Colour colour = kFromScreen) {
  Element e;
  e.kind = Kind::kItem;
  e.row = row, e.col = col, e.text = utf8, e.colour = colour;
  return e;
}
// A selection bar of height x width; make it a member of a repeat group with
// .In(name). Its colour is the cell colour beneath its first cell unless
// given; selected colour reverse by default.
constexpr Element Bar(int row, int col, int height, int width,
                      Colour colour = kFromScreen) {
  Element e;
  e.kind = Kind::kBar;
  e.row = row, e.col = col, e.height = height, e.width = width;
  e.colour = colour;
  return e;
}

// A screen: window size (rows 1..25, columns 1..80), base colour (the window
// is cleared to blanks of it; must be an own colour), the elements, and an
// optional fixed top-left position (0: placed by the placement rule).
struct ScreenDecl {
  int rows = 25, cols = 80;
  Colour colour = On(kLightGrey, kBlack);
  std::span<const Element> elements;
  int row = 0, col = 0;
};

// ------------------------------------------------- declaration queries
// Compile-time views of a screen declaration, so that a count or position the
// screen states is not stated again beside it. Evaluated for a constant, a
// query the screen cannot answer (no such field, display or group) is a
// compile error; at run time it throws std::logic_error.

// True for the kinds that are fields (numbered 1.. in element order).
constexpr bool IsField(Kind k) {
  return k == Kind::kEntry || k == Kind::kPass || k == Kind::kKeyWait ||
         k == Kind::kMenu || k == Kind::kBar;
}

// The number of fields of the screen.
constexpr int FieldCount(const ScreenDecl& s) {
  int n = 0;
  for (const Element& e : s.elements) n += IsField(e.kind) ? 1 : 0;
  return n;
}

// Field n's element, or null when the screen has no field n.
constexpr const Element* FindField(const ScreenDecl& s, int n) {
  int number = 0;
  for (const Element& e : s.elements) {
    if (IsField(e.kind) && ++number == n) return &e;
  }
  return nullptr;
}

// Field n's element.
// (Searches itself rather than testing FindField's pointer: GCC 12 will not
// fold a pointer compared with null in a constant expression under
// -fsanitize=undefined.)
constexpr const Element& FieldElement(const ScreenDecl& s, int n) {
  int number = 0;
  for (const Element& e : s.elements) {
    if (IsField(e.kind) && ++number == n) return e;
  }
  throw std::logic_error("the screen has no such field");
}

// The element of `kind` called `name` (a display field or a repeat group).
constexpr const Element& NamedElement(const ScreenDecl& s, Kind kind,
                                      std::string_view name) {
  for (const Element& e : s.elements) {
    if (e.kind == kind && e.name == name) return e;
  }
  throw std::logic_error("the screen has no element of that name");
}

// ---------------------------------------------------------- open / close

// Opens a screen on top of the current one: places the window by the
// placement rule (next to the program-wide anchor), saves what it covers,
// clears it, draws colour areas, texts, menu items and blanks for display and
// picture fields. The next field is 1, no field is worked, complete mode off.
// Destruction closes it and restores the covered cells; screens close in the
// reverse order of opening.
class OPEN_SCREEN {
 public:
  explicit OPEN_SCREEN(const ScreenDecl& decl);
  ~OPEN_SCREEN();
  OPEN_SCREEN(const OPEN_SCREEN&) = delete;
  OPEN_SCREEN& operator=(const OPEN_SCREEN&) = delete;
  // Screen row and column of the window's top-left cell.
  int row() const;
  int col() const;

  struct State;  // the engine's own (screen/engine.h)

 private:
  std::unique_ptr<State> state_;  // the stack of open screens points here
};

// --------------------------------------------------------- field work
// All of these act on the top screen; except where noted they require one.

// Works fields from the next field until one returns (see screen/accept.cc
// for the rules); then LAST_FIELD() names it. With no fields: returns at
// once, LAST_FIELD() 0.
void ACCEPT();
// The field ACCEPT last returned; 0 before the first ACCEPT or without an
// open screen.
int LAST_FIELD();
// The last key read anywhere in the program, or key::kNone.
platform::Key LAST_KEY();
// The field the next ACCEPT works.
int NEXT_FIELD();

// Makes field n the next field. A later field clears the worked marks of the
// fields between LAST_FIELD() and n; naming LAST_FIELD() ends complete mode.
void GOTO_FIELD(int n);
// Relative to LAST_FIELD(): kThisField, kFieldBefore, kFieldAfter.
struct Relative {
  int offset;
};
inline constexpr Relative kThisField{0};
inline constexpr Relative kFieldBefore{-1};
inline constexpr Relative kFieldAfter{1};
void GOTO_FIELD(Relative r);
// Starts complete mode and sets the last key to none.
void GOTO_FIELD();

// Empties the program-wide armed-key list.
void ARM_KEY();
// Adds a key, or the range first..last (key codes inclusive). Entries beyond
// the 16th are ignored.
void ARM_KEY(platform::Key k);
void ARM_KEY(platform::Key first, platform::Key last);
bool IS_ARMED(platform::Key k);

// Copies the variables of fields first..last (all when none given) into the
// fields' copies and shows them.
void SHOW_FIELDS();
void SHOW_FIELDS(int first, int last);
// Copies the fields' copies of first..last (all) into their variables.
void STORE_FIELDS();
void STORE_FIELDS(int first, int last);
// The Ctrl-Enter step of the table, form and menu loops: stores every field,
// then works the rest of the screen in complete mode from the field ACCEPT
// returned from (STORE_FIELDS(); GOTO_FIELD(LAST_FIELD()); GOTO_FIELD()).
void StartCompleteMode();

// Hides the cursor / shows it at a cell of the 80 x 25 screen. Needs no
// open screen.
void PLACE_CURSOR();
void PLACE_CURSOR(int row, int col);
// A short tone. Needs no open screen.
void SOUND_BEEP();

// Reads one key from the keyboard (waiting as long as it takes) and makes it
// the last key. For procedures that read keys themselves. Needs no screen.
// Puts back what a SHOW_UNTIL_KEY notice covered once the key is read.
platform::Key READ_KEY();

// Shows `cp437` on row 25 (white on blue, cut or padded to 80 columns) over
// whatever is there, until the next key is read: the cells it covered come
// back then. A second notice replaces the first. Needs no screen.
void SHOW_UNTIL_KEY(std::string_view cp437);

// ------------------------------------------------------- display fields

// Shows a value in the display field `name` (at its group's index), formatted
// by its picture or cut and padded to its width. Requires: the top screen has
// a display field of that name.
void DISPLAY(std::string_view name, std::string_view text);
void DISPLAY(std::string_view name, platform::Date d);
void DISPLAY(std::string_view name, TimeOfDay t);
void DISPLAY(std::string_view name, int64_t n);
inline void DISPLAY(std::string_view name, const char* text) {
  DISPLAY(name, std::string_view(text));
}
template <typename T>
requires requires(const T& t) { t.view(); }
void DISPLAY(std::string_view name, const T& holder) {
  DISPLAY(name, std::string_view(holder.view()));
}
// The text display field `name` shows at its group's index (blanks before
// anything was assigned).
std::string DISPLAYED(std::string_view name);

// The item chosen when ACCEPT last worked menu field `field` (LAST_FIELD()
// when not given): 1..items, 0 for none.
int CHOICE();
int CHOICE(int field);

// Screen rectangle of field `field` at its group's current index: entry and
// key-wait fields are 1 row by their width, bars their height x width.
platform::Rect FIELD_RECT(int field);
// True when every cell of `r` shows a blank (a space or a 0 byte): a bar
// item with nothing on it for the bar to stand on. The bar fields and the
// table procedure judge items by this one rule.
bool ShowsBlank(const platform::Rect& r);

// ----------------------------------------------------- screen positions
// These need no open screen and each makes its rectangle the anchor.

// Writes CP437 `text` at a screen position, in `attr` (or, while default
// colours are set, in the default attribute).
void SHOW_AT(int row, int col, std::string_view text, platform::Attr attr);
// As above, keeping each cell's attribute unless default colours are set.
void SHOW_AT(int row, int col, std::string_view text);
// Blanks a screen rectangle: the default attribute while default colours are
// set, otherwise each cell keeps its attribute.
void BLANK_AREA(const platform::Rect& r);
// Scrolls a screen rectangle up (n > 0) or down (n < 0) by |n| rows; the rows
// uncovered become blanks keeping their cells' attributes. Not an anchor.
void SCROLL_AREA(const platform::Rect& r, int n);

// Default colours: fg 0..15, 16..31 for blinking fg - 16; bg taken mod 8.
void SET_DEFAULT_COLOURS(int fg, int bg);
// Switches the default colours off.
void SET_DEFAULT_COLOURS();

// The program-wide anchor for the next window placement.
platform::Rect ANCHOR();
// Makes `r` (row, column, width) the anchor, as working a field there
// would. For a procedure that opens another one from a field that does not
// set the anchor itself (a pass-through field that hands over to a lookup).
void SET_ANCHOR(const platform::Rect& r);

// Puts every program-wide setting back as at program start: last key none,
// no armed keys, overwrite mode, anchor row 1 column 1 width 0, no default
// colours. Requires: no screen open. For tests and the program start.
void ResetProgramWideState();

// Placement rule: the top-left screen cell of a window of rows x cols next
// to the anchor.
void PlaceWindow(const platform::Rect& anchor, int rows, int cols, int* row,
                 int* col);

}  // namespace screen

#endif  // KSW_SCREEN_SCREEN_H_
