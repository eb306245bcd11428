// The stop box: the window that shows a fatal message and offers to quit.
//
// A 7 x 50 box with its top-left corner at row 10, column 16, titled
// "Program Stop" and a version text. Row 13 shows the message in apostrophes,
// row 15 "Press Esc to quit program, Enter to continue". The box is drawn on
// platform::display() and reads keys from platform::keyboard() directly; it is
// not a screen of the field engine and leaves the last key and the placement
// anchor alone.
#ifndef KSW_SCREEN_STOP_BOX_H_
#define KSW_SCREEN_STOP_BOX_H_

#include <string>
#include <string_view>

namespace screen {

// The version text shown after "Program Stop" and two blanks.
inline constexpr std::string_view kVersionText = "Version 1.0";

// The text row 13 shows for `message`: an apostrophe, the message, an
// apostrophe, cut to its first 46 characters and stripped of leading and
// trailing blanks.
std::string StopLine(std::string_view message);

// Shows the stop box with `message` (CP437 bytes) and waits for Esc or Enter;
// other keys are ignored.
// Esc: throws platform::ProgramEnd{1}; the screen is left as it is, for
// main() to restore the terminal.
// Enter: removes the box, restores the cells and the cursor it covered, and
// returns.
// Requires: platform::Install() was called with a display and a keyboard.
void STOP(std::string_view message);

// Shows the stop box with `message` again and again until the user presses
// Esc: a failure the program cannot go on from. Never returns.
[[noreturn]] void STOP_FOREVER(std::string_view message);

}  // namespace screen

#endif  // KSW_SCREEN_STOP_BOX_H_
