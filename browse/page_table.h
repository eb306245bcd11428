// PAGE_TABLE: the one page of a browse table kept in memory.
//
// An ordered list of at most capacity entries, each the record number of the
// record it was copied from (ENTRY_PTR) and a copy of the shown fields laid
// end to end. One working entry, the entry buffer, is read from and written
// to the list; the list has a current entry or none.
#ifndef KSW_BROWSE_PAGE_TABLE_H_
#define KSW_BROWSE_PAGE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace browse {

struct Entry {
  uint32_t ptr = 0;    // ENTRY_PTR
  std::string fields;  // the entry fields' texts, end to end
};

class PageTable {
 public:
  // width: total width of the entry fields. capacity: the most entries the
  // list holds at once (a page plus the one entry about to be dropped).
  PageTable(size_t width, size_t capacity);

  // Removes every entry; no current entry.
  void Free();
  size_t Count() const { return entries_.size(); }
  // Copies entry n (1-based) into the entry buffer and makes it current. When
  // n is not within 1..Count() nothing is read and there is no current entry.
  void Get(size_t n);
  // Appends the entry buffer as the last entry; it becomes current.
  void Add();
  // Inserts the entry buffer so that it becomes entry n (1..Count()+1); it
  // becomes current.
  void AddAt(size_t n);
  // Removes the current entry; nothing happens when there is none.
  void Delete();

  Entry& buffer() { return buffer_; }
  const Entry& buffer() const { return buffer_; }
  // Entry n (1-based) without touching the buffer. Requires: 1 <= n <= Count().
  const Entry& at(size_t n) const { return entries_[n - 1]; }

 private:
  std::vector<Entry> entries_;
  Entry buffer_;
  size_t current_ = 0;  // 1-based; 0: none
};

}  // namespace browse

#endif  // KSW_BROWSE_PAGE_TABLE_H_
