// Key names the program compares against: characters and named keys.
#ifndef KSW_PLATFORM_KEYS_H_
#define KSW_PLATFORM_KEYS_H_

#include <cstdint>
#include <string>

namespace platform {

// A key is a 16-bit code. 1..255 are characters in the PC character set
// (code page 437); 32..255 are the printable ones. Named keys start at 0x100.
// 0 is "no key". Every key combination has its own code; two codes are equal
// only for the same key.
using Key = uint16_t;

namespace key {
constexpr Key kNone = 0;
constexpr Key kEsc = 0x100;
constexpr Key kEnter = 0x101;
constexpr Key kCtrlEsc = 0x102;
constexpr Key kCtrlEnter = 0x103;
constexpr Key kUp = 0x104;
constexpr Key kDown = 0x105;
constexpr Key kLeft = 0x106;
constexpr Key kRight = 0x107;
constexpr Key kPgUp = 0x108;
constexpr Key kPgDn = 0x109;
constexpr Key kCtrlPgUp = 0x10A;
constexpr Key kCtrlPgDn = 0x10B;
constexpr Key kHome = 0x10C;
constexpr Key kEnd = 0x10D;
constexpr Key kCtrlHome = 0x10E;
constexpr Key kCtrlEnd = 0x10F;
constexpr Key kIns = 0x110;
constexpr Key kDel = 0x111;
constexpr Key kTab = 0x112;
constexpr Key kShiftTab = 0x113;
constexpr Key kBackspace = 0x114;
constexpr Key kCtrlLeft = 0x115;
constexpr Key kCtrlRight = 0x116;
constexpr Key kCtrlBackslash = 0x117;
constexpr Key kKeypadPlus = 0x118;   // types "+" in an entry field
constexpr Key kKeypadMinus = 0x119;  // types "-"
constexpr Key kKeypadStar = 0x11A;   // inserts a blank
constexpr Key kShiftSpace = 0x11B;   // types a blank
constexpr Key kCtrlUp = 0x11C;
constexpr Key kCtrlDown = 0x11D;
constexpr Key kShiftUp = 0x11E;
constexpr Key kShiftDown = 0x11F;
constexpr Key kShiftLeft = 0x120;
constexpr Key kShiftRight = 0x121;
constexpr Key kShiftHome = 0x122;
constexpr Key kShiftEnd = 0x123;
constexpr Key kCtrlIns = 0x124;
constexpr Key kCtrlDel = 0x125;
constexpr Key kShiftIns = 0x126;
constexpr Key kShiftDel = 0x127;
constexpr Key kAltEnter = 0x128;
constexpr Key kAltEsc = 0x129;
constexpr Key kShiftEnter = 0x12A;
constexpr Key kAltBackspace = 0x12B;
constexpr Key kCtrlBackspace = 0x12C;
constexpr Key kShiftPgUp = 0x12D;
constexpr Key kShiftPgDn = 0x12E;
constexpr Key kCtrlTab = 0x12F;
// Function keys: kF1 + (n - 1), n = 1..12, and their modified forms.
constexpr Key kF1 = 0x140;
constexpr Key kShiftF1 = 0x150;
constexpr Key kCtrlF1 = 0x160;
constexpr Key kAltF1 = 0x170;
// Ctrl-letters and Alt-letters: kCtrlA + (letter - 'A'); Alt-digits likewise.
constexpr Key kCtrlA = 0x180;
constexpr Key kAltA = 0x1A0;
constexpr Key kAlt0 = 0x1C0;

// Every other combination (Ctrl-Shift-Up, Ctrl-Alt-x, Alt-comma...) gets a
// code of its own: kOther | modifiers << 9 | base, where modifiers is a mask
// of kModShift, kModAlt, kModCtrl and base is either a character (1..255, a
// letter in lower case) or kOtherNamed + a NamedBase. These never equal any
// code above.
constexpr Key kOther = 0x1000;
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;
constexpr int kOtherNamed = 0x100;
enum NamedBase : int {
  kBaseEsc,
  kBaseEnter,
  kBaseTab,
  kBaseBackspace,
  kBaseUp,
  kBaseDown,
  kBaseLeft,
  kBaseRight,
  kBaseHome,
  kBaseEnd,
  kBasePgUp,
  kBasePgDn,
  kBaseIns,
  kBaseDel,
  kBaseSpace,
  kBaseKeypadPlus,
  kBaseKeypadMinus,
  kBaseKeypadStar,
  kBaseF1,  // kBaseF1 + (n - 1) for F1..F12
  kBaseCount = kBaseF1 + 12
};
constexpr Key Other(int mods, int base) {
  return static_cast<Key>(kOther | ((mods & 7) << 9) | (base & 0x1FF));
}

constexpr Key F(int n) { return static_cast<Key>(kF1 + n - 1); }
constexpr Key Ctrl(char letter) {
  return static_cast<Key>(kCtrlA + (letter & 0x1F) - 1);
}
constexpr Key Alt(char letter) {
  return static_cast<Key>(kAltA + (letter & 0x1F) - 1);
}
constexpr bool IsCharacter(Key k) { return k >= 32 && k <= 255; }
}  // namespace key

// A readable name for a key ("Ctrl-Enter", "a", "F5"), for tests and logs.
std::string KeyName(Key k);

}  // namespace platform

#endif  // KSW_PLATFORM_KEYS_H_
