// The program-wide device table.
#include "platform/devices.h"

namespace platform {

Devices& devices() {
  static Devices d;
  return d;
}

void Install(const Devices& d) { devices() = d; }

}  // namespace platform
