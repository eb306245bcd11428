// The printer port: takes the printer, writes raw blocks, releases it.
//
// The program's printer is, by default, the spool file PRN in the current
// directory. A print run takes the printer (the spool is opened for
// appending, binary, bytes unchanged), writes its blocks, and releases it
// (the spool is closed). A failed write is reported to the caller with the
// cause, so the caller can ask the user whether to retry, abort, fail or
// ignore (reports/device_error.h). Other printers (PDF files, print queues)
// live in print/ behind the same port.
#ifndef KSW_PLATFORM_PRINTER_H_
#define KSW_PLATFORM_PRINTER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Called every few tens of milliseconds while a write waits for a printer
// that takes nothing; returning true gives the wait up (the write fails with
// ECANCELED).
using WaitHook = std::function<bool()>;

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;

  // The device name the device-error prompt shows ("PRN").
  virtual std::string_view Name() const = 0;

  // Takes the printer for one print run in binary mode; `title` names what
  // is printed (the report, "EMPLN_RPT") for printers that keep or queue the
  // run under a name. Never fails by itself: a printer that cannot be
  // reached reports it at the next Write, and every Write tries again to
  // reach it. Requires: not taken. Guarantees: taken().
  virtual void Take(std::string_view title) = 0;

  // Sends `bytes` in one piece. Returns 0 when the printer took every byte,
  // else the errno value of the failure (EACCES, ENOSPC, EIO, ...). A failed
  // write leaves nothing of the block on the device and in the port, so
  // writing the same block again after a failure never duplicates bytes.
  // A port may hold taken bytes back to send them together with later ones;
  // a failure to send held bytes is reported by the Write that needed the
  // room, and the held bytes stay held.
  // Requires: taken().
  virtual int Write(std::string_view bytes) = 0;

  // Sends the bytes Write held back. Returns 0 when none are left, else the
  // errno value of the failure; the held bytes then stay held (none of them
  // on the device), so Flush can be tried again. Printers that make one
  // document of a run (print/document_printer.h) hold the whole run and
  // deliver it here. Requires: taken().
  virtual int Flush() = 0;

  // Drops the bytes Write held back without sending them.
  virtual void Discard() = 0;

  // Releases the printer (back to its normal mode), after one more try to
  // send held bytes; what that try cannot send is dropped, so callers that
  // must not lose bytes Flush first. Requires: taken(). Guarantees:
  // !taken().
  virtual void Release() = 0;

  virtual bool taken() const = 0;

  // The text the device-error prompt shows for an error of Write or Flush
  // (at most 38 characters). By default DeviceErrorCause(error); printers
  // with causes of their own ("Printer stopped") give them here.
  virtual std::string ErrorCause(int error) const;

  // What the user should learn about the run last released ("Report saved
  // as reports/EMPLN_RPT-20261222-101500.pdf"), in UTF-8 (a path may hold
  // any character); empty when there is nothing to say, as for the spool
  // file. Cleared by Take.
  virtual std::string Notice() const { return {}; }

  // Installs the hook that a waiting write calls (see WaitHook); printers
  // that never wait ignore it.
  virtual void SetWaitHook(WaitHook hook) { (void)hook; }
};

// The text the device-error prompt shows for an errno value of Write:
// "Access denied", "Disk full", "I/O error", "Printer not responding"
// (ETIMEDOUT), ... (at most 30 characters).
std::string_view DeviceErrorCause(int error);

// The real printer: a spool file (default "PRN", relative to the current
// directory at Take), opened O_WRONLY|O_APPEND|O_CREAT at Take and closed at
// Release. Blocks are gathered in a buffer of kBufferSize bytes and sent to
// the spool when it is full and at Flush and Release, so a print run costs a
// few large writes. A send to a file that fails part-way is cut back to the
// spool's length before it; a send to a pipe or device that fails part-way
// keeps what got through as sent (it cannot be taken back) and holds only
// the rest, so a Retry neither loses nor doubles bytes. A spool that is a
// pipe nobody reads is off-line (ENXIO) rather than a hang, and one whose
// reader has gone fails with EPIPE rather than ending the program by
// SIGPIPE. A printer that takes nothing for `stall_ms` while a send waits
// fails it with ETIMEDOUT ("Printer not responding"); while it waits, the
// wait hook is called every 50 ms and may give the wait up (ECANCELED).
class SpoolPrinter : public PrinterPort {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;
  static constexpr int kStallMs = 3000;

  explicit SpoolPrinter(std::string path = "PRN", int stall_ms = kStallMs);
  ~SpoolPrinter() override;
  SpoolPrinter(const SpoolPrinter&) = delete;
  SpoolPrinter& operator=(const SpoolPrinter&) = delete;

  std::string_view Name() const override { return "PRN"; }
  void Take(std::string_view title) override;
  int Write(std::string_view bytes) override;
  int Flush() override;
  void Discard() override { held_ = 0; }
  void Release() override;
  bool taken() const override { return taken_; }
  void SetWaitHook(WaitHook hook) override { wait_hook_ = std::move(hook); }

 private:
  int Reach();  // opens the spool if it is not open; 0 or errno
  // Writes `bytes` to the spool: all, or on a file (cut back) nothing; 0 or
  // errno. *sent is what stays on the device after a failure (0 on a file).
  int Send(std::string_view bytes, size_t* sent);
  // Waits until the spool takes bytes again: 0, ETIMEDOUT once it has taken
  // nothing for stall_ms_ since `since_ms`, ECANCELED when the hook says so.
  int AwaitRoom(long long since_ms);

  std::string path_;
  int stall_ms_;
  WaitHook wait_hook_;
  bool taken_ = false;
  bool seekable_ = true;  // a regular file: a part-send can be taken back
  int fd_ = -1;
  long long size_ = 0;  // spool length after the last successful send
  std::unique_ptr<char[]> buffer_;
  size_t held_ = 0;  // bytes of buffer_ not yet sent
};

// The memory twin for tests: keeps every byte written while taken, counts
// takes and releases, and fails writes on request.
class MemoryPrinter : public PrinterPort {
 public:
  std::string_view Name() const override { return "PRN"; }
  void Take(std::string_view title) override;
  int Write(std::string_view bytes) override;
  int Flush() override { return 0; }  // holds nothing back
  void Discard() override {}
  void Release() override;
  bool taken() const override { return taken_; }

  // The next `count` writes fail with `error` and leave nothing.
  void FailWrites(int count, int error);

  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }
  int takes() const { return takes_; }
  int releases() const { return releases_; }
  int writes() const { return writes_; }  // successful writes
  int failed_writes() const { return failed_writes_; }
  const std::string& title() const { return title_; }  // of the last Take

 private:
  std::string bytes_, title_;
  bool taken_ = false;
  int takes_ = 0, releases_ = 0, writes_ = 0, failed_writes_ = 0;
  int fail_count_ = 0, fail_error_ = 0;
};

}  // namespace platform

#endif  // KSW_PLATFORM_PRINTER_H_
