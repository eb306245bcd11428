// The scripted keyboard, the settable clock and the test device set.
#include "platform/twins.h"

#include <algorithm>

#include "platform/cp437.h"

namespace platform {
namespace {

// Runs time and typing by script, without sleeping. Every queued key carries a due time on one
// timeline, the clock's elapsed count or the keyboard's own counter, and waiting or reading moves
// that timeline forward. Moving the clock also carries its date over midnight. TestDevices
// installs these twins and puts the earlier devices back at the end.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[(month - 1) % 12];
}

constexpr int64_t kDay = 8640000;

}  // namespace

void SettableClock::Advance(int64_t hundredths) {
  if (hundredths <= 0) return;
  elapsed_ += hundredths;
  // One hundredth after 8639999 on 31 December 1991, t is 8640000; the loop leaves 0 and 1 January
  // 1992.
  int64_t t = time_ + hundredths;
  while (t >= kDay) {
    t -= kDay;
    if (++date_.day > DaysInMonth(date_.year, date_.month)) {
      date_.day = 1;
      if (++date_.month > 12) {
        date_.month = 1;
        ++date_.year;
      }
    }
  }
  time_ = static_cast<int32_t>(t);
}

void ScriptedKeyboard::Push(std::initializer_list<Key> keys) {
  for (Key k : keys) Push(k);
}

void ScriptedKeyboard::PushAfter(int hundredths, Key k) {
  // Counts from the last queued key's due time, not from now: at time 100, delays of 50 and 20
  // give 150 and 170.
  int64_t from = queue_.empty() ? Now() : queue_.back().due;
  queue_.push_back(Queued{k, from + std::max(hundredths, 0)});
}

void ScriptedKeyboard::Type(std::string_view utf8) {
  for (char c : Utf8ToCp437(utf8)) Push(static_cast<uint8_t>(c));
}

int64_t ScriptedKeyboard::Now() const {
  return clock_ != nullptr ? clock_->elapsed() : own_time_;
}

void ScriptedKeyboard::AdvanceTo(int64_t t) {
  int64_t now = Now();
  if (t <= now) return;
  if (clock_ != nullptr) {
    clock_->Advance(t - now);
  } else {
    own_time_ = t;
  }
}

bool ScriptedKeyboard::KeyWaiting() {
  return !queue_.empty() && queue_.front().due <= Now();
}

bool ScriptedKeyboard::WaitForKey(int hundredths) {
  if (KeyWaiting()) return true;
  int64_t limit = Now() + std::max(hundredths, 0);
  if (!queue_.empty() && queue_.front().due <= limit) {
    AdvanceTo(queue_.front().due);
    return true;
  }
  AdvanceTo(limit);
  return false;
}

Key ScriptedKeyboard::PeekKey() {
  return KeyWaiting() ? queue_.front().key : key::kNone;
}

Key ScriptedKeyboard::ReadKey() {
  if (queue_.empty() && on_empty_) on_empty_();
  if (queue_.empty()) {
    throw ScriptExhausted(
        "ScriptedKeyboard: the program waits for a key but the script has "
        "none left (after " +
        std::to_string(keys_read_) + " keys read)");
  }
  Queued q = queue_.front();
  queue_.pop_front();
  // A key already due leaves the time alone, as AdvanceTo ignores moments in the past.
  AdvanceTo(q.due);
  ++keys_read_;
  return q.key;
}

TestDevices::TestDevices() : previous_(devices()) {
  Install(Devices{&display, &keyboard, &clock, &printer});
}

// This runs before the members are destroyed, so the installed pointers never outlast the twins.
TestDevices::~TestDevices() { Install(previous_); }

}  // namespace platform
