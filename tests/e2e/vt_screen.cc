// The VT emulator of the platform tests, built into the end-to-end tests as
// well: they replay what ksw sent to its terminal through it, to see frames
// that later frames covered before tmux could be asked for the pane.
#include "tests/platform/vt_screen.cc"  // NOLINT(build/include)
