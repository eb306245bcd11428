// Inside the screen engine: the state of an open screen and the
// program-wide field settings, shared by the engine's source files.
#ifndef KSW_SCREEN_ENGINE_H_
#define KSW_SCREEN_ENGINE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/keys.h"
#include "screen/screen.h"

namespace screen {

// A text expanded to cells: CP437 bytes, or kTransparent.
inline constexpr int16_t kTransparent = -1;
// The cells of a UTF-8 declaration text with X{n} runs and · cells; the
// result is cached per text, so each text is converted once.
const std::vector<int16_t>& TextCells(std::string_view utf8);

// Draws text cells (TextCells of element i's text) where element i stands
// at repetition k, all in `attr`; transparent cells leave the display as it
// is, cells off the screen are dropped.
void DrawCells(OPEN_SCREEN::State& s, int i, int k,
               const std::vector<int16_t>& cells, platform::Attr attr);

struct ElementState {
  platform::Attr attr = 0x07;       // resolved colour
  platform::Attr selected = 0x70;   // resolved selected colour
  int group = -1;                   // element index of its repeat group
  std::vector<std::string> values;  // display fields: text per repetition
};

// Neighbour directions of a menu item.
enum Direction { kUpDir, kDownDir, kLeftDir, kRightDir };

struct FieldState {
  int element = 0;  // index into the declaration's elements
  bool worked = false;
  std::string copy;        // the field's own copy of its variable
  int chosen = 0;          // menu fields: item chosen by the last ACCEPT
  std::vector<int> items;  // menu: element indices of items
  std::vector<std::array<int, 4>> neighbours;  // menu: 0-based item indices
};

struct OPEN_SCREEN::State {
  const ScreenDecl* decl = nullptr;
  int row = 1, col = 1;  // screen cell of the window's top-left
  platform::SavedArea saved;
  bool cursor_visible = false;
  int cursor_row = 1, cursor_col = 1;
  std::vector<ElementState> elements;
  std::vector<FieldState> fields;  // fields[0] is field 1
  int next = 1;
  int last = 0;
  bool complete = false;

  const Element& element(int i) const { return decl->elements[i]; }
  const Element& field_element(int f) const {
    return decl->elements[fields[f - 1].element];
  }
  FieldState& field(int f) { return fields[f - 1]; }
  int field_count() const { return static_cast<int>(fields.size()); }
  // Repetitions of the element's group (1 when in none).
  int Repetitions(int element) const;
  // The repetition its group's index variable names (1 when out of range).
  int CurrentRepetition(int element) const;
  // Screen row and column of element `i` at repetition k (1-based).
  void Position(int i, int k, int* row, int* col) const;
};

// The top screen; nullptr when none is open.
OPEN_SCREEN::State* Top();
// Requires an open screen (stops the program with a message otherwise).
OPEN_SCREEN::State& RequireTop(const char* operation);

// Program-wide settings.
struct ProgramWide {
  platform::Key last_key = platform::key::kNone;
  std::vector<std::pair<platform::Key, platform::Key>> armed;
  bool insert_mode = false;
  platform::Rect anchor{1, 1, 0, 0};
  bool default_colours = false;
  platform::Attr default_attr = 0x07;
  // The cells a SHOW_UNTIL_KEY notice covers, put back at the next READ_KEY.
  std::optional<platform::SavedArea> notice_covered;
};
ProgramWide& Wide();

// Sets the anchor to a screen rectangle.
void SetAnchor(int row, int col, int width);

// Draws a display field's or entry field's text (CP437, cut or padded to
// the field's width) at repetition k in `attr`.
void DrawFieldText(OPEN_SCREEN::State& s, int element, int k,
                   std::string_view text, platform::Attr attr);

// The field's copy shown formatted by its picture, width characters.
std::string ShownText(const Element& e, std::string_view copy);

// Field work by kind (accept.cc, menu_bar.cc). Each returns how the field
// ended.
enum class Outcome { kForward, kBackward };
Outcome WorkEntry(OPEN_SCREEN::State& s, int f);
Outcome WorkKeyWait(OPEN_SCREEN::State& s, int f);
Outcome WorkMenu(OPEN_SCREEN::State& s, int f);
Outcome WorkBar(OPEN_SCREEN::State& s, int f);

// Computes the four neighbours of every item of a menu field.
void ComputeNeighbours(const OPEN_SCREEN::State& s, FieldState& menu);

}  // namespace screen

#endif  // KSW_SCREEN_ENGINE_H_
