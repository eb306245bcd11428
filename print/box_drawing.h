// The line-drawing and block characters of code page 437, as shapes.
//
// A box character is four arms from the centre of its cell to the middle of
// its edges (left, right, up, down), each absent, single or double; drawn
// to the cell's edges, the arms of neighbouring cells meet without a gap.
// Block characters fill a part of the cell or shade it.
#ifndef KSW_PRINT_BOX_DRAWING_H_
#define KSW_PRINT_BOX_DRAWING_H_

#include <cstdint>

namespace print {

struct BoxArms {
  uint8_t left = 0, right = 0, up = 0, down = 0;  // 0 none, 1 single, 2 double
  bool any() const { return (left | right | up | down) != 0; }
};

// The arms of a CP437 byte; all 0 for a byte that is not a box character.
BoxArms BoxArmsOf(uint8_t ch);

// A block character's fill: the part of the cell (fractions of its width
// and height from its top-left corner) and the share of ink (1 solid, 0.25
// light shade...). `ink` is 0 for a byte that is not a block character.
struct BlockFill {
  double x = 0, y = 0, w = 0, h = 0;
  double ink = 0;
};
BlockFill BlockFillOf(uint8_t ch);

// True when the renderer draws the byte as a shape instead of a glyph.
inline bool IsDrawnShape(uint8_t ch) {
  return BoxArmsOf(ch).any() || BlockFillOf(ch).ink > 0;
}

}  // namespace print

#endif  // KSW_PRINT_BOX_DRAWING_H_
