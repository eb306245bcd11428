// Print runs as PDF documents: the run's bytes, the rendering, the hand-over.
#include "print/document_printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "print/pdf_renderer.h"

namespace print {

DocumentPrinter::DocumentPrinter(std::string work_dir, Paper paper)
    : work_dir_(std::move(work_dir)), paper_(std::move(paper)) {}

DocumentPrinter::~DocumentPrinter() {
  DropDocument();
  if (bytes_fd_ >= 0) ::close(bytes_fd_);
}

std::string DocumentPrinter::DocumentName(std::string_view title, time_t when) {
  tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  std::string name;
  for (char c : title) {  // a title never makes a path
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '_' || c == '-';
    name += plain ? c : '_';
  }
  if (name.empty()) name = "REPORT";
  return name + stamp + ".pdf";
}

void DocumentPrinter::Take(std::string_view title) {
  taken_ = true;
  checked_ = false;
  refused_block_.clear();
  notice_.clear();
  title_ = title;
  name_ = DocumentName(title, time(nullptr));
}

int DocumentPrinter::OpenBytes() {
  if (bytes_fd_ >= 0) return 0;
  // Named only for the moment it takes to open it, and then unnamed: the
  // bytes hold injuries and names, and vanish with the program.
  std::string path = work_dir_ + "/.ksw-run-XXXXXX";
  std::vector<char> tmpl(path.begin(), path.end());
  tmpl.push_back('\0');
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return errno;
  ::unlink(tmpl.data());
  bytes_fd_ = fd;
  bytes_size_ = 0;
  return 0;
}

int DocumentPrinter::Write(std::string_view bytes) {
  if (!taken_) return EBADF;
  if (!checked_) {
    // After a refused first block, the same block again is a Retry and
    // asks the destination again; another block means the user went on
    // without it (Fail, Ignore), so the run is gathered for its delivery.
    if (refused_block_.empty() || bytes == refused_block_) {
      if (int e = Check(); e != 0) {
        refused_block_ = bytes.empty() ? std::string(1, '\0') : bytes;
        return e;
      }
    }
    checked_ = true;
    refused_block_.clear();
  }
  if (int e = OpenBytes(); e != 0) return e;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(bytes_fd_, bytes.data() + done, bytes.size() - done,
                         bytes_size_ + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      int rc = ::ftruncate(bytes_fd_, bytes_size_);  // nothing of the block
      (void)rc;
      return e;
    }
    done += static_cast<size_t>(n);
  }
  bytes_size_ += static_cast<off_t>(done);
  return 0;
}

void DocumentPrinter::DropDocument() {
  if (!pdf_.empty()) ::unlink(pdf_.c_str());
  pdf_.clear();
}

int DocumentPrinter::Flush() {
  if (!taken_) return EBADF;
  if (bytes_size_ == 0) return 0;
  if (pdf_.empty()) {
    int pages = 0;
    if (int e = RenderToTemp(bytes_fd_, work_dir_, paper_, &pdf_, &pages))
      return e;
    if (pages == 0) {  // printed nothing: no document
      ClearBytes();
      return 0;
    }
  }
  if (int e = Deliver(pdf_, name_, &notice_); e != 0) return e;
  DropDocument();  // gone already when it was moved
  ClearBytes();
  return 0;
}

void DocumentPrinter::ClearBytes() {
  bytes_size_ = 0;
  if (bytes_fd_ >= 0) {
    int rc = ::ftruncate(bytes_fd_, 0);
    (void)rc;
  }
}

void DocumentPrinter::Discard() {
  if (!pdf_.empty()) {
    std::string kept;
    if (PlaceUnique(pdf_, ".", name_, &kept) == 0) {
      pdf_.clear();
      notice_ = "Not printed; the report is kept as " + kept.substr(2);
    } else {
      notice_ = "Not printed; the report could not be kept";
    }
  }
  DropDocument();
  ClearBytes();
}

void DocumentPrinter::Release() {
  if (bytes_size_ > 0 && Flush() != 0) Discard();
  if (bytes_fd_ >= 0) ::close(bytes_fd_);
  bytes_fd_ = -1;
  bytes_size_ = 0;
  taken_ = false;
}

int DocumentPrinter::PlaceUnique(const std::string& from,
                                 const std::string& dir,
                                 const std::string& name, std::string* placed) {
  const std::string stem = name.substr(0, name.size() - 4);  // less ".pdf"
  for (int n = 1; n < 1000; ++n) {
    std::string to = dir + "/" + stem;
    if (n > 1) to += "-" + std::to_string(n);
    to += ".pdf";
    // A link never replaces a file that is there; the temporary name goes
    // once the document has its own.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      *placed = to;
      return 0;
    }
    if (errno == EEXIST) continue;
    // A file system without links: a rename, after a look for the name.
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) continue;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    *placed = to;
    return 0;
  }
  return EEXIST;
}

PdfDirectoryPrinter::PdfDirectoryPrinter(std::string dir, Paper paper)
    : DocumentPrinter(dir, std::move(paper)), dir_(std::move(dir)) {}

int PdfDirectoryPrinter::Deliver(const std::string& pdf,
                                 const std::string& name, std::string* notice) {
  std::string placed;
  if (int e = PlaceUnique(pdf, dir_, name, &placed); e != 0) return e;
  *notice = "Report saved as " + placed;
  return 0;
}

}  // namespace print
