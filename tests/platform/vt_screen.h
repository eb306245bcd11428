// A small VT/xterm screen emulator for tests: parses what the renderer wrote
// back into 80x25 cells, cursor and modes, and flags any sequence it does not
// know so unexpected output fails the test.
#ifndef KSW_TESTS_PLATFORM_VT_SCREEN_H_
#define KSW_TESTS_PLATFORM_VT_SCREEN_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace platform {

class VtScreen {
 public:
  VtScreen();
  void Feed(std::string_view bytes);

  Cell At(int row, int col) const { return cells_[row - 1][col - 1]; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_style() const { return cursor_style_; }  // DECSCUSR parameter
  int bells() const { return bells_; }
  bool sync_open() const { return sync_; }
  // Sequences this emulator did not understand.
  const std::vector<std::string>& unknown() const { return unknown_; }

  // Differences from the display, one line each; empty when they agree.
  std::string DiffFrom(const Display& d) const;

 private:
  void Csi(std::string_view params, char intermediate, char final);
  void Sgr(const std::vector<int>& p);
  void PutChar(uint8_t ch);
  void LineFeed();
  void ScrollRegion(int top, int bottom, int n);  // n > 0 up

  Cell cells_[Display::kRows][Display::kCols];
  int row_ = 1, col_ = 1;
  int top_ = 1, bottom_ = Display::kRows;
  int fg_ = 7, bg_ = 0;
  bool blink_ = false;
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  int bells_ = 0;
  bool sync_ = false;
  std::string pending_;
  std::vector<std::string> unknown_;
};

}  // namespace platform

#endif  // KSW_TESTS_PLATFORM_VT_SCREEN_H_
