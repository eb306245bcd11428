// The record store's error state: the last code, the codes' texts, the stop
// handler.
#include "data/errors.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace data {

namespace {

// Keeps one program-wide outcome as a code and an optional text, both replaced together by the
// setters. Readers get the override text if there is one, else the fixed text looked up from the
// code. Nothing here locks, so callers on several threads must synchronise themselves.
int g_code = 0;
std::string g_text;  // the store's own text for g_code, when not empty

// Built on first call, so it is ready even for code that runs during static initialisation.
StopHandler& Handler() {
  static StopHandler handler;
  return handler;
}

}  // namespace

int ERRORCODE() { return g_code; }
std::string_view ERROR_TEXT() {
  // A view of g_text lasts only until the next SetErrorCode; copy it to keep it.
  return g_text.empty() ? ErrorText(g_code) : std::string_view(g_text);
}
void SetErrorCode(int code) {
  g_code = code;
  // Without this, an earlier override would be shown for the new code.
  g_text.clear();
}
void SetErrorCode(int code, std::string text) {
  g_code = code;
  g_text = std::move(text);
}

// An empty handler brings back print-and-abort.
void SetStopHandler(StopHandler handler) { Handler() = std::move(handler); }

void ReportStop(const std::string& message, bool at_exit) {
  // Set before the handler runs, so it already reads code 5 with "ACCESS DENIED"; the message
  // reaches it only as the argument.
  SetErrorCode(kAccessDenied);
  if (at_exit || !Handler()) {
    std::fprintf(stderr, "%s\n", message.c_str());
    // Aborting during exit would keep CloseAllAtExit from closing the remaining files.
    if (!at_exit) std::abort();
    return;
  }
  // Replacing the stored function while it runs would destroy its captures under it.
  StopHandler h = Handler();  // the handler may replace itself
  h(message);
}

std::string_view ErrorText(int code) {
  switch (code) {
    case 0:
      return "";
    case 1:
      return "INVALID FUNCTION NUMBER";
    case 2:
      return "FILE NOT FOUND";
    case 3:
      return "PATH NOT FOUND";
    case 4:
      return "TOO MANY OPEN FILES";
    case 5:
      return "ACCESS DENIED";
    case 6:
      return "INVALID HANDLE";
    case 7:
      return "MEMORY CORRUPTED";
    case 8:
      return "INSUFFICIENT MEMORY";
    case 9:
      return "INVALID MEMORY BLOCK ADDRESS";
    case 10:
      return "INVALID ENVIRONMENT";
    case 11:
      return "INVALID FORMAT";
    case 12:
      return "INVALID ACCESS CODE";
    case 13:
      return "INVALID DATA";
    case 14:
      return "UNKNOWN DOS ERROR";
    case 15:
      return "INVALID DRIVE";
    case 16:
      return "CAN'T DELETE CURRENT DIRECTORY";
    case 17:
      return "NOT SAME DEVICE";
    case 18:
      return "NO MORE FILES";
    case 27:
      return "DATA FILE DOES NOT MATCH PROGRAM";
    case 33:
      return "RECORD NOT AVAILABLE";
    case 35:
      return "RECORD NOT FOUND";
    case 38:
      return "INVALID KEY FILE";
    case 40:
      return "CREATES DUPLICATE KEY";
    case 46:
      return "KEY FILE MUST BE REBUILT";
    case 51:
      return "FILE ALREADY OPEN";
    case 67:
      return "FILE OPENED READ-ONLY";
    case 80:
      return "RECORD CHANGED BY ANOTHER USER";
    case 81:
      return "DATABASE SERVER NOT AVAILABLE";
    // Gaps in the table land here too, such as 19.
    default:
      return "UNKNOWN ERROR";
  }
}

}  // namespace data
