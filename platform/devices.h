// The devices the program runs on: installed once by main() or by a test.
#ifndef KSW_PLATFORM_DEVICES_H_
#define KSW_PLATFORM_DEVICES_H_

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"

namespace platform {

class PrinterPort;  // platform/printer.h

struct Devices {
  Display* display = nullptr;
  Keyboard* keyboard = nullptr;
  Clock* clock = nullptr;
  PrinterPort* printer = nullptr;
};

// The program-wide devices. Procedures reach the screen, keyboard, clock and
// printer only through these. Requires: Install() was called.
Devices& devices();
void Install(const Devices& d);

inline Display& display() { return *devices().display; }
inline Keyboard& keyboard() { return *devices().keyboard; }
inline Clock& clock() { return *devices().clock; }
inline PrinterPort& printer() { return *devices().printer; }

}  // namespace platform

#endif  // KSW_PLATFORM_DEVICES_H_
