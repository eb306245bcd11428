// A real print scheduler (cupsd) for tests, on a private port and directory:
// queues whose backend saves each job's document as a file, and the means
// to stop, restart, pause and reject.
//
//   ksw_test::PrintScheduler s;       // GTEST_SKIP() when !Available()
//   ASSERT_TRUE(s.Start());
//   ASSERT_TRUE(s.AddQueue("office"));
//   ... CUPS_SERVER=s.server() for the client (set in this process too)
//   s.Jobs("office")                  // the saved documents, oldest first
//
// The destructor stops the scheduler and removes the directory.
#ifndef KSW_TESTS_PRINT_SCHEDULER_H_
#define KSW_TESTS_PRINT_SCHEDULER_H_

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ksw_test {

class PrintScheduler {
 public:
  static constexpr const char* kCupsd = "/usr/sbin/cupsd";

  static bool Available() {
    return access(kCupsd, X_OK) == 0 &&
           Run({"sh", "-c", "command -v lpadmin >/dev/null"}) == 0;
  }

  PrintScheduler() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "ksw_cups_XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
  }
  ~PrintScheduler() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  PrintScheduler(const PrintScheduler&) = delete;
  PrintScheduler& operator=(const PrintScheduler&) = delete;

  // "127.0.0.1:PORT", for CUPS_SERVER.
  const std::string& server() const { return server_; }
  const std::filesystem::path& root() const { return root_; }

  // Writes the configuration (first time), starts cupsd and waits until it
  // answers; sets CUPS_SERVER in this process. Every scheduler of a process
  // has the same port (one at a time).
  bool Start() {
    if (pid_ > 0) return true;
    if (port_ == 0 && !Configure()) return false;
    setenv("CUPS_SERVER", server_.c_str(), 1);
    unsetenv("PRINTER");
    unsetenv("LPDEST");
    std::vector<std::string> argv = {
        kCupsd, "-f",
        "-c",   (root_ / "cupsd.conf").string(),
        "-s",   (root_ / "cups-files.conf").string()};
    pid_ = Spawn(argv);
    if (pid_ <= 0) return false;
    for (int i = 0; i < 200; ++i) {
      if (Listening()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // A queue named `name` whose jobs are saved under root()/jobs/name/; made
  // the default queue with `default_queue`.
  bool AddQueue(const std::string& name, bool default_queue = false) {
    const std::filesystem::path jobs = root_ / "jobs" / name;
    std::filesystem::create_directories(jobs);
    if (Run({"lpadmin", "-p", name, "-E", "-v", "keep:" + jobs.string(), "-m",
             "raw"}) != 0)
      return false;
    return !default_queue || Run({"lpadmin", "-d", name}) == 0;
  }

  // The documents of the jobs the queue has printed, in job order.
  std::vector<std::filesystem::path> Jobs(const std::string& name) const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator(root_ / "jobs" / name, ec)) {
      if (e.path().extension() == ".pdf") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return std::stoi(a.stem().string().substr(4)) <
             std::stoi(b.stem().string().substr(4));
    });
    return out;
  }
  // Waits up to ten seconds for the queue to have printed `count` jobs.
  bool WaitForJobs(const std::string& name, size_t count) const {
    for (int i = 0; i < 200; ++i) {
      if (Jobs(name).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The title a saved job was submitted with.
  std::string Title(const std::filesystem::path& job) const {
    std::ifstream in(std::filesystem::path(job).replace_extension(".title"));
    std::string t;
    std::getline(in, t);
    return t;
  }

  // Runs a program (lpadmin, cupsdisable, cupsreject...) against this
  // scheduler; its exit status.
  static int Run(const std::vector<std::string>& argv) {
    pid_t pid = Spawn(argv);
    if (pid <= 0) return -1;
    int status;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc =
        posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  bool Listening() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }

  // A port nobody listens on now.
  static int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(fd);
    return port;
  }

  bool Configure() {
    namespace fs = std::filesystem;
    // One port for every scheduler of the process: a print client keeps
    // the server it found first.
    static const int port = FreePort();
    port_ = port;
    if (port_ == 0) return false;
    server_ = "127.0.0.1:" + std::to_string(port_);
    for (const char* d : {"bin/backend", "bin/filter", "spool", "cache",
                          "state", "log", "jobs"})
      fs::create_directories(root_ / d);
    // The scheduler starts backends through its helpers (cups-exec).
    std::error_code ec;
    fs::create_directory_symlink("/usr/lib/cups/daemon", root_ / "bin/daemon",
                                 ec);
    // The backend: lists itself when called without arguments, else saves
    // the job's document (argument 6, or standard input) and its title.
    const fs::path backend = root_ / "bin/backend/keep";
    std::ofstream(backend)
        << "#!/bin/sh\n"
           "if [ $# -eq 0 ]; then echo 'direct keep \"Unknown\" \"Keep\"'; "
           "exit 0; fi\n"
           "dir=${DEVICE_URI#keep:}\n"
           "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > "
           "\"$dir/job-$1.part\""
           " || exit 1\n"
           "printf '%s\\n' \"$3\" > \"$dir/job-$1.title\"\n"
           "mv \"$dir/job-$1.part\" \"$dir/job-$1.pdf\"\n";
    // 0700: run as the scheduler's own user (root runs it as root).
    fs::permissions(backend, fs::perms::owner_all);
    const std::string r = root_.string();
    std::ofstream(root_ / "cupsd.conf")
        << "Listen 127.0.0.1:" << port_
        << "\n"
           "LogLevel info\nBrowsing Off\nDefaultAuthType None\nWebInterface "
           "No\n"
           "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
           "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n"
           "</Limit>\n</Policy>\n";
    std::ofstream files(root_ / "cups-files.conf");
    files << "ServerRoot " << r << "\nServerBin " << r << "/bin\n"
          << "DataDir /usr/share/cups\nRequestRoot " << r << "/spool\n"
          << "TempDir " << r << "/spool\nCacheDir " << r << "/cache\n"
          << "StateDir " << r << "/state\nAccessLog " << r
          << "/log/access_log\nErrorLog " << r << "/log/error_log\n"
          << "PageLog " << r << "/log/page_log\nPrintcap " << r
          << "/printcap\nFileDevice No\nSandboxing Relaxed\n";
    if (geteuid() != 0) {
      // Not root: the scheduler runs everything as this user.
      files << "User " << geteuid() << "\nGroup " << getegid() << "\n";
    }
    return true;
  }

  std::filesystem::path root_;
  std::string server_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace ksw_test

#endif  // KSW_TESTS_PRINT_SCHEDULER_H_
