// The modal box: saving, framing and restoring the cells under a prompt.
#include "screen/modal_box.h"

#include "platform/devices.h"

namespace screen {

// The member initialisers save the covered cells and the cursor state before the body draws the
// frame, and Restore() puts them back only when called, since no destructor does it.
ModalBox::ModalBox(const platform::Rect& box, platform::Attr frame)
    : d_(platform::display()),
      saved_(d_.Save(box)),
      cursor_visible_(d_.cursor_visible()),
      cursor_row_(d_.cursor_row()),
      cursor_col_(d_.cursor_col()) {
  platform::DrawDoubleBox(d_, box, frame);
  d_.HideCursor();
}

void ModalBox::WriteCentred(int row, int col, int width, std::string_view text,
                            platform::Attr attr, data::OddBlank odd) {
  // Cutting first keeps the text no longer than the width handed to CentredOffset().
  const size_t w = static_cast<size_t>(width);
  if (text.size() > w) text = text.substr(0, w);
  d_.Write(row,
           col + static_cast<int>(data::CentredOffset(text.size(), w, odd)),
           text, attr);
}

void ModalBox::Restore() {
  d_.Restore(saved_);
  if (cursor_visible_) d_.PlaceCursor(cursor_row_, cursor_col_);
}

}  // namespace screen
