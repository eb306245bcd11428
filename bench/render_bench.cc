// Renderer benchmark: the same screen frames through our ANSI renderer and
// through ncurses, both writing for an xterm-256color terminal; prints bytes
// per frame, their ratio and the time per frame for three workloads.
#define _XOPEN_SOURCE_EXTENDED 1
#include <ncursesw/curses.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ansi_renderer.h"
#include "platform/cp437.h"
#include "platform/display.h"

namespace {

using platform::Attr;
using platform::Cell;
using platform::Display;
using platform::MakeAttr;
using platform::Rect;
using Clock = std::chrono::steady_clock;

// One workload: draws its first frame, then changes the display once per
// following frame.
struct Workload {
  const char* name;
  // Counts the updates after frame 0. Run divides by it, so it must be above zero.
  int frames;
  std::function<void(Display&, int)> step;  // frame 0 draws the start
};

std::string Cp(const char* utf8) { return platform::Utf8ToCp437(utf8); }

// Draws a blank box with a double-line frame. The width must be at least 2, since the two corners
// are taken off it: a width of 78 gives 76 line characters between them.
void Box(Display& d, Rect r, Attr a) {
  d.Fill(r, Cell{' ', a});
  std::string top = Cp("╔") + std::string(r.width - 2, '\xCD') + Cp("╗");
  std::string bottom = Cp("╚") + std::string(r.width - 2, '\xCD') + Cp("╝");
  d.Write(r.row, r.col, top, a);
  d.Write(r.row + r.height - 1, r.col, bottom, a);
  for (int row = r.row + 1; row < r.row + r.height - 1; ++row) {
    d.Write(row, r.col, Cp("║"), a);
    d.Write(row, r.col + r.width - 1, Cp("║"), a);
  }
}

void Background(Display& d) {
  d.Fill(Rect{1, 1, 25, 80}, Cell{0xB1, MakeAttr(1, 7)});
  d.Fill(Rect{1, 1, 1, 80}, Cell{' ', MakeAttr(15, 1)});
  d.Write(1, 30, "Hurtleyardvantoscope", MakeAttr(14, 1));
}

// Builds the text of record n from n alone, so every run draws the same rows. The columns add up
// to 64 characters for n below 100000, which fits the 74 columns Table paints.
std::string Row(int n) {
  static const char* const kNames[] = {"ANDERSON", "BAKER",  "CHAVEZ",
                                       "DUBOIS",   "EVANS",  "FISCHER",
                                       "GARCIA",   "HOLMES", "IVANOV"};
  char buf[96];
  std::snprintf(buf, sizeof buf, "%-15s %-12s %02d/%02d/91  %-20s%5d",
                kNames[n % 9], kNames[(n * 7) % 9], 1 + n % 12, 1 + n % 28,
                n % 3 ? "Cut on left hand" : "Sprained ankle", n);
  return buf;
}

// The accident table: a 15-row list inside a window, scrolling down one
// record per frame with the bar on the last row; every fifth frame the bar
// moves up and down instead.
void Table(Display& d, int f) {
  const Rect list{6, 3, 15, 76};
  const Attr normal = MakeAttr(0, 3), bar = MakeAttr(15, 1);
  // Kept from one call to the next: top is the record on the first list row, sel the bar's row
  // counted from 0. Frame 0 resets both, so frames must be drawn in order starting there.
  static int top = 0, sel = 14;
  if (f == 0) {
    top = 0, sel = 14;
    Background(d);
    Box(d, Rect{3, 2, 20, 78}, MakeAttr(15, 3));
    d.Write(4, 4, "Last Name       First Name   Date      Accident", normal);
    for (int i = 0; i < 15; ++i) d.Write(list.row + i, 4, Row(i), normal);
  } else if (f % 5 == 0) {
    d.Paint(Rect{list.row + sel, 4, 1, 74}, normal);
    sel = sel == 14 ? 13 : 14;
  } else {
    // The old bar goes back to normal colours before the scroll; otherwise its highlight would
    // move up with the row.
    d.Paint(Rect{list.row + sel, 4, 1, 74}, normal);
    // Undoes the bar move of the frame before: frame 5 puts the bar on row 13, frame 6 returns it
    // to 14 and scrolls top from 4 to 5, writing record 19.
    if (sel == 13) sel = 14;
    ++top;
    d.ScrollUp(Rect{list.row, 4, 15, 74}, 1, Cell{' ', normal});
    d.Write(list.row + 14, 4, Row(top + 14), normal);
  }
  d.Paint(Rect{list.row + sel, 4, 1, 74}, bar);
  d.PlaceCursor(list.row + sel, 4);
}

// The accident form: one character typed per frame into its fields, the
// cursor following.
void Form(Display& d, int f) {
  static const char* const kText[] = {"SMITH",
                                      "JOHN",
                                      "Fell from a ladder in the store room",
                                      "Cleaned and dressed the wound",
                                      "Two aspirin",
                                      "Return Monday"};
  // The field being typed into and the next character in its text, carried between frames and
  // reset by frame 0.
  static int field = 0, pos = 0;
  const Attr box = MakeAttr(15, 1), entry = MakeAttr(0, 7);
  if (f == 0) {
    field = 0, pos = 0;
    Background(d);
    Box(d, Rect{3, 3, 20, 75}, box);
    for (int i = 0; i < 6; ++i) {
      d.Write(5 + 2 * i, 6, "Field:", box);
      d.Fill(Rect{5 + 2 * i, 20, 1, 45}, Cell{' ', entry});
    }
    d.Write(21, 6, "Record will be Added", MakeAttr(14, 1));
    d.SetCursorShape(platform::CursorShape::kOverwrite);
    return;
  }
  const char* text = kText[field % 6];
  // Reaching the end of a text costs a frame of its own: SMITH is typed in frames 1 to 5, and
  // frame 6 moves on to the second field, on row 7. Filling the new field also clears what an
  // earlier round typed there.
  if (text[pos] == '\0') {
    d.Paint(Rect{5 + 2 * (field % 6), 20, 1, 45}, entry);
    field = (field + 1) % 6;
    pos = 0;
    d.Fill(Rect{5 + 2 * field, 20, 1, 45}, Cell{' ', MakeAttr(15, 4)});
  } else {
    d.Put(5 + 2 * (field % 6), 20 + pos,
          Cell{static_cast<uint8_t>(text[pos]), MakeAttr(15, 4)});
    ++pos;
  }
  d.PlaceCursor(5 + 2 * (field % 6), 20 + pos);
}

// Windows opening over each other and closing again, as lookups do.
void Windows(Display& d, int f) {
  // Areas under the open windows, newest last. The windows overlap, so they must be restored in
  // the reverse order of opening.
  static std::vector<platform::SavedArea> stack;
  if (f == 0) {
    stack.clear();
    Background(d);
    Box(d, Rect{3, 3, 20, 75}, MakeAttr(15, 1));
    d.HideCursor();
    return;
  }
  int phase = f % 8;
  // Phases 1 to 4 open a window each and phases 5, 6, 7 and 0 close one each, so the stack is
  // empty again after every eighth frame.
  if (phase >= 1 && phase <= 4) {
    Rect r{4 + phase * 2, 6 + phase * 8, 10, 40};
    // The area must be saved before Box draws over it.
    stack.push_back(d.Save(r));
    Box(d, r, MakeAttr(phase + 8, (phase * 3) % 8));
    for (int i = 1; i < 9; ++i) {
      // 36 characters starting two columns in stay clear of both borders of the 40-column window.
      d.Write(r.row + i, r.col + 2, Row(i + phase).substr(0, 36),
              MakeAttr(phase + 8, (phase * 3) % 8));
    }
  } else if (!stack.empty()) {
    d.Restore(stack.back());
    stack.pop_back();
  }
}

// ncurses side: the display copied into stdscr, then refresh().
struct Curses {
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;

  Curses() {
    // Set before newterm, which reads them for the screen size; the output is a file and has no
    // window size to ask for.
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    // Output goes to a temporary file, so its size tells how many bytes ncurses wrote.
    out = std::tmpfile();
    in = std::fopen("/dev/null", "r");
    screen = newterm("xterm-256color", out, in);
    set_term(screen);
    start_color();
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        // Pairs start at 1 because pair 0 is the terminal's default: foreground 15 on background 7
        // becomes pair 128. Frame computes the same number, so the two formulas must change
        // together.
        init_pair(static_cast<short>(1 + fg * 8 + bg), Color(fg), Color(bg));
      }
    }
    idlok(stdscr, TRUE);  // let it use line scrolling where it can
    leaveok(stdscr, FALSE);
  }
  ~Curses() {
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
  }
  static short Color(int pc) {
    // Only the low three bits are mapped; the intensity bit is added back, so a bright colour
    // stays 8 above its dark one.
    return static_cast<short>(platform::AnsiColor(pc & 7) + (pc & 8));
  }
  // The total since newterm, start-up output included, so callers need the difference between two
  // readings.
  long Bytes() {
    struct stat st {};
    fstat(fileno(out), &st);
    return st.st_size;
  }
  // Hands over all cells each time and leaves it to ncurses to find what changed. Display counts
  // rows and columns from 1, ncurses from 0.
  void Frame(const Display& d) {
    for (int r = 1; r <= Display::kRows; ++r) {
      for (int c = 1; c <= Display::kCols; ++c) {
        Cell cell = d.At(r, c);
        wchar_t wc[2] = {
            static_cast<wchar_t>(platform::Cp437ToCodepoint(cell.ch)), 0};
        cchar_t cc;
        attr_t a = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
        // The low four bits are the foreground and the next three the background: attribute 0x1F
        // gives 1 + 15 * 8 + 1 = 122.
        short pair = static_cast<short>(1 + (cell.attr & 15) * 8 +
                                        ((cell.attr >> 4) & 7));
        setcchar(&cc, wc, a, pair, nullptr);
        mvwadd_wch(stdscr, r - 1, c - 1, &cc);
      }
    }
    if (d.cursor_visible()) {
      curs_set(d.cursor_shape() == platform::CursorShape::kInsert ? 2 : 1);
      // Has to follow the cell loop, because mvwadd_wch moves the cursor as it writes.
      wmove(stdscr, d.cursor_row() - 1, d.cursor_col() - 1);
    } else {
      curs_set(0);
    }
    wrefresh(stdscr);
  }
};

struct Result {
  double ours_bytes = 0, curses_bytes = 0;
  double ours_us = 0, curses_us = 0;
};

// Draws each frame through both renderers and returns averages per frame. Both get frame 0 first,
// so they start from the same picture.
Result Run(const Workload& w, Curses& curses, bool truecolor) {
  Result res;
  Display d;
  platform::AnsiRenderer renderer(platform::RenderOptions{truecolor, false});
  // Frame 0 (the full first paint) is not counted: only the updates are.
  w.step(d, 0);
  renderer.Frame(d);
  curses.Frame(d);
  long curses_start = curses.Bytes();
  for (int f = 1; f <= w.frames; ++f) {
    w.step(d, f);
    Display copy = d;  // same frame for ncurses, undisturbed by TakeDamage
    // The clock starts after the step and the copy, so neither is charged to a renderer.
    auto t0 = Clock::now();
    std::string out = renderer.Frame(d);
    auto t1 = Clock::now();
    curses.Frame(copy);
    auto t2 = Clock::now();
    res.ours_bytes += out.size();
    res.ours_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
    res.curses_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  res.curses_bytes = static_cast<double>(curses.Bytes() - curses_start);
  res.ours_bytes /= w.frames;
  res.curses_bytes /= w.frames;
  res.ours_us /= w.frames;
  res.curses_us /= w.frames;
  return res;
}

}  // namespace

int main() {
  // Must come before the first newterm: ncurses uses the locale to turn the wide box characters
  // into UTF-8.
  std::setlocale(LC_ALL, "C.UTF-8");
  const Workload workloads[] = {
      {"scrolling table", 500, Table},
      {"form typing", 500, Form},
      {"windows open/close", 400, Windows},
  };
  std::printf("%-20s %12s %12s %7s %11s %11s\n", "workload", "ours B/frame",
              "ncurses B/f", "ratio", "ours us/f", "ncurses us/f");
  for (const Workload& w : workloads) {
    // A new screen and output file for each workload, so nothing ncurses remembers from one
    // affects the next.
    Curses curses;
    Result r = Run(w, curses, false);
    // A ratio below 1 means our renderer wrote fewer bytes than ncurses.
    std::printf("%-20s %12.1f %12.1f %7.2f %11.1f %11.1f\n", w.name,
                r.ours_bytes, r.curses_bytes, r.ours_bytes / r.curses_bytes,
                r.ours_us, r.curses_us);
  }
  std::printf(
      "(16 ANSI colours, xterm-256color terminfo for ncurses; ncurses "
      "time includes copying the cells into stdscr)\n");
  return 0;
}
