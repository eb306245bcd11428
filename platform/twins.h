// In-memory twins of the keyboard and clock, and a device set for tests.
//
// A test builds a TestDevices, which installs a Display, a ScriptedKeyboard,
// a SettableClock and a MemoryPrinter as the program-wide devices for its
// lifetime, then runs procedures and reads the display back.
#ifndef KSW_PLATFORM_TWINS_H_
#define KSW_PLATFORM_TWINS_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/printer.h"

namespace platform {

// A clock that shows what the test sets. Starts at 1 January 1991, 09:00.
class SettableClock : public Clock {
 public:
  Date Today() override { return date_; }
  int32_t TimeOfDay() override { return time_; }

  void SetDate(Date d) { date_ = d; }
  // Requires: 0 <= hundredths <= 8639999.
  void SetTime(int32_t hundredths) { time_ = hundredths; }
  // Moves time forward; passing midnight moves the date to the next day.
  // Requires: hundredths >= 0.
  void Advance(int64_t hundredths);
  // Hundredths advanced since construction (SetTime and SetDate leave it).
  int64_t elapsed() const { return elapsed_; }

 private:
  Date date_{1991, 1, 1};
  int32_t time_ = 9 * 360000;
  int64_t elapsed_ = 0;
};

// Thrown when the program waits for a key that the script never gives: the
// queue is empty and the on-empty callback is missing or pushed nothing.
class ScriptExhausted : public std::runtime_error {
 public:
  explicit ScriptExhausted(const std::string& what)
      : std::runtime_error(what) {}
};

// A keyboard fed by the test. Keys wait in a queue; a key may be given a
// delay, so it becomes available only once the clock has moved on that far
// since the previous key became available. Waiting with a timeout moves the
// clock instead of sleeping.
class ScriptedKeyboard : public Keyboard {
 public:
  // `clock` is the clock that waits advance; null: an internal time count.
  explicit ScriptedKeyboard(SettableClock* clock = nullptr) : clock_(clock) {}

  void Push(Key k) { PushAfter(0, k); }
  void Push(std::initializer_list<Key> keys);
  // Queues k to arrive `hundredths` after the key before it (or after now,
  // when it is the first queued key).
  void PushAfter(int hundredths, Key k);
  // Queues the characters of UTF-8 text as CP437 character keys.
  void Type(std::string_view utf8);

  // Called by ReadKey when the queue is empty, so the test can look at the
  // display and push more keys. Not called by KeyWaiting or WaitForKey: an
  // empty queue there is just "no key yet".
  void set_on_empty(std::function<void()> fn) { on_empty_ = std::move(fn); }

  size_t pending() const { return queue_.size(); }
  int keys_read() const { return keys_read_; }

  // True when the next key has arrived by now.
  bool KeyWaiting() override;
  // Advances the clock to the next key's arrival when that comes within
  // `hundredths`, else by `hundredths`; returns KeyWaiting().
  bool WaitForKey(int hundredths) override;
  // The next key when it has arrived, without taking it; else key::kNone.
  Key PeekKey() override;
  // Takes the next key, advancing the clock to its arrival. On an empty
  // queue calls the on-empty callback; throws ScriptExhausted when that does
  // not queue a key.
  Key ReadKey() override;

 private:
  struct Queued {
    Key key;
    int64_t due;  // arrival time on the clock
  };
  int64_t Now() const;
  void AdvanceTo(int64_t t);

  SettableClock* clock_;
  int64_t own_time_ = 0;  // used when clock_ is null
  std::deque<Queued> queue_;
  std::function<void()> on_empty_;
  int keys_read_ = 0;
};

// The twins installed as the program-wide devices while this object lives;
// the devices installed before are put back on destruction.
struct TestDevices {
  Display display;
  SettableClock clock;
  ScriptedKeyboard keyboard{&clock};
  MemoryPrinter printer;

  TestDevices();
  ~TestDevices();
  TestDevices(const TestDevices&) = delete;
  TestDevices& operator=(const TestDevices&) = delete;

 private:
  Devices previous_;
};

}  // namespace platform

#endif  // KSW_PLATFORM_TWINS_H_
