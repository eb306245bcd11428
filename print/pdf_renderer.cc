// The Cairo drawing of printer pages: text runs, box strokes, block fills.
#include "print/pdf_renderer.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "print/box_drawing.h"

namespace print {

namespace {

// The printer's grid at full size: 10 characters and 6 lines to the inch.
constexpr double kCellWidth = 72.0 / 10, kLineHeight = 72.0 / 6;
constexpr double kMargin = 18;  // a quarter inch all round
constexpr const char* kFont = "DejaVu Sans Mono";

}  // namespace

Layout LayoutFor(const Paper& paper, int columns) {
  columns = std::max(columns, 1);
  const double width = paper.width - 2 * kMargin;
  const double height = paper.height - 2 * kMargin;
  const double scale = std::min(width / (columns * kCellWidth),
                                height / (kPageLines * kLineHeight));
  return Layout{kMargin, kMargin, kCellWidth * scale, kLineHeight * scale};
}

struct PdfRenderer::State {
  int fd = -1;
  int error = 0;  // of the first failed write
  Layout layout;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  cairo_font_face_t* regular = nullptr;
  cairo_font_face_t* bold = nullptr;
  double font_size = 0, baseline = 0;  // baseline: from the cell's top
  double stroke = 0, gap = 0;  // a line's thickness; half a double's spread
  std::string run;             // UTF-8 of the text run being gathered
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> ink;  // the page's box strokes, filled together
  struct Block {
    double x, y, w, h, grey;
  };
  std::vector<Block> blocks;  // the page's block characters
  std::string glyph_utf8[256];
};

namespace {

cairo_status_t WriteToFd(void* closure, const unsigned char* data,
                         unsigned int length) {
  auto* s = static_cast<PdfRenderer::State*>(closure);
  if (s->error != 0) return CAIRO_STATUS_WRITE_ERROR;
  while (length > 0) {
    ssize_t n = ::write(s->fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s->error = n < 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

PdfRenderer::PdfRenderer(int fd, const Paper& paper, int columns)
    : s_(new State()) {
  State& s = *s_;
  s.fd = fd;
  s.layout = LayoutFor(paper, columns);
  s.surface = cairo_pdf_surface_create_for_stream(WriteToFd, &s, paper.width,
                                                  paper.height);
  s.cr = cairo_create(s.surface);
  s.regular = cairo_toy_font_face_create(kFont, CAIRO_FONT_SLANT_NORMAL,
                                         CAIRO_FONT_WEIGHT_NORMAL);
  s.bold = cairo_toy_font_face_create(kFont, CAIRO_FONT_SLANT_NORMAL,
                                      CAIRO_FONT_WEIGHT_BOLD);
  // The font size that makes one advance exactly one cell, so each glyph
  // lands in its column whatever font the system found.
  cairo_set_font_face(s.cr, s.regular);
  cairo_set_font_size(s.cr, 1);
  cairo_text_extents_t m;
  cairo_text_extents(s.cr, "M", &m);
  const double advance = m.x_advance > 0 ? m.x_advance : 0.6;
  s.font_size = s.layout.cell_width / advance;
  cairo_set_font_size(s.cr, s.font_size);
  cairo_font_extents_t f;
  cairo_font_extents(s.cr, &f);
  s.baseline = (s.layout.line_height - (f.ascent + f.descent)) / 2 + f.ascent;
  s.stroke = std::max(s.layout.cell_width * 0.12, 0.3);
  s.gap = s.layout.cell_width * 0.18;
  for (int c = 0; c < 256; ++c) {
    char32_t cp = platform::Cp437ToCodepoint(static_cast<uint8_t>(c));
    if (c < 0x20 || c == 0x7F) cp = U' ';  // never printed as glyphs
    platform::AppendUtf8(cp, &s.glyph_utf8[c]);
  }
}

PdfRenderer::~PdfRenderer() {
  State& s = *s_;
  cairo_font_face_destroy(s.regular);
  cairo_font_face_destroy(s.bold);
  cairo_destroy(s.cr);
  cairo_surface_destroy(s.surface);
  // The font caches go with the document: memory is back where it was
  // between reports, whatever was printed.
  cairo_debug_reset_static_data();
  FcFini();
}

namespace {

// The width of an arm across its direction: 0 none or single (it meets the
// centre line), the spread for a double one.
double Half(uint8_t arm, double gap) { return arm == 2 ? gap : 0; }

// Draws the arms of a box character in the cell whose top-left corner is
// (x, y). Each arm runs from the cell's edge to where it meets the arms
// across it, so corners, tees and crosses close without gaps or overshoot.
void DrawBox(PdfRenderer::State& s, BoxArms a, double x, double y) {
  auto rect = [&s](double x0, double y0, double x1, double y1) {
    s.ink.push_back({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                     std::max(y0, y1)});
  };
  const double w = s.layout.cell_width, h = s.layout.line_height;
  const double cx = x + w / 2, cy = y + h / 2, t = s.stroke / 2, g = s.gap;
  const double hu = Half(a.up, g), hd = Half(a.down, g);
  const double hl = Half(a.left, g), hr = Half(a.right, g);
  // A horizontal line at height ly from the edge ex to xi (inner end).
  auto hline = [&](double ly, double ex, double xi) {
    rect(ex, ly - t, xi + (xi > ex ? t : -t), ly + t);
  };
  auto vline = [&](double lx, double ey, double yi) {
    rect(lx - t, ey, lx + t, yi + (yi > ey ? t : -t));
  };
  // Horizontal arms; dir -1 to the left edge, +1 to the right.
  for (int dir : {-1, 1}) {
    const uint8_t arm = dir < 0 ? a.left : a.right;
    if (arm == 0) continue;
    const double edge = dir < 0 ? x : x + w;
    if (arm == 1) {
      hline(cy, edge, cx - dir * std::max(hu, hd));
    } else {
      // The upper line stops at an arm going up, else reaches past one
      // going down; the lower line the other way round.
      hline(cy - g, edge, a.up ? cx + dir * hu : cx - dir * hd);
      hline(cy + g, edge, a.down ? cx + dir * hd : cx - dir * hu);
    }
  }
  for (int dir : {-1, 1}) {
    const uint8_t arm = dir < 0 ? a.up : a.down;
    if (arm == 0) continue;
    const double edge = dir < 0 ? y : y + h;
    if (arm == 1) {
      vline(cx, edge, cy - dir * std::max(hl, hr));
    } else {
      vline(cx - g, edge, a.left ? cy + dir * hl : cy - dir * hr);
      vline(cx + g, edge, a.right ? cy + dir * hr : cy - dir * hl);
    }
  }
}

// Fills the page's box strokes in one path: strokes that continue one
// another (a line of ─, a column of │) become one rectangle first, which
// keeps the page small and quick to draw.
void FillInk(PdfRenderer::State& s) {
  std::vector<PdfRenderer::State::Box>& ink = s.ink;
  if (ink.empty()) return;
  constexpr double kEps = 1e-6;
  auto merge = [&](bool across) {
    // across: rectangles on the same band of y that touch along x merge.
    std::sort(ink.begin(), ink.end(), [across](const auto& a, const auto& b) {
      if (across) {
        if (a.y0 != b.y0) return a.y0 < b.y0;
        if (a.y1 != b.y1) return a.y1 < b.y1;
        return a.x0 < b.x0;
      }
      if (a.x0 != b.x0) return a.x0 < b.x0;
      if (a.x1 != b.x1) return a.x1 < b.x1;
      return a.y0 < b.y0;
    });
    size_t out = 0;
    for (size_t i = 0; i < ink.size(); ++i) {
      auto& last = ink[out > 0 ? out - 1 : 0];
      const auto& r = ink[i];
      const bool joins =
          out > 0 &&
          (across
               ? std::abs(r.y0 - last.y0) < kEps &&
                     std::abs(r.y1 - last.y1) < kEps && r.x0 <= last.x1 + kEps
               : std::abs(r.x0 - last.x0) < kEps &&
                     std::abs(r.x1 - last.x1) < kEps && r.y0 <= last.y1 + kEps);
      if (joins) {
        if (across)
          last.x1 = std::max(last.x1, r.x1);
        else
          last.y1 = std::max(last.y1, r.y1);
      } else {
        ink[out++] = r;
      }
    }
    ink.resize(out);
  };
  merge(true);
  merge(false);
  for (const auto& r : ink)
    cairo_rectangle(s.cr, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  cairo_fill(s.cr);
  ink.clear();
}

void FillBlocks(PdfRenderer::State& s) {
  for (const auto& b : s.blocks) {
    cairo_set_source_rgb(s.cr, b.grey, b.grey, b.grey);
    cairo_rectangle(s.cr, b.x, b.y, b.w, b.h);
    cairo_fill(s.cr);
  }
  cairo_set_source_rgb(s.cr, 0, 0, 0);
  s.blocks.clear();
}

}  // namespace

void PdfRenderer::DrawPage(const Page& page) {
  State& s = *s_;
  cairo_t* cr = s.cr;
  cairo_set_source_rgb(cr, 0, 0, 0);
  const Layout& l = s.layout;
  for (int row = 0; row < kPageLines; ++row) {
    const std::vector<Cell>& line = page.lines[static_cast<size_t>(row)];
    const double y = l.top + row * l.line_height;
    // Text goes out in runs of one weight, from the first glyph of the run;
    // a shape or a change of weight ends the run.
    size_t col = 0;
    while (col < line.size()) {
      const Cell& c = line[col];
      const double x = l.left + static_cast<double>(col) * l.cell_width;
      if (c.strikes == 0) {
        ++col;
        continue;
      }
      if (BoxArms arms = BoxArmsOf(c.ch); arms.any()) {
        DrawBox(s, arms, x, y);
        ++col;
        continue;
      }
      if (BlockFill b = BlockFillOf(c.ch); b.ink > 0) {
        s.blocks.push_back({x + b.x * l.cell_width, y + b.y * l.line_height,
                            b.w * l.cell_width, b.h * l.line_height,
                            1 - b.ink});
        ++col;
        continue;
      }
      const bool bold = c.bold();
      s.run.clear();
      size_t end = col;
      size_t last = col;  // the run's last glyph
      while (end < line.size()) {
        const Cell& e = line[end];
        if (e.strikes > 0 && (IsDrawnShape(e.ch) || e.bold() != bold)) break;
        if (e.strikes > 0) last = end;
        ++end;
      }
      for (size_t i = col; i <= last; ++i)
        s.run += line[i].strikes > 0 ? s.glyph_utf8[line[i].ch] : " ";
      cairo_set_font_face(cr, bold ? s.bold : s.regular);
      cairo_set_font_size(cr, s.font_size);
      cairo_move_to(cr, x, y + s.baseline);
      cairo_show_text(cr, s.run.c_str());
      col = last + 1;
    }
  }
  cairo_new_path(cr);  // the text leaves a current point behind
  FillInk(s);
  FillBlocks(s);
  cairo_show_page(cr);
}

int PdfRenderer::Finish() {
  State& s = *s_;
  cairo_surface_finish(s.surface);
  if (s.error != 0) return s.error;
  return cairo_surface_status(s.surface) == CAIRO_STATUS_SUCCESS ? 0 : EIO;
}

namespace {

// Feeds the whole of `fd` from offset 0 to `feed`; 0 or errno.
template <typename Feed>
int ReadAll(int fd, Feed feed) {
  char buf[64 * 1024];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    feed(std::string_view(buf, static_cast<size_t>(n)));
    at += n;
  }
}

}  // namespace

int RenderStream(int in_fd, int out_fd, const Paper& paper, int* pages) {
  *pages = 0;
  WidthMeter width;
  if (int e = ReadAll(in_fd, [&](std::string_view b) { width.Feed(b); });
      e != 0)
    return e;
  if (!width.prints()) return 0;
  PdfRenderer pdf(out_fd, paper, width.width());
  PageReader reader([&pdf](const Page& p) { pdf.DrawPage(p); });
  if (int e = ReadAll(in_fd, [&](std::string_view b) { reader.Feed(b); });
      e != 0)
    return e;
  reader.Finish();
  if (int e = pdf.Finish(); e != 0) return e;
  *pages = reader.pages();
  return 0;
}

int RenderToTemp(int in_fd, const std::string& dir, const Paper& paper,
                 std::string* path, int* pages) {
  path->clear();
  *pages = 0;
  std::string name = dir + "/.ksw-pdf-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return errno;
  int e = RenderStream(in_fd, fd, paper, pages);
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0 || *pages == 0) {
    ::unlink(name.c_str());
    return e;
  }
  *path = std::move(name);
  return 0;
}

}  // namespace print
