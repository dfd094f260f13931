// The resource compiler refuses bad scripts with the line at fault.
#include "machine_root.h"
#include <cstdlib>
#include <sys/wait.h>

namespace {

class QxrcTest : public qxtest::MachineRootTest {
protected:
  // Runs the compiler on a script; the exit status and what it printed.
  std::pair<int, std::string> Compile(const std::string &script) {
    // The three file names are fixed, so a later call overwrites what an earlier one left.
    // plain.txt serves the bitmap case and inner.qxrc the include case.
    root().writeFile("work/test.qxrc", script);
    root().writeFile("work/plain.txt", "not a picture");
    root().writeFile("work/inner.qxrc", "language 0x409\nfrobnicate 1\n");
    // Standard error goes to a file that the shell truncates on each run, so messages of an
    // earlier script cannot satisfy a later check.
    std::string cmd = qxtest::BuildDir() + "/bin/qxrc " + root().host("work/test.qxrc") + " " +
                      root().host("work/out.cpp") + " 2> " + root().host("work/err.txt");
    int status = std::system(cmd.c_str());
    // The wait status holds an exit code only after a normal exit. Otherwise -1 is returned, which
    // matches neither the 1 nor the 0 the tests expect.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, root().readFile("work/err.txt")};
  }
};

// A missing 'end' is reported at the line that opens the block, a duplicate string at its second
// definition. In the duplicate resource case rcdata counts as type 10, and with no language
// statement the language is 1033, which is 0x409.
TEST_F(QxrcTest, RefusesBadScriptsNamingTheLine) {
  struct Case {
    const char *script;
    const char *message;
  } cases[] = {
      {"language 0x409\nfrobnicate 1\n", "test.qxrc:2: unknown statement 'frobnicate'"},
      {"strings\n  1 \"a\"\n", "test.qxrc:1: block without 'end'"},
      {"strings\n  1 \"a\"\n  1 \"b\"\nend\n", "test.qxrc:3: string 1 defined twice"},
      {"strings\n  1 \"bad \\q\"\nend\n", "line 2: unknown escape \\q"},
      {"bitmap 1 \"plain.txt\"\n", "plain.txt is not a BMP file"},
      {"dialog 1 0 0 10 10\n  style DS_SETFONT\nend\n", "test.qxrc:1: DS_SETFONT without a font line"},
      {"dialog 1 0 0 10 10\n  control button \"x\" 1 0 0 5 5 WS_CHILD|WS_BOGUS\nend\n",
       "test.qxrc:2: bad number or unknown symbol 'WS_BOGUS'"},
      {"dialog 1 0 0 40000 10\nend\n", "test.qxrc:1: value out of range: 40000"},
      {"data 10 1 hex \"00\"\ndata rcdata 1 hex \"01\"\n", "resource defined twice: type 10 name 1 language 1033"},
      {"data 10 1 hex \"0\"\n", "test.qxrc:1: odd number of hex digits"},
      {"data 10 0 hex \"00\"\n", "test.qxrc:1: resource id 0"},
      {"data 10 1 \"missing.bin\"\n", "cannot read"},
      {"data 10 1 text \"\\u0100\"\n", "test.qxrc:1: text holds a character above 0xFF"},
      {"include \"missing.qxrc\"\n", "cannot read"},
      {"include \"inner.qxrc\"\n", "inner.qxrc:2: unknown statement 'frobnicate'"},
      {"version\n  strings 0x409 0x4b0\n    \"Key\"\n  end\nend\n", "test.qxrc:3: expected: \"Key\" \"Value\""},
  };
  for (auto &c : cases) {
    auto [status, err] = Compile(c.script);
    EXPECT_EQ(status, 1) << c.script;
    // A substring search leaves room for a directory before the file name. The script is printed
    // on failure because the cases share one loop.
    EXPECT_NE(err.find(c.message), std::string::npos) << c.script << "\n" << err;
  }
}

TEST_F(QxrcTest, WritesTheTableSymbolInItsSection) {
  // One script covers a defined name used as a string id, a two-number language statement and a
  // trailing comment.
  auto [status, err] = Compile("define ID 7\nlanguage 9 1\nstrings\n  ID \"seven\" // comment\nend\n");
  // Stops here on failure, since the output read next is only meaningful after a successful run.
  ASSERT_EQ(status, 0) << err;
  std::string out = root().readFile("work/out.cpp");
  EXPECT_NE(out.find("section(\".qxrsrc\")"), std::string::npos);
  EXPECT_NE(out.find("QxResourceTable["), std::string::npos);
}

} // namespace
