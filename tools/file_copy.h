// Copying the files of a data file whole and durably, for backup and
// restore, and syncing a directory after names in it changed.
#ifndef KSW_TOOLS_FILE_COPY_H_
#define KSW_TOOLS_FILE_COPY_H_

#include <string>
#include <vector>

#include "data/decl.h"

namespace tools {

// The names of a data file and its key files: "PEOPLE.DAT", "PEOPLE.K01",
// "PEOPLE.K02".
std::vector<std::string> FileSet(const data::FileDecl& decl);

// Copies `from` to `to` (created new, owner-only; it must not exist) and
// syncs it. Shows a progress bar labelled `label` while it runs. Fails
// (status 1) naming the file on any error, removing a partial `to`.
void CopySynced(const std::string& from, const std::string& to,
                const std::string& label);

// Syncs the directory `dir`, so renames and new names in it are durable.
// Fails (status 1) when it cannot.
void SyncDir(const std::string& dir);

}  // namespace tools

#endif  // KSW_TOOLS_FILE_COPY_H_
