// The verification of one data file and its key files, and its wording.
#include "tools/verify.h"

#include "data/store.h"
#include "tools/progress.h"

namespace tools {
// Turns the outcome of opening a data file into a Finding and puts findings into words. Verify
// first sorts out the code that Workspace::Lock recorded; only a file the store has open goes on
// to the structure check, the record count and the list of damaged records. The counting and
// wording helpers can also be used on their own.
std::string Numbers(const std::vector<uint32_t>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) s += i + 1 == v.size() ? " and " : ", ";
    s += std::to_string(v[i]);
  }
  return s;
}

uint64_t CountRecords(data::File& f) {
  uint64_t n = 0;
  data::SET(f);
  for (;;) {
    data::NEXT(f);
    if (data::ERRORCODE() != 0) break;
    ++n;
  }
  return n;
}

std::string Records(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " record" : " records");
}

namespace {

Finding Damaged(std::string what) {
  Finding f;
  f.state = Finding::kDamaged;
  f.what = std::move(what);
  return f;
}

}  // namespace

Finding Verify(Workspace& ws, data::File& f) {
  int code = ws.code(f);
  // A stop has its message in stop_message, not in open_text, so it is told apart first.
  if (code == Workspace::kStopped) {
    return Damaged(ws.stop_message(f));
  }
  Finding found;
  if (code == data::kFileNotFound) {
    found.state = Finding::kMissing;
    return found;
  }
  if (code == data::kKeyFileMustBeRebuilt) {
    return Damaged(
        "KEY FILE MUST BE REBUILT (ksw was not ended normally, or a key file "
        "is missing)");
  }
  if (code == data::kServerUnavailable) {
    Finding none =
        Damaged(std::string(data::ErrorText(code)) + ": " + ws.open_text(f));
    // Damaged() set kDamaged; an unreachable server says nothing about the records themselves.
    none.state = Finding::kUnavailable;
    return none;
  }
  if (!ws.open(f)) return Damaged(ws.open_text(f));
  Progress progress("check " + std::string(f.decl().name), 0);
  progress.Show();
  std::string what = data::CheckFile(f);
  // The caller's line already names the file.
  const std::string prefix = std::string(f.decl().name) + ": ";
  // Searching back from position 0 matches only at the start: "PEOPLE.DAT: x" becomes "x".
  if (what.rfind(prefix, 0) == 0) what.erase(0, prefix.size());
  if (!what.empty()) return Damaged(what);
  // found still has its default state, kSound, which holds for a read-only open too.
  found.records = CountRecords(f);
  found.damaged = data::DamagedRecords(f);
  return found;
}

std::string DamagedNote(const data::File& f,
                        const std::vector<uint32_t>& damaged) {
  if (damaged.empty()) return "";
  const bool one = damaged.size() == 1;
  return std::string("; ") + (one ? "record " : "records ") + Numbers(damaged) +
         (one ? " cannot be read: it is" : " cannot be read: they are") +
         " in no key, kept as found (listed in " + std::string(f.decl().label) +
         ".BLD)";
}

}  // namespace tools
