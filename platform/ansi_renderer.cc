// The ANSI renderer: per-row cell diffs with the cheapest byte sequences.
#include "platform/ansi_renderer.h"

#include <algorithm>
#include <array>

namespace platform {

const uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

constexpr int kRows = Display::kRows;
constexpr int kCols = Display::kCols;

void AppendNum(int n, std::string* out) { *out += std::to_string(n); }

// "ESC [ n X" with n omitted when it is 1.
std::string Csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s += final;
  return s;
}

std::string Horizontal(int from, int to) {
  // Candidates from a known column, and from column 1 after a CR.
  std::string best = "\r";
  if (to > 1) best += Csi(to - 1, 'C');
  if (from == 0 || from == to) return from == to ? std::string() : best;
  std::string rel = to > from ? Csi(to - from, 'C') : Csi(from - to, 'D');
  if (to < from && from - to <= 3) rel = std::string(from - to, '\b');
  return rel.size() < best.size() ? rel : best;
}

bool IsBlank(const Cell& c) { return c.ch == ' '; }

}  // namespace

AnsiRenderer::AnsiRenderer(RenderOptions options) : options_(options) {}

void AnsiRenderer::Invalidate() { repaint_ = true; }

std::string AnsiRenderer::SgrFor(Attr to, int from) const {
  std::string s = "\x1b[";
  bool first = true;
  auto sep = [&] {
    if (!first) s += ';';
    first = false;
  };
  auto color = [&](int pc, bool fg) {
    sep();
    if (options_.truecolor) {
      uint32_t rgb = kVgaPalette[pc];
      s += fg ? "38;2;" : "48;2;";
      AppendNum(rgb >> 16, &s);
      s += ';';
      AppendNum((rgb >> 8) & 0xFF, &s);
      s += ';';
      AppendNum(rgb & 0xFF, &s);
    } else if (fg) {
      AppendNum((pc & 8 ? 90 : 30) + AnsiColor(pc), &s);
    } else {
      AppendNum(40 + AnsiColor(pc), &s);
    }
  };
  int fg = to & 15, bg = (to >> 4) & 7;
  bool blink = (to & 0x80) != 0;
  if (from < 0) {
    s += '0';
    first = false;
    color(fg, true);
    color(bg, false);
    if (blink) s += ";5";
  } else {
    if (fg != (from & 15)) color(fg, true);
    if (bg != ((from >> 4) & 7)) color(bg, false);
    if (blink != ((from & 0x80) != 0)) {
      sep();
      s += blink ? "5" : "25";
    }
    if (first) return std::string();
  }
  s += 'm';
  return s;
}

void AnsiRenderer::SetAttr(Attr a, State* s, std::string* out) const {
  if (s->sgr == a) return;
  *out += SgrFor(a, s->sgr);
  s->sgr = a;
}

void AnsiRenderer::MoveTo(int row, int col, State* s, std::string* out) const {
  if (s->row == row && s->col == col) return;
  std::string best = "\x1b[";
  if (row != 1 || col != 1) AppendNum(row, &best);
  if (col != 1) {
    best += ';';
    AppendNum(col, &best);
  }
  best += 'H';
  if (s->row != 0) {
    std::string cand;
    int dr = row - s->row;
    if (dr > 0) {
      cand = dr <= 3 ? std::string(dr, '\n') : Csi(dr, 'B');
    } else if (dr == -1) {
      cand = "\x1bM";
    } else if (dr < 0) {
      cand = Csi(-dr, 'A');
    }
    cand += Horizontal(s->col, col);
    if (cand.size() < best.size()) best = cand;
  }
  *out += best;
  s->row = row;
  s->col = col;
}

size_t AnsiRenderer::WriteCost(const Display& d, int row, int from, int to,
                               int sgr) const {
  size_t n = 0;
  for (int c = from; c < to; ++c) {
    Cell cell = d.At(row, c);
    if (cell.attr != sgr) {
      n += SgrFor(cell.attr, sgr).size();
      sgr = cell.attr;
    }
    n += Cp437ToUtf8(cell.ch).size();
  }
  return n;
}

void AnsiRenderer::DiffRow(const Display& d, int row, State* s,
                           std::string* out) const {
  TermCell* have = s->cells[row - 1];
  auto same = [&](int c) {
    return have[c - 1].known && have[c - 1].cell == d.At(row, c);
  };
  auto next_change = [&](int c) {
    while (c <= kCols && same(c)) ++c;
    return c;
  };
  int c = next_change(1);
  while (c <= kCols) {
    Cell want = d.At(row, c);
    // A run of equal blanks: erase it instead of writing it when cheaper.
    int run = c;
    if (IsBlank(want)) {
      while (run <= kCols && d.At(row, run) == want) ++run;
    }
    int n = run - c;
    if (n > 0 && options_.erase_in_colour) {
      // Erase-line would colour a wider terminal past column 80.
      bool to_end = run > kCols && options_.exact_size;
      std::string erase = to_end ? "\x1b[K" : Csi(n, 'X');
      size_t skip = to_end ? 0 : Csi(n, 'C').size();
      if (erase.size() + skip < static_cast<size_t>(n)) {
        MoveTo(row, c, s, out);
        SetAttr(want.attr, s, out);
        *out += erase;
        for (int k = c; k < run; ++k) have[k - 1] = TermCell{want, true};
        c = next_change(run);
        continue;
      }
    }
    MoveTo(row, c, s, out);
    SetAttr(want.attr, s, out);
    *out += Cp437ToUtf8(want.ch);
    have[c - 1] = TermCell{want, true};
    // After the last column the cursor's column is not to be trusted.
    s->col = c == kCols ? 0 : c + 1;
    ++c;
    int k = next_change(c);
    if (k > kCols) break;
    if (k > c && s->col == c &&
        WriteCost(d, row, c, k, s->sgr) <= Csi(k - c, 'C').size()) {
      // Rewriting the unchanged gap is cheaper than jumping over it.
      for (; c < k; ++c) {
        Cell g = d.At(row, c);
        SetAttr(g.attr, s, out);
        *out += Cp437ToUtf8(g.ch);
      }
      s->col = c;
    }
    c = k;
  }
}

void AnsiRenderer::Repaint(State* s, std::string* out) const {
  *s = State{};
  out->append("\x1b[H");
  s->row = s->col = 1;
}

void AnsiRenderer::Scroll(const ScrollHint& hint, State* s,
                          std::string* out) const {
  int top = hint.rect.row, bottom = hint.rect.row + hint.rect.height - 1;
  int n = std::abs(hint.rows);
  // On a terminal taller than 25 rows a scroll of all 25 still needs the
  // region, or rows would move into (or in from) the rows below the screen.
  bool region = top != 1 || bottom != kRows || !options_.exact_size;
  if (!options_.exact_size && s->sgr != -1) {
    // Rows scrolled in are blank in the colour in effect, past column 80
    // too: keep them in the terminal's own colours.
    *out += "\x1b[0m";
    s->sgr = -1;
  }
  if (region) {
    *out += "\x1b[";
    AppendNum(top, out);
    *out += ';';
    AppendNum(bottom, out);
    *out += 'r';
  }
  *out += Csi(n, hint.rows > 0 ? 'S' : 'T');
  if (region) *out += "\x1b[r";
  s->row = s->col = 0;
  if (hint.rows > 0) {
    for (int r = top; r <= bottom; ++r) {
      for (int c = 0; c < kCols; ++c) {
        s->cells[r - 1][c] =
            r + n <= bottom ? s->cells[r + n - 1][c] : TermCell{};
      }
    }
  } else {
    for (int r = bottom; r >= top; --r) {
      for (int c = 0; c < kCols; ++c) {
        s->cells[r - 1][c] = r - n >= top ? s->cells[r - n - 1][c] : TermCell{};
      }
    }
  }
}

void AnsiRenderer::Cursor(const Display& d, State* s, std::string* out) const {
  if (!d.cursor_visible()) {
    if (s->cursor_visible != 0) *out += "\x1b[?25l";
    s->cursor_visible = 0;
    return;
  }
  int shape = d.cursor_shape() == CursorShape::kInsert ? 1 : 3;
  if (s->cursor_shape != shape) {
    // DECSCUSR: blinking block for insert, blinking underline for overwrite.
    *out += "\x1b[";
    AppendNum(shape, out);
    *out += " q";
    s->cursor_shape = shape;
  }
  MoveTo(d.cursor_row(), d.cursor_col(), s, out);
  if (s->cursor_visible != 1) *out += "\x1b[?25h";
  s->cursor_visible = 1;
}

std::string AnsiRenderer::Frame(Display& display) {
  std::vector<bool> damage = display.TakeDamage();
  ScrollHint hint;
  bool scrolled = display.TakeScrollHint(&hint);
  std::string out;
  if (repaint_) {
    repaint_ = false;
    // Clear to the commonest blank colour, then write what differs.
    std::array<int, 256> count{};
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        Cell cell = display.At(r, c);
        if (IsBlank(cell)) ++count[cell.attr];
      }
    }
    Attr clear = static_cast<Attr>(
        std::max_element(count.begin(), count.end()) - count.begin());
    if (count[clear] == 0) clear = 0x07;
    Repaint(&state_, &out);  // forgets the cursor shape too
    if (options_.exact_size && options_.erase_in_colour) {
      out += SgrFor(clear, -1);
      state_.sgr = clear;
      out += "\x1b[2J";
      for (auto& row : state_.cells) {
        for (TermCell& t : row) t = TermCell{Cell{' ', clear}, true};
      }
    } else {
      // Clear in the terminal's own colours, so what lies beyond the 80x25
      // screen stays plain (and a terminal without bce is not relied on);
      // every cell is then written.
      out += "\x1b[0m\x1b[2J";
    }
    damage.assign(kRows, true);
    scrolled = false;
  }

  // A frame with no changed row and no scroll (the program only looked at the
  // keyboard, as the reports do between sections) writes at most the cursor.
  const bool changed =
      scrolled || std::find(damage.begin(), damage.end(), true) != damage.end();
  if (changed) {
    State plain = state_;
    for (int r = 1; r <= kRows; ++r) {
      if (damage[r - 1]) DiffRow(display, r, &plain, &out);
    }
    // The terminal can only scroll whole rows. Where the display scrolled part
    // of the rows, a whole-row scroll still pays when the columns beside the
    // rectangle are alike from row to row (window borders): try it and keep
    // whichever output is shorter.
    if (scrolled) {
      State with = state_;
      std::string alt;
      Scroll(hint, &with, &alt);
      int top = hint.rect.row, bottom = top + hint.rect.height - 1;
      for (int r = 1; r <= kRows; ++r) {
        if (damage[r - 1] || (r >= top && r <= bottom)) {
          DiffRow(display, r, &with, &alt);
        }
      }
      if (alt.size() < out.size()) {
        out.swap(alt);
        plain = with;
      }
    }
    state_ = plain;
  }
  Cursor(display, &state_, &out);
  for (int b = std::min(display.TakeBeeps(), 3); b > 0; --b) out += '\a';
  if (options_.synchronized && !out.empty()) {
    out = "\x1b[?2026h" + out + "\x1b[?2026l";
  }
  return out;
}

}  // namespace platform
