// The device-error prompt: draws the box and takes the user's answer.
#include "reports/device_error.h"

#include "platform/devices.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/program_end.h"

namespace reports {

namespace {

constexpr platform::Rect kBox{10, 21, 7, 40};
constexpr int kInner = kBox.width - 2;
constexpr platform::Attr kFrameAttr = platform::MakeAttr(15, 4);  // white/red
constexpr platform::Attr kTitleAttr = platform::MakeAttr(14, 4);  // yellow/red
constexpr platform::Attr kLetterAttr = kTitleAttr;
constexpr std::string_view kChoices = "(R)etry  (A)bort  (F)ail  (I)gnore";

void WriteCentred(platform::Display& d, int row, std::string_view text,
                  platform::Attr attr) {
  if (text.size() > kInner) text = text.substr(0, kInner);
  int spare = kInner - static_cast<int>(text.size());
  d.Write(row, kBox.col + 1 + spare / 2, text, attr);
}

void DrawBox(platform::Display& d, std::string_view device,
             std::string_view cause) {
  platform::DrawDoubleBox(d, kBox, kFrameAttr);
  WriteCentred(d, kBox.row, " Device Error ", kTitleAttr);
  WriteCentred(d, kBox.row + 2, DeviceErrorLine(device), kFrameAttr);
  WriteCentred(d, kBox.row + 3, cause, kFrameAttr);
  WriteCentred(d, kBox.row + 5, kChoices, kFrameAttr);
  // The letters that answer stand out.
  const int col =
      kBox.col + 1 + (kInner - static_cast<int>(kChoices.size())) / 2;
  for (size_t i = 0; i < kChoices.size(); ++i) {
    if (kChoices[i] == '(') {
      d.Put(kBox.row + 5, col + static_cast<int>(i) + 1,
            platform::Cell{static_cast<uint8_t>(kChoices[i + 1]), kLetterAttr});
    }
  }
}

}  // namespace

std::string DeviceErrorLine(std::string_view device) {
  std::string s = "Error writing device ";
  s += device;
  return s;
}

DeviceChoice DEVICE_ERROR(std::string_view device, std::string_view cause) {
  platform::Display& d = platform::display();
  const platform::SavedArea saved = d.Save(kBox);
  const bool cursor_visible = d.cursor_visible();
  const int cursor_row = d.cursor_row();
  const int cursor_col = d.cursor_col();
  auto restore = [&] {
    d.Restore(saved);
    if (cursor_visible) d.PlaceCursor(cursor_row, cursor_col);
  };

  DrawBox(d, device, cause);
  d.HideCursor();
  // Keys typed before the box showed were not meant for it: a stray "a"
  // must not end the program.
  platform::Keyboard& kb = platform::keyboard();
  while (kb.KeyWaiting()) kb.ReadKey();
  for (;;) {
    platform::Key k = kb.ReadKey();
    if (k == platform::key::kCtrlEsc) {
      restore();
      return DeviceChoice::kCut;
    }
    char c = platform::key::IsCharacter(k) ? static_cast<char>(k | 0x20) : 0;
    switch (c) {
      case 'r':
        restore();
        return DeviceChoice::kRetry;
      case 'f':
        restore();
        return DeviceChoice::kFail;
      case 'i':
        restore();
        return DeviceChoice::kIgnore;
      case 'a':
        restore();
        throw platform::ProgramEnd{1};
      default:
        d.Beep();
    }
  }
}

}  // namespace reports
