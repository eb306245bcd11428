// The paper table and the system's paper setting.
#include "print/paper.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace print {

namespace {

// Turns a paper name into a size in points. SystemPaper takes the name from one source, the
// environment or a file, and PaperNamed looks it up in a fixed table. The sources are not tried in
// turn: a PAPERSIZE that is set but unknown leads straight to letter.
struct Size {
  const char* name;
  double width, height;
};

// Names here must be lower case, since the lookup lowers only the name asked for. The letter entry
// must stay, as SystemPaper dereferences its lookup without a test.
constexpr Size kSizes[] = {
    {"letter", 612, 792},    {"legal", 612, 1008},   {"executive", 522, 756},
    {"tabloid", 792, 1224},  {"ledger", 1224, 792},  {"11x17", 792, 1224},
    {"a3", 841.89, 1190.55}, {"a4", 595.28, 841.89}, {"a5", 419.53, 595.28},
    {"b4", 708.66, 1000.63}, {"b5", 498.9, 708.66},  {"halfletter", 396, 612},
};

std::string Lower(std::string_view s) {
  std::string out;
  for (char c : s)
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The first word of the file that is not in a comment line.
std::string FirstWord(const char* path) {
  std::ifstream in(path);
  std::string line;
  // A file that cannot be opened yields no lines, so the result is empty.
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t end = line.find_first_of(" \t\r", start);
    // With the line "  a4 x", start is 2 and end is 4, which gives "a4".
    return line.substr(start, end == std::string::npos ? end : end - start);
  }
  return "";
}

}  // namespace

std::optional<Paper> PaperNamed(std::string_view name) {
  const std::string want = Lower(name);
  for (const Size& s : kSizes) {
    if (want == s.name) return Paper{s.name, s.width, s.height};
  }
  return std::nullopt;
}

Paper SystemPaper(const char* papersize_file) {
  std::string name;
  if (const char* env = std::getenv("PAPERSIZE"); env != nullptr && *env) {
    name = env;
  } else if (const char* conf = std::getenv("PAPERCONF");
             conf != nullptr && *conf) {
    name = FirstWord(conf);
  } else {
    name = FirstWord(papersize_file);
  }
  if (std::optional<Paper> p = PaperNamed(name)) return *p;
  return *PaperNamed("letter");
}

}  // namespace print
