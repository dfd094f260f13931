// Searches, special folders, temporary files and shell path helpers.
#include "machine_root.h"
#include "paths.h"
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks Win32-style file calls against a machine root whose drive C: is kept in a host directory.
// Tests put files in through root().writeFile or the calls under test, then compare the Windows
// paths, error codes and sizes that come back with what std::filesystem sees under root().host.
// SetUp fixes the user as alice, and the profile and temp paths expected below depend on that
// name. Find runs a whole search and gives the tests a plain list of names, while the ShellPath
// test works on strings alone and needs no fixture.
class FolderTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    qxtest::MachineRootTest::SetUp();
    PlatIdentity id{};
    id.userName = "alice";
    id.computerName = "WS01";
    id.hostName = "ws01";
    id.hostAddress = "10.0.0.5";
    PlatSetIdentity(&id);
  }
  // Names a search finds, in order, without "." and "..".
  std::vector<std::string> Find(const char16_t *pattern, DWORD *error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW d;
    // Cleared first so that a code read later comes from this search and not from an earlier call.
    SetLastError(0);
    HANDLE h = FindFirstFileW(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) {
      if (error) *error = GetLastError();
      return names;
    }
    do {
      std::string n = plat::ToUtf8(d.cFileName);
      if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileW(h, &d));
    // The loop also ends when FindNextFileW fails, so the code must show that the list simply ran
    // out. It is read before FindClose, which could change it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(FolderTest, FindFilesWithWildcards) {
  for (const char *f : {"QXPT.DAT", "qxpt.ini", "Model1.INI", "readme", "a.b.c", "QXPTS409.DLL"})
    root().writeFile(std::string("ProgramData/QXPT/") + f, "12345");
  fs::create_directories(root().host("ProgramData/QXPT/Sub"));
  struct Case { const char16_t *pattern; Names found; } cases[] = {
      {u"C:\\ProgramData\\QXPT\\*", {"a.b.c", "Model1.INI", "QXPT.DAT", "qxpt.ini", "QXPTS409.DLL", "readme", "Sub"}},
      {u"C:\\ProgramData\\QXPT\\*.*", {"a.b.c", "Model1.INI", "QXPT.DAT", "qxpt.ini", "QXPTS409.DLL", "readme", "Sub"}},
      {u"c:\\programdata\\qxpt\\*.ini", {"Model1.INI", "qxpt.ini"}},
      {u"C:\\ProgramData\\QXPT\\q???.*", {"QXPT.DAT", "qxpt.ini"}},
      {u"C:\\ProgramData\\QXPT\\QXPTS*.DLL", {"QXPTS409.DLL"}},
      {u"C:\\ProgramData\\QXPT\\*.", {"readme", "Sub"}},
      {u"C:\\ProgramData\\QXPT\\*.c", {"a.b.c"}},
      {u"C:\\ProgramData\\QXPT\\QXPT.DAT", {"QXPT.DAT"}},
      {u"C:\\ProgramData\\qxpt\\SUB", {"Sub"}},
  };
  for (auto &c : cases) EXPECT_EQ(Find(c.pattern), c.found) << plat::ToUtf8(c.pattern);

  DWORD error = 0;
  EXPECT_TRUE(Find(u"C:\\ProgramData\\QXPT\\*.xyz", &error).empty());
  // A missing name in an existing folder and a missing folder give different codes, and callers
  // can tell them apart.
  EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(Find(u"C:\\ProgramData\\None\\*", &error).empty());
  EXPECT_EQ(error, DWORD(ERROR_PATH_NOT_FOUND));

  // The record carries size and attributes; folders list "." and "..".
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(u"C:\\ProgramData\\QXPT\\*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::set<std::u16string> seen;
  do {
    seen.insert(d.cFileName);
    if (std::u16string(d.cFileName) == u"QXPT.DAT") {
      EXPECT_EQ(d.nFileSizeLow, 5u);
      // Compared for equality, so any extra attribute bit fails the test.
      EXPECT_EQ(d.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
    }
    if (std::u16string(d.cFileName) == u"Sub") {
      EXPECT_EQ(d.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    }
  } while (FindNextFileW(h, &d));
  FindClose(h);
  EXPECT_TRUE(seen.count(u".") && seen.count(u".."));

  WIN32_FIND_DATAA a;
  h = FindFirstFileA("C:\\ProgramData\\QXPT\\*.dat", &a);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(a.cFileName, "QXPT.DAT");
  EXPECT_FALSE(FindNextFileA(h, &a));
  FindClose(h);
  // The handle is already closed, so a second close must fail cleanly with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FolderTest, TempFileNamesCreateUniqueFiles) {
  WCHAR dir[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, dir);
  EXPECT_EQ(std::u16string(dir), u"C:\\Users\\alice\\AppData\\Local\\Temp\\");
  // The count leaves out the terminator: 3 for "C:\", then 6 + 6 + 8 + 6 + 5 for the folders with
  // their backslashes, 34 in all. With a buffer that is too small the result is the size needed,
  // terminator included, hence 35.
  EXPECT_EQ(n, 34u);
  EXPECT_EQ(GetTempPathW(3, dir), 35u);
  EXPECT_TRUE(fs::is_directory(root().host("Users/alice/AppData/Local/Temp")));

  std::set<std::u16string> names;
  for (int i = 0; i < 3; ++i) {
    WCHAR name[MAX_PATH];
    UINT u = GetTempFileNameW(u"C:\\Users\\alice\\AppData\\Local\\Temp\\", u"prfx", 0, name);
    ASSERT_NE(u, 0u);
    std::u16string s = name;
    names.insert(s);
    // <path><first three prefix characters><hex number>.TMP, created empty.
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string digits;
    // Takes the lowest four bits each round and puts the digit in front, so 0x1A2B gives B, 2B,
    // A2B, 1A2B. There are no leading zeros, and the result is never empty because u was asserted
    // nonzero.
    for (UINT v = u; v; v >>= 4) digits.insert(digits.begin(), hex[v & 15]);
    EXPECT_EQ(s, u"C:\\Users\\alice\\AppData\\Local\\Temp\\prf" + digits + u".TMP");
    WIN32_FILE_ATTRIBUTE_DATA d;
    ASSERT_TRUE(GetFileAttributesExW(name, GetFileExInfoStandard, &d));
    EXPECT_EQ(d.nFileSizeLow, 0u);
  }
  EXPECT_EQ(names.size(), 3u);

  // A given number only forms the name.
  WCHAR name[MAX_PATH];
  // A nonzero number comes back unchanged and no file is made. The folder has no trailing
  // backslash here, so one must be added, and a prefix shorter than three characters is used
  // whole.
  EXPECT_EQ(GetTempFileNameW(u"C:\\Windows\\Temp", u"~q", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::u16string(name), u"C:\\Windows\\Temp\\~q1A2B.TMP");
  EXPECT_FALSE(fs::exists(root().host("Windows/Temp/~q1A2B.TMP")));
  EXPECT_EQ(GetTempFileNameW(u"C:\\NoSuchDir", u"prf", 0, name), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  char ansi[MAX_PATH];
  ASSERT_NE(GetTempFileNameA("C:\\Windows\\Temp", "abc", 0, ansi), 0u);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(std::string(ansi).rfind("C:\\Windows\\Temp\\abc", 0), 0u);
  EXPECT_EQ(GetFileAttributesA(ansi), DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(FolderTest, TempFileNamesStayUniqueAcrossThreads) {
  constexpr int kThreads = 8, kEach = 40;
  // Sized before the threads start, so the outer vector never moves and each thread appends only
  // to its own element without a lock.
  std::vector<std::vector<std::u16string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) {
        WCHAR name[MAX_PATH];
        // A failed call adds nothing and shows up later as a total below 320.
        if (GetTempFileNameW(u"C:\\Windows\\Temp", u"prf", 0, name)) made[t].push_back(name);
      }
    });
  for (auto &th : threads) th.join();
  std::set<std::u16string> all;
  for (auto &v : made) all.insert(v.begin(), v.end());
  // The set drops duplicates, so 8 * 40 = 320 entries means no two threads got the same name.
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
  size_t files = 0;
  for (auto &e : fs::directory_iterator(root().host("Windows/Temp"))) files += e.is_regular_file();
  // Counts every regular file in the folder, so it relies on Windows/Temp holding none at the
  // start.
  EXPECT_EQ(files, size_t(kThreads * kEach));
}

TEST_F(FolderTest, SpecialFoldersExistWhenAskedFor) {
  struct Case { int csidl; const char16_t *path; const char *host; } cases[] = {
      {CSIDL_COMMON_APPDATA, u"C:\\ProgramData", "ProgramData"},
      {CSIDL_APPDATA, u"C:\\Users\\alice\\AppData\\Roaming", "Users/alice/AppData/Roaming"},
      {CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, u"C:\\Users\\alice\\AppData\\Local", "Users/alice/AppData/Local"},
      {CSIDL_PROFILE, u"C:\\Users\\alice", "Users/alice"},
      {CSIDL_DESKTOPDIRECTORY, u"C:\\Users\\alice\\Desktop", "Users/alice/Desktop"},
      {CSIDL_DESKTOP, u"C:\\Users\\alice\\Desktop", "Users/alice/Desktop"},
      {CSIDL_PROGRAM_FILES, u"C:\\Program Files", "Program Files"},
      {CSIDL_WINDOWS, u"C:\\Windows", "Windows"},
      {CSIDL_SYSTEM, u"C:\\Windows\\System32", "Windows/System32"},
  };
  // The path text alone is not enough: each folder must also exist on the host after the call.
  // CSIDL_FLAG_CREATE is combined with one id and must not disturb the lookup.
  for (auto &c : cases) {
    WCHAR path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::u16string(path), c.path);
    EXPECT_TRUE(fs::is_directory(root().host(c.host))) << c.host;
  }
  WCHAR path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x00FF, nullptr, 0, path), E_INVALIDARG);
  char ansi[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, ansi), S_OK);
  EXPECT_STREQ(ansi, "C:\\ProgramData");

  // System folders with the two-call size protocol.
  EXPECT_EQ(GetSystemDirectoryW(nullptr, 0), 20u);
  // "C:\Windows\System32" has 19 characters, so 20 is the smallest buffer that works. Success
  // returns the length without the terminator, a short buffer returns the size with it;
  // "C:\Windows" shows both sides with 10 and 11.
  EXPECT_EQ(GetSystemDirectoryW(path, 20), 19u);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32");
  EXPECT_EQ(GetWindowsDirectoryW(path, 10), 11u);
  EXPECT_EQ(GetWindowsDirectoryW(path, 11), 10u);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows");
  EXPECT_EQ(GetSystemWindowsDirectoryW(path, MAX_PATH), 10u);
  EXPECT_EQ(GetSystemDirectoryA(ansi, MAX_PATH), 19u);
  EXPECT_STREQ(ansi, "C:\\Windows\\System32");
  EXPECT_EQ(GetWindowsDirectoryA(ansi, MAX_PATH), 10u);
}

TEST(ShellPath, Helpers) {
  // A spec may list several patterns split by semicolons, with blanks after the separator ignored.
  // The whole name has to match, so "a?" refuses "abc".
  struct Match { const char16_t *file, *spec; BOOL match; } matches[] = {
      {u"Report.DOC", u"*.doc", TRUE},
      {u"Report.doc", u"*.xls; *.DOC", TRUE},
      {u"Report.doc", u"*.xls;*.txt", FALSE},
      {u"Q1 results.xlsx", u"Q? *", TRUE},
      {u"anything", u"*.*", TRUE},
      {u"abc", u"a?", FALSE},
      {u"http://host/page", u"http://*", TRUE},
  };
  for (auto &m : matches) EXPECT_EQ(PathMatchSpecW(m.file, m.spec), m.match) << plat::ToUtf8(m.file) << " " << plat::ToUtf8(m.spec);
  EXPECT_TRUE(PathMatchSpecA("setup.ini", "*.INI"));

  WCHAR p[MAX_PATH] = u"C:\\Windows";
  // Appending also resolves "..", so "System32\.." cancels out. The steps below keep editing the
  // same buffer, and each relies on the result before it.
  EXPECT_TRUE(PathAppendW(p, u"System32\\..\\Temp\\x.tmp"));
  EXPECT_EQ(std::u16string(p), u"C:\\Windows\\Temp\\x.tmp");
  EXPECT_EQ(std::u16string(PathFindFileNameW(p)), u"x.tmp");
  EXPECT_EQ(std::u16string(PathFindExtensionW(p)), u".tmp");
  EXPECT_TRUE(PathRenameExtensionW(p, u".dat"));
  EXPECT_EQ(std::u16string(p), u"C:\\Windows\\Temp\\x.dat");
  PathRemoveExtensionW(p);
  EXPECT_EQ(std::u16string(p), u"C:\\Windows\\Temp\\x");
  EXPECT_TRUE(PathRemoveFileSpecW(p));
  EXPECT_EQ(std::u16string(p), u"C:\\Windows\\Temp");
  EXPECT_TRUE(PathRemoveFileSpecW(p));
  // The first removal left "C:\Windows\Temp", and these two go through "C:\Windows" to "C:\". The
  // root cannot be cut further, so the next call returns false.
  EXPECT_TRUE(PathRemoveFileSpecW(p));
  EXPECT_EQ(std::u16string(p), u"C:\\");
  EXPECT_FALSE(PathRemoveFileSpecW(p));
  // The root already ends in a backslash, so nothing is added. The returned pointer is at the
  // terminator, and three characters back is the start of "C:\".
  EXPECT_EQ(std::u16string(PathAddBackslashW(p) - 3), u"C:\\");
  WCHAR q[MAX_PATH] = u"C:\\a";
  EXPECT_EQ(std::u16string(PathAddBackslashW(q)), u"");
  EXPECT_EQ(std::u16string(q), u"C:\\a\\");
  EXPECT_EQ(std::u16string(PathCombineW(q, u"C:\\Dir\\Sub", u"..\\file.ini")), u"C:\\Dir\\file.ini");
  // A leading backslash keeps only the drive of the first path, while a full path with its own
  // drive replaces it altogether.
  EXPECT_EQ(std::u16string(PathCombineW(q, u"C:\\Dir", u"\\Other\\f")), u"C:\\Other\\f");
  EXPECT_EQ(std::u16string(PathCombineW(q, u"C:\\Dir", u"D:\\f")), u"D:\\f");
  // The dot belongs to a folder name, so the file has no extension and the result points at an
  // empty string.
  EXPECT_EQ(std::u16string(PathFindExtensionW(u"C:\\dir.v2\\file")), u"");
  WCHAR s[MAX_PATH] = u"C:\\dir\\name.txt";
  PathStripPathW(s);
  EXPECT_EQ(std::u16string(s), u"name.txt");
  EXPECT_TRUE(PathIsRelativeW(u"dir\\x"));
  EXPECT_FALSE(PathIsRelativeW(u"\\dir"));
  // A drive letter alone makes a path count as not relative, even without a backslash after the
  // colon.
  EXPECT_FALSE(PathIsRelativeW(u"C:x"));
  std::u16string longPath(MAX_PATH - 2, u'a');
  WCHAR l[MAX_PATH];
  std::copy(longPath.begin(), longPath.end(), l);
  // std::copy moves only the 258 characters, so the terminator is written by hand. A backslash and
  // "bcd" would make 262, more than MAX_PATH holds, and the append must fail.
  l[longPath.size()] = 0;
  EXPECT_FALSE(PathAppendW(l, u"bcd"));
}

TEST_F(FolderTest, PathFileExists) {
  root().writeFile("Windows/System32/QXUSBEXT.DLL", "x");
  // The file was written in upper case, so the lookup has to ignore case in every part of the
  // path.
  EXPECT_TRUE(PathFileExistsW(u"c:\\windows\\system32\\qxusbext.dll"));
  EXPECT_TRUE(PathFileExistsA("C:\\WINDOWS"));
  EXPECT_TRUE(PathIsDirectoryW(u"C:\\WINDOWS"));
  EXPECT_FALSE(PathIsDirectoryW(u"C:\\Windows\\System32\\QXUSBEXT.DLL"));
  EXPECT_FALSE(PathFileExistsW(u"C:\\Windows\\System32\\none.dll"));
  // ".." at the drive root must not climb out of the drive and find a tmp folder of the host.
  EXPECT_FALSE(PathFileExistsW(u"C:\\..\\tmp"));
}

} // namespace
