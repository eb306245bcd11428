// kswtool backup and restore: the copy is byte for byte the files, in a new
// folder named with the time; restore puts it back into an empty directory,
// refuses a directory holding records unless --force; damaged files and
// backups are refused with nothing changed; and both refuse while the real
// ksw runs on the directory.
#include "tests/e2e/tmux.h"
#include "tests/tools/tool_fixture.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;

// The folders in `dir`.
std::vector<std::string> Folders(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_directory()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class BackupTest : public ToolTest {
 protected:
  void SetUp() override {
    CreateAll();
    for (int i = 1; i <= 30; ++i) {
      AddPerson("P" + std::to_string(i), "Name" + std::to_string(i), "Al");
    }
    INC::LNAME = "Name3";
    INC::DATE = "12/21/91";
    data::ADD(data::INCIDENT);
    TRE::NAME = "Dana Care";
    data::ADD(data::TREATOR);
    CloseAll();
    fs::create_directory(path() / "backups");
    files_ = Files();
  }

  // Every export of the directory `dir` (relative to the test's).
  std::string Exports(const std::string& dir) {
    std::string all;
    for (const char* f : {"PEOPLE", "INCIDENT", "TREATOR", "DEPT"}) {
      all += Tool({"export", "-C", dir, f}).out;
    }
    return all;
  }

  std::map<std::string, std::string> files_;
};

TEST_F(BackupTest, BackupAndRestoreRoundTrip) {
  Result r = Tool({"backup", "backups"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> made = Folders(path() / "backups");
  ASSERT_EQ(made.size(), 1u);
  const fs::path folder = path() / "backups" / made[0];
  EXPECT_EQ(made[0].rfind("ksw-backup-20", 0), 0u) << made[0];
  EXPECT_EQ(r.out,
            "PEOPLE.DAT: 30 records\n"
            "INCIDENT.DAT: 1 record\n"
            "TREATOR.DAT: 1 record\n"
            "DEPT.DAT: 0 records\n"
            "backed up to " +
                folder.string() + "\n");
  // The data files and their key files, byte for byte, and nothing else.
  EXPECT_TRUE(Snapshot(folder) == files_);
  EXPECT_TRUE(Files() == files_);
  // A second backup in the same second gets a name of its own.
  ASSERT_EQ(Tool({"backup", "backups"}).status, 0);
  ASSERT_EQ(Tool({"backup", "backups"}).status, 0);
  EXPECT_EQ(Folders(path() / "backups").size(), 3u);

  const std::string exports = Exports(".");
  fs::create_directory(path() / "empty");
  r = Tool({"restore", "-C", "empty", folder.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "PEOPLE.DAT: restored, 30 records\n"
            "INCIDENT.DAT: restored, 1 record\n"
            "TREATOR.DAT: restored, 1 record\n"
            "DEPT.DAT: restored, 0 records\n");
  EXPECT_EQ(Exports("empty"), exports);
  EXPECT_EQ(Tool({"check", "-C", "empty"}).status, 0);

  // Records in the target: refused, and the files stay as they were.
  ASSERT_EQ(
      Tool({"import", "PEOPLE"}, "RECORD,ID,LNAME,FNAME\n,N1,New,\n").status,
      0);
  const auto changed = Files();
  r = Tool({"restore", folder.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kswtool: PEOPLE.DAT holds 31 records; restore would replace "
            "them: give --force to do so\n");
  EXPECT_TRUE(Files() == changed);
  r = Tool({"restore", "--force", folder.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Exports("."), exports);
  EXPECT_EQ(Tool({"check"}).status, 0);
  for (const std::string& name : Folders(path())) {
    EXPECT_EQ(name.rfind(".kswtool", 0), std::string::npos);
  }
}

TEST_F(BackupTest, RestoreMakesTheDirectoryHoldExactlyTheBackup) {
  // A backup without DEPT.DAT: restoring it removes the target's.
  fs::remove(path() / "DEPT.DAT");
  fs::remove(path() / "DEPT.K01");
  Result r = Tool({"backup", "backups"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("DEPT.DAT: missing; not in the backup\n"),
            std::string::npos)
      << r.out;
  const fs::path folder = path() / "backups" / Folders(path() / "backups")[0];
  fs::create_directory(path() / "other");
  fs::current_path(path() / "other");
  CreateAll();
  CloseAll();
  fs::current_path(path());
  r = Tool({"restore", "-C", "other", folder.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("DEPT.DAT: not in the backup; removed\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(path() / "other" / "DEPT.DAT"));
  EXPECT_FALSE(fs::exists(path() / "other" / "DEPT.K01"));
}

TEST_F(BackupTest, DamagedFilesAndBackupsAreRefusedChangingNothing) {
  std::string k02 = files_["PEOPLE.K02"];
  k02[4096 + 200] ^= 0x04;
  WriteFile(path() / "PEOPLE.K02", k02);
  Result r = Tool({"backup", "backups"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("kswtool: PEOPLE.DAT: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" (run kswtool check --repair before the backup)\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(path() / "backups"));

  // A backup damaged after it was made is not put back.
  WriteFile(path() / "PEOPLE.K02", files_["PEOPLE.K02"]);
  ASSERT_EQ(Tool({"backup", "backups"}).status, 0);
  const fs::path folder = path() / "backups" / Folders(path() / "backups")[0];
  WriteFile(folder / "PEOPLE.K02", k02);
  fs::create_directory(path() / "empty");
  r = Tool({"restore", "-C", "empty", folder.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("kswtool: the backup's PEOPLE.DAT is damaged: ", 0), 0u)
      << r.err;
  EXPECT_TRUE(fs::is_empty(path() / "empty"));

  r = Tool({"backup", "not-there"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kswtool: not-there is not a directory\n");
}

TEST_F(BackupTest, RefusedWhileKswRuns) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "no tmux";
  e2e::Tmux t;
  ASSERT_TRUE(t.StartKsw());
  ASSERT_TRUE(t.WaitFor("to continue")) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Accidents Entry and Review")) << t.Screen();
  const std::string dir = t.dir().string();
  Result r = Tool({"backup", "-C", dir, (path() / "backups").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kswtool: PEOPLE.DAT is in use by another program (ksw or "
            "kswtool): try again when it has finished\n");
  EXPECT_TRUE(fs::is_empty(path() / "backups"));
  ASSERT_EQ(Tool({"backup", "backups"}).status, 0);
  const fs::path folder = path() / "backups" / Folders(path() / "backups")[0];
  r = Tool({"restore", "--force", "-C", dir, folder.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kswtool: PEOPLE.DAT is in use by another program (ksw or "
            "kswtool): try again when it has finished\n");
}

}  // namespace
}  // namespace tools_test
