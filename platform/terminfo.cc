// Reads the cursor_address capability from compiled terminfo entries.
#include "platform/terminfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

// Decides from $TERM whether the screen can be shown. TerminalUnfitReason takes the name from the
// environment, TerminfoDirs builds the search path, LookUpCursorAddressing opens the first file
// that matches, and FromEntry steps over its sections to one string offset. Only a missing name,
// "dumb" or a definite kNo refuses the terminal; kUnknown lets it pass. Nothing is kept between
// calls, so a changed environment shows at the next one.
constexpr int kLegacyMagic = 0432;     // 16-bit numbers
constexpr int kExtendedMagic = 01036;  // 32-bit numbers
constexpr size_t kCursorAddress = 10;  // index of "cup" among the strings
constexpr size_t kMaxEntry = 1 << 16;

// Takes the low byte first on any host. The uint8_t casts stop bytes from 0x80 up sign-extending;
// the int16_t cast turns FF FF into -1. Requires at + 1 to be inside b.
int Le16(const std::string& b, size_t at) {
  auto v = static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                                 static_cast<uint8_t>(b[at + 1]) << 8);
  return static_cast<int16_t>(v);
}

// The cup state of one compiled entry; kUnknown when it is not one.
CursorAddressing FromEntry(const std::string& b) {
  if (b.size() < 12) return CursorAddressing::kUnknown;
  const int magic = Le16(b, 0);
  if (magic != kLegacyMagic && magic != kExtendedMagic) {
    return CursorAddressing::kUnknown;
  }
  const int names = Le16(b, 2), bools = Le16(b, 4), nums = Le16(b, 6),
            strs = Le16(b, 8), table = Le16(b, 10);
  if (names < 0 || bools < 0 || nums < 0 || strs < 0 || table < 0) {
    return CursorAddressing::kUnknown;
  }
  size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(bools);
  // With 15 name bytes and 38 booleans, 12 + 15 + 38 = 65 becomes 66.
  at += at % 2;  // the numbers start on an even byte
  at += static_cast<size_t>(nums) * (magic == kExtendedMagic ? 4 : 2);
  const size_t table_at = at + static_cast<size_t>(strs) * 2;
  // This check also covers the offset read below, which lies before table_at. Each size is at most
  // 32767, so the sums cannot wrap.
  if (table_at + static_cast<size_t>(table) > b.size()) {
    return CursorAddressing::kUnknown;
  }
  // An entry may list fewer strings than the full set; with 10 or fewer, index 10 would read past
  // the offsets.
  if (static_cast<size_t>(strs) <= kCursorAddress) return CursorAddressing::kNo;
  const int offset = Le16(b, at + kCursorAddress * 2);
  // -1: absent, -2: cancelled.
  if (offset < 0 || offset >= table) return CursorAddressing::kNo;
  return CursorAddressing::kYes;
}

bool PlainName(std::string_view term) {
  return !term.empty() && term[0] != '.' &&
         term.find('/') == std::string_view::npos &&
         term.find('\0') == std::string_view::npos;
}

}  // namespace

CursorAddressing LookUpCursorAddressing(std::string_view term,
                                        const std::vector<std::string>& dirs) {
  if (!PlainName(term)) return CursorAddressing::kUnknown;
  char hex[3];
  // An 'x' gives "78". The unsigned cast keeps a high byte to two digits, so they and the
  // terminator fit.
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      std::ifstream in(dir + "/" + sub + "/" + std::string(term),
                       std::ios::binary);
      if (!in) continue;
      std::string bytes;
      bytes.resize(kMaxEntry);
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<size_t>(in.gcount()));
      // The first file that opens settles the answer, even when it is malformed and gives
      // kUnknown; later directories are not tried.
      return FromEntry(bytes);
    }
  }
  return CursorAddressing::kUnknown;
}

std::vector<std::string> TerminfoDirs() {
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo",
                                           "/usr/share/terminfo"};
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t != nullptr && *t != '\0') {
    dirs.emplace_back(t);
  }
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    dirs.push_back(std::string(h) + "/.terminfo");
  }
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
    std::string_view rest = list;
    // "/a::/b" adds /a, the three system directories, then /b. A variable set to nothing is one
    // empty entry and adds the system directories.
    for (;;) {
      size_t colon = rest.find(':');
      std::string_view one = rest.substr(0, colon);
      if (one.empty()) {
        dirs.insert(dirs.end(), system.begin(), system.end());
      } else {
        dirs.emplace_back(one);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  dirs.insert(dirs.end(), system.begin(), system.end());
  return dirs;
}

std::string TerminalUnfitReason() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    return "TERM is not set: start ksw in a terminal window or on the console";
  }
  const std::string name = term;
  if (name == "dumb" ||
      LookUpCursorAddressing(name, TerminfoDirs()) == CursorAddressing::kNo) {
    std::string shown;  // no control bytes of the name reach the terminal
    for (unsigned char c : name) shown += c < 0x20 || c == 0x7F ? '?' : c;
    return "the terminal (TERM=" + shown +
           ") cannot place the cursor, which the screen needs: start ksw in "
           "another terminal";
  }
  return "";
}

}  // namespace platform
