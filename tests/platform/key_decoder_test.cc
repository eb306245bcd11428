// The key decoder: byte strings of the common terminals -> key names.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

// All keys decoded from `bytes` fed at once, then after the Esc timeout.
std::string Decode(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes, 1000);
  d.Tick(1000 + KeyDecoder::kEscTimeoutMs);
  std::string names;
  while (d.HasKey()) {
    if (!names.empty()) names += ' ';
    names += KeyName(d.TakeKey());
  }
  return names;
}

TEST(KeyDecoder, Table) {
  struct Case {
    const char* bytes;
    const char* keys;
  } cases[] = {
      // Plain bytes and the fixed fallbacks.
      {"aZ 9~", "a Z Space 9 ~"},
      {"\r", "Enter"},
      {"\x7f\x08", "Backspace Backspace"},
      {"\t", "Tab"},
      {"\n", "Ctrl-Enter"},
      {"\x00", "Shift-Space"},
      {"\x1d", "Ctrl-Esc"},
      {"\x1c", "Ctrl-\\"},
      {"\x01\x1a", "Ctrl-A Ctrl-Z"},
      {"\x1b", "Esc"},
      // UTF-8 text becomes CP437 characters; characters outside it vanish.
      {"é½█", "é ½ █"},
      // Characters the PC set lacks type nothing; another character a PC
      // glyph stands for types that glyph.
      {"a€☃b", "a b"},
      {"\x1b[8364u", ""},  // the euro sign from the kitty protocol
      {"∈βμ", "ε ß µ"},
      {"a☃b", "a b"},
      // Legacy xterm / VT.
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "Up Down Right Left"},
      {"\x1bOA\x1bOH\x1bOF", "Up Home End"},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       "Home End Home End Home End"},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "Ins Del PgUp PgDn"},
      {"\x1b[5;5~\x1b[6;5~", "Ctrl-PgUp Ctrl-PgDn"},
      {"\x1b[1;5H\x1b[1;5F\x1b[1;5C\x1b[1;5D",
       "Ctrl-Home Ctrl-End Ctrl-Right Ctrl-Left"},
      {"\x1b[1;2A\x1b[1;6A\x1b[1;3B", "Shift-Up Ctrl-Shift-Up Alt-Down"},
      {"\x1b[Z", "Shift-Tab"},
      {"\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       "F1 F4 F5 F6 F10 F11 F12"},
      {"\x1b[1;2P\x1b[15;5~\x1b[24;3~", "Shift-F1 Ctrl-F5 Alt-F12"},
      {"\x1bO5A", "Ctrl-Up"},
      // Application keypad.
      {"\x1bOM\x1bOk\x1bOm\x1bOj", "Enter Keypad-+ Keypad-- Keypad-*"},
      {"\x1bOp\x1bOy\x1bOn", "0 9 ."},
      {"\x1b[1;5M", "Ctrl-Enter"},
      // rxvt.
      {"\x1b[5^\x1b[6^\x1b[7^\x1b[2$",
       "Ctrl-PgUp Ctrl-PgDn Ctrl-Home Shift-Ins"},
      {"\x1b[a\x1bOd", "Shift-Up Ctrl-Left"},
      // Linux console.
      {"\x1b[[A\x1b[[E", "F1 F5"},
      // Alt by ESC prefix.
      {"\x1bx\x1b"
       "5\x1b\r\x1b\x7f",
       "Alt-X Alt-5 Alt-Enter Alt-Backspace"},
      {"\x1b\x1b", "Esc Esc"},
      // xterm modifyOtherKeys.
      {"\x1b[27;5;13~\x1b[27;5;27~\x1b[27;2;32~",
       "Ctrl-Enter Ctrl-Esc Shift-Space"},
      {"\x1b[27;2;33~\x1b[27;5;97~\x1b[27;3;13~", "! Ctrl-A Alt-Enter"},
      // kitty.
      {"\x1b[13u\x1b[13;5u\x1b[27u\x1b[27;5u", "Enter Ctrl-Enter Esc Ctrl-Esc"},
      {"\x1b[9;2u\x1b[127u\x1b[32;2u", "Shift-Tab Backspace Shift-Space"},
      {"\x1b[97u\x1b[97;2;65u\x1b[49;2;33u", "a A !"},
      {"\x1b[97;5u\x1b[106;5u\x1b[97;3u\x1b[97;7u",
       "Ctrl-A Ctrl-Enter Alt-A Ctrl-Alt-a"},
      {"\x1b[57414u\x1b[57414;5u", "Enter Ctrl-Enter"},
      {"\x1b[57413u\x1b[57412u\x1b[57411u", "Keypad-+ Keypad-- Keypad-*"},
      {"\x1b[57400;129;49u\x1b[57419u", "1 Up"},
      {"\x1b[97;65u", "a"},             // Caps Lock bit alone: text-free 'a'
      {"\x1b[57441u\x1b[97;1:3u", ""},  // modifier press, key release
      {"\x1b[97;9u", ""},               // Super-a belongs to the desktop
      {"\x1b[1;5A\x1b[5;5~\x1b[13~", "Ctrl-Up Ctrl-PgUp F3"},
      {"\x1b[233u", "é"},
  };
  for (const Case& c : cases) {
    std::string bytes(c.bytes);
    if (bytes.empty()) bytes.push_back('\0');  // the Ctrl-Space case
    EXPECT_EQ(Decode(bytes), c.keys)
        << "bytes: " << testing::PrintToString(bytes);
  }
}

// The Linux console's application keypad reuses SS3 finals that mean F2-F4
// and the keypad separator elsewhere; the same bytes decode by dialect.
TEST(KeyDecoder, LinuxConsoleKeypad) {
  struct Case {
    const char* bytes;
    const char* console;
    const char* other;
  } cases[] = {
      {"\x1bOl", "Keypad-+", ","},
      {"\x1bOS", "Keypad--", "F4"},
      {"\x1bOR", "Keypad-*", "F3"},
      {"\x1bOQ", "/", "F2"},
      {"\x1bOM\x1bOp\x1bOn", "Enter 0 .", "Enter 0 ."},
      {"\x1b[[A\x1b[[E\x1b[17~", "F1 F5 F6", "F1 F5 F6"},
  };
  for (const Case& c : cases) {
    for (bool console : {true, false}) {
      KeyDecoder d;
      d.set_linux_console(console);
      d.Feed(c.bytes, 0);
      std::string names;
      while (d.HasKey()) {
        if (!names.empty()) names += ' ';
        names += KeyName(d.TakeKey());
      }
      EXPECT_EQ(names, console ? c.console : c.other)
          << "bytes: " << testing::PrintToString(std::string(c.bytes))
          << (console ? " on the console" : " elsewhere");
    }
  }
}

TEST(KeyDecoder, RepliesToQueriesAreNotKeys) {
  KeyDecoder d;
  d.Feed("\x1b[?25u\x1b[?2026;2$y\x1b[?1007;1$y\x1b[?62;22c", 0);
  EXPECT_FALSE(d.HasKey());
  EXPECT_TRUE(d.replies().kitty);
  EXPECT_EQ(d.replies().kitty_flags, 25);
  EXPECT_EQ(d.replies().sync_mode, 2);
  EXPECT_EQ(d.replies().alternate_scroll_mode, 1);
  EXPECT_TRUE(d.replies().device_attributes);

  KeyDecoder plain;
  plain.Feed("\x1b[?1;2c", 0);
  EXPECT_FALSE(plain.replies().kitty);
  EXPECT_TRUE(plain.replies().device_attributes);
}

TEST(KeyDecoder, SequencesSplitAcrossReadsAndTheEscTimeout) {
  KeyDecoder d;
  // A sequence split over three reads within the timeout is one key.
  d.Feed("\x1b", 0);
  EXPECT_FALSE(d.HasKey());
  EXPECT_EQ(d.TimeoutMs(10), KeyDecoder::kEscTimeoutMs - 10);
  d.Feed("[1;", 5);
  d.Feed("5A", 10);
  EXPECT_EQ(d.TakeKey(), key::kCtrlUp);
  EXPECT_EQ(d.TimeoutMs(10), -1);

  // A lone Esc is decided only after the timeout...
  d.Feed("\x1b", 100);
  d.Tick(100 + KeyDecoder::kEscTimeoutMs - 1);
  EXPECT_FALSE(d.HasKey());
  d.Tick(100 + KeyDecoder::kEscTimeoutMs);
  EXPECT_EQ(d.TakeKey(), key::kEsc);

  // ...and a key typed after a pause is not joined to it.
  d.Feed("\x1b", 200);
  d.Feed("x", 200 + KeyDecoder::kEscTimeoutMs + 5);
  EXPECT_EQ(d.TakeKey(), key::kEsc);
  EXPECT_EQ(d.TakeKey(), 'x');

  // A UTF-8 character split between reads.
  d.Feed("\xc3", 300);
  EXPECT_FALSE(d.HasKey());
  d.Feed("\xa9", 301);
  EXPECT_EQ(d.TakeKey(), 0x82);

  // ESC [ cut off by the timeout is Alt-[; a longer cut-off sequence is
  // dropped rather than typed as text.
  d.Feed("\x1b[", 400);
  d.Tick(500);
  EXPECT_EQ(KeyName(d.TakeKey()), "Alt-[");
  d.Feed("\x1b[1;5", 600);
  d.Tick(700);
  EXPECT_FALSE(d.HasKey());
  d.Feed("q", 800);
  EXPECT_EQ(d.TakeKey(), 'q');
}

TEST(KeyDecoder, OverLongSequenceIsDiscardedUpToItsFinalByte) {
  // A CSI with 3,000 parameters (about 6 KiB) followed by a key, fed whole
  // and in reads of several sizes, some of them larger than the sequence
  // limit and the terminal's read buffer: none of it is typed.
  std::string seq = "\x1b[";
  for (int i = 0; i < 3000; ++i) seq += "1;";
  seq += "1m";
  for (size_t chunk :
       {seq.size() + 2, size_t{4096}, size_t{65}, size_t{7}, size_t{1}}) {
    SCOPED_TRACE(chunk);
    KeyDecoder d;
    std::string bytes = seq + "x\x1b[A";
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      d.Feed(std::string_view(bytes).substr(at, chunk), 1000);
    }
    d.Tick(2000);
    EXPECT_EQ(KeyName(d.TakeKey()), "x");
    EXPECT_EQ(d.TakeKey(), key::kUp);
    EXPECT_FALSE(d.HasKey());
  }
  // A byte that cannot belong to a sequence ends the discarding and is
  // decoded: an Esc starting the next sequence, a control key.
  EXPECT_EQ(Decode(std::string("\x1b[") + std::string(100, '1') + "\x1b[B"),
            "Down");
  EXPECT_EQ(Decode(std::string("\x1b[") + std::string(100, '2') + "\ta"),
            "Tab a");
}

TEST(KeyDecoder, EveryCombinationHasItsOwnCode) {
  // Distinct byte strings for distinct keys never decode to the same code,
  // and named combinations never collide with the plain names.
  const char* seqs[] = {
      "\x1b[1;2A",  "\x1b[1;3A",  "\x1b[1;4A",  "\x1b[1;5A",  "\x1b[1;6A",
      "\x1b[1;7A",  "\x1b[1;8A",  "\x1b[A",     "\x1b[13;2u", "\x1b[13;3u",
      "\x1b[13;5u", "\x1b[13;6u", "\x1b[13u",   "\x1b[27;3u", "\x1b[27;5u",
      "\x1b[27u",   "\x1b[97;3u", "\x1b[97;5u", "\x1b[97;7u", "a",
      "\x1b[15;2~", "\x1b[15;5~", "\x1b[15;3~", "\x1b[15;6~", "\x1b[15~",
  };
  std::set<Key> seen;
  for (const char* s : seqs) {
    KeyDecoder d;
    d.Feed(s, 0);
    ASSERT_TRUE(d.HasKey()) << s + 1;
    EXPECT_TRUE(seen.insert(d.TakeKey()).second) << s + 1;
  }
}

}  // namespace
}  // namespace platform
