// Paper sizes: the system's paper, as Debian's tools find it.
#ifndef KSW_PRINT_PAPER_H_
#define KSW_PRINT_PAPER_H_

#include <optional>
#include <string>
#include <string_view>

namespace print {

struct Paper {
  std::string name;              // "letter", "a4"
  double width = 0, height = 0;  // in PostScript points (1/72 inch)
};

// The paper of that name ("a4", "Letter", case ignored); none when unknown.
std::optional<Paper> PaperNamed(std::string_view name);

// The system's paper: $PAPERSIZE if set, else the first word of the file
// $PAPERCONF or, without it, of `papersize_file` (lines starting with # are
// comments). Letter when none of them names a known paper.
Paper SystemPaper(const char* papersize_file = "/etc/papersize");

}  // namespace print

#endif  // KSW_PRINT_PAPER_H_
