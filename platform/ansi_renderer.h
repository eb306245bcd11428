// Turns the cell display into the escape sequences an ANSI terminal needs.
//
// The renderer keeps a copy of what the terminal shows and, per frame, writes
// only the cells that differ on the rows the display marked damaged: colours
// (SGR) only when they change, the cheapest cursor move between runs, erase
// sequences for blank runs, and a terminal scroll where the display scrolled
// full-width rows and that costs fewer bytes. It does no I/O.
#ifndef KSW_PLATFORM_ANSI_RENDERER_H_
#define KSW_PLATFORM_ANSI_RENDERER_H_

#include <string>

#include "platform/display.h"

namespace platform {

struct RenderOptions {
  // 24-bit SGR colours with the exact VGA palette; else the 16 ANSI colours
  // (30-37, 90-97, 40-47).
  bool truecolor = false;
  // Wraps every non-empty frame in synchronized-output mode 2026.
  bool synchronized = false;
  // The terminal is exactly 80x25, so clearing and erasing to the end of a
  // line in the screen's colours is allowed. When it is larger, the area
  // beyond the screen is kept in the terminal's own colours.
  bool exact_size = true;
  // The terminal erases in the current background colour (bce). When it
  // does not (GNU screen by default), blanks are written as spaces and the
  // screen is cleared in the terminal's own colours.
  bool erase_in_colour = true;
};

// The VGA palette of the 16 PC colours as 0xRRGGBB.
extern const uint32_t kVgaPalette[16];
// The ANSI colour number (0..7) of a PC colour's low three bits: PC colours
// are ordered blue, green, red (bit 0 blue); ANSI ones red, green, blue.
constexpr int AnsiColor(int pc) {
  return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

class AnsiRenderer {
 public:
  explicit AnsiRenderer(RenderOptions options = {});

  // The bytes that bring the terminal from the last frame to what `display`
  // shows now: cells, cursor (place, show/hide, DECSCUSR shape) and one BEL
  // per pending beep. Takes the display's damage, scroll hint and beeps.
  // The first frame, and the first after Invalidate(), clears the screen and
  // paints everything. Requires: the terminal shows what earlier frames
  // wrote, with auto-wrap off (DECAWM reset).
  std::string Frame(Display& display);

  // Forgets what the terminal shows (after it was resized, cleared or
  // written by someone else): the next frame repaints all and sets the
  // cursor's shape and visibility again.
  void Invalidate();

  const RenderOptions& options() const { return options_; }

 private:
  struct TermCell {
    Cell cell;
    bool known = false;
    bool operator==(const TermCell&) const = default;
  };
  // What the terminal shows and where its cursor and colours stand.
  struct State {
    TermCell cells[Display::kRows][Display::kCols];
    int sgr = -1;             // attribute in effect, -1 unknown
    int row = 0, col = 0;     // cursor; 0 unknown
    int cursor_visible = -1;  // -1 unknown
    int cursor_shape = -1;
  };

  void Repaint(State* s, std::string* out) const;
  void Scroll(const ScrollHint& hint, State* s, std::string* out) const;
  void DiffRow(const Display& d, int row, State* s, std::string* out) const;
  void Cursor(const Display& d, State* s, std::string* out) const;
  void MoveTo(int row, int col, State* s, std::string* out) const;
  void SetAttr(Attr a, State* s, std::string* out) const;
  std::string SgrFor(Attr to, int from) const;
  // Bytes of writing cells [from, to) of the row with state `sgr`.
  size_t WriteCost(const Display& d, int row, int from, int to, int sgr) const;

  RenderOptions options_;
  State state_;
  bool repaint_ = true;
};

}  // namespace platform

#endif  // KSW_PLATFORM_ANSI_RENDERER_H_
