// Turns the bytes a terminal sends into key codes (platform/keys.h).
//
// Pure: it is fed bytes with the time they arrived and never reads a clock,
// so tests can drive it with any timing. It accepts, whatever mode was
// negotiated: plain bytes and UTF-8 text, legacy xterm/VT sequences (CSI and
// SS3 forms, CSI 1~/4~ Home/End, rxvt CSI n^ / n$ / n@ and CSI a..d),
// Linux-console F1-F5 (ESC [ [ A..E), xterm modifyOtherKeys
// (CSI 27;mod;code ~), and the kitty keyboard protocol (CSI code;mod;text u,
// keypad codes 57399-57426). It also recognises the terminal's replies to the
// start-up queries (kitty flags, synchronized-output mode, primary device
// attributes) and keeps them out of the key stream. A sequence longer than
// any of these is discarded whole, up to its final byte, however long.
//
// Fixed fallbacks for keys that terminals cannot send: 0x0A (Ctrl-J) is
// Ctrl-Enter, 0x00 (Ctrl-Space) is Shift-Space, 0x1D (Ctrl-]) is Ctrl-Esc,
// 0x1C is Ctrl-\; they mean the same under every protocol.
#ifndef KSW_PLATFORM_KEY_DECODER_H_
#define KSW_PLATFORM_KEY_DECODER_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/keys.h"

namespace platform {

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence.
  static constexpr int kEscTimeoutMs = 25;

  struct Replies {
    bool kitty = false;  // answered CSI ? u: the kitty protocol is there
    int kitty_flags = 0;
    int sync_mode = -1;  // DECRPM answer for mode 2026 (1, 2: supported)
    int alternate_scroll_mode = -1;  // DECRPM answer for mode 1007 (1: set)
    bool device_attributes = false;  // answered CSI c
  };

  // Adds bytes that arrived at `now_ms` (any monotonic millisecond count).
  // Bytes still pending from earlier are first decided as if Tick(now_ms)
  // had been called, so a sequence is never joined across a pause.
  void Feed(std::string_view bytes, int64_t now_ms);
  // Decides pending bytes that waited kEscTimeoutMs or longer: a lone ESC
  // becomes Esc, ESC [ and ESC O become Alt-[ and Alt-O, any other cut-off
  // sequence is dropped.
  void Tick(int64_t now_ms);
  // Milliseconds from now_ms until Tick can decide the pending bytes; -1
  // when nothing is pending.
  int TimeoutMs(int64_t now_ms) const;

  bool HasKey() const { return !keys_.empty(); }
  Key PeekKey() const { return keys_.empty() ? key::kNone : keys_.front(); }
  Key TakeKey();

  const Replies& replies() const { return replies_; }

  // The Linux console's application keypad sends SS3 l, S, R and Q for
  // keypad +, -, * and /, which other terminals send for the keypad
  // separator and F4, F3, F2 (the console's own F1-F5 are ESC [ [ A..E).
  // Set when the terminal is the Linux console; off by default.
  void set_linux_console(bool on) { linux_console_ = on; }

 private:
  // Decodes from the front of buf_; returns false when more bytes are
  // needed. `final` forces a decision on incomplete input.
  bool DecodeOne(bool final);
  size_t DecodeEscape(std::string_view in, bool final);  // 0: need more
  void Csi(std::string_view params, char intermediate, char final_byte);
  void Ss3(std::string_view params, char final_byte);
  void Emit(Key k) {
    if (k != key::kNone) keys_.push_back(k);
  }

  std::string buf_;
  int64_t pending_since_ = 0;
  // Set when a sequence grew past the longest one we know before its final
  // byte came: its remaining bytes are dropped up to that final byte.
  bool discarding_ = false;
  std::deque<Key> keys_;
  Replies replies_;
  bool linux_console_ = false;
};

}  // namespace platform

#endif  // KSW_PLATFORM_KEY_DECODER_H_
