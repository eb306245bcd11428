// The stop box: draws the fatal-message window and waits for Esc or Enter.
#include "screen/stop_box.h"

#include <string>

#include "platform/devices.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/program_end.h"

namespace screen {

namespace {

constexpr platform::Rect kBox{10, 16, 7, 50};
constexpr int kTextCol = 18;    // text rows are centred in columns 18..63
constexpr int kTextWidth = 46;  //
constexpr int kMessageRow = 13;
constexpr int kPromptRow = 15;
constexpr std::string_view kPrompt =
    "Press Esc to quit program, Enter to continue";

constexpr platform::Attr kFrameAttr = platform::MakeAttr(15, 4);  // white/red
constexpr platform::Attr kTitleAttr = platform::MakeAttr(14, 4);  // yellow/red

std::string_view Stripped(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Writes `text` centred in columns 18..63 of `row`; an odd spare column goes
// to the left.
void WriteCentred(platform::Display& d, int row, std::string_view text,
                  platform::Attr attr) {
  int spare = kTextWidth - static_cast<int>(text.size());
  d.Write(row, kTextCol + (spare + 1) / 2, text, attr);
}

void DrawBox(platform::Display& d) {
  platform::DrawDoubleBox(d, kBox, kFrameAttr);
  std::string title = " Program Stop  ";
  title += kVersionText;
  title += ' ';
  int title_col = kBox.col + (kBox.width - static_cast<int>(title.size())) / 2;
  d.Write(kBox.row, title_col, title, kTitleAttr);
}

}  // namespace

std::string StopLine(std::string_view message) {
  std::string quoted = "'";
  quoted += message;
  quoted += '\'';
  if (quoted.size() > kTextWidth) quoted.resize(kTextWidth);
  return std::string(Stripped(quoted));
}

void STOP(std::string_view message) {
  platform::Display& d = platform::display();
  const platform::SavedArea saved = d.Save(kBox);
  const bool cursor_visible = d.cursor_visible();
  const int cursor_row = d.cursor_row();
  const int cursor_col = d.cursor_col();

  DrawBox(d);
  WriteCentred(d, kMessageRow, StopLine(message), kFrameAttr);
  WriteCentred(d, kPromptRow, kPrompt, kFrameAttr);
  d.HideCursor();

  for (;;) {
    platform::Key k;
    try {
      k = platform::keyboard().ReadKey();
    } catch (const platform::ProgramEnd&) {
      // The program ended while the box was up (Esc on a terminal too small
      // to show it, the terminal gone): that is a stop, not a normal end.
      throw platform::ProgramEnd{1};
    }
    if (k == platform::key::kEsc) throw platform::ProgramEnd{1};
    if (k == platform::key::kEnter) break;
  }

  d.Restore(saved);
  if (cursor_visible) d.PlaceCursor(cursor_row, cursor_col);
}

void STOP_FOREVER(std::string_view message) {
  const std::string text(message);
  for (;;) STOP(text);
}

}  // namespace screen
