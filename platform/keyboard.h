// The keyboard: a queue of decoded keys the program reads one at a time.
#ifndef KSW_PLATFORM_KEYBOARD_H_
#define KSW_PLATFORM_KEYBOARD_H_

#include "platform/keys.h"

namespace platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key can be read without waiting. Does not take the key.
  virtual bool KeyWaiting() = 0;
  // KeyWaiting for loops that ask at every step of a long run (a report
  // asks after every section it prints): a keyboard whose look costs system
  // calls may answer false without looking when it looked less than a few
  // milliseconds ago, so a key is seen that much later. Keys already taken
  // in are always reported.
  virtual bool KeyWaitingSoon() { return KeyWaiting(); }
  // Sleeps (never spins) until a key is waiting or `hundredths` hundredths of
  // a second have passed. Returns KeyWaiting(). Does not take the key.
  virtual bool WaitForKey(int hundredths) = 0;
  // Takes the next key, waiting as long as it takes.
  virtual Key ReadKey() = 0;
  // The key ReadKey would take next when one is waiting, without taking it;
  // key::kNone when none is waiting. Keyboards that cannot look ahead keep
  // this default, which never names the waiting key.
  virtual Key PeekKey() { return key::kNone; }
};

}  // namespace platform

#endif  // KSW_PLATFORM_KEYBOARD_H_
