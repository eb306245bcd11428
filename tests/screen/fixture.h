// Shared set-up of the screen tests: the test devices and a clean
// program-wide field state.
#ifndef KSW_TESTS_SCREEN_FIXTURE_H_
#define KSW_TESTS_SCREEN_FIXTURE_H_

#include <gtest/gtest.h>

#include "platform/twins.h"
#include "screen/screen.h"

namespace screen {

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() { ResetProgramWideState(); }
  ~ScreenTest() override { ResetProgramWideState(); }

  platform::Cell At(int row, int col) const {
    return dev_.display.At(row, col);
  }
  platform::Attr AttrAt(int row, int col) const { return At(row, col).attr; }
  // `n` characters of a screen row, as UTF-8.
  std::string Row(int row, int col, int n) const {
    std::string line = dev_.display.RowText(row);
    // Rows are UTF-8; walk code points.
    std::string out;
    int cp = 0;
    for (size_t i = 0; i < line.size();) {
      size_t len = 1;
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c >= 0xF0)
        len = 4;
      else if (c >= 0xE0)
        len = 3;
      else if (c >= 0xC0)
        len = 2;
      ++cp;
      if (cp >= col && cp < col + n) out += line.substr(i, len);
      i += len;
    }
    return out;
  }
  void Keys(std::initializer_list<platform::Key> keys) {
    dev_.keyboard.Push(keys);
  }
  int Beeps() const { return dev_.display.beeps(); }

  platform::TestDevices dev_;
};

}  // namespace screen

#endif  // KSW_TESTS_SCREEN_FIXTURE_H_
