/*
 * Checks the private profile calls, their win.ini counterparts and the section calls against real
 * INI files placed under a per-test machine root. The fixture writes one shared sample file, and
 * tests that need other content write their own beside it. Reads are judged by three things
 * together: the returned length, the exact buffer contents with NULs, and sentinel characters
 * beyond the given size. Writes are judged by comparing the raw bytes of the file afterwards, so
 * line endings, encoding and untouched lines count too. Several tests edit one file step by step,
 * so their statements depend on the order in which they stand.
 */
#include <gtest/gtest.h>
#include "machine_root.h"
#include "internal.h"
#include "child_processes.h"
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using WString = std::u16string;

// The fixture file, written as the data files are: comments, blanks around
// names and values, a list value ended by ';', quotes, backslashes.
const char kIni[] =
    "; factory settings\r\n"
    "[Lists]\r\n"
    "  PaperEntry = 1,2,3;  \r\n"
    "Quoted=\"  spaced value  \"\r\n"
    "Single='x'\r\n"
    "Path=C:\\temp\\valcode.csv\r\n"
    "NoEquals\r\n"
    "Semi=a;b ;c\r\n"
    "Empty=\r\n"
    "  ;Hidden=1\r\n"
    "\r\n"
    "[Second]\r\n"
    "Alpha=1\r\n"
    "Beta=2\r\n"
    "[lists]\r\n"
    "PaperEntry=shadowed\r\n";

// gtest builds a new fixture object and runs SetUp for each test, so a test may change or delete
// QXPT.INI without affecting the next one.
class ProfileTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    root().writeFile("Windows/QXPT.INI", kIni);
  }
  // Returns the file's bytes as stored, bypassing the profile calls, so a fault shared by reading
  // and writing can't hide itself.
  std::string file(const char *rel) { return root().readFile(rel); }
};

// One string read and its outcome. The ret member leaves out the closing NUL, and for name lists
// it counts the NUL after each name but not the extra one that ends the list.
struct StringCase {
  const char16_t *app;
  const char16_t *key;
  const char16_t *def;
  DWORD size;
  DWORD ret;
  WString buf; // expected leading characters of the buffer, NULs included
};

TEST_F(ProfileTest, StringReadsFollowTheDocumentedRules) {
  using namespace std::string_literals;
  // The s suffix matters: it takes the length from the literal, so embedded NULs stay in buf,
  // while building a string from a plain pointer would stop at the first one. For a list cut at
  // size 15, ret is 13: "PaperEntry", its NUL and "Qu", with two NULs filling the last two places.
  const StringCase cases[] = {
      {u"Lists", u"PaperEntry", u"d", 64, 6, u"1,2,3;\0"s},          // ';' is data, blanks trimmed
      {u"LISTS", u"paperentry", u"d", 64, 6, u"1,2,3;\0"s},          // names without case, first section wins
      {u"Lists", u"Quoted", u"d", 64, 16, u"  spaced value  \0"s},   // one pair of quotes stripped
      {u"Lists", u"Single", u"d", 64, 1, u"x\0"s},
      {u"Lists", u"Path", u"d", 64, 19, u"C:\\temp\\valcode.csv\0"s}, // backslashes untouched
      {u"Lists", u"Semi", u"d", 64, 6, u"a;b ;c\0"s},
      {u"  Second  ", u"Alpha", u"d", 64, 1, u"1\0"s},                // blanks around the caller's names ignored
      {u"Second", u"  Beta\t ", u"d", 64, 1, u"2\0"s},
      {u" Second ", nullptr, u"d", 64, 11, u"Alpha\0Beta\0\0"s},
      {u"Lists", u"Empty", u"d", 64, 0, u"\0"s},                     // present and empty: no default
      {u"Lists", u"NoEquals", u"d", 64, 0, u"\0"s},
      {u"Lists", u";Hidden", u"dflt", 64, 4, u"dflt\0"s},            // comment lines are no keys
      {u"Lists", u"Missing", u"  dflt  ", 64, 6, u"  dflt\0"s},      // default loses trailing blanks
      {u"Nowhere", u"Key", nullptr, 64, 0, u"\0"s},
      {u"Lists", u"PaperEntry", u"d", 4, 3, u"1,2\0"s},               // cut value: nSize-1
      {u"Lists", u"PaperEntry", u"d", 7, 6, u"1,2,3;\0"s},            // exactly fits
      {u"Lists", nullptr, u"d", 256, 50,
       u"PaperEntry\0Quoted\0Single\0Path\0NoEquals\0Semi\0Empty\0\0"s},
      {u"Lists", nullptr, u"d", 15, 13, u"PaperEntry\0Qu\0\0"s},        // key list cut mid-name: nSize-2
      {u"Lists", nullptr, u"d", 2, 0, u"\0\0"s},
      {u"Nowhere", nullptr, u"d", 16, 0, u"\0\0"s},
      {nullptr, nullptr, u"d", 64, 19, u"Lists\0Second\0lists\0\0"s}, // section names in file order
      {nullptr, u"ignored", u"d", 9, 7, u"Lists\0S\0\0"s},
  };
  for (const StringCase &c : cases) {
    SCOPED_TRACE(std::string("case ") + plat::ToUtf8(plat::View(c.app)) + "/" + plat::ToUtf8(plat::View(c.key)) +
                 " size " + std::to_string(c.size));
    // The buffer is four characters longer than the size passed in, so writing slightly past the
    // limit hits a '#' inside the vector and not foreign memory.
    std::vector<WCHAR> buf(c.size + 4, u'#');
    DWORD ret = GetPrivateProfileStringW(c.app, c.key, c.def, buf.data(), c.size, TEXT("QXPT.INI"));
    EXPECT_EQ(ret, c.ret);
    // Compares by the expected length, not up to the first NUL, so the double NUL that ends a list
    // is checked as well.
    EXPECT_EQ(WString(buf.data(), c.buf.size()), c.buf);
    EXPECT_EQ(buf[c.size], u'#') << "wrote past nSize";
  }
}

TEST_F(ProfileTest, LongValueIsCutAtTheBufferSize) {
  std::string value(600, 'v');
  // Marks the two characters on either side of the cut. With a size of 520, 519 characters fit:
  // index 518 ('L') is the last one kept, and index 519 ('X') must give way to the NUL.
  value[518] = 'L';
  value[519] = 'X';
  root().writeFile("Windows/long.ini", "[S]\nk=" + value + "\n");
  std::vector<WCHAR> buf(600, u'#');
  EXPECT_EQ(GetPrivateProfileStringW(TEXT("S"), TEXT("k"), TEXT(""), buf.data(), 520, TEXT("long.ini")), 519u);
  EXPECT_EQ(buf[518], u'L');
  EXPECT_EQ(buf[519], u'\0');
  EXPECT_EQ(buf[520], u'#');
  // 601 is the smallest size that holds the 600 characters and their NUL, so nothing is cut here.
  std::vector<WCHAR> whole(601);
  EXPECT_EQ(GetPrivateProfileStringW(TEXT("S"), TEXT("k"), TEXT(""), whole.data(), 601, TEXT("long.ini")), 600u);
}

TEST_F(ProfileTest, SectionReadListsPairsAndCutsAtSizeMinusTwo) {
  using namespace std::string_literals;
  // Section reads trim blanks around names and values but keep the quotes that a string read would
  // strip. The comment line is left out, and the pairs of the later [lists] section are not merged
  // in.
  const WString all = u"PaperEntry=1,2,3;\0Quoted=\"  spaced value  \"\0Single='x'\0"
                      u"Path=C:\\temp\\valcode.csv\0NoEquals\0Semi=a;b ;c\0Empty=\0\0"s;
  std::vector<WCHAR> buf(256, u'#');
  // The result counts the NUL behind each pair but not the final one, hence size() - 1.
  EXPECT_EQ(GetPrivateProfileSectionW(TEXT("lists"), buf.data(), 256, TEXT("QXPT.INI")), DWORD(all.size() - 1));
  EXPECT_EQ(WString(buf.data(), all.size()), all);
  // Refilled so that the '#' expected at index 12 proves the short read stopped at its limit and
  // isn't left to the earlier, longer result.
  std::fill(buf.begin(), buf.end(), u'#');
  EXPECT_EQ(GetPrivateProfileSectionW(TEXT("Lists"), buf.data(), 12, TEXT("QXPT.INI")), 10u);
  EXPECT_EQ(WString(buf.data(), 13), u"PaperEntry\0\0#"s);
  // The buffer still holds "PaperEntry" from the previous read, so the check on buf[0] shows that
  // a missing section clears it.
  EXPECT_EQ(GetPrivateProfileSectionW(TEXT("None"), buf.data(), 12, TEXT("QXPT.INI")), 0u);
  EXPECT_EQ(buf[0], u'\0');

  std::vector<WCHAR> names(8, u'#');
  // Six characters fit beside the two closing NULs, and "Lists" with its own NUL uses them up.
  // That is why three NULs follow the name and nothing of "Second" appears.
  EXPECT_EQ(GetPrivateProfileSectionNamesW(names.data(), 8, TEXT("QXPT.INI")), 6u);
  EXPECT_EQ(WString(names.data(), 8), u"Lists\0\0\0"s);
}

// An empty section and a missing one both return 0 characters, so a caller can tell them apart
// only by the last error. For [Full] the 4 is "k=v" plus its NUL.
TEST_F(ProfileTest, SectionReadTellsAnEmptySectionFromAMissingOne) {
  root().writeFile("Windows/sect.ini", "[Empty]\n[Full]\nk=v\n");
  WCHAR buf[64];
  struct Case {
    LPCWSTR section, file;
    DWORD chars, error;
  } cases[] = {{TEXT("Empty"), TEXT("sect.ini"), 0, ERROR_SUCCESS},
               {TEXT("full"), TEXT("sect.ini"), 4, ERROR_SUCCESS},
               {TEXT("Absent"), TEXT("sect.ini"), 0, ERROR_FILE_NOT_FOUND},
               {TEXT("Empty"), TEXT("nofile.ini"), 0, ERROR_FILE_NOT_FOUND}};
  for (const Case &c : cases) {
    // A leftover value that matches neither expected error, so the call has to set the last error
    // itself, even to ERROR_SUCCESS when it succeeds.
    SetLastError(12345);
    EXPECT_EQ(GetPrivateProfileSectionW(c.section, buf, 64, c.file), c.chars);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// The default of 77 is used when the key is missing or its value is empty. Text without leading
// digits gives 0 instead, and trailing text is dropped, so "12abc" gives 12.
TEST_F(ProfileTest, IntegerSyntax) {
  // Overflow wraps at 32 bits: 4294967297 is 2^32 + 1 and reads as 1. A leading zero does not mean
  // octal, so 010 reads as 10.
  root().writeFile("Windows/int.ini",
                   "[N]\ndec=42\nplus=+7\nneg=-5\nhex=0x1F\nHEX=0X1f\nneghex=-0x10\ntrail=12abc\nword=abc\n"
                   "empty=\nquoted=\"15\"\nwrap=4294967297\nbarehex=0x\nspaced=1 2\noctal=010\nblank=  9  \n");
  struct {
    const char16_t *key;
    UINT want;
  } cases[] = {
      {u"dec", 42},    {u"plus", 7},      {u"neg", UINT(-5)},  {u"hex", 31},      {u"HEX", 31},
      {u"neghex", UINT(-16)}, {u"trail", 12}, {u"word", 0},     {u"empty", 77},    {u"quoted", 15},
      {u"wrap", 1},    {u"barehex", 0},   {u"spaced", 1},      {u"octal", 10},    {u"blank", 9},
      {u"missing", 77},
  };
  for (const auto &c : cases)
    EXPECT_EQ(GetPrivateProfileIntW(TEXT("N"), c.key, 77, TEXT("int.ini")), c.want) << plat::ToUtf8(c.key);
  // The result is unsigned, so a negative default or value comes back as its 32-bit pattern: -1
  // arrives as 4294967295.
  EXPECT_EQ(GetPrivateProfileIntW(TEXT("N"), TEXT("dec"), -1, TEXT("absent.ini")), UINT(-1));
  EXPECT_EQ(GetPrivateProfileIntA("N", "neg", 0, "int.ini"), UINT(-5));
}

// The steps build on each other's files, so a changed or moved step alters the expected contents
// further down.
TEST_F(ProfileTest, WritesCreateReplaceInsertAndDelete) {
  // A new file gets the section and the key.
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("Sec"), TEXT("Key"), TEXT("v 1;"), TEXT("new.ini")));
  // A file created by the call gets CRLF line ends. The ';' is stored as part of the value.
  EXPECT_EQ(file("Windows/new.ini"), "[Sec]\r\nKey=v 1;\r\n");
  // Blanks around the names given are dropped: " sec " is [Sec], "  Key  " is Key.
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT(" sec "), TEXT("  Key  "), TEXT("2"), TEXT("new.ini")));
  ASSERT_TRUE(WritePrivateProfileStringA(" Other ", " k ", "3", "new.ini"));
  EXPECT_EQ(file("Windows/new.ini"), "[Sec]\r\nKey=2\r\n[Other]\r\nk=3\r\n");
  // A null key removes the section, header included.
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("Other "), nullptr, nullptr, TEXT("new.ini")));
  EXPECT_EQ(file("Windows/new.ini"), "[Sec]\r\nKey=2\r\n");

  // This file uses bare LF, and the edits below have to follow it instead of adding CRLF.
  root().writeFile("Windows/edit.ini", "; keep me\n[A]\nx=1\n  Y = 2\n\n[B]\nz=3\n");
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("a"), TEXT("y"), TEXT("two"), TEXT("edit.ini")));
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("A"), TEXT("w"), TEXT("new"), TEXT("edit.ini")));
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("C"), TEXT("c"), TEXT("\"q\""), TEXT("edit.ini")));
  // Replacing "  Y = 2" through the name "y" drops the blanks but keeps the file's capital letter.
  // The new key w goes before the blank line that ends [A], and the unknown section C is added at
  // the end with the quotes of its value kept.
  EXPECT_EQ(file("Windows/edit.ini"), "; keep me\n[A]\nx=1\nY=two\nw=new\n\n[B]\nz=3\n[C]\nc=\"q\"\n");

  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("A"), TEXT("X"), nullptr, TEXT("edit.ini"))); // NULL value
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("b"), nullptr, nullptr, TEXT("edit.ini")));    // NULL key
  ASSERT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, TEXT("edit.ini")));      // flush
  // Removing [B] leaves the blank line above it, since that line belongs to the body of [A].
  EXPECT_EQ(file("Windows/edit.ini"), "; keep me\n[A]\nY=two\nw=new\n\n[C]\nc=\"q\"\n");

  // A read-only file is refused as CreateFileW refuses to open it for writing.
  const char16_t *edit = TEXT("C:\\Windows\\edit.ini");
  ASSERT_TRUE(SetFileAttributesW(edit, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(CreateFileW(edit, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Cleared before each refused call, so that the ERROR_ACCESS_DENIED checked next can't be left
  // over from the call before.
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringW(TEXT("A"), TEXT("Y"), TEXT("three"), TEXT("edit.ini")));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringA("A", "w", nullptr, "edit.ini"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileSectionW(TEXT("C"), nullptr, edit));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(file("Windows/edit.ini"), "; keep me\n[A]\nY=two\nw=new\n\n[C]\nc=\"q\"\n");
  EXPECT_EQ(GetFileAttributesW(edit), DWORD(FILE_ATTRIBUTE_READONLY));
  // With the attribute gone the same write succeeds, which ties the refusals to the attribute and
  // not to the arguments.
  ASSERT_TRUE(SetFileAttributesW(edit, FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(WritePrivateProfileStringW(TEXT("A"), TEXT("Y"), TEXT("three"), TEXT("edit.ini")));
  EXPECT_EQ(file("Windows/edit.ini"), "; keep me\n[A]\nY=three\nw=new\n\n[C]\nc=\"q\"\n");

  // Deleting from a missing file leaves it missing.
  EXPECT_TRUE(WritePrivateProfileStringW(TEXT("A"), TEXT("x"), nullptr, TEXT("none.ini")));
  EXPECT_TRUE(WritePrivateProfileStringW(TEXT("A"), nullptr, nullptr, TEXT("none.ini")));
  struct stat st;
  EXPECT_NE(stat(root().host("Windows/none.ini").c_str(), &st), 0);
}

TEST_F(ProfileTest, SectionWriteReplacesTheBody) {
  using namespace std::string_literals;
  root().writeFile("Windows/s.ini", "[A]\r\nold=1\r\n;note\r\n\r\n[B]\r\nb=2\r\n");
  // Two NULs end the list, as in the buffer of a section read. The s suffix keeps the ones inside.
  const WString pairs = u"n1=v1\0n2=v2\0\0"s;
  ASSERT_TRUE(WritePrivateProfileSectionW(TEXT("a"), pairs.c_str(), TEXT("s.ini")));
  ASSERT_TRUE(WritePrivateProfileSectionA("New", "k=v\0\0", "s.ini"));
  // Replacing the body drops the old key and the comment line, yet the blank line before [B] stays
  // as a separator.
  EXPECT_EQ(file("Windows/s.ini"), "[A]\r\nn1=v1\r\nn2=v2\r\n\r\n[B]\r\nb=2\r\n[New]\r\nk=v\r\n");
  // Null pairs delete the section together with its header.
  ASSERT_TRUE(WritePrivateProfileSectionW(TEXT("B"), nullptr, TEXT("s.ini")));
  EXPECT_EQ(file("Windows/s.ini"), "[A]\r\nn1=v1\r\nn2=v2\r\n\r\n[New]\r\nk=v\r\n");
}

TEST_F(ProfileTest, LineBreaksInNamesOrValuesAreRefused) {
  // Stored as it is, this value would end its line early and start a section of its own in the
  // file.
  EXPECT_FALSE(WritePrivateProfileStringW(TEXT("Lists"), TEXT("k"), TEXT("a\r\n[Evil]"), TEXT("QXPT.INI")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(WritePrivateProfileStringW(TEXT("Li\nsts"), TEXT("k"), TEXT("v"), TEXT("QXPT.INI")));
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, TEXT("k"), TEXT("v"), TEXT("QXPT.INI")));
  // A byte-for-byte match shows that the refused calls changed nothing, not even formatting.
  EXPECT_EQ(file("Windows/QXPT.INI"), kIni);
}

TEST_F(ProfileTest, Utf16FileIsReadAndStaysUtf16) {
  // Builds the expected bytes by hand: the FF FE mark, then each unit low byte first, so U+65E5
  // becomes E5 65.
  auto utf16 = [](const WString &s) {
    std::string out("\xFF\xFE", 2);
    for (char16_t c : s) out += char(c & 0xFF), out += char(c >> 8);
    return out;
  };
  root().writeFile("Windows/wide.ini", utf16(u"[\u65E5\u672C]\r\nName=\u30D7\u30EA\u30F3\u30BF\r\n"));
  WCHAR buf[32];
  EXPECT_EQ(GetPrivateProfileStringW(u"\u65E5\u672C", TEXT("name"), TEXT(""), buf, 32, TEXT("wide.ini")), 4u);
  EXPECT_EQ(WString(buf), u"\u30D7\u30EA\u30F3\u30BF");
  ASSERT_TRUE(WritePrivateProfileStringW(u"\u65E5\u672C", TEXT("Euro"), u"\u20AC\u0416", TEXT("wide.ini")));
  // The added line must be UTF-16 as well and must not bring a second mark; mixed encodings would
  // make the file unreadable.
  EXPECT_EQ(file("Windows/wide.ini"),
            utf16(u"[\u65E5\u672C]\r\nName=\u30D7\u30EA\u30F3\u30BF\r\nEuro=\u20AC\u0416\r\n"));
}

// Every read sees the file as it is now: rewritten in place with the same
// size, removed, or read under another ANSI code page.
TEST_F(ProfileTest, ReadsFollowTheFileAsItIsNow) {
  WCHAR buf[16];
  // The default "none" makes a missing file or key visible as a result of its own.
  auto read = [&] {
    GetPrivateProfileStringW(TEXT("S"), TEXT("k"), TEXT("none"), buf, 16, TEXT("live.ini"));
    return WString(buf);
  };
  root().writeFile("Windows/live.ini", "[S]\r\nk=1\r\n");
  EXPECT_EQ(read(), u"1");
  EXPECT_EQ(read(), u"1");
  root().writeFile("Windows/live.ini", "[S]\r\nk=2\r\n");
  EXPECT_EQ(read(), u"2");
  root().writeFile("Windows/live.ini", "[S]\r\nk=\xE9\r\n");
  // The file doesn't change between the next two reads, only the code page does: byte E9 is U+00E9
  // in 1252 and U+0439 in 1251. Text decoded earlier must therefore not be reused after a switch.
  PlatSetAnsiCodePage(1252);
  EXPECT_EQ(read(), u"\u00E9");
  PlatSetAnsiCodePage(1251);
  EXPECT_EQ(read(), u"\u0439");
  std::filesystem::remove(root().host("Windows/live.ini"));
  EXPECT_EQ(read(), u"none");
  // The name on disk now differs in case from the "live.ini" being read, and must still be found.
  root().writeFile("Windows/LIVE.INI", "[S]\r\nk=3\r\n");
  EXPECT_EQ(read(), u"3");
  // Read once its change lies a clock tick back, rewritten in place with the
  // same size and its modification time put back: the change time tells.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(read(), u"3");
  std::string host = root().host("Windows/LIVE.INI");
  struct stat before;
  ASSERT_EQ(stat(host.c_str(), &before), 0);
  root().writeFile("Windows/LIVE.INI", "[S]\r\nk=4\r\n");
  // Restoring both times leaves size and modification time as they were at the last read. The
  // change time can't be put back this way, because utimensat itself moves it forward.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
  EXPECT_EQ(read(), u"4");
}

TEST_F(ProfileTest, ByteCodedFilesUseTheAnsiCodePageOrUtf8) {
  PlatSetAnsiCodePage(1252);
  // 0x81 and 0x8D have no character in 1252: the line keeps its bytes.
  root().writeFile("Windows/ansi.ini", "[S]\r\nName=caf\xE9\r\nOdd=\x81\x8D\r\n");
  WCHAR w[16];
  EXPECT_EQ(GetPrivateProfileStringW(TEXT("S"), TEXT("Name"), TEXT(""), w, 16, TEXT("ansi.ini")), 4u);
  EXPECT_EQ(WString(w), u"caf\u00E9");
  char a[16];
  EXPECT_EQ(GetPrivateProfileStringA("s", "name", "", a, 16, "ansi.ini"), 4u);
  EXPECT_EQ(std::string(a), "caf\xE9");
  // Here the size counts bytes of the ANSI text: 3 leaves room for "ca" and the NUL.
  EXPECT_EQ(GetPrivateProfileStringA("S", "Name", "", a, 3, "ansi.ini"), 2u); // bytes, nSize-1
  EXPECT_EQ(std::string(a), "ca");
  // A cut key list keeps size minus two bytes, here "Nam", followed by two NULs.
  EXPECT_EQ(GetPrivateProfileStringA("S", nullptr, "", a, 5, "ansi.ini"), 3u);
  EXPECT_EQ(std::string(a, 5), std::string("Nam\0\0", 5));
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("S"), TEXT("Gr"), u"\u00FC", TEXT("ansi.ini")));
  ASSERT_TRUE(WritePrivateProfileStringA("S", "A", "\xE4", "ansi.ini"));
  // Both new values are stored as single 1252 bytes, whether they came in as UTF-16 or as ANSI.
  // The undecodable bytes of Odd survive two rewrites.
  EXPECT_EQ(file("Windows/ansi.ini"), "[S]\r\nName=caf\xE9\r\nOdd=\x81\x8D\r\nGr=\xFC\r\nA=\xE4\r\n");

  // The EF BB BF mark takes precedence over code page 1252, which is still set: the three bytes of
  // k read as one character. U+65E5 has no place in 1252, so the write below works only if the
  // file stays UTF-8.
  root().writeFile("Windows/utf8.ini", "\xEF\xBB\xBF[S]\nk=\xE2\x82\xAC\n");
  EXPECT_EQ(GetPrivateProfileStringW(TEXT("S"), TEXT("k"), TEXT(""), w, 16, TEXT("utf8.ini")), 1u);
  EXPECT_EQ(WString(w), u"\u20AC");
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("S"), TEXT("j"), u"\u65E5", TEXT("utf8.ini")));
  EXPECT_EQ(file("Windows/utf8.ini"), "\xEF\xBB\xBF[S]\nk=\xE2\x82\xAC\nj=\xE6\x97\xA5\n");
}

TEST_F(ProfileTest, FullPathsAndWinIni) {
  WCHAR buf[16];
  EXPECT_FALSE(WritePrivateProfileStringW(TEXT("S"), TEXT("k"), TEXT("v"), TEXT("C:\\NoSuchDir\\x.ini")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("S"), TEXT("k"), TEXT("v"), TEXT("c:\\programdata\\Q.ini")));
  // The lower-case directory in the path reaches the existing ProgramData, while the new file
  // takes its name as the caller spelled it.
  EXPECT_EQ(file("ProgramData/Q.ini"), "[S]\r\nk=v\r\n");
  EXPECT_EQ(GetPrivateProfileStringW(TEXT("S"), TEXT("k"), TEXT(""), buf, 16, TEXT("C:\\PROGRAMDATA\\q.INI")), 1u);

  ASSERT_TRUE(WriteProfileStringW(TEXT("windows"), TEXT("device"), TEXT("P,winspool,Ne00:")));
  EXPECT_EQ(file("Windows/win.ini"), "[windows]\r\ndevice=P,winspool,Ne00:\r\n");
  // The stored value has 16 characters, one too many for a buffer of 16 that also needs the NUL,
  // so 15 are returned and the last ':' is lost.
  EXPECT_EQ(GetProfileStringW(TEXT("Windows"), TEXT("Device"), TEXT(""), buf, 16), 15u);
  EXPECT_EQ(GetProfileIntW(TEXT("windows"), TEXT("none"), 3), 3u);
}

TEST_F(ProfileTest, RewriteKeepsModeAndOwner) {
  std::string path = root().host("Windows/QXPT.INI");
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  // Giving a file to another user generally takes root rights, so ownership is checked only then;
  // the mode is checked either way.
  bool root_user = geteuid() == 0;
  if (root_user) {
    ASSERT_EQ(chown(path.c_str(), 1234, 2345), 0);
  }
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("Second"), TEXT("Gamma"), TEXT("3"), TEXT("QXPT.INI")));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also carries, leaving the permissions to
  // compare.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  if (root_user) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
  }
  // No temporary file is left behind.
  for (const auto &e : std::filesystem::directory_iterator(root().host("Windows")))
    EXPECT_EQ(e.path().filename().string().rfind(".QXPT", 0), std::string::npos) << e.path();
}

// A write to one key rewrites shared content, so two processes that both read the old file before
// either stores its own would lose a key. The keys carry the process number, so 80 distinct ones
// must be there at the end.
TEST_F(ProfileTest, TwoProcessesWritingAtOnceKeepEveryWrite) {
  constexpr int kKeys = 40;
  // Read here first: what this process keeps of the file must not hide the
  // children's writes.
  EXPECT_EQ(GetPrivateProfileIntW(TEXT("Shared"), TEXT("p0_0"), 0, TEXT("QXPT.INI")), 0u);
  qxtest::RunInChildren(2, [&](int p) {
    bool ok = true;
    for (int k = 0; k < kKeys; ++k) {
      WString key = plat::FromUtf8("p" + std::to_string(p) + "_" + std::to_string(k));
      // The call stands before "&& ok" so that it still runs after an earlier failure; the other
      // way round, short-circuiting would skip the remaining writes.
      ok = WritePrivateProfileStringW(TEXT("Shared"), key.c_str(), TEXT("1"), TEXT("QXPT.INI")) && ok;
    }
    return ok;
  });
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < kKeys; ++k) {
      WString key = plat::FromUtf8("p" + std::to_string(p) + "_" + std::to_string(k));
      EXPECT_EQ(GetPrivateProfileIntW(TEXT("Shared"), key.c_str(), 0, TEXT("QXPT.INI")), 1u) << plat::ToUtf8(key);
    }
  WCHAR buf[16];
  // A key from the original file must also have outlived the competing rewrites; 1 is the length
  // of Beta's value "2".
  EXPECT_EQ(GetPrivateProfileStringW(TEXT("Second"), TEXT("Beta"), TEXT(""), buf, 16, TEXT("QXPT.INI")), 1u);
}

} // namespace
