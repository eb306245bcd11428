// The users file.
#include "web/users.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace web {

// Holds user names and password hashes in a map backed by a file, and makes and checks the hashes
// through libsodium. Load replaces the map with the file's contents; SetPassword and Remove change
// the map, then have Save write all of it out. Load must therefore come before SetPassword, or
// users already in the file would be dropped by the rewrite. Functions that can fail on the file
// return the reason as text, empty on success.
bool ValidUserName(const std::string& name) {
  if (name.empty() || name.size() > 32 || name[0] == '.' || name[0] == '-')
    return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string UsersFile::Load() {
  users_.clear();
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use the open
  // descriptor, so they apply to the very file that is read.
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return "";
    return path_ + ": " + std::strerror(errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return path_ + ": not a regular file";
  }
  // 077 covers all group and other bits: 0640 leaves 040 and is refused, 0600 leaves 0.
  if ((st.st_mode & 077) != 0) {
    close(fd);
    return path_ +
           ": others may read or write it; make it private with "
           "chmod 600 " +
           path_;
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
  close(fd);
  if (n < 0) return path_ + ": " + std::strerror(errno);

  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    // The npos test comes first, so colon + 1 is used only when a colon exists. Only the
    // 10-character prefix of the hash is checked here.
    if (colon == std::string::npos || !ValidUserName(name) ||
        line.compare(colon + 1, 10, "$argon2id$") != 0)
      return path_ + ":" + std::to_string(number) + ": not NAME:ARGON2ID-HASH";
    // When a name occurs twice, the later line wins.
    users_[name] = line.substr(colon + 1);
  }
  return "";
}

const std::string* UsersFile::Find(const std::string& name) const {
  auto it = users_.find(name);
  return it == users_.end() ? nullptr : &it->second;
}

std::string UsersFile::SetPassword(const std::string& name,
                                   const std::string& password) {
  if (!ValidUserName(name))
    return "'" + name +
           "' is not a user name: use 1 to 32 letters, digits, '.', '_' "
           "or '-', not starting with '.' or '-'";
  if (password.empty()) return "the password is empty";
  std::string hash = HashPassword(password);
  if (hash.empty()) return "could not hash the password (out of memory?)";
  users_[name] = hash;
  return Save();
}

std::string UsersFile::Remove(const std::string& name) {
  if (users_.erase(name) == 0) return "no user '" + name + "'";
  return Save();
}

std::string UsersFile::Save() const {
  std::string text;
  for (const auto& [name, hash] : users_) text += name + ":" + hash + "\n";
  std::string tmp = path_ + ".new";
  // A leftover from an interrupted save would make the O_EXCL open below fail.
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return tmp + ": " + std::strerror(errno);
  fchmod(fd, 0600);  // whatever the umask
  size_t done = 0;
  // write may take only part of the text, so each round continues from what is done.
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string err = tmp + ": " + std::strerror(errno);
      close(fd);
      unlink(tmp.c_str());
      return err;
    }
    done += n;
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (fsync(fd) != 0 || close(fd) != 0) {
    std::string err = tmp + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    return err;
  }
  if (rename(tmp.c_str(), path_.c_str()) != 0) {
    std::string err = path_ + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    return err;
  }
  return "";
}

std::string HashPassword(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  // The result is a zero-terminated string that carries its own salt and cost settings, so
  // VerifyPassword needs nothing but the hash and the password.
  if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return "";
  return out;
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(),
                                  password.size()) == 0;
}

const std::string& DummyHash() {
  // Built once, on the first call, which pays for a full hash; later calls return the same string.
  // The explicit length 32 keeps zero bytes in the random data from cutting the password short.
  static const std::string hash = [] {
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    return HashPassword(std::string(reinterpret_cast<char*>(random), 32));
  }();
  return hash;
}

}  // namespace web
