// The users file: one line per user, "NAME:HASH", where HASH is libsodium's
// Argon2id string (crypto_pwhash_str). The file is kept at mode 0600 and
// rewritten whole through a temporary file and a rename, so a crash leaves
// either the old or the new file.
#ifndef KSW_WEB_USERS_H_
#define KSW_WEB_USERS_H_

#include <map>
#include <string>

namespace web {

// A user name: 1 to 32 of A-Z a-z 0-9 . _ -, not starting with . or -.
// Names are also directory names under --user-dirs, so nothing else passes.
bool ValidUserName(const std::string& name);

class UsersFile {
 public:
  explicit UsersFile(std::string path) : path_(std::move(path)) {}

  // Reads the file. A missing file is an empty list. Fails (returns the
  // reason) on a file that others can read or write, or a malformed line.
  std::string Load();

  // The stored hash for NAME, or nullptr.
  const std::string* Find(const std::string& name) const;

  // Sets NAME's password (adds the user when new) and writes the file.
  // Requires sodium_init() to have succeeded. Returns "" or the reason.
  std::string SetPassword(const std::string& name, const std::string& password);

  // Removes NAME and writes the file; "" or the reason (no such user).
  std::string Remove(const std::string& name);

  size_t size() const { return users_.size(); }

 private:
  std::string Save() const;

  std::string path_;
  std::map<std::string, std::string> users_;
};

// Argon2id hash of PASSWORD in libsodium's string form ("" on failure).
std::string HashPassword(const std::string& password);

// True when PASSWORD matches HASH. Costs what the hash asks (tens of
// milliseconds and tens of MiB): run it off the event loop.
bool VerifyPassword(const std::string& hash, const std::string& password);

// A valid hash of no one's password, so a login with an unknown name costs
// the same time as one with a known name.
const std::string& DummyHash();

}  // namespace web

#endif  // KSW_WEB_USERS_H_
