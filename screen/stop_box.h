// The stop box: the window that shows a fatal message and offers to quit.
//
// A 7 x 50 box with its top-left corner at row 10, column 16, titled
// "Program Stop" and a version text. Row 13 shows the message in apostrophes
// (cut to one line, or wrapped whole onto the free rows above and below it),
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

// As STOP, but shows the whole message: the quoted text is broken at blanks
// into lines of at most 46 characters (a longer word is broken inside it),
// each centred. One line stands on row 13 as STOP's does; two or three end
// on row 13; four fill rows 11..14; more grow the box upward (its top row
// moves up, at most to row 1; a message longer than that ends in "...").
// For the messages of internal failures, whose words must not be lost.
void STOP_WRAPPED(std::string_view message);

// Shows the stop box with the whole `message` (as STOP_WRAPPED) again and
// again until the user presses Esc: a failure the program cannot go on
// from. Never returns.
[[noreturn]] void STOP_FOREVER(std::string_view message);

}  // namespace screen

#endif  // KSW_SCREEN_STOP_BOX_H_
