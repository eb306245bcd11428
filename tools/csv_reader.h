// Reading RFC 4180 CSV (through libcsv) row by row, with the line each row
// starts on, from a file descriptor.
#ifndef KSW_TOOLS_CSV_READER_H_
#define KSW_TOOLS_CSV_READER_H_

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct csv_parser;

namespace tools {

struct CsvRow {
  uint64_t line = 0;  // the line the row starts on, from 1
  std::vector<std::string> fields;
};

// What is wrong with the input: the line, the column (from 1; 0 when the
// fault is not in one column) and why.
struct CsvError {
  uint64_t line;
  size_t column;
  std::string reason;
};

class CsvReader {
 public:
  // Reads `fd` (not closed here). Blanks around values are kept; rows may
  // end in CR LF or LF; empty lines are skipped.
  explicit CsvReader(int fd);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The next row; false at the end of the input. Throws CsvError for
  // input that is not CSV (a quote not closed, a stray quote) and Failure
  // when the input cannot be read.
  bool Next(CsvRow* row);
  // Bytes read so far, and the input's size when it is a regular file
  // (else 0), for a progress bar.
  uint64_t bytes_read() const { return bytes_read_; }
  uint64_t size() const { return size_; }

 private:
  static void OnField(void* s, size_t len, void* self);
  static void OnRow(int c, void* self);
  // Feeds the next block of input; false at its end.
  bool Feed();
  void FeedLine(const char* p, size_t n);

  int fd_;
  csv_parser* parser_;
  std::deque<CsvRow> ready_;
  CsvRow current_;
  bool row_begun_ = false;  // some of the current row was seen
  uint64_t line_ = 0;       // the line being fed
  bool at_line_start_ = true;
  bool done_ = false;
  uint64_t bytes_read_ = 0, size_ = 0;
  std::vector<char> buf_;
};

}  // namespace tools

#endif  // KSW_TOOLS_CSV_READER_H_
