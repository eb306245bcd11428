// The menus: the main menu, the report menu and the information screen.
//
// Each opens its one screen when called, works it with ACCEPT until the user
// leaves, and closes it (restoring what it covered) on return. The key the
// user left with stays the last key (screen::LAST_KEY()).
// Requires: platform::Install() was called; for MAIN and REPORT_MNU the four
// files are open.
#ifndef KSW_PROGRAM_MENUS_H_
#define KSW_PROGRAM_MENUS_H_

// The main menu: shows the information screen once, then offers
// "Accidents Entry and Review" (INCIDENT_TBL) and "Accident Reporting"
// (REPORT_MNU) with today's date. Returns on Esc or Ctrl-Esc, also when the
// information screen was left with one of them: the program then ends.
void MAIN();

// The information screen: waits in an invisible one-character field under
// "to continue". Enter or Ctrl-Enter leaves it with ACTION_CODE 0; Esc and
// Ctrl-Esc leave it with that key as the last key and ACTION_CODE untouched.
void SUP_FORM();

// The report menu: four items, each printing one report. Returns on Esc or
// Ctrl-Esc; reads no file and leaves ACTION_CODE alone.
void REPORT_MNU();

#endif  // KSW_PROGRAM_MENUS_H_
