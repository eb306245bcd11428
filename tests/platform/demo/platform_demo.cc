// A small screen on the real terminal: colour boxes and the CP437 glyph
// table. Without arguments it ends at the first key and prints that key's
// name; with --keys it shows the name of every key (Ins switches the cursor
// shape, "b" beeps) until Esc is pressed twice in a row.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/devices.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/program_end.h"
#include "platform/terminal.h"

namespace {

using platform::MakeAttr;

void DrawScreen(platform::Display& d) {
  d.Fill({1, 1, 25, 80}, {' ', MakeAttr(7, 0)});
  d.Fill({1, 1, 1, 80}, {' ', MakeAttr(15, 1)});
  d.Write(1, 3, "Hurtleyardvantoscope platform demo", MakeAttr(14, 1));
  // One framed box per colour: foreground i on background i mod 8.
  static const char* const kNames[16] = {
      "blk", "blu", "grn", "cyn", "red", "mag", "brn", "gry",
      "dgy", "lbl", "lgr", "lcy", "lrd", "lmg", "yel", "wht"};
  for (int i = 0; i < 16; ++i) {
    int col = 1 + i * 5;
    platform::Attr a = MakeAttr(i, (i + 1) % 8);
    d.Write(3, col, platform::Utf8ToCp437("╔═══╗"), a);
    d.Write(4, col,
            platform::Utf8ToCp437("║") + kNames[i] + platform::Utf8ToCp437("║"),
            a);
    d.Write(5, col, platform::Utf8ToCp437("╚═══╝"), a);
  }
  d.Write(6, 1, "blinking", MakeAttr(12, 0, true));
  // The glyph table: row = high nibble, column = low nibble.
  for (int hi = 0; hi < 16; ++hi) {
    char label[4];
    std::snprintf(label, sizeof label, "%X_", hi);
    d.Write(8 + hi, 2, label, MakeAttr(11, 0));
    for (int lo = 0; lo < 16; ++lo) {
      std::string glyph(1, static_cast<char>(hi * 16 + lo));
      d.Write(8 + hi, 6 + lo * 2, glyph, MakeAttr(15, 0));
    }
  }
  d.Write(8, 40, "The 256 code page 437 characters;", MakeAttr(7, 0));
  d.Write(9, 40, "0x18/0x19 are the menu arrows.", MakeAttr(7, 0));
}

}  // namespace

int main(int argc, char** argv) {
  bool keys_mode = argc > 1 && std::strcmp(argv[1], "--keys") == 0;
  std::string last;
  try {
    platform::TerminalSession session;
    platform::Display& d = session.display();
    DrawScreen(d);
    d.Write(25, 1,
            keys_mode ? "Type keys; Esc twice ends. Ins: cursor shape, b: beep"
                      : "Press any key.",
            MakeAttr(0, 7));
    d.PlaceCursor(25, 60);
    platform::Key previous = platform::key::kNone;
    for (;;) {
      platform::Key k = platform::keyboard().ReadKey();
      last = platform::KeyName(k);
      if (!keys_mode) break;
      d.Fill({25, 60, 1, 21}, {' ', MakeAttr(0, 7)});
      d.Write(25, 60, platform::Utf8ToCp437(last), MakeAttr(1, 7));
      if (k == platform::key::kIns) {
        d.SetCursorShape(d.cursor_shape() == platform::CursorShape::kInsert
                             ? platform::CursorShape::kOverwrite
                             : platform::CursorShape::kInsert);
      }
      if (k == 'b') d.Beep();
      if (k == platform::key::kEsc && previous == platform::key::kEsc) break;
      previous = k;
    }
  } catch (const platform::ProgramEnd& e) {
    return e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "platform_demo: %s\n", e.what());
    return 2;
  }
  std::printf("key: %s\n", last.c_str());
  return 0;
}
