// The device-error prompt: asks what to do when the printer fails a write.
//
// A 7 x 40 box in the middle of the screen (rows 10-16, columns 21-60),
// white on red, titled "Device Error", names the device and the cause and
// offers "(R)etry  (A)bort  (F)ail  (I)gnore". It is drawn on
// platform::display() over whatever is there (the report menu) and read from
// platform::keyboard(); the cells and the cursor it covered are restored
// before it returns.
#ifndef KSW_REPORTS_DEVICE_ERROR_H_
#define KSW_REPORTS_DEVICE_ERROR_H_

#include <string>
#include <string_view>

namespace reports {

enum class DeviceChoice {
  kRetry,   // write the same bytes again
  kFail,    // the write fails; the caller does not count it
  kIgnore,  // the write counts as done
  kCut,     // Ctrl-Esc: the write fails and the print run ends at once
};

// The two text rows of the box: "Error writing device PRN" and the cause.
std::string DeviceErrorLine(std::string_view device);

// Shows the prompt for `device` ("PRN") and `cause` ("Disk full"), throws
// away the keys already waiting, and waits for R, A, F or I (either case)
// or Ctrl-Esc (kCut); other keys beep and are ignored.
// Abort throws platform::ProgramEnd{1}, which ends the program; every other
// answer is returned.
// Requires: platform::Install() was called with a display and a keyboard.
DeviceChoice DEVICE_ERROR(std::string_view device, std::string_view cause);

}  // namespace reports

#endif  // KSW_REPORTS_DEVICE_ERROR_H_
