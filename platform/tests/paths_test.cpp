// Windows paths resolved inside the machine root.
#include "machine_root.h"
#include "paths.h"
#include <filesystem>

namespace {

class PathTest : public qxtest::MachineRootTest {
protected:
  // Returns the resolved path below the machine root, or a marker text on failure, so that one
  // string comparison checks both the result and the error code. With the root at /tmp/r,
  // /tmp/r/Windows comes back as "/Windows" and the root itself as "".
  std::string Host(const char16_t *win) {
    char buf[4096];
    // Cleared first, so that the number in "<refused N>" can only come from this call.
    SetLastError(0);
    if (!PlatHostPath(win, buf, sizeof buf)) return "<refused " + std::to_string(GetLastError()) + ">";
    std::string h = buf;
    const std::string &base = root().path();
    if (h.compare(0, base.size(), base) != 0) return "<outside " + h + ">";
    return h.substr(base.size());
  }
};

// The two files fix the letter case on disk. Components that exist come back in that case, while
// ones that do not, such as New Folder\File.Txt, keep the caller's spelling.
TEST_F(PathTest, ResolvesCaseInsensitivelyInsideTheRoot) {
  root().writeFile("Windows/System32/spool/drivers/x64/3/QXPT_UI.DLL", "x");
  root().writeFile("ProgramData/QXPT/QXPT.INI", "[a]");
  struct Case { const char16_t *win; const char *host; } cases[] = {
      {u"C:\\Windows\\System32", "/Windows/System32"},
      {u"c:\\WINDOWS\\system32\\SPOOL\\Drivers\\X64\\3\\qxpt_ui.dll",
       "/Windows/System32/spool/drivers/x64/3/QXPT_UI.DLL"},
      {u"C:/windows/system32/spool/drivers/x64/3/", "/Windows/System32/spool/drivers/x64/3"},
      {u"\\SPOOL\\..\\windows\\.\\System32\\Spool", "/Windows/System32/spool"},
      {u"C:\\programdata\\qxpt\\New Folder\\File.Txt", "/ProgramData/QXPT/New Folder/File.Txt"},
      {u"C:\\ProgramData\\QXPT\\qxpt.ini.", "/ProgramData/QXPT/QXPT.INI"},
      {u"\\\\?\\C:\\ProgramData\\qxpt", "/ProgramData/QXPT"},
      {u"C:\\", ""},
      {u"C:\\Windows\\..", ""},
      // Relative paths start at the current directory, C:\Windows\System32.
      {u"spool\\DRIVERS", "/Windows/System32/spool/drivers"},
      {u"C:..\\Temp\\x.tmp", "/Windows/Temp/x.tmp"},
  };
  for (auto &c : cases) EXPECT_EQ(Host(c.win), c.host) << plat::ToUtf8(c.win);
}

// Counts the ".." steps against the depth reached. C:\Windows\..\..\x returns to the root with the
// first step and leaves it with the second; the relative path starts two levels down in
// C:\Windows\System32, so its third step is the one refused.
TEST_F(PathTest, RefusesPathsThatLeaveTheRootOrAnotherDrive) {
  struct Case { const char16_t *win; DWORD error; } cases[] = {
      {u"C:\\..\\etc\\passwd", ERROR_PATH_NOT_FOUND},
      {u"C:\\Windows\\..\\..\\x", ERROR_PATH_NOT_FOUND},
      {u"\\..\\x", ERROR_PATH_NOT_FOUND},
      {u"..\\..\\..\\x", ERROR_PATH_NOT_FOUND},
      {u"D:\\x", ERROR_PATH_NOT_FOUND},
      {u"\\\\server\\share\\x", ERROR_BAD_NETPATH},
      {u"\\\\?\\UNC\\server\\share", ERROR_BAD_NETPATH},
      {u"C:\\a<b", ERROR_INVALID_NAME},
      {u"C:\\a\\*.txt", ERROR_INVALID_NAME},
      {u"C:\\a:stream", ERROR_INVALID_NAME},
      {u"", ERROR_PATH_NOT_FOUND},
  };
  for (auto &c : cases) EXPECT_EQ(Host(c.win), "<refused " + std::to_string(c.error) + ">") << plat::ToUtf8(c.win);
}

TEST_F(PathTest, PrefersExactCaseAndKeepsNonAsciiNames) {
  root().writeFile("Users/dir/Report.txt", "a");
  root().writeFile("Users/dir/REPORT.TXT", "b");
  root().writeFile("Users/dir/\xC3\x84rger.txt", "c"); // "Ärger.txt"
  EXPECT_EQ(Host(u"C:\\Users\\dir\\REPORT.TXT"), "/Users/dir/REPORT.TXT");
  EXPECT_EQ(Host(u"C:\\Users\\dir\\Report.txt"), "/Users/dir/Report.txt");
  // No exact match exists here. The names first differ at their second letter, and 'E' (0x45)
  // sorts before 'e' (0x65).
  EXPECT_EQ(Host(u"C:\\Users\\dir\\report.txt"), "/Users/dir/REPORT.TXT"); // first in byte order
  EXPECT_EQ(Host(u"C:\\users\\DIR\\\u00e4RGER.TXT"), "/Users/dir/\xC3\x84rger.txt");
}

TEST_F(PathTest, SmallBufferAndUnsetRootAreRefused) {
  char small[8];
  SetLastError(0);
  // "/Windows" alone takes eight characters, so even without the root in front there is no room
  // for the terminator.
  EXPECT_FALSE(PlatHostPath(u"C:\\Windows", small, sizeof small));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  PlatSetMachineRoot("");
  char buf[256];
  EXPECT_FALSE(PlatHostPath(u"C:\\Windows", buf, sizeof buf));
  // The root is set for the whole process, so the fixture's own is put back before anything else
  // resolves a path.
  PlatSetMachineRoot(root().path().c_str());
}

TEST_F(PathTest, HostPathMapsBackToWindowsPath) {
  EXPECT_EQ(plat::WindowsPathOfHost(root().path() + "/Windows/System32/x.dll"), u"C:\\Windows\\System32\\x.dll");
  EXPECT_EQ(plat::WindowsPathOfHost(root().path()), u"C:\\");
  EXPECT_EQ(plat::WindowsPathOfHost("/etc/passwd"), u"");
}

// '*' may match nothing, '?' needs exactly one character, and the pattern must cover the whole
// name: "*.dat" fails on "qxpt.data" because of the last letter.
TEST(Wildcards, MatchWithoutCase) {
  struct Case { const char16_t *pattern, *name; bool match; } cases[] = {
      {u"*.DAT", u"qxpt.dat", true},   {u"*.dat", u"qxpt.data", false}, {u"QX??.*", u"qxpt.ini", true},
      {u"QX??.*", u"qxp.ini", false},  {u"*", u"", true},               {u"a*b*c", u"aXXbYYbc", true},
      {u"a*b*c", u"aXXbYYbd", false},  {u"?", u"", false},              {u"*prf*", u"PRF1A.tmp", true},
  };
  for (auto &c : cases) EXPECT_EQ(plat::WildcardMatch(c.pattern, c.name), c.match) << plat::ToUtf8(c.pattern) << " " << plat::ToUtf8(c.name);
}

} // namespace
