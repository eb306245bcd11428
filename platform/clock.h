// The clock: today's date and the time of day.
#ifndef KSW_PLATFORM_CLOCK_H_
#define KSW_PLATFORM_CLOCK_H_

#include <cstdint>

namespace platform {

struct Date {
  int year = 0;   // four digits, e.g. 1991
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Today's date in local time.
  virtual Date Today() = 0;
  // Time of day in hundredths of a second since midnight, 0..8639999.
  virtual int32_t TimeOfDay() = 0;
};

}  // namespace platform

#endif  // KSW_PLATFORM_CLOCK_H_
