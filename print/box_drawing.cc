// The table of CP437's box and block characters (0xB0-0xDF).
#include "print/box_drawing.h"

namespace print {

namespace {

// Arms of 0xB3..0xDA as left, right, up, down.
constexpr uint8_t kArms[][4] = {
    {0, 0, 1, 1},  // B3 │
    {1, 0, 1, 1},  // B4 ┤
    {2, 0, 1, 1},  // B5 ╡
    {1, 0, 2, 2},  // B6 ╢
    {1, 0, 0, 2},  // B7 ╖
    {2, 0, 0, 1},  // B8 ╕
    {2, 0, 2, 2},  // B9 ╣
    {0, 0, 2, 2},  // BA ║
    {2, 0, 0, 2},  // BB ╗
    {2, 0, 2, 0},  // BC ╝
    {1, 0, 2, 0},  // BD ╜
    {2, 0, 1, 0},  // BE ╛
    {1, 0, 0, 1},  // BF ┐
    {0, 1, 1, 0},  // C0 └
    {1, 1, 1, 0},  // C1 ┴
    {1, 1, 0, 1},  // C2 ┬
    {0, 1, 1, 1},  // C3 ├
    {1, 1, 0, 0},  // C4 ─
    {1, 1, 1, 1},  // C5 ┼
    {0, 2, 1, 1},  // C6 ╞
    {0, 1, 2, 2},  // C7 ╟
    {0, 2, 2, 0},  // C8 ╚
    {0, 2, 0, 2},  // C9 ╔
    {2, 2, 2, 0},  // CA ╩
    {2, 2, 0, 2},  // CB ╦
    {0, 2, 2, 2},  // CC ╠
    {2, 2, 0, 0},  // CD ═
    {2, 2, 2, 2},  // CE ╬
    {2, 2, 1, 0},  // CF ╧
    {1, 1, 2, 0},  // D0 ╨
    {2, 2, 0, 1},  // D1 ╤
    {1, 1, 0, 2},  // D2 ╥
    {0, 1, 2, 0},  // D3 ╙
    {0, 2, 1, 0},  // D4 ╘
    {0, 2, 0, 1},  // D5 ╒
    {0, 1, 0, 2},  // D6 ╓
    {1, 1, 2, 2},  // D7 ╫
    {2, 2, 1, 1},  // D8 ╪
    {1, 0, 1, 0},  // D9 ┘
    {0, 1, 0, 1},  // DA ┌
};

}  // namespace

BoxArms BoxArmsOf(uint8_t ch) {
  if (ch < 0xB3 || ch > 0xDA) return {};
  const uint8_t* a = kArms[ch - 0xB3];
  return BoxArms{a[0], a[1], a[2], a[3]};
}

BlockFill BlockFillOf(uint8_t ch) {
  switch (ch) {
    case 0xB0:  // ░
      return {0, 0, 1, 1, 0.25};
    case 0xB1:  // ▒
      return {0, 0, 1, 1, 0.5};
    case 0xB2:  // ▓
      return {0, 0, 1, 1, 0.75};
    case 0xDB:  // █
      return {0, 0, 1, 1, 1};
    case 0xDC:  // ▄
      return {0, 0.5, 1, 0.5, 1};
    case 0xDD:  // ▌
      return {0, 0, 0.5, 1, 1};
    case 0xDE:  // ▐
      return {0.5, 0, 0.5, 1, 1};
    case 0xDF:  // ▀
      return {0, 0, 1, 0.5, 1};
    default:
      return {};
  }
}

}  // namespace print
