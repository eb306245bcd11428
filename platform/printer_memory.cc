// The memory printer twin for tests.
#include <cerrno>

#include "platform/printer.h"

namespace platform {

// Records what callers print: accepted bytes pile up across print runs until clear(), as neither
// Take nor Release empties them.
void MemoryPrinter::Take(std::string_view title) {
  taken_ = true;
  title_ = title;
  ++takes_;
}

int MemoryPrinter::Write(std::string_view bytes) {
  // Tested first, so a write while not taken uses up none of the failures FailWrites set.
  if (!taken_) {
    ++failed_writes_;
    return EBADF;
  }
  if (fail_count_ > 0) {
    --fail_count_;
    ++failed_writes_;
    return fail_error_;
  }
  bytes_.append(bytes);
  ++writes_;
  return 0;
}

void MemoryPrinter::Release() {
  taken_ = false;
  ++releases_;
}

void MemoryPrinter::FailWrites(int count, int error) {
  fail_count_ = count;
  fail_error_ = error;
}

}  // namespace platform
