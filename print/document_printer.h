// Printers that turn each print run into one PDF document: a PDF file in a
// directory, or a job on a print queue (print/cups/cups_printer.h).
//
// A run's bytes are kept in an unnamed temporary file while it prints (so
// memory does not grow with the run); Flush renders them to a PDF, laid
// out to the run's longest line (print/pdf_renderer.h), and hands the PDF
// over. A run that prints nothing (the lone CR that readies the printer)
// makes no document. The files are made readable by their owner only.
#ifndef KSW_PRINT_DOCUMENT_PRINTER_H_
#define KSW_PRINT_DOCUMENT_PRINTER_H_

#include <ctime>
#include <string>
#include <string_view>

#include "platform/printer.h"
#include "print/paper.h"

namespace print {

class DocumentPrinter : public platform::PrinterPort {
 public:
  ~DocumentPrinter() override;
  DocumentPrinter(const DocumentPrinter&) = delete;
  DocumentPrinter& operator=(const DocumentPrinter&) = delete;

  // Take starts a new document named after `title` and the time.
  void Take(std::string_view title) override;
  // Keeps the bytes for the document; 0 or errno (nothing of a failed
  // block is kept). The first write of a run checks that the destination
  // can take a document (Check) and fails with its error if not; the same
  // block written again (Retry) checks again, while another block (the
  // user went on: Fail, Ignore) is kept without a check, so the run is
  // gathered and its delivery tried (and asked about) at Flush.
  int Write(std::string_view bytes) override;
  // Renders the run's document and hands it over (Deliver). 0 when it was
  // delivered or there was nothing to deliver; else the error, and the
  // document stays held, so Flush can be tried again without doubling it.
  int Flush() override;
  // Gives up on the held document: a rendered one is kept in the working
  // directory under its name (the notice says so), so nothing printed is
  // lost; the rest is dropped.
  void Discard() override;
  void Release() override;
  bool taken() const override { return taken_; }
  std::string Notice() const override { return notice_; }

  // "EMPLN_RPT-20261222-101500.pdf": the name of the document of a run
  // titled `title` that was taken at `when` (local time).
  static std::string DocumentName(std::string_view title, time_t when);

 protected:
  // `work_dir` holds the temporary files (the run's bytes, the rendered
  // PDF before it is handed over).
  DocumentPrinter(std::string work_dir, Paper paper);

  // 0 when a document can go out now, else an error (errno or the
  // printer's own code, see ErrorCause).
  virtual int Check() = 0;
  // Hands over the finished PDF at `pdf` (in the work directory), to be
  // called `name`: 0 and *notice set to what the user should learn, or an
  // error with `pdf` left in place.
  virtual int Deliver(const std::string& pdf, const std::string& name,
                      std::string* notice) = 0;
  // The title of the run taken last ("EMPLN_RPT").
  const std::string& title() const { return title_; }

  // Moves `from` to `dir`/`name`, or to `name` with "-2", "-3"... before
  // ".pdf" when that exists. Returns 0 and sets *placed to the path, or
  // errno.
  static int PlaceUnique(const std::string& from, const std::string& dir,
                         const std::string& name, std::string* placed);

 private:
  int OpenBytes();  // the unnamed file of the run's bytes; 0 or errno
  void DropDocument();
  // Forgets the run's bytes (the file stays open, empty).
  void ClearBytes();

  std::string work_dir_;
  Paper paper_;
  bool taken_ = false;
  bool checked_ = false;       // Check passed, or the user went on without it
  std::string refused_block_;  // the first block, while Check refuses it
  std::string title_, name_, notice_;
  int bytes_fd_ = -1;
  off_t bytes_size_ = 0;
  std::string pdf_;  // the rendered document, until it is handed over
};

// pdf:DIR: each run becomes DIR/<report>-<date>-<time>.pdf, written under a
// temporary name in DIR and renamed when complete. An unwritable or
// missing DIR fails the run's first write (Access denied, Path not found).
class PdfDirectoryPrinter : public DocumentPrinter {
 public:
  PdfDirectoryPrinter(std::string dir, Paper paper);
  std::string_view Name() const override { return "PDF"; }

 protected:
  int Check() override { return 0; }  // the first write tries the directory
  int Deliver(const std::string& pdf, const std::string& name,
              std::string* notice) override;

 private:
  std::string dir_;
};

}  // namespace print

#endif  // KSW_PRINT_DOCUMENT_PRINTER_H_
