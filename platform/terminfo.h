// Whether the terminal named by TERM can show the screen, from the terminfo
// database (read directly; its compiled format is small and stable).
//
// The screen needs cursor addressing. A terminal type the database lacks is
// given the benefit of the doubt: most emulators speak the ANSI sequences the
// renderer writes, whatever their entry is called.
#ifndef KSW_PLATFORM_TERMINFO_H_
#define KSW_PLATFORM_TERMINFO_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class CursorAddressing { kYes, kNo, kUnknown };

// Looks `term` up in `dirs`, in order (each holding <first letter>/<name> or
// <hex of first letter>/<name>), and reads the first entry found.
// Guarantees: kUnknown when no entry is found, the entry is not a compiled
// terminfo file, or `term` is not a plain name (empty, has a '/', starts
// with a '.'), so no path outside `dirs` is ever opened. kNo when the entry
// has no cursor_address (cup) string.
CursorAddressing LookUpCursorAddressing(std::string_view term,
                                        const std::vector<std::string>& dirs);

// The directories the terminfo library searches: $TERMINFO, ~/.terminfo,
// the entries of $TERMINFO_DIRS (an empty entry is the system's default),
// then /etc/terminfo, /lib/terminfo, /usr/share/terminfo.
std::vector<std::string> TerminfoDirs();

// "" when the terminal named by $TERM can show the screen; else a one-line
// reason: TERM unset or empty, "dumb", or an entry without cursor
// addressing.
std::string TerminalUnfitReason();

}  // namespace platform

#endif  // KSW_PLATFORM_TERMINFO_H_
