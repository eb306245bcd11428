// kswweb: serves the program's screen on a web page (one ksw per logged-in
// user), and keeps its users file (adduser, deluser).
//
// Exit status: 0 success, 1 failure (adduser/deluser could not do it), 2 bad
// usage or the server cannot start.
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "web/options.h"
#include "web/page_files.h"
#include "web/server.h"
#include "web/users.h"

namespace {

// Reads one line from standard input, without echo when it is a terminal.
bool ReadSecretLine(const char* prompt, std::string* out) {
  // From a pipe or a file there is no prompt and no terminal setting to change, so a script can
  // supply the password.
  bool tty = isatty(0);
  struct termios old;
  if (tty) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    tcgetattr(0, &old);
    struct termios quiet = old;
    // ECHONL would still echo the newline with ECHO off; the one printed below takes its place.
    quiet.c_lflag &= ~(ECHO | ECHONL);
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  out->clear();
  bool ok = static_cast<bool>(std::getline(std::cin, *out));
  if (tty) {
    // Done whether or not the read worked, or the user's shell would be left without echo.
    tcsetattr(0, TCSAFLUSH, &old);
    std::fprintf(stderr, "\n");
  }
  // A line that ended in CR LF still has its CR, which is not part of the password.
  if (!out->empty() && out->back() == '\r') out->pop_back();
  // An empty line counts as read; false means the input ended with nothing on it.
  return ok || !out->empty();
}

int AddUser(const web::Options& o) {
  web::UsersFile users(o.UsersPath());
  std::string error = users.Load();
  // Checked before the prompt, so a bad name is refused without asking for a password.
  if (error.empty() && !web::ValidUserName(o.user))
    error = users.SetPassword(o.user, "");  // explains what a name may be
  if (!error.empty()) {
    std::fprintf(stderr, "kswweb: %s\n", error.c_str());
    return 1;
  }
  std::string password, again;
  if (!ReadSecretLine(("Password for " + o.user + ": ").c_str(), &password)) {
    std::fprintf(stderr, "kswweb: no password given\n");
    return 1;
  }
  // Only typing without echo needs a second try to catch slips; piped input is read once.
  if (isatty(0)) {
    if (!ReadSecretLine("The same password again: ", &again) ||
        again != password) {
      sodium_memzero(password.data(), password.size());
      std::fprintf(stderr,
                   "kswweb: the two passwords differ; nothing changed\n");
      return 1;
    }
    sodium_memzero(again.data(), again.size());
  }
  // Must be asked before SetPassword, after which a new user would be found as well.
  bool added = users.Find(o.user) == nullptr;
  error = users.SetPassword(o.user, password);
  // Wiped before the error is looked at, so that both ways out are covered.
  sodium_memzero(password.data(), password.size());
  if (!error.empty()) {
    std::fprintf(stderr, "kswweb: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "kswweb: %s %s in %s\n",
               added ? "added" : "new password for", o.user.c_str(),
               o.UsersPath().c_str());
  return 0;
}

int DelUser(const web::Options& o) {
  web::UsersFile users(o.UsersPath());
  std::string error = users.Load();
  // Nothing is removed from a file that did not load.
  if (error.empty()) error = users.Remove(o.user);
  if (!error.empty()) {
    std::fprintf(stderr, "kswweb: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "kswweb: removed %s from %s\n", o.user.c_str(),
               o.UsersPath().c_str());
  return 0;
}

int Serve(web::Options o) {
  char real[PATH_MAX];
  struct stat st;
  if (realpath(o.directory.c_str(), real) == nullptr || stat(real, &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "kswweb: -C %s: not a directory\n",
                 o.directory.c_str());
    return 2;
  }
  std::string users_path = o.UsersPath();  // before DIRECTORY is made absolute
  o.directory = real;
  // Fixed to the path worked out above, so the new value of o.directory does not move the users
  // file.
  o.users_file = users_path;

  std::string ksw = o.ksw.empty() ? web::ExecutableDir() + "/ksw" : o.ksw;
  // This overwrites real, which is why o.directory took its copy first.
  if (realpath(ksw.c_str(), real) == nullptr || access(real, X_OK) != 0) {
    std::fprintf(stderr,
                 "kswweb: cannot run %s (install ksw beside kswweb, or give "
                 "--ksw PATH)\n",
                 ksw.c_str());
    return 2;
  }
  // The resolved path is absolute, so it holds whatever the working directory is later.
  ksw = real;

  // Loaded to report a bad users file before serving starts; RunServer is given the path in o, not
  // this object.
  web::UsersFile users(users_path);
  std::string error = users.Load();
  if (!error.empty()) {
    std::fprintf(stderr, "kswweb: %s\n", error.c_str());
    return 2;
  }
  // Only a notice: the server starts without users all the same.
  if (users.size() == 0)
    std::fprintf(stderr,
                 "kswweb: no users in %s yet: add one with 'kswweb adduser "
                 "NAME'\n",
                 users_path.c_str());

  web::PageFiles pages;
  error = pages.Load(web::PageDirs(o.page_dir));
  if (!error.empty()) {
    std::fprintf(stderr, "kswweb: %s\n", error.c_str());
    return 2;
  }
  // Its result becomes the exit status of the process.
  return web::RunServer(o, ksw, pages);
}

}  // namespace

int main(int argc, char** argv) {
  web::Options o;
  std::string error =
      web::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &o);
  if (!error.empty()) {
    std::fprintf(stderr, "kswweb: %s\n\n%s", error.c_str(), web::kUsage);
    return 2;
  }
  // Answered before libsodium starts, so help does not depend on it.
  if (o.command == web::Command::kHelp) {
    std::fputs(web::kUsage, stdout);
    return 0;
  }
  // A result of 1 means it was already initialized, so only a negative one is a failure. It comes
  // before every command that handles passwords.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "kswweb: cannot start libsodium\n");
    return 2;
  }
  switch (o.command) {
    case web::Command::kAddUser:
      return AddUser(o);
    case web::Command::kDelUser:
      return DelUser(o);
    default:
      return Serve(o);
  }
}
