// A modal box: a framed window drawn over whatever the display shows, for a
// prompt that reads its keys itself (the stop box, the device-error prompt).
// It is not a screen of the field engine: it leaves the last key and the
// placement anchor alone.
#ifndef KSW_SCREEN_MODAL_BOX_H_
#define KSW_SCREEN_MODAL_BOX_H_

#include <string_view>

#include "data/text.h"
#include "platform/display.h"

namespace screen {

class ModalBox {
 public:
  // Saves the cells under `box` and the cursor of platform::display(), draws
  // the double frame of `box` in `frame` and hides the cursor.
  ModalBox(const platform::Rect& box, platform::Attr frame);
  ModalBox(const ModalBox&) = delete;
  ModalBox& operator=(const ModalBox&) = delete;

  // Writes `text` (CP437 bytes) on screen row `row`, centred in the `width`
  // columns from column `col` with the odd blank on the `odd` side, cut to
  // `width`.
  void WriteCentred(int row, int col, int width, std::string_view text,
                    platform::Attr attr, data::OddBlank odd);
  // Puts back the cells and the cursor the box covered. Without it the box
  // stays on the display (as when the program ends from inside it).
  void Restore();

  platform::Display& display() { return d_; }

 private:
  platform::Display& d_;
  const platform::SavedArea saved_;
  const bool cursor_visible_;
  const int cursor_row_, cursor_col_;
};

}  // namespace screen

#endif  // KSW_SCREEN_MODAL_BOX_H_
