// Printer pages: a report's byte stream read the way a line printer reads it.
//
// The stream is code-page-437 text with the control bytes of a line printer:
// CR returns the carriage to column 1 on the same line (a character printed
// again over another is struck twice: bold), LF moves the paper up one line
// and keeps the column, FF moves it to the top of the next page, BS moves
// back one column, HT to the next multiple of 8. Other control bytes (0x00-
// 0x1F, 0x7F) are not printed. A page holds kPageLines lines; the line after
// the last starts the next page, so a stream without FF still comes out in
// pages. An FF at the top of a page that has nothing on it yet (the paper
// already moved there by line feeds) does not throw out an empty sheet.
#ifndef KSW_PRINT_PAGE_H_
#define KSW_PRINT_PAGE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace print {

constexpr int kPageLines = 66;
// Columns kept of a line; characters printed further right are dropped.
constexpr int kMaxColumns = 480;

struct Cell {
  uint8_t ch = ' ';     // the character last struck (CP437)
  uint8_t strikes = 0;  // how often a non-blank was struck here
  bool bold() const { return strikes > 1; }
};

// One sheet: kPageLines lines of cells (a line is as long as its last cell
// struck; unstruck cells are blank).
struct Page {
  int number = 0;  // 1 for the first page of the stream
  std::array<std::vector<Cell>, kPageLines> lines;
};

// Cuts a byte stream into pages. Feed the stream in pieces of any size;
// each page is handed to `on_page` when the paper leaves it, and Finish
// hands over the last one if anything was printed or fed on it. The page
// passed is valid only during the call. Memory stays that of one page.
class PageReader {
 public:
  using PageFn = std::function<void(const Page&)>;
  explicit PageReader(PageFn on_page);

  void Feed(std::string_view bytes);
  void Finish();
  int pages() const { return pages_; }  // pages handed over so far

 private:
  void EndPage();

  PageFn on_page_;
  Page page_;
  int line_ = 0, col_ = 0;
  bool started_ = false;  // something was printed or fed on this page
  int pages_ = 0;
};

// The width of a stream in columns: the rightmost column that a non-blank
// character lands in (capped at kMaxColumns). Fed like PageReader.
class WidthMeter {
 public:
  void Feed(std::string_view bytes);
  int width() const { return width_; }
  // Whether the bytes so far make a page: they hold a line feed or a
  // printable character (PageReader then gives at least one page).
  bool prints() const { return prints_; }

 private:
  int col_ = 0, width_ = 0;
  bool prints_ = false;
};

}  // namespace print

#endif  // KSW_PRINT_PAGE_H_
