// The device-error prompt: draws the box and takes the user's answer.
#include "reports/device_error.h"

#include "platform/devices.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/program_end.h"
#include "screen/modal_box.h"

namespace reports {

namespace {

constexpr platform::Rect kBox{10, 21, 7, 40};
// One column on each side is left to the frame: 40 - 2 = 38.
constexpr int kInner = kBox.width - 2;
constexpr platform::Attr kFrameAttr = platform::MakeAttr(15, 4);  // white/red
constexpr platform::Attr kTitleAttr = platform::MakeAttr(14, 4);  // yellow/red
constexpr platform::Attr kLetterAttr = kTitleAttr;
// DrawBox highlights the character after each "(", so a letter must follow every one. The answers
// themselves are the cases in DEVICE_ERROR, which must be changed along with this text.
constexpr std::string_view kChoices = "(R)etry  (A)bort  (F)ail  (I)gnore";

void DrawBox(screen::ModalBox& box, std::string_view device,
             std::string_view cause) {
  // The texts and the highlight position share this rounding rule; with different ones the
  // coloured letters could land a column beside the text.
  constexpr auto kOdd = data::OddBlank::kRight;
  const int col = kBox.col + 1;
  box.WriteCentred(kBox.row, col, kInner, " Device Error ", kTitleAttr, kOdd);
  box.WriteCentred(kBox.row + 2, col, kInner, DeviceErrorLine(device),
                   kFrameAttr, kOdd);
  box.WriteCentred(kBox.row + 3, col, kInner, cause, kFrameAttr, kOdd);
  box.WriteCentred(kBox.row + 5, col, kInner, kChoices, kFrameAttr, kOdd);
  // The letters that answer stand out.
  const int first = col + static_cast<int>(data::CentredOffset(kChoices.size(),
                                                               kInner, kOdd));
  // Puts each answer letter over itself in the other colour. The 34 characters centred in 38
  // columns start at column 22 + 2 = 24, so the "(" at index 9 puts the A in column 34.
  for (size_t i = 0; i < kChoices.size(); ++i) {
    if (kChoices[i] == '(') {
      box.display().Put(
          kBox.row + 5, first + static_cast<int>(i) + 1,
          platform::Cell{static_cast<uint8_t>(kChoices[i + 1]), kLetterAttr});
    }
  }
}

}  // namespace

// The fixed words take 21 of the 38 inner columns, which leaves 17 for the device name.
std::string DeviceErrorLine(std::string_view device) {
  std::string s = "Error writing device ";
  s += device;
  return s;
}

DeviceChoice DEVICE_ERROR(std::string_view device, std::string_view cause) {
  screen::ModalBox box(kBox, kFrameAttr);
  DrawBox(box, device, cause);
  // Keys typed before the box showed were not meant for it: a stray "a"
  // must not end the program.
  platform::Keyboard& kb = platform::keyboard();
  while (kb.KeyWaiting()) kb.ReadKey();
  for (;;) {
    platform::Key k = kb.ReadKey();
    if (k == platform::key::kCtrlEsc) {
      box.Restore();
      return DeviceChoice::kCut;
    }
    // Setting bit 0x20 folds upper case to lower, as 'R' (0x52) to 'r' (0x72); a key that is no
    // character becomes 0 and falls to the beep.
    char c = platform::key::IsCharacter(k) ? static_cast<char>(k | 0x20) : 0;
    switch (c) {
      case 'r':
        box.Restore();
        return DeviceChoice::kRetry;
      case 'f':
        box.Restore();
        return DeviceChoice::kFail;
      case 'i':
        box.Restore();
        return DeviceChoice::kIgnore;
      case 'a':
        box.Restore();
        // Leaves through SendAsking without returning a choice; RUN_REPORT catches it, abandons
        // both reports and throws it on.
        throw platform::ProgramEnd{1};
      default:
        box.display().Beep();
    }
  }
}

}  // namespace reports
