// The scripted keyboard and settable clock that the other tests build on.
#include "platform/twins.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SettableClock, AdvancePassesMidnightAndMonthEnds) {
  SettableClock c;
  c.SetDate({1992, 2, 28});
  c.SetTime(8639990);
  c.Advance(20);
  EXPECT_EQ(c.TimeOfDay(), 10);
  EXPECT_EQ(c.Today().day, 29);  // leap year
  c.Advance(8640000);
  EXPECT_EQ(c.Today().month, 3);
  EXPECT_EQ(c.Today().day, 1);
  c.SetDate({1991, 12, 31});
  c.Advance(8640000);
  EXPECT_EQ(c.Today().year, 1992);
  EXPECT_EQ(c.Today().month, 1);
}

TEST(ScriptedKeyboard, WaitsMoveTheClockInsteadOfSleeping) {
  TestDevices dev;
  ScriptedKeyboard& kb = dev.keyboard;
  int32_t t0 = dev.clock.TimeOfDay();
  kb.Push('S');
  kb.PushAfter(30, 'M');  // typed 0.3 s later
  kb.PushAfter(80, 'I');  // after a longer pause
  EXPECT_TRUE(kb.KeyWaiting());
  EXPECT_TRUE(kb.KeyWaiting());  // looking does not take it
  EXPECT_EQ(kb.PeekKey(), 'S');
  EXPECT_EQ(kb.ReadKey(), 'S');
  EXPECT_FALSE(kb.KeyWaiting());
  EXPECT_EQ(kb.PeekKey(), key::kNone);  // M has not arrived yet
  EXPECT_TRUE(kb.WaitForKey(50));       // M comes within the half second
  EXPECT_EQ(dev.clock.TimeOfDay() - t0, 30);
  EXPECT_EQ(kb.ReadKey(), 'M');
  EXPECT_FALSE(kb.WaitForKey(50));  // I does not
  EXPECT_EQ(dev.clock.TimeOfDay() - t0, 80);
  EXPECT_EQ(kb.ReadKey(), 'I');  // reading waits for it
  EXPECT_EQ(dev.clock.TimeOfDay() - t0, 110);
  EXPECT_FALSE(kb.WaitForKey(50));  // empty queue: time passes, no key
  EXPECT_EQ(dev.clock.TimeOfDay() - t0, 160);
}

TEST(ScriptedKeyboard, EmptyQueueAsksTheTestThenFailsClearly) {
  TestDevices dev;
  ScriptedKeyboard& kb = dev.keyboard;
  int calls = 0;
  kb.set_on_empty([&] {
    if (++calls == 1) {
      EXPECT_EQ(display().RowText(1).substr(0, 2), "hi");
      kb.Type("é");
      kb.Push(key::kEnter);
    }
  });
  display().Write(1, 1, "hi", 7);
  EXPECT_EQ(kb.ReadKey(), 0x82);
  EXPECT_EQ(kb.ReadKey(), key::kEnter);
  EXPECT_THROW(kb.ReadKey(), ScriptExhausted);
  EXPECT_EQ(calls, 2);
}

TEST(TestDevices, InstallsAndPutsBackTheDevices) {
  Devices before = devices();
  {
    TestDevices dev;
    EXPECT_EQ(&display(), &dev.display);
    EXPECT_EQ(&keyboard(), &dev.keyboard);
    EXPECT_EQ(&clock(), &dev.clock);
    EXPECT_EQ(devices().printer, &dev.printer);
  }
  EXPECT_EQ(devices().display, before.display);
}

}  // namespace
}  // namespace platform
