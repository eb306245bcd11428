// The record store's program-wide error state: the code of the last
// operation, the texts of the codes, and the stop handler that fatal
// failures go to. Shared by every store implementation.
#ifndef KSW_DATA_ERRORS_H_
#define KSW_DATA_ERRORS_H_

#include <functional>
#include <string>
#include <string_view>

namespace data {

// Error codes the procedures test.
enum ErrorCode : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInsufficientMemory = 8,
  kDataFileMismatch = 27,
  kRecordNotAvailable = 33,
  kRecordNotFound = 35,
  kInvalidKeyFile = 38,
  kDuplicateKey = 40,
  kKeyFileMustBeRebuilt = 46,
  kFileAlreadyOpen = 51,
  kOpenedReadOnly = 67,
  // Stores shared by several sessions: a PUT or DELETE of a record another
  // session changed or deleted since this one read it, refused.
  kRecordChanged = 80,
  // A store on a server that cannot be reached at OPEN or CREATE.
  kServerUnavailable = 81,
};

// The outcome of the last operation: its code (0: success) and the code's
// text.
int ERRORCODE();
std::string_view ERROR_TEXT();
// Sets the code the next ERRORCODE() gives. For store implementations.
void SetErrorCode(int code);
// Sets the code and, until the next code is set, a text of the store's own
// that ERROR_TEXT() gives in place of the code's (a server's reason for
// refusing a connection). For store implementations.
void SetErrorCode(int code, std::string text);
// The text the store gives for any code (empty for 0, "UNKNOWN ERROR" for
// codes outside its table).
std::string_view ErrorText(int code);

// Fatal internal failures call this with the message. The default handler
// prints the message to stderr and aborts. If the handler returns, the
// operation returns with a non-zero code and the file accepts no more writes.
using StopHandler = std::function<void(const std::string& message)>;
void SetStopHandler(StopHandler handler);

// For store implementations: reports a fatal failure. Sets the code to 5,
// then calls the stop handler with `message` ("ERROR IN PUT: ..."); with no
// handler set, prints it to stderr and aborts. While the program is exiting
// (`at_exit`) it only prints: there is no screen left to stop on. Returns
// when the handler returns.
void ReportStop(const std::string& message, bool at_exit = false);

}  // namespace data

#endif  // KSW_DATA_ERRORS_H_
