// Program start: KSW prepares the screen, opens the four data files (creating
// missing files and rebuilding missing key files) and runs the main menu.
#ifndef KSW_PROGRAM_STARTUP_H_
#define KSW_PROGRAM_STARTUP_H_

#include <string>
#include <string_view>

#include "data/files.h"

// The main procedure. Sets the default colours to light grey on blue, blanks
// the screen, opens every file (G_OPENFILES), switches the default colours
// off and calls MAIN. Returns when MAIN returns: the program ends normally.
// Installs the stop box as the record store's stop handler, so a fatal store
// failure ends the program through the stop box.
// A failure to open a file ends the program inside G_OPENFILES2: the stop box
// throws platform::ProgramEnd{1} when the user presses Esc.
// Requires: platform::Install() was called; no screen is open.
void KSW();

// Opens PEOPLE.DAT, INCIDENT.DAT, TREATOR.DAT and DEPT.DAT in that order
// (G_OPENFILES2 each), then blanks the whole screen. Returns only when all
// four are open.
void G_OPENFILES();

// Opens one file: shows "OPENING FILE: <name>" centred on row 25, OPENs it;
// a missing data file (2) is created, missing key files (46) are rebuilt with
// "REBUILDING KEY FILES FOR <name>" shown in black on light grey. Returns only
// when the file is open; every other outcome shows the stop box with
// "Cannot Open|Create|Build <name> - Error: <text>" again and again until the
// user quits.
void G_OPENFILES2(data::File& file);

#endif  // KSW_PROGRAM_STARTUP_H_
