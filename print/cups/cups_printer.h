// lp, lp:QUEUE: each print run becomes one PDF job on a print queue of the
// system's print scheduler, submitted through libcups (no shell, no
// command), titled with the report's name.
#ifndef KSW_PRINT_CUPS_CUPS_PRINTER_H_
#define KSW_PRINT_CUPS_CUPS_PRINTER_H_

#include <string>
#include <string_view>

#include "print/document_printer.h"

namespace print {

class CupsPrinter : public DocumentPrinter {
 public:
  // The printer's own errors (beside errno values of its files).
  enum Error {
    kNoScheduler = 20001,  // the scheduler cannot be reached
    kNoQueue,              // no such queue, or no default queue
    kStopped,              // the queue's printer is stopped
    kRejecting,            // the queue does not accept jobs
    kRefused,              // the scheduler refused the job
  };

  // `queue` empty: the default queue. The run's temporary files, and a PDF
  // the user gives up on, are kept in the working directory.
  CupsPrinter(std::string queue, Paper paper);

  // "LP" for the default queue, else the queue's name.
  std::string_view Name() const override { return name_; }
  std::string ErrorCause(int error) const override;

 protected:
  // The queue exists, its printer is not stopped and it accepts jobs.
  int Check() override;
  // Submits the PDF as one job; the notice names the queue and the job.
  int Deliver(const std::string& pdf, const std::string& name,
              std::string* notice) override;

 private:
  std::string queue_, name_;
  std::string dest_;  // the queue found by the last Check
};

}  // namespace print

#endif  // KSW_PRINT_CUPS_CUPS_PRINTER_H_
