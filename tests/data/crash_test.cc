// Crash safety: a child process changes the files at random and reports
// each change before and after making it; the parent kills it with SIGKILL
// at a random moment, restarts the store and checks that every
// acknowledged change is there, that the one in flight is wholly there or
// not at all, and that the tree checker passes. KSW_LONG_TESTS=1 runs many
// more trials.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>

#include "tests/data/store_fixture.h"

namespace {

using data::ERRORCODE;

// One pipe message (atomic: smaller than PIPE_BUF).
struct Message {
  char kind;  // 'I' about to run, 'A' done, 'R' refused (nothing changed)
  char op;    // 'A' ADD, 'P' PUT, 'D' DELETE
  char pad[2];
  uint32_t recno;  // PUT/DELETE: the record; ADD (on 'A'): the new number
  char record[40];
};

using Model = std::map<uint32_t, std::string>;

// Opens PEOPLE.DAT as a program start does and reads every record.
Model OpenAndRead() {
  data::OPEN(data::PEOPLE);
  if (ERRORCODE() == 46) data::BUILD(data::PEOPLE);
  EXPECT_EQ(ERRORCODE(), 0) << data::ERROR_TEXT();
  Model m;
  data::SET(data::PEOPLE);
  for (data::NEXT(data::PEOPLE); ERRORCODE() == 0; data::NEXT(data::PEOPLE)) {
    m[data::POINTER(data::PEOPLE)] = std::string(data::PEOPLE.record());
  }
  return m;
}

[[noreturn]] void Child(int fd, unsigned seed) {
  data::ResetForTests();
  std::mt19937 rng(seed);
  Model m = OpenAndRead();
  auto send = [&](char kind, char op, uint32_t recno) {
    Message msg{};
    msg.kind = kind;
    msg.op = op;
    msg.recno = recno;
    std::memcpy(msg.record, data::PEOPLE.buffer(), 40);
    if (write(fd, &msg, sizeof msg) != sizeof msg) _exit(3);
  };
  for (int i = 0; i < 100000; ++i) {
    int dice = int(rng() % 100);
    uint32_t n = 0;
    if (!m.empty()) {
      auto it = m.begin();
      std::advance(it, rng() % m.size());
      n = it->first;
    }
    char op = (m.empty() || dice < 50) ? 'A' : dice < 75 ? 'P' : 'D';
    if (op != 'A') data::GET(data::PEOPLE, n);
    if (op != 'D') {
      // IDs from a small pool, so that some changes are refused as
      // duplicates.
      PEO::ID = "ID" + std::to_string(rng() % 400);
      PEO::LNAME = "Name" + std::to_string(rng() % 50);
      PEO::FNAME = std::to_string(i);
    }
    send('I', op, n);
    if (op == 'A') data::ADD(data::PEOPLE);
    if (op == 'P') data::PUT(data::PEOPLE);
    if (op == 'D') data::DELETE(data::PEOPLE);
    if (ERRORCODE() == 40) {
      send('R', op, n);
      continue;
    }
    if (ERRORCODE() != 0) _exit(4);
    if (op == 'A') n = data::POINTER(data::PEOPLE);
    send('A', op, n);
    if (op == 'D') {
      m.erase(n);
    } else {
      m[n] = std::string(data::PEOPLE.record());
    }
  }
  _exit(0);
}

// The model after applying message `msg`'s change.
Model Apply(Model m, const Message& msg, uint32_t recno) {
  if (msg.op == 'D') {
    m.erase(recno);
  } else {
    m[recno] = std::string(msg.record, 40);
  }
  return m;
}

TEST_F(FileStoreTest, KilledWriterLosesNothingAcknowledgedAndNothingHalfDone) {
  const bool long_mode = getenv("KSW_LONG_TESTS") != nullptr;
  const int trials = long_mode ? 3000 : 250;
  data::CREATE(data::PEOPLE);
  ASSERT_EQ(ERRORCODE(), 0);
  data::CLOSE(data::PEOPLE);
  std::mt19937 rng(2024);
  Model model;
  int in_flight_seen = 0, killed_in_op = 0;
  for (int t = 0; t < trials; ++t) {
    SCOPED_TRACE("trial " + std::to_string(t));
    data::ResetForTests();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    unsigned seed = unsigned(rng());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Child(fds[1], seed);
    }
    close(fds[1]);
    usleep(useconds_t(rng() % 25000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;
    // Replay the child's reports.
    std::optional<Message> pending;
    Message msg;
    while (read(fds[0], &msg, sizeof msg) == sizeof msg) {
      if (msg.kind == 'I') {
        pending = msg;
      } else {
        if (msg.kind == 'A') model = Apply(model, msg, msg.recno);
        pending.reset();
      }
    }
    close(fds[0]);
    Model found = OpenAndRead();
    ASSERT_EQ(data::CheckFile(data::PEOPLE), "");
    if (found == model) {
      if (pending) ++killed_in_op;
    } else {
      ASSERT_TRUE(pending) << "a change without an operation in flight";
      uint32_t recno = pending->recno;
      if (pending->op == 'A') {  // the new record's number was not reported
        for (const auto& [n, rec] : found) {
          if (!model.count(n)) recno = n;
        }
      }
      ASSERT_EQ(found, Apply(model, *pending, recno))
          << "the change in flight is only half there";
      model = found;
      ++in_flight_seen;
    }
    // Leave the files either cleanly closed or as a crash leaves them.
    if (rng() % 2) data::CLOSE(data::PEOPLE);
  }
  // The kills must land inside operations often enough to mean something.
  // The share depends on the machine's load (a loaded machine spends more of
  // each trial starting the child and rebuilding keys), so the bar is set far
  // below the nearly every trial seen on an idle machine.
  EXPECT_GT(killed_in_op + in_flight_seen, trials / 25);
  RecordProperty("killed_in_operation", killed_in_op);
  RecordProperty("in_flight_change_present", in_flight_seen);
}

}  // namespace
