// PDF pages of a printer byte stream, drawn with Cairo.
//
// A page is laid out as the printer of the time printed it: 10 characters
// to the inch, 6 lines to the inch, 66 lines, on the system's paper. The
// whole grid (66 lines, and as many columns as the run's longest line) is
// scaled evenly, one factor for both directions, to fit the paper inside a
// quarter-inch margin. Characters are drawn with a monospaced font that has
// every code-page-437 glyph (DejaVu Sans Mono), a cell struck more than once
// in bold; the box-drawing and block characters are drawn as filled shapes
// that reach the cell's edges, so lines join from cell to cell. The text
// stays text: a PDF reader finds and copies it.
#ifndef KSW_PRINT_PDF_RENDERER_H_
#define KSW_PRINT_PDF_RENDERER_H_

#include <memory>
#include <string>

#include "print/page.h"
#include "print/paper.h"

namespace print {

// Where the grid lands on the paper, in points.
struct Layout {
  double left = 0, top = 0;  // the top-left corner of cell (1, 1)
  double cell_width = 0, line_height = 0;
};

// The layout of `columns` columns (at least 1) and kPageLines lines on
// `paper`.
Layout LayoutFor(const Paper& paper, int columns);

// Draws pages into a PDF written to a file descriptor as it goes; memory
// stays that of one page whatever the number of pages.
class PdfRenderer {
 public:
  // Writes to `fd` (left open) from its current offset. Requires: fd open
  // for writing, columns >= 1.
  PdfRenderer(int fd, const Paper& paper, int columns);
  ~PdfRenderer();
  PdfRenderer(const PdfRenderer&) = delete;
  PdfRenderer& operator=(const PdfRenderer&) = delete;

  // Draws `page` as the next sheet of the document.
  void DrawPage(const Page& page);

  // Ends the document. Returns 0, or the errno value of the first write to
  // `fd` that failed (EIO for a failure of the drawing itself); after a
  // failure the output is incomplete. Call once.
  int Finish();

  struct State;  // the drawing state, in pdf_renderer.cc

 private:
  std::unique_ptr<State> s_;
};

// Renders the stream in `in_fd` (read from offset 0, twice: once for its
// width, once for its pages) into a PDF on `out_fd`. Returns 0 or an errno
// value (of the reads or the writes); sets *pages to the number of pages,
// 0 when the stream prints nothing (no PDF is written then).
int RenderStream(int in_fd, int out_fd, const Paper& paper, int* pages);

// Renders the stream in `in_fd` into a new file `dir/.ksw-pdf-XXXXXX` (mode
// 0600), synced and closed. On success with pages, sets *path to its name;
// on an error (returned as an errno value) or a stream that prints nothing
// (*pages 0) the file is removed and *path left empty.
int RenderToTemp(int in_fd, const std::string& dir, const Paper& paper,
                 std::string* path, int* pages);

}  // namespace print

#endif  // KSW_PRINT_PDF_RENDERER_H_
