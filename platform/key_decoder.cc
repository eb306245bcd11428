// The key decoder: bytes and sequences of every common terminal -> keys.
#include "platform/key_decoder.h"

#include <vector>

#include "platform/cp437.h"

namespace platform {
namespace {

using namespace key;

constexpr int kShift = kModShift, kAlt = kModAlt, kCtrl = kModCtrl;
constexpr char kEscByte = 0x1B;
constexpr size_t kMaxSequence = 64;

// Modifier mask from a CSI modifier parameter (1 + Shift 1, Alt 2, Ctrl 4,
// Super 8, Hyper 16, Meta 32, Caps Lock 64, Num Lock 128). Meta counts as
// Alt; the lock bits are ignored; -1 for Super and Hyper combinations, which
// belong to the desktop and are dropped.
int Mods(int param) {
  if (param <= 1) return 0;
  int bits = param - 1;
  if (bits & (8 | 16)) return -1;
  int m = bits & 7;
  if (bits & 32) m |= kAlt;
  return m;
}

// The named forms of each base key: plain, Shift, Ctrl, Alt (0: none).
struct Forms {
  Key plain, shift, ctrl, alt;
};
constexpr Forms kForms[kBaseF1] = {
    {kEsc, 0, kCtrlEsc, kAltEsc},                    // Esc
    {kEnter, kShiftEnter, kCtrlEnter, kAltEnter},    // Enter
    {kTab, kShiftTab, kCtrlTab, 0},                  // Tab
    {kBackspace, 0, kCtrlBackspace, kAltBackspace},  // Backspace
    {kUp, kShiftUp, kCtrlUp, 0},                     // Up
    {kDown, kShiftDown, kCtrlDown, 0},               // Down
    {kLeft, kShiftLeft, kCtrlLeft, 0},               // Left
    {kRight, kShiftRight, kCtrlRight, 0},            // Right
    {kHome, kShiftHome, kCtrlHome, 0},               // Home
    {kEnd, kShiftEnd, kCtrlEnd, 0},                  // End
    {kPgUp, kShiftPgUp, kCtrlPgUp, 0},               // PgUp
    {kPgDn, kShiftPgDn, kCtrlPgDn, 0},               // PgDn
    {kIns, kShiftIns, kCtrlIns, 0},                  // Ins
    {kDel, kShiftDel, kCtrlDel, 0},                  // Del
    {' ', kShiftSpace, kShiftSpace, 0},              // Space
    {kKeypadPlus, 0, 0, 0},                          // keypad +
    {kKeypadMinus, 0, 0, 0},                         // keypad -
    {kKeypadStar, 0, 0, 0},                          // keypad *
};

Key Named(int base, int mods) {
  if (mods < 0) return kNone;
  Key k = 0;
  if (base >= kBaseF1) {
    int n = base - kBaseF1;
    switch (mods) {
      case 0:
        return static_cast<Key>(kF1 + n);
      case kShift:
        return static_cast<Key>(kShiftF1 + n);
      case kCtrl:
        return static_cast<Key>(kCtrlF1 + n);
      case kAlt:
        return static_cast<Key>(kAltF1 + n);
    }
  } else {
    const Forms& f = kForms[base];
    switch (mods) {
      case 0:
        k = f.plain;
        break;
      case kShift:
        k = f.shift;
        break;
      case kCtrl:
        k = f.ctrl;
        break;
      case kAlt:
        k = f.alt;
        break;
    }
  }
  return k != 0 ? k : Other(mods, kOtherNamed + base);
}

bool IsLower(int b) { return b >= 'a' && b <= 'z'; }

// A key given by its unshifted code point and modifiers.
Key CharKey(char32_t cp, int mods) {
  if (mods < 0) return kNone;
  switch (cp) {
    case 13:
      return Named(kBaseEnter, mods);
    case 27:
      return Named(kBaseEsc, mods);
    case 9:
      return Named(kBaseTab, mods);
    case 8:
    case 127:
      return Named(kBaseBackspace, mods);
    case 32:
      return Named(kBaseSpace, mods);
  }
  int b = cp < 128 ? static_cast<int>(cp) : Cp437FromCodepoint(cp);
  if (b < 0x20) return kNone;
  if (b >= 'A' && b <= 'Z' && (mods & (kCtrl | kAlt))) {
    b += 'a' - 'A';
    mods |= kShift;
  }
  switch (mods) {
    case 0:
      return static_cast<Key>(b);
    case kShift:
      return static_cast<Key>(IsLower(b) ? b - ('a' - 'A') : b);
    case kCtrl:
      if (b == 'j') return kCtrlEnter;  // same as the 0x0A fallback
      if (IsLower(b)) return Ctrl(static_cast<char>(b));
      if (b == '\\') return kCtrlBackslash;
      if (b == ']') return kCtrlEsc;     // same as the 0x1D fallback
      if (b == '[') return kEsc;         // what 0x1B is
      if (b == '@') return kShiftSpace;  // same as the 0x00 fallback
      if (b == '^' || b == '_') return Ctrl(static_cast<char>(b));
      break;
    case kAlt:
      if (IsLower(b)) return Alt(static_cast<char>(b));
      if (b >= '0' && b <= '9') return static_cast<Key>(kAlt0 + (b - '0'));
      break;
  }
  return Other(mods, b);
}

// A single byte as (unshifted code point, modifiers).
std::pair<char32_t, int> LegacyByte(uint8_t b) {
  switch (b) {
    case 0x00:
      return {'@', kCtrl};  // Ctrl-Space: Shift-Space
    case 0x08:
    case 0x7F:
      return {127, 0};
    case 0x09:
      return {9, 0};
    case 0x0D:
      return {13, 0};
    case 0x1B:
      return {27, 0};
    case 0x1C:
      return {'\\', kCtrl};
    case 0x1D:
      return {']', kCtrl};
    case 0x1E:
      return {'^', kCtrl};
    case 0x1F:
      return {'_', kCtrl};
  }
  if (b < 0x20) return {'a' + b - 1, kCtrl};  // includes 0x0A: Ctrl-J
  return {b, 0};
}

// Numeric parameters of a CSI: parameters split by ';', sub-parameters by
// ':'; empty ones are 0.
using Params = std::vector<std::vector<int>>;
Params Parse(std::string_view s) {
  Params p(1, std::vector<int>(1, 0));
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      int& v = p.back().back();
      if (v < 1000000) v = v * 10 + (c - '0');
    } else if (c == ';') {
      p.emplace_back(1, 0);
    } else if (c == ':') {
      p.back().push_back(0);
    }
  }
  return p;
}

int At(const Params& p, size_t i, size_t sub = 0, int def = 0) {
  if (i >= p.size() || sub >= p[i].size()) return def;
  return p[i][sub];
}

// The base key of a CSI n ~ number, or -1.
int TildeBase(int n) {
  switch (n) {
    case 1:
    case 7:
      return kBaseHome;
    case 2:
      return kBaseIns;
    case 3:
      return kBaseDel;
    case 4:
    case 8:
      return kBaseEnd;
    case 5:
      return kBasePgUp;
    case 6:
      return kBasePgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kBaseF1 + n - 11;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kBaseF1 + n - 12;
    case 23:
    case 24:
      return kBaseF1 + n - 13;
  }
  return -1;
}

// The base key of a letter final (CSI or SS3), or -1.
int LetterBase(char f) {
  switch (f) {
    case 'A':
      return kBaseUp;
    case 'B':
      return kBaseDown;
    case 'C':
      return kBaseRight;
    case 'D':
      return kBaseLeft;
    case 'H':
      return kBaseHome;
    case 'F':
      return kBaseEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return kBaseF1 + (f - 'P');
    case 'M':
      return kBaseEnter;  // keypad Enter
    case 'j':
      return kBaseKeypadStar;
    case 'k':
      return kBaseKeypadPlus;
    case 'm':
      return kBaseKeypadMinus;
  }
  return -1;
}

// Keypad keys of the kitty protocol (57399 KP_0 .. 57426 KP_DELETE).
Key KittyKeypad(int code, int mods) {
  if (code <= 57408) return CharKey('0' + (code - 57399), mods);
  switch (code) {
    case 57409:
      return CharKey('.', mods);
    case 57410:
      return CharKey('/', mods);
    case 57411:
      return Named(kBaseKeypadStar, mods);
    case 57412:
      return Named(kBaseKeypadMinus, mods);
    case 57413:
      return Named(kBaseKeypadPlus, mods);
    case 57414:
      return Named(kBaseEnter, mods);
    case 57415:
      return CharKey('=', mods);
    case 57416:
      return CharKey(',', mods);
    case 57417:
      return Named(kBaseLeft, mods);
    case 57418:
      return Named(kBaseRight, mods);
    case 57419:
      return Named(kBaseUp, mods);
    case 57420:
      return Named(kBaseDown, mods);
    case 57421:
      return Named(kBasePgUp, mods);
    case 57422:
      return Named(kBasePgDn, mods);
    case 57423:
      return Named(kBaseHome, mods);
    case 57424:
      return Named(kBaseEnd, mods);
    case 57425:
      return Named(kBaseIns, mods);
    case 57426:
      return Named(kBaseDel, mods);
  }
  return kNone;
}

}  // namespace

Key KeyDecoder::TakeKey() {
  if (keys_.empty()) return kNone;
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::Feed(std::string_view bytes, int64_t now_ms) {
  Tick(now_ms);
  if (buf_.empty()) pending_since_ = now_ms;
  buf_.append(bytes);
  while (DecodeOne(false)) {
  }
  if (buf_.size() > kMaxSequence) {
    while (DecodeOne(true)) {
    }
  }
}

void KeyDecoder::Tick(int64_t now_ms) {
  if (buf_.empty() || now_ms - pending_since_ < kEscTimeoutMs) return;
  while (DecodeOne(true)) {
  }
}

int KeyDecoder::TimeoutMs(int64_t now_ms) const {
  if (buf_.empty()) return -1;
  int64_t left = kEscTimeoutMs - (now_ms - pending_since_);
  return left < 0 ? 0 : static_cast<int>(left);
}

bool KeyDecoder::DecodeOne(bool final) {
  if (buf_.empty()) return false;
  auto b = static_cast<uint8_t>(buf_[0]);
  size_t used;
  if (discarding_) {
    // The rest of an over-long sequence: parameter and intermediate bytes
    // up to and including its final byte. Any other byte cannot belong to
    // it and is decoded as usual.
    size_t n = 0;
    while (n < buf_.size() && buf_[n] >= 0x20 && buf_[n] <= 0x3F) ++n;
    if (n < buf_.size()) {
      discarding_ = false;
      auto f = static_cast<uint8_t>(buf_[n]);
      if (f >= 0x40 && f <= 0x7E) ++n;
    }
    if (n == 0) return true;
    buf_.erase(0, n);
    return true;
  } else if (b == kEscByte) {
    used = DecodeEscape(buf_, final);
  } else if (b < 0x80) {
    auto [cp, mods] = LegacyByte(b);
    Emit(CharKey(cp, mods));
    used = 1;
  } else {
    char32_t cp = 0;
    int n = DecodeUtf8(buf_, &cp);
    if (n == 0) {
      used = final ? buf_.size() : 0;  // a cut-off character is dropped
    } else if (n < 0) {
      used = 1;
    } else {
      // Characters without a CP437 glyph are ignored.
      if (Cp437FromCodepoint(cp) >= 0x20) Emit(CharKey(cp, 0));
      used = n;
    }
  }
  if (used == 0) return false;
  buf_.erase(0, used);
  return true;
}

size_t KeyDecoder::DecodeEscape(std::string_view in, bool final) {
  if (in.size() == 1) {
    if (!final) return 0;
    Emit(kEsc);
    return 1;
  }
  char c = in[1];
  if (c == '[' || c == 'O') {
    if (in.size() == 2) {
      if (!final) return 0;
      Emit(CharKey(c, kAlt));  // Alt-[ or Alt-Shift-O typed alone
      return 2;
    }
    if (c == '[' && in[2] == '[') {  // Linux console F1-F5
      if (in.size() < 4) return final ? in.size() : 0;
      if (in[3] >= 'A' && in[3] <= 'E') Emit(Named(kBaseF1 + in[3] - 'A', 0));
      return 4;
    }
    size_t i = 2;
    bool priv = in[2] == '?' || in[2] == '>' || in[2] == '<' || in[2] == '=';
    while (i < in.size() && in[i] >= 0x30 && in[i] <= 0x3F) ++i;
    char inter = 0;
    if (c == '[' && i < in.size() && in[i] == '$' && !priv) {
      // rxvt's Shift forms end in '$'.
      Csi(in.substr(2, i - 2), 0, '$');
      return i + 1;
    }
    if (i < in.size() && in[i] >= 0x20 && in[i] <= 0x2F) inter = in[i++];
    if (i >= in.size()) {
      // Longer than any key or reply: dropped, with the rest of it still
      // to come (however long) up to its final byte.
      if (in.size() > kMaxSequence) {
        discarding_ = true;
        return in.size();
      }
      return final ? in.size() : 0;
    }
    auto f = static_cast<uint8_t>(in[i]);
    if (f < 0x40 || f > 0x7E) return i;  // malformed: drop what came before
    if (c == '[') {
      Csi(in.substr(2, i - 2 - (inter ? 1 : 0)), inter, in[i]);
    } else {
      Ss3(in.substr(2, i - 2), in[i]);
    }
    return i + 1;
  }
  if (c == kEscByte) {  // Esc pressed twice: the first is a plain Esc
    Emit(kEsc);
    return 1;
  }
  // ESC before a key: that key with Alt.
  auto b = static_cast<uint8_t>(c);
  if (b < 0x80) {
    auto [cp, mods] = LegacyByte(b);
    Emit(CharKey(cp, mods | kAlt));
    return 2;
  }
  char32_t cp = 0;
  int n = DecodeUtf8(in.substr(1), &cp);
  if (n == 0) return final ? in.size() : 0;
  if (n < 0) {
    Emit(kEsc);
    return 1;
  }
  Emit(CharKey(cp, kAlt));
  return 1 + n;
}

void KeyDecoder::Csi(std::string_view params, char intermediate, char f) {
  if (!params.empty() && params[0] != '?' && params[0] >= 0x3C) return;
  if (!params.empty() && params[0] == '?') {
    Params p = Parse(params.substr(1));
    if (f == 'u' && intermediate == 0) {
      replies_.kitty = true;
      replies_.kitty_flags = At(p, 0);
    } else if (f == 'c' && intermediate == 0) {
      replies_.device_attributes = true;
    } else if (f == 'y' && intermediate == '$' && At(p, 0) == 2026) {
      replies_.sync_mode = At(p, 1);
    } else if (f == 'y' && intermediate == '$' && At(p, 0) == 1007) {
      replies_.alternate_scroll_mode = At(p, 1);
    }
    return;
  }
  if (intermediate != 0) return;
  Params p = Parse(params);
  int mods = Mods(At(p, 1, 0, 1));
  switch (f) {
    case 'u': {  // kitty: code[:alternates] ; mods[:event] ; text
      if (At(p, 1, 1, 1) == 3) return;  // key release
      int code = At(p, 0);
      if (code >= 57399 && code <= 57426) {
        Emit(KittyKeypad(code, mods));
        return;
      }
      if (code >= 57344 && code <= 63743) return;  // locks, modifiers, media
      bool named = code == 13 || code == 27 || code == 9 || code == 127 ||
                   code == 8 || code == 32;
      if (!named && mods >= 0 && (mods & (kCtrl | kAlt)) == 0 &&
          p.size() >= 3 && At(p, 2) != 0) {
        for (int cp : p[2]) {  // the text the key produces
          if (Cp437FromCodepoint(cp) >= 0x20) Emit(CharKey(cp, 0));
        }
        return;
      }
      Emit(CharKey(code, mods));
      return;
    }
    case '~': {
      int n = At(p, 0);
      if (n == 27) {  // modifyOtherKeys: 27 ; mods ; code
        int code = At(p, 2);
        if (mods == kShift && code > 32 && code != 127) {
          // The code is the shifted character itself.
          Emit(CharKey(IsLower(code) ? code - 32 : code, 0));
        } else {
          Emit(CharKey(code, mods));
        }
        return;
      }
      int base = TildeBase(n);
      if (base >= 0) Emit(Named(base, mods));
      return;
    }
    case '^':
    case '$':
    case '@': {  // rxvt: Ctrl, Shift, Ctrl-Shift
      int base = TildeBase(At(p, 0));
      int m = f == '^' ? kCtrl : f == '$' ? kShift : kCtrl | kShift;
      if (base >= 0) Emit(Named(base, m));
      return;
    }
    case 'Z':
      Emit(Named(kBaseTab, (mods < 0 ? 0 : mods) | kShift));
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt Shift-arrows
      static const int kArrow[] = {kBaseUp, kBaseDown, kBaseRight, kBaseLeft};
      Emit(Named(kArrow[f - 'a'], kShift));
      return;
    }
  }
  int base = LetterBase(f);
  if (base >= 0 && f != 'j' && f != 'k' && f != 'm') Emit(Named(base, mods));
}

void KeyDecoder::Ss3(std::string_view params, char f) {
  Params p = Parse(params);
  // Old xterms put the modifier right after SS3 ("ESC O 5 A").
  int mods = Mods(p.size() >= 2 ? At(p, 1, 0, 1) : At(p, 0, 0, 1));
  if (linux_console_) {
    switch (f) {
      case 'l':
        Emit(Named(kBaseKeypadPlus, mods));
        return;
      case 'S':
        Emit(Named(kBaseKeypadMinus, mods));
        return;
      case 'R':
        Emit(Named(kBaseKeypadStar, mods));
        return;
      case 'Q':
        Emit(CharKey('/', mods));
        return;
    }
  }
  if (f >= 'p' && f <= 'y') {
    Emit(CharKey('0' + (f - 'p'), mods));
    return;
  }
  switch (f) {
    case 'l':
      Emit(CharKey(',', mods));
      return;
    case 'n':
      Emit(CharKey('.', mods));
      return;
    case 'o':
      Emit(CharKey('/', mods));
      return;
    case 'X':
      Emit(CharKey('=', mods));
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt Ctrl-arrows
      static const int kArrow[] = {kBaseUp, kBaseDown, kBaseRight, kBaseLeft};
      Emit(Named(kArrow[f - 'a'], kCtrl));
      return;
    }
  }
  int base = LetterBase(f);
  if (base >= 0) Emit(Named(base, mods));
}

}  // namespace platform
