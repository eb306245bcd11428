// A test that runs procedures in-process on the test twins and answers them
// with scripted steps: each step runs when the program next waits for a key
// with none queued, looks at the display and pushes keys. When the program
// waits and no step is left, the keyboard throws ScriptExhausted and the
// test fails.
#ifndef KSW_TESTS_SCRIPTED_SCREEN_TEST_H_
#define KSW_TESTS_SCRIPTED_SCREEN_TEST_H_

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "platform/display.h"
#include "platform/program_end.h"
#include "platform/twins.h"

namespace ksw_test {

class ScriptedScreenTest : public ::testing::Test {
 public:
  ScriptedScreenTest() {
    dev_.keyboard.set_on_empty([this] {
      if (steps_.empty()) return;
      std::function<void()> step = std::move(steps_.front());
      steps_.pop_front();
      step();
    });
  }

  // What to do at the next wait for a key.
  void At(std::function<void()> step) { steps_.push_back(std::move(step)); }

  // Runs a procedure and checks that every queued step ran. Gives the
  // ProgramEnd status when the program ended inside it (the stop box's
  // Esc), nothing when it returned.
  std::optional<int> RunScript(void (*procedure)()) {
    std::optional<int> ended;
    try {
      procedure();
    } catch (const platform::ProgramEnd& end) {
      ended = end.status;
    }
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps never ran";
    return ended;
  }

  // Text of `width` cells at a screen position.
  std::string TextAt(int row, int col, int width) {
    return dev_.display.TextAt(row, col, width);
  }
  bool Shows(const std::string& text) {
    return dev_.display.Text().find(text) != std::string::npos;
  }
  platform::Attr AttrAt(int row, int col) {
    return dev_.display.At(row, col).attr;
  }

  platform::TestDevices dev_;

 private:
  std::deque<std::function<void()>> steps_;
};

}  // namespace ksw_test

#endif  // KSW_TESTS_SCRIPTED_SCREEN_TEST_H_
