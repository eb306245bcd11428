// The line-printer model: control bytes, columns, lines and pages.
#include "print/page.h"

#include <utility>

namespace print {

namespace {

// Interprets line-printer control bytes in two ways: PageReader builds pages of struck cells for a
// callback, while WidthMeter follows only the column to find the widest line. Both must move the
// column alike, or the measured width would not fit the pages. A page still begun at the end of
// the stream comes out only through Finish.
constexpr char kBS = 0x08, kHT = 0x09, kLF = 0x0A, kFF = 0x0C, kCR = 0x0D;

bool Printable(uint8_t c) { return c >= 0x20 && c != 0x7F; }

}  // namespace

PageReader::PageReader(PageFn on_page) : on_page_(std::move(on_page)) {}

// col_ is left alone, so the next page goes on in the same column. Clearing the lines keeps their
// storage for reuse.
void PageReader::EndPage() {
  page_.number = ++pages_;
  on_page_(page_);
  for (std::vector<Cell>& l : page_.lines) l.clear();
  line_ = 0;
  started_ = false;
}

void PageReader::Feed(std::string_view bytes) {
  for (char byte : bytes) {
    const uint8_t c = static_cast<uint8_t>(byte);
    switch (byte) {
      case kCR:
        col_ = 0;
        continue;
      case kLF:
        started_ = true;
        if (++line_ == kPageLines) EndPage();
        continue;
      case kFF:
        if (started_) EndPage();
        continue;
      case kBS:
        if (col_ > 0) --col_;
        continue;
      case kHT:
        // Column 3 moves to 8, and column 8 to 16.
        col_ = (col_ / 8 + 1) * 8;
        continue;
      default:
        break;
    }
    if (!Printable(c)) continue;
    started_ = true;
    if (c != ' ' && col_ < kMaxColumns) {
      std::vector<Cell>& l = page_.lines[static_cast<size_t>(line_)];
      if (l.size() <= static_cast<size_t>(col_))
        l.resize(static_cast<size_t>(col_) + 1);
      Cell& cell = l[static_cast<size_t>(col_)];
      cell.ch = c;
      if (cell.strikes < 255) ++cell.strikes;
    }
    ++col_;
  }
}

void PageReader::Finish() {
  if (started_) EndPage();
}

void WidthMeter::Feed(std::string_view bytes) {
  for (char byte : bytes) {
    const uint8_t c = static_cast<uint8_t>(byte);
    if (byte == kCR) {
      col_ = 0;
    } else if (byte == kBS) {
      if (col_ > 0) --col_;
    } else if (byte == kHT) {
      col_ = (col_ / 8 + 1) * 8;
    } else if (byte == kLF) {
      prints_ = true;
    } else if (Printable(c)) {
      prints_ = true;
      ++col_;
      // col_ has already moved past the character, so one struck in column 0 gives width 1. Blanks
      // advance the column without widening.
      if (c != ' ' && col_ > width_)
        width_ = col_ < kMaxColumns ? col_ : kMaxColumns;
    }
  }
}

}  // namespace print
