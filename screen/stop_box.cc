// The stop box: draws the fatal-message window and waits for Esc or Enter.
#include "screen/stop_box.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/program_end.h"
#include "screen/modal_box.h"

namespace screen {

namespace {

constexpr platform::Rect kBox{10, 16, 7, 50};
constexpr int kTextCol = 18;  // text rows are centred in columns 18..63
constexpr int kTextWidth = 46;
constexpr int kMessageRow = 13;
constexpr int kPromptRow = 15;
// A wrapped message uses the free rows 11..14 and, when it needs more, the
// box grows upward, its top row at least 1.
constexpr int kFirstFreeRow = 11;
constexpr int kLastFreeRow = 14;
constexpr int kMaxLines = kLastFreeRow - kFirstFreeRow + 1 + (kBox.row - 1);
constexpr std::string_view kPrompt =
    "Press Esc to quit program, Enter to continue";

constexpr platform::Attr kFrameAttr = platform::MakeAttr(15, 4);  // white/red
constexpr platform::Attr kTitleAttr = platform::MakeAttr(14, 4);  // yellow/red

std::string_view Stripped(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// The message in apostrophes, whole, in lines of at most kTextWidth broken
// at blanks (a word longer than a line is broken inside it), each stripped.
// At most kMaxLines; a message longer than that ends in "...".
std::vector<std::string> WrappedLines(std::string_view message) {
  std::string quoted = "'";
  quoted += Stripped(message);
  quoted += '\'';
  std::vector<std::string> lines;
  std::string_view rest = quoted;
  const size_t width = kTextWidth;
  while (rest.size() > width) {
    size_t cut = rest.substr(0, width + 1).rfind(' ');
    if (cut == std::string_view::npos || cut == 0) cut = width;
    lines.emplace_back(Stripped(rest.substr(0, cut)));
    rest.remove_prefix(cut);
    const size_t next = rest.find_first_not_of(' ');
    rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
  }
  if (!rest.empty() || lines.empty()) lines.emplace_back(rest);
  if (lines.size() > static_cast<size_t>(kMaxLines)) {
    lines.resize(kMaxLines);
    std::string& last = lines.back();
    last = last.substr(0, width - 3) + "...";
  }
  return lines;
}

// Shows the box with `lines` from row `first` on, waits for Esc or Enter.
void Show(const platform::Rect& box, const std::vector<std::string>& lines,
          int first) {
  ModalBox modal(box, kFrameAttr);
  std::string title = " Program Stop  ";
  title += kVersionText;
  title += ' ';
  modal.WriteCentred(box.row, box.col, box.width, title, kTitleAttr,
                     data::OddBlank::kRight);
  // The text rows are centred in columns 18..63, an odd blank to the left.
  for (size_t i = 0; i < lines.size(); ++i) {
    modal.WriteCentred(first + static_cast<int>(i), kTextCol, kTextWidth,
                       lines[i], kFrameAttr, data::OddBlank::kLeft);
  }
  modal.WriteCentred(kPromptRow, kTextCol, kTextWidth, kPrompt, kFrameAttr,
                     data::OddBlank::kLeft);

  for (;;) {
    platform::Key k;
    try {
      k = platform::keyboard().ReadKey();
    } catch (const platform::ProgramEnd&) {
      // The program ended while the box was up (Esc on a terminal too small
      // to show it, the terminal gone): that is a stop, not a normal end.
      throw platform::ProgramEnd{1};
    }
    if (k == platform::key::kEsc) throw platform::ProgramEnd{1};
    if (k == platform::key::kEnter) break;
  }
  modal.Restore();
}

}  // namespace

std::string StopLine(std::string_view message) {
  std::string quoted = "'";
  quoted += message;
  quoted += '\'';
  if (quoted.size() > kTextWidth) quoted.resize(kTextWidth);
  return std::string(Stripped(quoted));
}

void STOP(std::string_view message) {
  Show(kBox, {StopLine(message)}, kMessageRow);
}

void STOP_WRAPPED(std::string_view message) {
  const std::vector<std::string> lines = WrappedLines(message);
  const int n = static_cast<int>(lines.size());
  // One line stands where STOP puts it; two or three end on that row; four
  // fill the free rows; more grow the box upward.
  platform::Rect box = kBox;
  int first = kMessageRow - (n - 1);
  if (n >= 4) {
    first = kLastFreeRow - (n - 1);
    const int grow = std::max(0, kFirstFreeRow - first);
    box.row -= grow;
    box.height += grow;
  }
  Show(box, lines, first);
}

void STOP_FOREVER(std::string_view message) {
  const std::string text(message);
  for (;;) STOP_WRAPPED(text);
}

}  // namespace screen
