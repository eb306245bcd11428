// kswtool print on real spool files: a PDF file with a page per form feed
// or 66 lines, a PDF directory, a real print queue, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/tmux.h"
#include "tests/print_scheduler.h"
#include "tests/tools/tool_fixture.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;

bool Poppler() {
  return e2e::RunProgram({"sh", "-c", "command -v pdftotext >/dev/null"}) == 0;
}

std::string PdfText(const fs::path& pdf) {
  std::string text;
  e2e::RunProgram({"pdftotext", "-layout", pdf.string(), "-"}, &text);
  return text;
}

// Two runs appended to the spool: a page ended by FF, then 70 lines
// without FF (a page of 66 and one of 4).
std::string Spool() {
  std::string s = "\rfirst run\r\n\f\r";
  for (int i = 1; i <= 70; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

class PrintToolTest : public ToolTest {};

TEST_F(PrintToolTest, SpoolToAPdfFileOnePagePerFormFeedOr66Lines) {
  WriteFile(path() / "PRN", Spool());
  const Result r = Tool({"print", "-o", "old.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "old.pdf: 3 pages\n");
  EXPECT_FALSE(fs::exists(path() / "PRN.pdf"));
  if (!Poppler()) return;
  const std::string text = PdfText(path() / "old.pdf");
  const size_t ff1 = text.find('\f'), ff2 = text.find('\f', ff1 + 1);
  ASSERT_NE(ff2, std::string::npos) << text;
  EXPECT_NE(text.substr(0, ff1).find("first run"), std::string::npos);
  EXPECT_NE(text.substr(ff1, ff2 - ff1).find("line 66"), std::string::npos);
  EXPECT_NE(text.substr(ff2).find("line 67"), std::string::npos);
  EXPECT_EQ(text.substr(ff2).find("line 66"), std::string::npos);
}

TEST_F(PrintToolTest, SpoolToAPdfDirectoryOrAPrintQueue) {
  fs::create_directories(path() / "data" / "out");
  WriteFile(path() / "data" / "PRN", Spool());
  // The spool is found in the -C directory, DIR from where kswtool runs.
  Result r = Tool({"-C", "data", "print", "--to", "pdf:data/out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Report saved as data/out/PRN-", 0), 0u) << r.out;
  int files = 0;
  for (const auto& e : fs::directory_iterator(path() / "data" / "out")) {
    ++files;
    EXPECT_EQ(e.path().extension(), ".pdf");
  }
  EXPECT_EQ(files, 1);

  if (!ksw_test::PrintScheduler::Available()) return;
  ksw_test::PrintScheduler cups;  // sets CUPS_SERVER for kswtool too
  ASSERT_TRUE(cups.Start());
  ASSERT_TRUE(cups.AddQueue("office"));
  r = Tool({"print", "data/PRN", "--to", "lp:office"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Sent to office as job 1\n");
  ASSERT_TRUE(cups.WaitForJobs("office", 1));
  EXPECT_EQ(cups.Title(cups.Jobs("office")[0]), "PRN");
  r = Tool({"print", "data/PRN", "--to", "lp:annex"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("annex: No such print queue"), std::string::npos)
      << r.err;
}

TEST_F(PrintToolTest, WrongUseAndUnreadableSpools) {
  WriteFile(path() / "EMPTY", "\r");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } kCases[] = {
      {{"print"}, 2, "either -o FILE or --to"},
      {{"print", "-o", "a.pdf", "--to", "lp"}, 2, "either -o FILE or --to"},
      {{"print", "--to", "ftp:host"}, 2, "unknown printer kind"},
      {{"print", "--to", "file:PRN2"}, 2, "give pdf:DIR, lp or lp:QUEUE"},
      {{"print", "-o", "a.pdf"}, 1, "PRN: No such file"},
      {{"print", "EMPTY", "-o", "a.pdf"}, 1, "prints nothing"},
  };
  for (const auto& c : kCases) {
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(path() / "a.pdf"));
  for (const auto& e : fs::directory_iterator(path()))
    EXPECT_NE(e.path().filename().string().rfind(".ksw-", 0), 0u) << e.path();
}

}  // namespace
}  // namespace tools_test
