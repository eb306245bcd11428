// A real PostgreSQL server for tests, started from nothing in a temporary
// directory and stopped by the destructor.
//
// initdb and pg_ctl run as the invoking user, or, when that is root (CI),
// as `nobody` through setpriv: the server refuses to run as root. It
// listens only on a unix socket in its own directory (no TCP port, so
// concurrent test runs never meet), with trust authentication for the one
// user "ksw", and without fsync (the tests stop and restart it, they never
// crash the machine, so committed rows survive).
//
//   ksw_test::PgServer pg;              // GTEST_SKIP() when !Available()
//   ASSERT_TRUE(pg.Start()) << pg.log();
//   std::string db = pg.NewDatabase();  // "host=/tmp/... dbname=ksw_1 ..."
//   pg.Stop(); pg.Start();              // the same data directory
#ifndef KSW_TESTS_PG_PG_SERVER_H_
#define KSW_TESTS_PG_PG_SERVER_H_

#include <fcntl.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace ksw_test {

class PgServer {
 public:
  // The server binaries: $KSW_PG_BIN, else Debian's PostgreSQL 15.
  static std::string BinDir() {
    const char* p = std::getenv("KSW_PG_BIN");
    return p != nullptr && *p != '\0' ? p : "/usr/lib/postgresql/15/bin";
  }
  static bool Available() {
    return access((BinDir() + "/initdb").c_str(), X_OK) == 0 &&
           access((BinDir() + "/pg_ctl").c_str(), X_OK) == 0;
  }

  PgServer() = default;
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;
  ~PgServer() {
    if (running_) Stop(true);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Makes the cluster at the first call, then starts the server and waits
  // until it accepts connections. False on failure (see log()).
  bool Start() {
    if (running_) return true;
    if (dir_.empty() && !InitDb()) return false;
    running_ = Run({BinDir() + "/pg_ctl", "-D", data_dir(), "-l",
                    dir_ + "/server.log", "-w", "-t", "60", "-o",
                    "-k " + dir_ +
                        " -c listen_addresses= -c fsync=off "
                        "-c synchronous_commit=off -c full_page_writes=off",
                    "start"}) == 0;
    return running_;
  }

  // Stops the server: `immediate` as a crash would (no shutdown
  // checkpoint), otherwise after disconnecting every session.
  bool Stop(bool immediate = false) {
    if (!running_) return true;
    bool ok = Run({BinDir() + "/pg_ctl", "-D", data_dir(), "-m",
                   immediate ? "immediate" : "fast", "-w", "stop"}) == 0;
    running_ = !ok;
    return ok;
  }

  bool running() const { return running_; }
  const std::string& dir() const { return dir_; }

  // The connection string of database `db` (no password: trust).
  std::string Conninfo(const std::string& db = "postgres") const {
    return "host=" + dir_ + " port=5432 user=ksw dbname=" + db;
  }

  // Creates a new empty database and returns its connection string.
  std::string NewDatabase() {
    std::string name = "ksw_" + std::to_string(++databases_);
    Exec(Conninfo(), "CREATE DATABASE " + name);
    return Conninfo(name);
  }

  // Runs SQL on `conninfo`; returns the first column of every row (text),
  // or {"ERROR: ..."} when it fails.
  static std::vector<std::string> Exec(const std::string& conninfo,
                                       const std::string& sql) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(
        PQconnectdb(conninfo.c_str()), &PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) {
      return {std::string("ERROR: ") + PQerrorMessage(c.get())};
    }
    std::unique_ptr<PGresult, decltype(&PQclear)> r(
        PQexec(c.get(), sql.c_str()), &PQclear);
    ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      return {std::string("ERROR: ") + PQresultErrorMessage(r.get())};
    }
    std::vector<std::string> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      out.emplace_back(PQgetvalue(r.get(), i, 0));
    }
    return out;
  }

  // The server's log and the output of the last failed command.
  std::string log() const {
    std::ifstream in(dir_ + "/server.log");
    return last_output_ + std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string data_dir() const { return dir_ + "/data"; }

  bool InitDb() {
    std::string templ =
        (std::filesystem::temp_directory_path() / "ksw_pg_XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return false;
    dir_ = templ;
    if (geteuid() == 0 && chown(dir_.c_str(), 65534, 65534) != 0) return false;
    // Clients that cannot override file modes (the end-to-end tests drop
    // that capability) reach the socket through the directory.
    if (chmod(dir_.c_str(), 0711) != 0) return false;
    if (!StartWatchdog()) return false;
    return Run({BinDir() + "/initdb", "-D", data_dir(), "-U", "ksw", "-A",
                "trust", "-E", "UTF8", "--locale=C", "-N"}) == 0;
  }

  // A test process that is killed (a timeout, a crash) never runs the
  // destructor: a watchdog shell waits for the end of a pipe only this
  // process holds (close-on-exec, so no program the tests start keeps it
  // open), then stops the server and removes the directory. After a normal
  // end both are already done, and it finds nothing to do.
  bool StartWatchdog() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::string stop = (geteuid() == 0 ? "setpriv --reuid=65534 "
                                         "--regid=65534 --clear-groups -- "
                                       : "") +
                       BinDir() + "/pg_ctl -D '" + data_dir() +
                       "' -m immediate -w stop >/dev/null 2>&1";
    std::string script = "read -r x; " + stop + "; rm -rf '" + dir_ + "'";
    std::vector<std::string> argv = {"sh", "-c", script};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc =
        posix_spawn(&pid, "/bin/sh", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    watchdog_ = fds[1];  // closed only when this process ends
    return rc == 0;
  }

  // Runs a server program, as nobody when this process is root; keeps its
  // output for log().
  int Run(std::vector<std::string> argv) {
    if (geteuid() == 0) {
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups", "--"});
    }
    const std::string out = dir_ + "/command.out";
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    int rc =
        posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    std::ifstream in(out);
    last_output_ = std::string(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  int watchdog_ = -1;
  bool running_ = false;
  int databases_ = 0;
  std::string last_output_;
};

// One server for the whole test process, started at the first call; a
// process that cannot start it aborts with the server's log.
inline PgServer& SharedPgServer() {
  static PgServer server;
  if (!server.running() && !server.Start()) {
    std::fprintf(stderr, "cannot start PostgreSQL:\n%s\n",
                 server.log().c_str());
    std::abort();
  }
  return server;
}

}  // namespace ksw_test

#endif  // KSW_TESTS_PG_PG_SERVER_H_
