// Print jobs through libcups: the queue's state, the job and its document.
#include "print/cups/cups_printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sigpipe.h"

namespace print {

namespace {

// Talks to the print scheduler through libcups: Check settles which queue to use and tests its
// state, and Deliver sends a PDF to that queue as one job. Deliver runs Check first, because Check
// leaves the resolved name in dest_, which the job calls after it need. Failures come back as the
// class's own codes, or as errno values for the PDF file. The status mapping has no zero result,
// so a failed call stays a failure whatever status libcups holds.
int ErrorOf(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_INTERNAL:
      return CupsPrinter::kNoScheduler;
    case IPP_STATUS_ERROR_NOT_FOUND:
      return CupsPrinter::kNoQueue;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return CupsPrinter::kRejecting;
    default:
      return CupsPrinter::kRefused;
  }
}

}  // namespace

// queue_ is declared before name_ and so is filled first; name_ has to read the member, as the
// parameter has been moved from by then.
CupsPrinter::CupsPrinter(std::string queue, Paper paper)
    : DocumentPrinter(".", std::move(paper)),
      queue_(std::move(queue)),
      name_(queue_.empty() ? "LP" : queue_) {}

std::string CupsPrinter::ErrorCause(int error) const {
  switch (error) {
    case kNoScheduler:
      return "Print scheduler not reachable";
    case kNoQueue:
      return queue_.empty() ? "No default print queue" : "No such print queue";
    case kStopped:
      return "Printer stopped";
    case kRejecting:
      return "Printer not accepting jobs";
    case kRefused:
      return "Print job refused";
    default:
      return PrinterPort::ErrorCause(error);
  }
}

namespace {

// Asks the scheduler for the state of the printer `name`, or of the
// default printer with `name` empty; sets *found to its name.
int AskState(const std::string& name, std::string* found) {
  ipp_t* request = ippNewRequest(name.empty() ? IPP_OP_CUPS_GET_DEFAULT
                                              : IPP_OP_GET_PRINTER_ATTRIBUTES);
  // The request for the default printer names no queue. Otherwise the name is percent-encoded into
  // the URI, so a queue "lab 1" gives the path /printers/lab%201.
  if (!name.empty()) {
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr,
                     "localhost", 0, "/printers/%s", name.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
                 nullptr, uri);
  }
  static const char* const kWanted[] = {"printer-name", "printer-state",
                                        "printer-is-accepting-jobs"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                "requested-attributes", 3, nullptr, kWanted);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  // A response can arrive and still carry an error, so the status is tested too; values up to
  // IPP_STATUS_OK_EVENTS_COMPLETE count as success.
  if (response == nullptr || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    ippDelete(response);
    return ErrorOf(cupsLastError());
  }
  int error = 0;
  if (ipp_attribute_t* a =
          ippFindAttribute(response, "printer-name", IPP_TAG_NAME))
    *found = ippGetString(a, 0, nullptr);
  if (ipp_attribute_t* a =
          ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
      a != nullptr && ippGetInteger(a, 0) == IPP_PSTATE_STOPPED)
    error = CupsPrinter::kStopped;
  // A stopped printer takes precedence, so its error is not overwritten here. A missing attribute
  // does not count as a refusal.
  if (ipp_attribute_t* a = ippFindAttribute(
          response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
      error == 0 && a != nullptr && !ippGetBoolean(a, 0))
    error = CupsPrinter::kRejecting;
  ippDelete(response);
  if (error == 0 && found->empty()) error = CupsPrinter::kNoQueue;
  return error;
}

}  // namespace

int CupsPrinter::Check() {
  platform::NoSigpipe no_sigpipe;
  std::string name = queue_;
  if (name.empty()) {
    // The user's own default (LPDEST, PRINTER, lpoptions) comes first.
    if (cups_dest_t* dest =
            cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr)) {
      // The name is copied before cupsFreeDests releases the destination that owns it.
      name = dest->name;
      cupsFreeDests(1, dest);
    }
  }
  // Emptied first, so that a reply without a printer name ends as kNoQueue instead of leaving the
  // name from an earlier check.
  dest_.clear();
  return AskState(name, &dest_);
}

int CupsPrinter::Deliver(const std::string& pdf, const std::string& name,
                         std::string* notice) {
  // A scheduler that goes away mid-job fails the send, not the program.
  platform::NoSigpipe no_sigpipe;
  // The scheduler may have gone, or the queue changed, since the run began.
  if (int e = Check(); e != 0) return e;
  // Opened before the job is created, so a PDF that cannot be opened leaves no empty job on the
  // queue.
  const int fd = ::open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  http_t* http = CUPS_HTTP_DEFAULT;
  const int job =
      cupsCreateJob(http, dest_.c_str(), title().c_str(), 0, nullptr);
  if (job == 0) {
    const int e = ErrorOf(cupsLastError());
    ::close(fd);
    return e;
  }
  // From here a failure cancels the job, so a retry never prints it twice.
  int error = 0;
  if (cupsStartDocument(http, dest_.c_str(), job, name.c_str(), CUPS_FORMAT_PDF,
                        1) != HTTP_STATUS_CONTINUE) {
    error = ErrorOf(cupsLastError());
  }
  char buf[64 * 1024];
  while (error == 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    // End of file leaves error at 0, so the document is finished below; a failed read has set it,
    // which leads to the cancel.
    if (n <= 0) break;
    if (cupsWriteRequestData(http, buf, static_cast<size_t>(n)) !=
        HTTP_STATUS_CONTINUE)
      error = ErrorOf(cupsLastError());
  }
  ::close(fd);
  if (error == 0 &&
      cupsFinishDocument(http, dest_.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE)
    error = ErrorOf(cupsLastError());
  if (error != 0) {
    // The cause is already saved in error, so this call cannot replace it; its own result is
    // ignored. The final 1 purges the job as well as cancelling it.
    cupsCancelJob2(http, dest_.c_str(), job, 1);
    return error;
  }
  ::unlink(pdf.c_str());
  *notice = "Sent to " + dest_ + " as job " + std::to_string(job);
  return 0;
}

}  // namespace print
