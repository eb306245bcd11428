// The test terminal emulator.
#include "tests/platform/vt_screen.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ansi_renderer.h"
#include "platform/cp437.h"

namespace platform {
namespace {

// Interprets terminal output bytes and compares the resulting screen with a Display. Feed splits
// its input into escape sequences, control characters and UTF-8 glyphs; Csi and Sgr change the
// cursor, modes and colours that PutChar and the erasing code then use. A sequence cut off at the
// end of one call waits in pending_ for the next. Unknown sequences are recorded and parsing goes
// on; DiffFrom does not report them, so a test has to look at unknown() as well. Rows and columns
// count from 1, and array accesses subtract 1.
constexpr int kRows = Display::kRows;
constexpr int kCols = Display::kCols;

// ANSI has red in bit 0 and blue in bit 2, the PC attribute the other way round, so the two swap
// and green stays: ANSI 1 (red) becomes 4, ANSI 3 (yellow) becomes 6.
int PcFromAnsi(int ansi) {
  return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2);
}

// An omitted number becomes 0, so "5;" gives 5 and 0, while an empty string gives an empty list.
std::vector<int> Params(std::string_view s) {
  std::vector<int> p;
  if (s.empty()) return p;
  int v = 0;
  bool any = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      any = true;
    } else {
      p.push_back(any ? v : 0);
      v = 0;
      any = false;
    }
  }
  p.push_back(any ? v : 0);
  return p;
}

// Zero counts as omitted, so a cursor move by 0 goes one step, as it does with no number.
int Arg(const std::vector<int>& p, size_t i, int def) {
  return i < p.size() && p[i] != 0 ? p[i] : def;
}

}  // namespace

VtScreen::VtScreen() {
  for (auto& row : cells_) {
    // Cells that were never painted then show up as differences instead of passing for blanks.
    for (Cell& c : row) c = Cell{'?', 0x4E};  // unknown garbage
  }
}

void VtScreen::PutChar(uint8_t ch) {
  cells_[row_ - 1][col_ - 1] = Cell{ch, MakeAttr(fg_, bg_, blink_)};
  if (col_ < kCols) ++col_;  // auto-wrap is off: the last column sticks
}

void VtScreen::ScrollRegion(int top, int bottom, int n) {
  // Rows scrolled in take the current colours, not the default ones.
  Cell blank{' ', MakeAttr(fg_, bg_, blink_)};
  for (int k = 0; k < std::abs(n); ++k) {
    if (n > 0) {
      // Copies from the top down so that each row is read before it is overwritten.
      for (int r = top; r < bottom; ++r) {
        std::copy(cells_[r], cells_[r] + kCols, cells_[r - 1]);
      }
      std::fill(cells_[bottom - 1], cells_[bottom - 1] + kCols, blank);
    } else {
      // Runs from the bottom up for the same reason; the other direction would spread the top row
      // over the whole region.
      for (int r = bottom; r > top; --r) {
        std::copy(cells_[r - 2], cells_[r - 2] + kCols, cells_[r - 1]);
      }
      std::fill(cells_[top - 1], cells_[top - 1] + kCols, blank);
    }
  }
}

void VtScreen::LineFeed() {
  // Scrolling happens at the region's bottom margin only. With a region of rows 1 to 20, a line
  // feed on row 25 does nothing. The column is kept in each case.
  if (row_ == bottom_) {
    ScrollRegion(top_, bottom_, 1);
  } else if (row_ < kRows) {
    ++row_;
  }
}

void VtScreen::Sgr(const std::vector<int>& p) {
  if (p.empty()) {
    fg_ = 7, bg_ = 0, blink_ = false;
    return;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) {
      fg_ = 7, bg_ = 0, blink_ = false;
    } else if (v == 5) {
      blink_ = true;
    } else if (v == 25) {
      blink_ = false;
    } else if (v >= 30 && v <= 37) {
      fg_ = PcFromAnsi(v - 30);
    } else if (v >= 90 && v <= 97) {
      // Bright colours are the upper eight: 91 gives 8 + 4 = 12.
      fg_ = 8 + PcFromAnsi(v - 90);
    } else if (v >= 40 && v <= 47) {
      bg_ = PcFromAnsi(v - 40);
    } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
      // Packs red, green and blue as 0xRRGGBB for an exact palette match: 255, 85, 85 gives
      // 0xFF5555. A near match is reported as unknown.
      uint32_t rgb = (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
      int pc = -1;
      for (int k = 0; k < 16; ++k) {
        if (kVgaPalette[k] == rgb) pc = k;
      }
      if (pc < 0 || (v == 48 && pc > 7)) {
        unknown_.push_back("SGR colour " + std::to_string(rgb));
      } else if (v == 38) {
        fg_ = pc;
      } else {
        bg_ = pc;
      }
      // Together with the loop's own step this passes all five numbers; otherwise the colour
      // components would be read as codes of their own.
      i += 4;
    } else {
      unknown_.push_back("SGR " + std::to_string(v));
    }
  }
}

void VtScreen::Csi(std::string_view params, char intermediate, char final) {
  bool priv = !params.empty() && params[0] == '?';
  std::vector<int> p = Params(priv ? params.substr(1) : params);
  // Erased cells take the current colours, so the colour set before an erase matters.
  Cell blank{' ', MakeAttr(fg_, bg_, blink_)};
  if (intermediate == ' ' && final == 'q') {
    cursor_style_ = Arg(p, 0, 0);
    return;
  }
  if (intermediate != 0) {
    unknown_.push_back("CSI with intermediate");
    return;
  }
  if (priv) {
    // Just one mode per sequence is understood; a list of modes is recorded as unknown.
    if ((final == 'h' || final == 'l') && p.size() == 1) {
      bool on = final == 'h';
      if (p[0] == 25)
        cursor_visible_ = on;
      else if (p[0] == 2026)
        sync_ = on;
      else
        unknown_.push_back("mode " + std::to_string(p[0]));
      return;
    }
    unknown_.push_back("private CSI");
    return;
  }
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(Arg(p, 0, 1), 1, kRows);
      col_ = std::clamp(Arg(p, 1, 1), 1, kCols);
      break;
    case 'A':
      row_ = std::max(row_ - Arg(p, 0, 1), 1);
      break;
    case 'B':
      row_ = std::min(row_ + Arg(p, 0, 1), kRows);
      break;
    case 'C':
      col_ = std::min(col_ + Arg(p, 0, 1), kCols);
      break;
    case 'D':
      col_ = std::max(col_ - Arg(p, 0, 1), 1);
      break;
    case 'G':
      col_ = std::clamp(Arg(p, 0, 1), 1, kCols);
      break;
    case 'd':
      row_ = std::clamp(Arg(p, 0, 1), 1, kRows);
      break;
    case 'K':
      // Another mode is recorded, but the erase still runs from the cursor to the end of the row.
      if (Arg(p, 0, 0) != 0) unknown_.push_back("EL mode");
      std::fill(cells_[row_ - 1] + col_ - 1, cells_[row_ - 1] + kCols, blank);
      break;
    case 'X': {
      // Stops at the row's end: in column 78 of 80, a count of 10 erases 3 cells.
      int n = std::min(Arg(p, 0, 1), kCols - col_ + 1);
      std::fill(cells_[row_ - 1] + col_ - 1, cells_[row_ - 1] + col_ - 1 + n,
                blank);
      break;
    }
    case 'J':
      if (Arg(p, 0, 0) != 2) unknown_.push_back("ED mode");
      for (auto& row : cells_) std::fill(row, row + kCols, blank);
      break;
    case 'm':
      Sgr(p);
      break;
    case 'r':
      top_ = Arg(p, 0, 1);
      bottom_ = Arg(p, 1, kRows);
      // Setting the scroll region also sends the cursor home, so output that follows must position
      // it again.
      row_ = col_ = 1;
      break;
    case 'S':
      ScrollRegion(top_, bottom_, Arg(p, 0, 1));
      break;
    case 'T':
      ScrollRegion(top_, bottom_, -Arg(p, 0, 1));
      break;
    default:
      unknown_.push_back(std::string("CSI ") + final);
  }
}

void VtScreen::Feed(std::string_view bytes) {
  pending_.append(bytes);
  // This view points into pending_, which must stay unchanged until the loop is done.
  std::string_view in = pending_;
  while (!in.empty()) {
    auto b = static_cast<uint8_t>(in[0]);
    if (b == 0x1B) {
      if (in.size() < 2) break;
      if (in[1] == '[') {
        size_t i = 2;
        while (i < in.size() && static_cast<uint8_t>(in[i]) >= 0x30 &&
               static_cast<uint8_t>(in[i]) <= 0x3F) {
          ++i;
        }
        char inter = 0;
        if (i < in.size() && in[i] >= 0x20 && in[i] <= 0x2F) inter = in[i++];
        // No final byte yet: the sequence stays in pending_ from its ESC on and is parsed afresh
        // next time.
        if (i >= in.size()) break;
        // Here i is at the final byte. For ESC [ 3 space q it is 4, so the length is 4 - 2 - 1 = 1
        // and the parameters are "3".
        Csi(in.substr(2, i - 2 - (inter ? 1 : 0)), inter, in[i]);
        in.remove_prefix(i + 1);
      } else if (in[1] == 'M') {
        // Mirrors LineFeed: at the top margin the region scrolls down, elsewhere the cursor moves
        // up.
        if (row_ == top_)
          ScrollRegion(top_, bottom_, -1);
        else if (row_ > 1)
          --row_;
        in.remove_prefix(2);
      } else {
        unknown_.push_back(std::string("ESC ") + in[1]);
        in.remove_prefix(2);
      }
    } else if (b == '\r') {
      col_ = 1;
      in.remove_prefix(1);
    } else if (b == '\n') {
      LineFeed();
      in.remove_prefix(1);
    } else if (b == '\b') {
      if (col_ > 1) --col_;
      in.remove_prefix(1);
    } else if (b == '\a') {
      ++bells_;
      in.remove_prefix(1);
    } else if (b < 0x20 || b == 0x7F) {
      unknown_.push_back("control " + std::to_string(b));
      in.remove_prefix(1);
    } else {
      char32_t cp = 0;
      int n = DecodeUtf8(in, &cp);
      // Zero is taken as a character still incomplete, which waits for more bytes; a negative
      // result skips one byte and tries again from the next.
      if (n == 0) break;
      if (n < 0) {
        unknown_.push_back("bad UTF-8");
        in.remove_prefix(1);
        continue;
      }
      int ch = Cp437FromCodepoint(cp);
      if (ch < 0) unknown_.push_back("glyph outside CP437");
      PutChar(static_cast<uint8_t>(ch < 0 ? '?' : ch));
      in.remove_prefix(n);
    }
  }
  // Copies the unread tail into a new string before pending_, which the view points into, is
  // replaced.
  pending_ = std::string(in);
}

std::string VtScreen::DiffFrom(const Display& d) const {
  std::string out;
  int shown = 0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      Cell want = d.At(r, c);
      // The renderer writes the glyph of 0x00 (a blank) as a space.
      if (want.ch == 0) want.ch = ' ';
      Cell got = At(r, c);
      // Lists the first ten differing cells only; the count goes up only when a cell differs.
      if (got != want && shown++ < 10) {
        out += "cell " + std::to_string(r) + "," + std::to_string(c) +
               ": got '" + std::string(Cp437ToUtf8(got.ch)) + "'/" +
               std::to_string(got.attr) + " want '" +
               std::string(Cp437ToUtf8(want.ch)) + "'/" +
               std::to_string(want.attr) + "\n";
      }
    }
  }
  if (d.cursor_visible() != cursor_visible_) out += "cursor visibility\n";
  // A hidden cursor may be anywhere, so its position and style are compared only while it is
  // visible.
  if (d.cursor_visible() &&
      (d.cursor_row() != row_ || d.cursor_col() != col_)) {
    out += "cursor at " + std::to_string(row_) + "," + std::to_string(col_) +
           " want " + std::to_string(d.cursor_row()) + "," +
           std::to_string(d.cursor_col()) + "\n";
  }
  if (d.cursor_visible()) {
    // In DECSCUSR numbering 1 is a blinking block and 3 a blinking underline.
    int want = d.cursor_shape() == CursorShape::kInsert ? 1 : 3;
    if (cursor_style_ != want) out += "cursor style\n";
  }
  if (sync_) out += "synchronized output left open\n";
  return out;
}

}  // namespace platform
