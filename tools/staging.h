// A staging directory inside the data directory, where a complete new file
// set is written, and the swap that puts it in place of the old one.
#ifndef KSW_TOOLS_STAGING_H_
#define KSW_TOOLS_STAGING_H_

#include <functional>
#include <string>

#include "data/decl.h"

namespace tools {

class Staging {
 public:
  // Creates ".kswtool-staging-<pid>" in the current (data) directory,
  // first removing any left by an earlier kswtool that was killed (the
  // caller holds the lock, so none is in use). Fails when it cannot.
  Staging();
  // Removes the directory and whatever is still in it.
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  const std::string& name() const { return name_; }
  // Runs `fn` with the staging directory as the working directory and
  // returns to the data directory, also when `fn` throws. A store fault
  // (data::Fault) becomes a Failure.
  void In(const std::function<void()>& fn);
  // Puts the staged data file of `decl` and its key files in place of the
  // data directory's: the old key files are removed, the data file renamed
  // over the old one (atomic), then the key files renamed in. A crash at
  // any step leaves the old records or the new ones, never a mix: without
  // all its key files a data file has its keys rebuilt at the next open.
  // Each new file takes the mode of the file it replaces.
  // Requires: the staged files are complete and synced (data::BulkLoad).
  void SwapIn(const data::FileDecl& decl);

 private:
  std::string name_;
};

}  // namespace tools

#endif  // KSW_TOOLS_STAGING_H_
