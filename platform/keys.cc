// Readable key names for tests, logs and the key documentation.
#include "platform/keys.h"

#include <cstdio>

#include "platform/display.h"

namespace platform {
namespace {

// Turns a key code into text by testing code ranges from the lowest up. Characters go through
// CharName, singly listed codes through a table, and the regular blocks are worked out from the
// offset into each block. A code that fits no range comes back in hex.
struct NamedKey {
  Key key;
  const char* name;
};

constexpr NamedKey kNamed[] = {
    {key::kEsc, "Esc"},
    {key::kEnter, "Enter"},
    {key::kCtrlEsc, "Ctrl-Esc"},
    {key::kCtrlEnter, "Ctrl-Enter"},
    {key::kUp, "Up"},
    {key::kDown, "Down"},
    {key::kLeft, "Left"},
    {key::kRight, "Right"},
    {key::kPgUp, "PgUp"},
    {key::kPgDn, "PgDn"},
    {key::kCtrlPgUp, "Ctrl-PgUp"},
    {key::kCtrlPgDn, "Ctrl-PgDn"},
    {key::kHome, "Home"},
    {key::kEnd, "End"},
    {key::kCtrlHome, "Ctrl-Home"},
    {key::kCtrlEnd, "Ctrl-End"},
    {key::kIns, "Ins"},
    {key::kDel, "Del"},
    {key::kTab, "Tab"},
    {key::kShiftTab, "Shift-Tab"},
    {key::kBackspace, "Backspace"},
    {key::kCtrlLeft, "Ctrl-Left"},
    {key::kCtrlRight, "Ctrl-Right"},
    {key::kCtrlBackslash, "Ctrl-\\"},
    {key::kKeypadPlus, "Keypad-+"},
    {key::kKeypadMinus, "Keypad--"},
    {key::kKeypadStar, "Keypad-*"},
    {key::kShiftSpace, "Shift-Space"},
    {key::kCtrlUp, "Ctrl-Up"},
    {key::kCtrlDown, "Ctrl-Down"},
    {key::kShiftUp, "Shift-Up"},
    {key::kShiftDown, "Shift-Down"},
    {key::kShiftLeft, "Shift-Left"},
    {key::kShiftRight, "Shift-Right"},
    {key::kShiftHome, "Shift-Home"},
    {key::kShiftEnd, "Shift-End"},
    {key::kCtrlIns, "Ctrl-Ins"},
    {key::kCtrlDel, "Ctrl-Del"},
    {key::kShiftIns, "Shift-Ins"},
    {key::kShiftDel, "Shift-Del"},
    {key::kAltEnter, "Alt-Enter"},
    {key::kAltEsc, "Alt-Esc"},
    {key::kShiftEnter, "Shift-Enter"},
    {key::kAltBackspace, "Alt-Backspace"},
    {key::kCtrlBackspace, "Ctrl-Backspace"},
    {key::kShiftPgUp, "Shift-PgUp"},
    {key::kShiftPgDn, "Shift-PgDn"},
    {key::kCtrlTab, "Ctrl-Tab"},
};

constexpr const char* kBaseNames[] = {
    "Esc",  "Enter", "Tab",   "Backspace", "Up",       "Down",
    "Left", "Right", "Home",  "End",       "PgUp",     "PgDn",
    "Ins",  "Del",   "Space", "Keypad-+",  "Keypad--", "Keypad-*",
};
// KeyName indexes kBaseNames by NamedBase value, so the order must follow that enum; this check
// catches a wrong length but not swapped entries.
static_assert(std::size(kBaseNames) == key::kBaseF1);

std::string CharName(int ch) {
  if (ch == ' ') return "Space";
  if (ch < 32) {
    // Appended, not "#" + std::to_string(): GCC 12 at -O3 warns falsely
    // (-Wrestrict) on a literal plus a temporary string.
    std::string s = "#";
    s += std::to_string(ch);
    return s;
  }
  // Callers pass at most 255, so the cast loses nothing.
  return std::string(Cp437ToUtf8(static_cast<uint8_t>(ch)));
}

}  // namespace

std::string KeyName(Key k) {
  using namespace key;
  // Must precede the character test, which would name 0 "#0".
  if (k == kNone) return "none";
  if (k < 0x100) return CharName(k);
  for (const NamedKey& n : kNamed) {
    if (n.key == k) return n.name;
  }
  static const char* const kFPrefix[] = {"", "Shift-", "Ctrl-", "Alt-"};
  // Each modifier's block is 16 codes wide but holds 12 keys, so the low digit is checked too.
  // 0x165 gives prefix (0x25 >> 4) = 2 and number 5 + 1: "Ctrl-F6".
  if (k >= kF1 && k < kF1 + 0x40 && (k & 0x0F) < 12) {
    return std::string(kFPrefix[(k - kF1) >> 4]) + "F" +
           std::to_string((k & 0x0F) + 1);
  }
  // 31 codes, not 26: the five after Z run on through the character set, so 0x19A is "Ctrl-[".
  if (k >= kCtrlA && k < kCtrlA + 31) {
    return "Ctrl-" + CharName('A' + (k - kCtrlA));
  }
  if (k >= kAltA && k < kAltA + 26) {
    return "Alt-" + CharName('A' + (k - kAltA));
  }
  if (k >= kAlt0 && k < kAlt0 + 10) {
    return "Alt-" + CharName('0' + (k - kAlt0));
  }
  if (k >= kOther && k < kOther + 0x1000) {
    // Undoes key::Other. 0x1B04 gives mods 5 (Ctrl and Shift) and base 0x104, which is kOtherNamed
    // + 4, hence "Ctrl-Shift-Up".
    int mods = (k >> 9) & 7;
    int base = k & 0x1FF;
    std::string s;
    if (mods & kModCtrl) s += "Ctrl-";
    if (mods & kModAlt) s += "Alt-";
    if (mods & kModShift) s += "Shift-";
    if (base < kOtherNamed) {
      s += CharName(base);
    } else if (base - kOtherNamed < kBaseF1) {
      s += kBaseNames[base - kOtherNamed];
    } else if (base - kOtherNamed < kBaseCount) {
      s += 'F';
      s += std::to_string(base - kOtherNamed - kBaseF1 + 1);
    } else {
      s += "?";
    }
    return s;
  }
  // The longest result, "key-0xFFFF", takes 11 bytes with its terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "key-0x%X", k);
  return buf;
}

}  // namespace platform
