// kswtool check: one line per file, exit 1 on damage (missing and stale key
// files, bad key pages, unreadable records, files that are not ours), and
// --repair rebuilding the keys and naming the records that cannot be read.
#include <functional>

#include "tests/tools/tool_fixture.h"

namespace tools_test {
namespace {

// Flips one bit in every copy of the bytes `text` stored in `bytes`.
void FlipEvery(std::string& bytes, std::string_view text) {
  // The search goes on one byte after each hit. The flip turns the U of "Uniq17x" into Q, so a
  // changed copy no longer matches the text.
  for (size_t at = bytes.find(text); at != std::string::npos;
       at = bytes.find(text, at + 1)) {
    bytes[at] ^= 0x04;
  }
}

// Each test starts from 200 people in records 1 to 200 and three empty files. The tests damage the
// files on disk and compare what kswtool says and leaves behind with base_.
class CheckTest : public ToolTest {
 protected:
  void SetUp() override {
    CreateAll();
    for (int i = 1; i <= 200; ++i) {
      std::string n = std::to_string(i);
      // Last names repeat every seven records, so that key holds duplicates. The closing x makes
      // each first name findable by itself: "Uniq17x" does not match inside "Uniq170x".
      AddPerson("P" + n, "Name" + std::to_string(i % 7), "Uniq" + n + "x");
    }
    // The files are closed before a test starts kswtool, which refuses files that this process
    // still holds open.
    CloseAll();
    base_ = Files();
  }

  // The bytes of each file as SetUp left them, by file name; tests copy from it to make damage or
  // to undo it.
  std::map<std::string, std::string> base_;
};

constexpr char kSound[] =
    "PEOPLE.DAT: sound, 200 records\n"
    "INCIDENT.DAT: sound, 0 records\n"
    "TREATOR.DAT: sound, 0 records\n"
    "DEPT.DAT: sound, 0 records\n";

TEST_F(CheckTest, SoundFilesOneLineEachAndUnchanged) {
  Result r = Tool({"check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kSound);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Files() == base_);
}

TEST_F(CheckTest, FindsDamageAndRepairRebuildsTheKeys) {
  using Mutate = std::function<void(std::map<std::string, std::string>&)>;
  struct Case {
    const char* what;
    Mutate mutate;
    // nullptr where only the start of the line, up to "DAMAGED: ", is compared.
    const char* line;  // check's line for PEOPLE.DAT
  } cases[] = {
      {"key file missing", [](auto& f) { f.erase("PEOPLE.K02"); },
       "PEOPLE.DAT: DAMAGED: KEY FILE MUST BE REBUILT (ksw was not ended "
       "normally, or a key file is missing)\n"},
      {"key header bit flipped", [](auto& f) { f["PEOPLE.K01"][20] ^= 0x04; },
       "PEOPLE.DAT: DAMAGED: KEY FILE MUST BE REBUILT (ksw was not ended "
       "normally, or a key file is missing)\n"},
      {"key page bit flipped",
       [](auto& f) { f["PEOPLE.K02"][4096 + 200] ^= 0x04; }, nullptr},
  };
  // Taken before the damage; each repair must give back exactly these records, since only key
  // files are harmed.
  const std::string records = Tool({"export", "PEOPLE"}).out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto files = base_;
    c.mutate(files);
    // The loop below writes just the names in the map. Without this removal the K02 left from
    // before would stay on disk, and the case that erases it would test nothing.
    std::filesystem::remove(path() / "PEOPLE.K02");
    for (const auto& [name, bytes] : files) WriteFile(path() / name, bytes);
    Result r = Tool({"check"});
    EXPECT_EQ(r.status, 1);
    // The first line with its newline. With no newline in the output, npos + 1 wraps to 0 and
    // first is empty, so the comparison fails instead of throwing.
    std::string first = r.out.substr(0, r.out.find('\n') + 1);
    if (c.line != nullptr) {
      EXPECT_EQ(first, c.line);
    } else {
      EXPECT_EQ(first.rfind("PEOPLE.DAT: DAMAGED: ", 0), 0u) << first;
    }
    // 31 is the length of kSound's first line, newline included; the other three files must still
    // be reported sound.
    EXPECT_EQ(r.out.substr(first.size()), std::string(kSound).substr(31));
    r = Tool({"check", "--repair"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "PEOPLE.DAT: repaired: key files rebuilt, 200 records\n");
    r = Tool({"check"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, kSound);
    EXPECT_EQ(Tool({"export", "PEOPLE"}).out, records);
  }
}

TEST_F(CheckTest, RepairLeavesOutRecordsThatCannotBeRead) {
  std::string dat = base_["PEOPLE.DAT"];
  FlipEvery(dat, "Uniq17x");
  FlipEvery(dat, "Uniq42x");
  WriteFile(path() / "PEOPLE.DAT", dat);
  Result r = Tool({"check"});
  EXPECT_EQ(r.status, 1);
  // A plain check names only the first record it finds damaged, 17, although 42 is damaged too.
  // The repair below names both.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "PEOPLE.DAT: DAMAGED: record 17 damaged\n");
  EXPECT_TRUE(ReadFile(path() / "PEOPLE.DAT") == dat);

  // The keys are rebuilt without them; they stay damage, named by every
  // later check, their bytes kept as found.
  const std::string note =
      "198 records; records 17 and 42 cannot be read: they are in no key, "
      "kept as found (listed in PEOPLE.BLD)\n";
  r = Tool({"check", "--repair"});
  // The repair did rebuild the keys, but two records stay unreadable, so the exit status still
  // says damage.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "PEOPLE.DAT: repaired: key files rebuilt, " + note);
  // Makes "Qniq17x", the form FlipEvery left in the file, to show that the repair did not blank or
  // drop the record's bytes.
  std::string flipped = "Uniq17x";
  flipped[0] ^= 0x04;
  EXPECT_NE(ReadFile(path() / "PEOPLE.DAT").find(flipped), std::string::npos);
  EXPECT_NE(ReadFile(path() / "PEOPLE.BLD").find("RECORD NUMBER: 42"),
            std::string::npos);
  r = Tool({"check"});
  EXPECT_EQ(r.status, 1);
  // "Sound" here speaks of the keys matching the 198 readable records; the status is 1 all the
  // same.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "PEOPLE.DAT: sound, " + note);
  // An import would drop them, so it is refused.
  auto before = Files();
  r = Tool({"import", "PEOPLE"}, "RECORD,ID,LNAME,FNAME\n,Z9,Zed,Zoe\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kswtool: PEOPLE.DAT: records 17 and 42 cannot be read and an "
            "import would drop them (see kswtool check); import with "
            "--replace to start the file afresh\n");
  EXPECT_TRUE(Files() == before);
  // The records that could be read keep their numbers.
  r = Tool({"export", "PEOPLE"});
  // Record 18 follows 16 directly: 17 is left out of the export and the later records are not
  // renumbered. Name2 comes from 16 % 7.
  EXPECT_NE(r.out.find("\r\n16,P16,Name2,Uniq16x\r\n18,P18,"),
            std::string::npos);
  EXPECT_NE(r.out.find("\r\n200,P200,Name4,Uniq200x\r\n"), std::string::npos);
}

TEST_F(CheckTest, FilesThatAreNotOursOrMissing) {
  // One block of x in place of the data file, so nothing in it can match what the program expects.
  WriteFile(path() / "DEPT.DAT", std::string(4096, 'x'));
  std::filesystem::remove(path() / "TREATOR.DAT");
  auto before = Files();
  Result r = Tool({"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "PEOPLE.DAT: sound, 200 records\n"
            "INCIDENT.DAT: sound, 0 records\n"
            "TREATOR.DAT: missing (ksw creates it empty at its next start)\n"
            "DEPT.DAT: DAMAGED: DATA FILE DOES NOT MATCH PROGRAM\n");
  EXPECT_TRUE(Files() == before);
  r = Tool({"check", "--repair"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(r.out.find("TREATOR")),
            "TREATOR.DAT: missing; nothing to repair\n"
            "DEPT.DAT: cannot be repaired: DATA FILE DOES NOT MATCH PROGRAM\n");
  // Neither file was created or rewritten, even with --repair.
  EXPECT_TRUE(Files() == before);
  // A directory without any of the files is not a data directory at all.
  std::filesystem::create_directory(path() / "empty");
  r = Tool({"check", "-C", "empty"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kswtool: no data files in " + (path() / "empty").string() + "\n");
}

TEST_F(CheckTest, RefusedWhileAnotherProcessHoldsTheFiles) {
  // This process holds INCIDENT open while kswtool runs as another process, which stands in for a
  // running ksw.
  data::OPEN(data::INCIDENT);
  ASSERT_EQ(data::ERRORCODE(), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"check"}, {"check", "--repair"}, {"export", "INCIDENT"}};
  for (const auto& args : commands) {
    Result r = Tool(args);
    EXPECT_EQ(r.status, 1) << args.back();
    // Even check prints nothing, although PEOPLE comes before INCIDENT and is free: the files in
    // use are found before the first line is written.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "kswtool: INCIDENT.DAT is in use by another program (ksw or "
              "kswtool): try again when it has finished\n");
  }
  CloseAll();
}

}  // namespace
}  // namespace tools_test
