// End-to-end: ksw's command line and the checks before it takes the
// terminal: --help, --version, bad arguments, -C, and terminals that cannot
// show the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/tmux.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int status;
  std::string out, err;
};

// Runs ksw with `args` (shell words) in `dir`, standard input not a
// terminal; standard output and error are kept outside `dir`.
Outcome RunKsw(const fs::path& dir, const std::string& args) {
  const fs::path out = dir.parent_path() / "out",
                 err = dir.parent_path() / "err";
  Outcome r;
  r.status =
      e2e::RunProgram({"sh", "-c",
                       "cd " + e2e::ShellQuote(dir.string()) + " && exec " +
                           e2e::ShellQuote(e2e::KswBinary()) + " " + args +
                           " >" + e2e::ShellQuote(out.string()) + " 2>" +
                           e2e::ShellQuote(err.string()) + " </dev/null"});
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// Each of these answers at once, before the terminal is looked at (standard
// input is not one, which would be the error otherwise), and makes no file.
TEST(CommandLine, AnswersWithoutTouchingTheTerminalOrAnyFile) {
  struct Case {
    const char* args;
    int status;
    const char* out;    // expected in standard output ("" : empty)
    const char* err;    // expected in standard error ("" : empty)
    bool usage_on_err;  // a bad command line also shows the usage
  } cases[] = {
      {"--help", 0, "Usage: ksw [-C DIR]", "", false},
      {"--help", 0, "  KSW_PRINTER  where reports go", "", false},
      {"--help", 0, "  KSW_DATABASE a PostgreSQL connection string", "", false},
      {"--version", 0, "ksw 1.", "", false},
      {"--help -C missing", 0, "Usage: ksw", "", false},
      {"-x", 2, "", "ksw: unknown option '-x'", true},
      {"--directory", 2, "", "option --directory needs a directory", true},
      {"PEOPLE.DAT", 2, "", "ksw: unexpected argument 'PEOPLE.DAT'", true},
      {"-C missing", 2, "",
       "ksw: cannot work in directory 'missing': No such file or directory",
       false},
      {"--directory=/dev/null", 2, "",
       "ksw: cannot work in directory '/dev/null': Not a directory", false},
  };
  e2e::Tmux t;  // only for its empty directory
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = RunKsw(t.dir(), c.args);
    EXPECT_EQ(r.status, c.status);
    if (*c.out == '\0') {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("not a terminal"), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find("Usage: ksw") != std::string::npos, c.usage_on_err)
        << r.err;
    EXPECT_TRUE(fs::is_empty(t.dir()));
  }
  // --version prints one line.
  const Outcome v = RunKsw(t.dir(), "--version");
  EXPECT_EQ(v.out.find('\n'), v.out.size() - 1) << v.out;
}

// -C DIR works in DIR: the files are made there, not where ksw was started.
TEST(CommandLine, DirectoryOptionWorksInThatDirectory) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux t;
  fs::create_directory(t.dir() / "records");
  t.SetLaunch("", " -C records");
  ASSERT_TRUE(t.StartKsw());
  ASSERT_TRUE(t.WaitFor("to continue")) << t.Screen();
  EXPECT_TRUE(fs::exists(t.dir() / "records" / "INCIDENT.DAT"));
  EXPECT_FALSE(fs::exists(t.dir() / "INCIDENT.DAT"));
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Screen();
}

// A terminal that cannot place the cursor gets one line on standard error
// and status 2, and not one escape sequence; no file is made.
TEST(CommandLine, TerminalWithoutCursorAddressingIsRefused) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* launch;
    const char* message;
  } cases[] = {
      {"TERM=dumb ", "ksw: the terminal (TERM=dumb) cannot place the cursor"},
      {"env -u TERM ", "ksw: TERM is not set"},
      {"TERM= ", "ksw: TERM is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launch);
    e2e::Tmux t;
    t.SetLaunch(c.launch, "");
    ASSERT_TRUE(t.StartKsw("ksw", true));
    EXPECT_EQ(t.WaitForExit(), 2) << t.Screen();
    EXPECT_TRUE(t.WaitFor(c.message)) << t.Screen();
    const std::string output = t.Output();
    const size_t start = output.find("KSW-START");
    const size_t end = output.find("KSW-EXIT");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(output.substr(start, end - start).find('\x1b'),
              std::string::npos);
    EXPECT_TRUE(t.TerminalModesRestored());
    EXPECT_TRUE(fs::is_empty(t.dir()));
  }
}

}  // namespace
