// PAGE_TABLE: entries held in a vector sized once for the page.
#include "browse/page_table.h"

namespace browse {

PageTable::PageTable(size_t width, size_t capacity) {
  entries_.reserve(capacity);
  buffer_.fields.assign(width, ' ');
}

void PageTable::Free() {
  entries_.clear();
  current_ = 0;
}

void PageTable::Get(size_t n) {
  // Table::PULL_AFTER passes Count() minus the page size, which is 0 or wraps to a huge size_t
  // until the page overflows; both end here, so the Delete that follows does nothing.
  if (n < 1 || n > entries_.size()) {
    current_ = 0;
    return;
  }
  buffer_ = entries_[n - 1];
  current_ = n;
}

void PageTable::Add() {
  entries_.push_back(buffer_);
  current_ = entries_.size();
}

void PageTable::AddAt(size_t n) {
  if (n < 1) n = 1;
  // With 3 entries, 9 becomes 4, which inserts at end().
  if (n > entries_.size() + 1) n = entries_.size() + 1;
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(n - 1),
                  buffer_);
  current_ = n;
}

void PageTable::Delete() {
  if (current_ == 0) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(current_ - 1));
  // Later entries have moved down one, so the old number would name a different entry.
  current_ = 0;
}

}  // namespace browse
