// CSV rows through libcsv in strict mode; line numbers counted here.
#include "tools/csv_reader.h"

#include <csv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/tool.h"

namespace tools {
namespace {

// Turns the bytes of a descriptor into CsvRow values. Next() hands out rows from ready_ and calls
// Feed() while that queue is empty. Feed() reads one block, cuts it after each LF and passes the
// pieces to FeedLine(), which counts lines and runs libcsv. The parser calls OnField and OnRow
// during that call, and they fill current_ and queue it when the row ends.
int NoSpace(unsigned char) { return 0; }  // blanks are part of the value

constexpr size_t kBlock = 1 << 20;

}  // namespace

CsvReader::CsvReader(int fd) : fd_(fd), parser_(new csv_parser), buf_(kBlock) {
  if (csv_init(parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    // The destructor does not run when a constructor throws, so the parser must be freed here.
    delete parser_;
    parser_ = nullptr;
    Fail("out of memory");
  }
  csv_set_space_func(parser_, NoSpace);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    size_ = uint64_t(st.st_size);
}

CsvReader::~CsvReader() {
  if (parser_ != nullptr) {
    csv_free(parser_);
    delete parser_;
  }
}

void CsvReader::OnField(void* s, size_t len, void* self) {
  CsvReader& r = *static_cast<CsvReader*>(self);
  r.current_.fields.emplace_back(static_cast<const char*>(s), len);
}

void CsvReader::OnRow(int, void* self) {
  CsvReader& r = *static_cast<CsvReader*>(self);
  r.ready_.push_back(std::move(r.current_));
  r.current_ = CsvRow{};
  r.row_begun_ = false;
}

void CsvReader::FeedLine(const char* p, size_t n) {
  if (at_line_start_) {
    ++line_;
    // A line that starts while no row is under way starts the next row,
    // unless it is empty (skipped by the parser).
    bool empty =
        n == 0 || p[0] == '\n' || (p[0] == '\r' && (n == 1 || p[1] == '\n'));
    if (!row_begun_ && parser_->pstate == 0 && !empty) {
      current_.line = line_;
      row_begun_ = true;
    }
  }
  // A block can end in mid-line; the next piece then continues that line and must not be counted
  // again.
  at_line_start_ = n > 0 && p[n - 1] == '\n';
  size_t used = csv_parse(parser_, p, n, OnField, OnRow, this);
  if (used != n) {
    if (csv_error(parser_) == CSV_EPARSE) {
      throw CsvError{line_, current_.fields.size() + 1,
                     "a quote inside a value that does not start with one, or "
                     "text after a closing quote"};
    }
    Fail("cannot read the input: " +
         std::string(csv_strerror(csv_error(parser_))));
  }
}

bool CsvReader::Feed() {
  if (done_) return false;
  ssize_t n;
  do {
    n = ::read(fd_, buf_.data(), buf_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0)
    Fail(std::string("cannot read the input: ") + std::strerror(errno));
  if (n == 0) {
    done_ = true;
    if (csv_fini(parser_, OnField, OnRow, this) != 0) {
      throw CsvError{current_.line, current_.fields.size() + 1,
                     "the quoted value is not closed"};
    }
    // Input without a final line end still has its last row pending; csv_fini has just queued it
    // through OnRow, and Next() must hand it out.
    return !ready_.empty();
  }
  bytes_read_ += uint64_t(n);
  const char* p = buf_.data();
  const char* end = p + n;
  while (p < end) {
    const char* nl =
        static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* stop = nl != nullptr ? nl + 1 : end;
    FeedLine(p, size_t(stop - p));
    p = stop;
  }
  return true;
}

bool CsvReader::Next(CsvRow* row) {
  while (ready_.empty()) {
    if (!Feed()) return false;
  }
  *row = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

}  // namespace tools
