// The page engine: START_PAGE, END_PAGE and the section printing around them.
#include "reports/engine.h"

#include <cerrno>

#include "platform/devices.h"
#include "platform/keys.h"
#include "platform/printer.h"
#include "reports/device_error.h"
#include "screen/screen.h"

namespace reports {

namespace {

bool cut = false;  // the print run was cut short (PRINT_RUN_CUT)

// The printer's wait hook: reads every waiting key, as the procedure does
// between sections; true at Ctrl-Esc, which gives the wait up.
bool CtrlEscRead() {
  platform::Keyboard& kb = platform::keyboard();
  while (kb.KeyWaiting()) {
    if (screen::READ_KEY() == platform::key::kCtrlEsc) return true;
  }
  return false;
}

void AddLines(int16_t& counter, int n) {
  counter = static_cast<int16_t>(counter + n);
}

bool HasPages(const Report& r) {
  return r.page_header != nullptr && r.page_footer != nullptr;
}

// The page header: counts the page and sends the header block.
void START_PAGE(Report& r) {
  if (HasPages(r)) {
    int16_t& REPORT_PAGE = *r.page_counter;
    int16_t& REPORT_LINE = *r.line_counter;
    AddLines(REPORT_PAGE, 1);
    REPORT_LINE = 1;
    r.page_header->FillFields();
    if (SEND_BLOCK(r.page_header->block()))
      REPORT_LINE = static_cast<int16_t>(r.page_header->lines() + 1);
  }
  r.lines_used = 0;
}

// The page footer: pads the body to the page length, then sends the footer.
// The CR and each padding LF are writes of one byte.
void END_PAGE(Report& r) {
  if (!HasPages(r)) return;
  int16_t& REPORT_LINE = *r.line_counter;
  int pad = 0;
  if (r.page_length != 0 && r.lines_used <= r.page_length)
    pad = r.page_length - r.lines_used;
  AddLines(REPORT_LINE, pad);
  r.page_footer->FillFields();  // its page number is the page being ended
  SEND_BLOCK("\r");
  for (int i = 0; i < pad; ++i) SEND_BLOCK("\n");
  int lines = pad;
  if (SEND_BLOCK(r.page_footer->block())) {
    AddLines(REPORT_LINE, r.page_footer->lines());
    lines += r.page_footer->lines();
  }
  r.lines_used = static_cast<uint16_t>(r.lines_used + lines);
}

// Writes `bytes` or, with `flush`, sends what the printer holds back, asking
// through the device-error prompt while that fails. True when it counts as
// done (sent, or Ignore); false for Fail.
bool SendAsking(std::string_view bytes, bool flush) {
  if (cut) return false;
  platform::PrinterPort& p = platform::printer();
  for (;;) {
    int error = flush ? p.Flush() : p.Write(bytes);
    if (error == 0) return true;
    if (error == ECANCELED) {  // Ctrl-Esc while the printer made us wait
      cut = true;
      return false;
    }
    switch (DEVICE_ERROR(p.Name(), p.ErrorCause(error))) {
      case DeviceChoice::kRetry:
        continue;
      case DeviceChoice::kIgnore:
        return true;
      case DeviceChoice::kFail:
        return false;
      case DeviceChoice::kCut:
        cut = true;
        return false;
    }
  }
}

}  // namespace

bool SEND_BLOCK(std::string_view bytes) { return SendAsking(bytes, false); }

bool PRINT_RUN_CUT() { return cut; }

void OPEN_REPORT(Report& r) {
  if (r.open) return;
  r.lines_used = 0;
  cut = false;
  platform::printer().SetWaitHook(CtrlEscRead);
  platform::printer().Take(r.title);
  r.open = true;
  if (HasPages(r)) {
    *r.line_counter = 1;
    *r.page_counter = 0;
    START_PAGE(r);
  }
}

void PRINT_SECTION(Report& r, Section& s) {
  if (!r.open) OPEN_REPORT(r);
  const int n = s.lines();
  if (n > 0 && r.page_length != 0 && r.lines_used + n > r.page_length) {
    if (r.lines_used <= r.page_length) END_PAGE(r);
    START_PAGE(r);
  }
  s.FillFields();
  if (SEND_BLOCK(s.block())) {
    if (HasPages(r)) AddLines(*r.line_counter, n);
    r.lines_used = static_cast<uint16_t>(r.lines_used + n);
  }
}

void CLOSE_REPORT(Report& r) {
  if (!r.open) return;
  if (!cut) END_PAGE(r);
  // Whatever the printer still holds goes out before it is released; when
  // the user gives up on it (Fail or Ignore), it is dropped.
  SendAsking({}, true);
  platform::printer().Discard();
  platform::printer().Release();
  r.open = false;
}

void ABANDON_REPORT(Report& r) {
  if (!r.open) return;
  r.open = false;
  if (platform::printer().taken()) platform::printer().Release();
}

}  // namespace reports
