// Reading PDF files back with the poppler tools, as a user's viewer would:
// the text of each page placed on the printer's grid, the page size, the
// fonts, and a page rasterised to grey pixels.
#ifndef KSW_TESTS_PRINT_PDF_READING_H_
#define KSW_TESTS_PRINT_PDF_READING_H_

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "print/pdf_renderer.h"
#include "tests/e2e/tmux.h"

namespace print_test {

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool PopplerAvailable() {
  return e2e::RunProgram({"sh", "-c",
                          "command -v pdftotext && command -v "
                          "pdftoppm && command -v pdffonts"}) == 0;
}

struct PdfPage {
  double width = 0, height = 0;
  // The page's text on the grid: line i (0-based) as UTF-8, blanks where
  // nothing was found, without trailing blanks.
  std::vector<std::string> lines;
};

// The pages of `pdf` with every word placed in the cell of the grid that
// `layout` gives (pdftotext -bbox: each word's origin).
inline std::vector<PdfPage> ReadPages(const std::string& pdf,
                                      const print::Layout& layout) {
  std::string html;
  e2e::RunProgram({"pdftotext", "-bbox", pdf, "-"}, &html);
  std::vector<PdfPage> pages;
  std::vector<std::vector<std::string>> grid;  // cells of the current page
  auto close_page = [&] {
    if (pages.empty()) return;
    for (std::vector<std::string>& cells : grid) {
      std::string line;
      for (const std::string& c : cells) line += c.empty() ? " " : c;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      pages.back().lines.push_back(line);
    }
  };
  static const std::regex kTag(
      R"re(<page width="([0-9.]+)" height="([0-9.]+)">|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kTag);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      close_page();
      pages.push_back(PdfPage{std::stod(m[1]), std::stod(m[2]), {}});
      grid.assign(66, {});
      continue;
    }
    const int col = static_cast<int>(
        std::lround((std::stod(m[3]) - layout.left) / layout.cell_width));
    const int row = static_cast<int>(
        std::lround((std::stod(m[4]) - layout.top) / layout.line_height));
    if (row < 0 || row >= 66 || col < 0) continue;
    std::string word = m[5];
    for (auto [from, to] : {std::pair{"&lt;", "<"},
                            {"&gt;", ">"},
                            {"&quot;", "\""},
                            {"&apos;", "'"},
                            {"&amp;", "&"}}) {
      for (size_t at; (at = word.find(from)) != std::string::npos;)
        word.replace(at, std::string_view(from).size(), to);
    }
    std::vector<std::string>& cells = grid[static_cast<size_t>(row)];
    size_t c = static_cast<size_t>(col);
    std::string_view rest = word;
    while (!rest.empty()) {
      char32_t cp;
      int n = platform::DecodeUtf8(rest, &cp);
      if (n <= 0) n = 1;
      if (cells.size() <= c) cells.resize(c + 1);
      cells[c++] = std::string(rest.substr(0, static_cast<size_t>(n)));
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }
  close_page();
  return pages;
}

// The fonts `pdf` uses, as pdffonts lists them.
inline std::string Fonts(const std::string& pdf) {
  std::string out;
  e2e::RunProgram({"pdffonts", pdf}, &out);
  return out;
}

// A page rasterised at `dpi` in grey: pixel (x, y) is 0 (black) to 255.
struct Raster {
  int width = 0, height = 0;
  std::string pixels;
  int At(int x, int y) const {
    return static_cast<unsigned char>(
        pixels[static_cast<size_t>(y) * width + x]);
  }
};

inline Raster Rasterise(const std::string& pdf, int page, int dpi,
                        const std::filesystem::path& dir) {
  const std::string stem = (dir / "raster").string();
  e2e::RunProgram({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f",
                   std::to_string(page), "-l", std::to_string(page),
                   "-singlefile", pdf, stem});
  const std::string pgm = ReadFile(stem + ".pgm");
  Raster r;
  // P5\n<w> <h>\n255\n<pixels>
  size_t at = 0;
  auto next = [&]() -> std::string {
    while (at < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[at])))
      ++at;
    size_t start = at;
    while (at < pgm.size() &&
           !std::isspace(static_cast<unsigned char>(pgm[at])))
      ++at;
    return pgm.substr(start, at - start);
  };
  if (next() != "P5") return r;
  r.width = std::stoi(next());
  r.height = std::stoi(next());
  next();
  r.pixels = pgm.substr(at + 1);
  if (r.pixels.size() < static_cast<size_t>(r.width) * r.height) r = Raster{};
  return r;
}

}  // namespace print_test

#endif  // KSW_TESTS_PRINT_PDF_READING_H_
