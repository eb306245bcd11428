// The real program on a machine that fails it: a disk that fills up while
// the program runs, a file size limit. What the user sees, and that every
// record the program acknowledged is there at the next start.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "data/files.h"
#include "data/store.h"
#include "tests/e2e/store_dir.h"
#include "tests/e2e/tmux.h"

namespace {

namespace fs = std::filesystem;
using e2e::AddPickRecords;
using e2e::InDir;
using e2e::kFiles;

// A small file system mounted over a directory for the length of a test
// (root only); the lazy unmount lets it go while the pane's shell still
// stands in it.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& dir) : dir_(dir) {
    mounted_ = geteuid() == 0 &&
               mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Takes all the space that is left.
  void Fill() {
    e2e::RunProgram(
        {"dd", "if=/dev/zero", "of=" + (dir_ / "filler").string(), "bs=4k"});
  }
  void Free() { fs::remove(dir_ / "filler"); }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

class TrustE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  void Await(const std::string& text) {
    ASSERT_TRUE(t_.WaitFor(text)) << "waiting for " << text << "\n"
                                  << t_.Screen();
  }

  e2e::Tmux t_;
};

// Creates the four files in `dir` with one employee, caregiver and
// department and `accidents` accidents.
void Seed(const fs::path& dir, int accidents) {
  InDir(dir, [&] {
    for (data::File* f : kFiles) data::CREATE(*f);
    AddPickRecords({{"E100", "Mary", "Smith"}});
    for (int i = 0; i < accidents; ++i) {
      data::CLEAR(data::INCIDENT);
      INC::LNAME = "Seed" + std::to_string(i);
      data::ADD(data::INCIDENT);
    }
    ASSERT_EQ(data::ERRORCODE(), 0);
    for (data::File* f : kFiles) data::CLOSE(*f);
  });
}

// The next start's view of the accidents: rebuilds the keys when asked,
// checks the files and counts the records in last-name order.
int AccidentsAtRestart(const fs::path& dir) {
  int records = -1;
  InDir(dir, [&] {
    data::ResetForTests();
    data::OPEN(data::INCIDENT);
    if (data::ERRORCODE() == 46) data::BUILD(data::INCIDENT);
    ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
    EXPECT_EQ(data::CheckFile(data::INCIDENT), "");
    records = 0;
    data::SET(INC::LNAME_KEY);
    for (data::NEXT(data::INCIDENT); data::ERRORCODE() == 0;
         data::NEXT(data::INCIDENT)) {
      ++records;
    }
    data::CLOSE(data::INCIDENT);
  });
  return records;
}

// Adds one accident through the table and form, choosing the only employee,
// caregiver and department; with `saved`, waits for the table to show it.
void AddAccident(e2e::Tmux& t, const std::string& what, bool saved = true) {
  t.Keys({"IC"});
  ASSERT_TRUE(t.WaitFor("E M P L O Y E E S   T R E A T E D")) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("- C A R E G I V E R S -")) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Accident Description")) << t.Screen();
  t.Keys({what, "Enter", "Bandage", "Enter", "None", "Enter", "Back", "Enter",
          "E100", "Enter"});
  ASSERT_TRUE(t.WaitFor("D E P A R T M E N T S")) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitUntil([](const std::string& s) {
    return s.find("D E P A R T M E N T S") == std::string::npos;
  })) << t.Screen();
  t.Keys({"9:30", "Enter"});
  if (!saved) return;
  ASSERT_TRUE(t.WaitFor(what)) << t.Screen();
  ASSERT_TRUE(t.WaitFor("Locate by Last Name")) << t.Screen();
}

// The key files are written out when the program ends. With the disk full
// by then, the user is told in the stop box, the program ends with the stop
// status rather than success, and the next start rebuilds the keys with
// every record in them.
TEST_F(TrustE2e, DiskFullWhenTheProgramEndsIsShownAndLosesNothing) {
  SmallDisk disk(t_.dir());
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small disk";
  // 169 accidents: the two added below split a page of the last-name key,
  // so writing the keys at the end needs more space.
  const int kSeeded = 169;
  ASSERT_NO_FATAL_FAILURE(Seed(t_.dir(), kSeeded));

  ASSERT_TRUE(t_.StartKsw());
  Await("to continue");
  t_.Keys({"Enter"});
  Await("to Select Option");
  t_.Keys({"Enter"});
  Await("Locate by Last Name");
  ASSERT_NO_FATAL_FAILURE(AddAccident(t_, "Cut finger"));
  ASSERT_NO_FATAL_FAILURE(AddAccident(t_, "Slipped on ice"));

  disk.Fill();
  t_.Keys({"Escape"});
  Await("to Select Option");
  t_.Keys({"Escape"});
  Await("Program Stop");
  // The whole message, wrapped onto the box's free rows.
  Await("'ERROR IN CLOSE: INCIDENT.K01: No space left");
  Await("on device'");
  t_.Keys({"Escape"});
  EXPECT_EQ(t_.WaitForExit(), 1) << t_.Screen();

  disk.Free();
  EXPECT_EQ(AccidentsAtRestart(t_.dir()), kSeeded + 2);
}

// A user's file size limit: the write that would pass it fails like a full
// disk, in the stop box naming the operation, instead of a signal killing
// the program with the terminal left in raw mode; every accident saved
// before it is there at the next start.
TEST_F(TrustE2e, FileSizeLimitStopsTheAddAndKeepsTheSavedOnes) {
  const int kSeeded = 344;  // INCIDENT.DAT of 120 KiB, room for 8 more
  ASSERT_NO_FATAL_FAILURE(Seed(t_.dir(), kSeeded));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 125 * 1024;  // the file's next growth step passes it
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool started = t_.StartKsw();  // the tmux server inherits the limit
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(started);
  Await("to continue");
  t_.Keys({"Enter"});
  Await("to Select Option");
  t_.Keys({"Enter"});
  Await("Locate by Last Name");
  for (int i = 1; i <= 8; ++i) {
    ASSERT_NO_FATAL_FAILURE(AddAccident(t_, "Saved " + std::to_string(i)));
  }
  ASSERT_NO_FATAL_FAILURE(AddAccident(t_, "One too many", false));
  Await("Program Stop");
  Await("'ERROR IN ADD: INCIDENT.DAT: File too large'");
  t_.Keys({"Escape"});
  EXPECT_EQ(t_.WaitForExit(), 1) << t_.Screen();
  EXPECT_TRUE(t_.TerminalModesRestored());
  EXPECT_EQ(AccidentsAtRestart(t_.dir()), kSeeded + 8);
}

}  // namespace
