// lstr*, case mapping, character walks, wsprintf and MulDiv.
#include <gtest/gtest.h>
#include "machine_root.h"
#include "winapi.h"
#include <climits>
#include <string>

namespace {

class Strings : public qxtest::MachineRootTest {};

// Formats into a fixed buffer and returns the text up to the first terminator. The returned count
// must equal that length, so each use also checks wsprintfW's result. 1100 units are enough
// because the formatter stops at 1024.
template <class... A> std::u16string W(const WCHAR *fmt, A... args) {
  WCHAR buf[1100];
  int n = wsprintfW(buf, fmt, args...);
  std::u16string s(buf);
  EXPECT_EQ(n, static_cast<int>(s.size())) << "for format of length " << std::u16string(fmt).size();
  return s;
}

template <class... A> std::string A_(const char *fmt, A... args) {
  char buf[1100];
  int n = wsprintfA(buf, fmt, args...);
  std::string s(buf);
  EXPECT_EQ(n, static_cast<int>(s.size()));
  return s;
}

TEST_F(Strings, WideFormatterConversions) {
  // %i is a plain synonym of %d.
  EXPECT_EQ(W(u"%d|%i", 42, -7), u"42|-7");
  // Width 5 counts the minus sign: -42 pads to two blanks and three characters, while zero fill
  // goes between sign and digits, giving -0042.
  EXPECT_EQ(W(u"[%5d][%-5d][%05d]", -42, 42, -42), u"[  -42][42   ][-0042]");
  EXPECT_EQ(W(u"%d %u", INT_MIN, 0xFFFFFFFFu), u"-2147483648 4294967295");
  // The prefix follows the case of the conversion letter: 255 gives 0xff with %#x but 0XFF with
  // %#X.
  EXPECT_EQ(W(u"%x %X %#x %#X %08X", 0xABCDEFu, 0xABCDEFu, 255u, 255u, 0x1Fu), u"abcdef ABCDEF 0xff 0XFF 0000001F");
  // %ld and %lx are 32-bit.
  EXPECT_EQ(W(u"%ld %lu %lx", -1, 0xFFFFFFFFu, 0xDEADBEEFu), u"-1 4294967295 deadbeef");
  EXPECT_EQ(W(u"%I64d %I64u %I64X", -5000000000LL, 18446744073709551615ULL, 0x123456789ABCDEFULL),
            u"-5000000000 18446744073709551615 123456789ABCDEF");
  EXPECT_EQ(W(u"%I64d|%d", 1LL << 40, 9), u"1099511627776|9"); // the 64-bit argument is consumed whole
  // Precision sets the least number of digits and width then pads with blanks. %hd keeps the low
  // 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(W(u"%.3d %5.3d %hd", 7, 7, 70000), u"007   007 4464");
  EXPECT_EQ(W(u"%c%c%lc", u'\u00E9', u'x', u'\u65E5'), u"\u00E9x\u65E5");
  // In the wide formatter %S and %hs take narrow text, while %s and %ls take wide text.
  EXPECT_EQ(W(u"%s|%ls|%S|%hs", u"wide", u"also", "narrow", "ansi"), u"wide|also|narrow|ansi");
  // Precision cuts the source before width pads it, so %.0s prints nothing even for a nonempty
  // string.
  EXPECT_EQ(W(u"[%.2s][%-6s][%6s][%.0s]", u"abc", u"ab", u"ab", u"abc"), u"[ab][ab    ][    ab][]");
  EXPECT_EQ(W(u"%s %S", static_cast<LPCWSTR>(nullptr), static_cast<LPCSTR>(nullptr)), u"(null) (null)");
  // An unknown conversion loses its percent sign and keeps its letter.
  EXPECT_EQ(W(u"100%% %y"), u"100% y");
  EXPECT_EQ(W(u"%f|%o", 1.0, 8u), u"f|o");  // no floating point or octal in this formatter
  EXPECT_EQ(W(u"Windows NT %d.%d Build %d %s", 6, 1, 7601, u"Service Pack 1"),
            u"Windows NT 6.1 Build 7601 Service Pack 1");
}

TEST_F(Strings, AnsiTextInWideFormatUsesAnsiCodePage) {
  EXPECT_EQ(W(u"%S", "\xE9"), u"\u00E9");
  PlatSetAnsiCodePage(932);
  EXPECT_EQ(W(u"%S%C", "\x93\xFA", 'A'), u"\u65E5A");
  // In the narrow formatter %S and %ls take wide text and convert it to the ANSI code page, one
  // character becoming two bytes here.
  EXPECT_EQ(A_("%s|%S|%ls", "\x93\xFA", u"\u672C", u"\u65E5"), "\x93\xFA|\x96\x7B|\x93\xFA");
}

TEST_F(Strings, AnsiFormatter) {
  // The capital forms swap width: here %S and %C take wide arguments, each of which fits one byte
  // of the code page.
  EXPECT_EQ(A_("%s|%hs|%S|%c|%C", "a", "b", u"\u00E9", 'x', u'\u00FC'), "a|b|\xE9|x|\xFC");
  EXPECT_EQ(A_("%-4d|%04X|%I64u", 5, 0xBEEFu, 1ULL << 33), "5   |BEEF|8589934592");
}

// Output stops at 1024 characters, terminator included.
TEST_F(Strings, FormatterOutputLimit) {
  // Source and buffers are both well over the limit, so a formatter that failed to stop would show
  // up as a wrong count and not as an overrun. The exclamation mark after the long text is never
  // reached.
  std::u16string longText(2000, u'x');
  WCHAR wide[2100];
  EXPECT_EQ(wsprintfW(wide, u"%s!", longText.c_str()), 1023);
  EXPECT_EQ(std::u16string(wide), longText.substr(0, 1023));
  std::string longAnsi(1500, 'y');
  char ansi[2100];
  // The limit covers the whole output, not one argument: 2 literal characters plus 1021 of the
  // string make 1023.
  EXPECT_EQ(wsprintfA(ansi, "ab%s", longAnsi.c_str()), 1023);
  EXPECT_EQ(ansi[1023], '\0');
}

// Checks the result code and returns what was left in the buffer. The array has 512 units, so cch
// must not exceed that. It must also not be 0, since the buffer would stay unwritten and have no
// terminator to stop the conversion to a string.
template <class... A> std::u16string P(HRESULT expected, size_t cch, const WCHAR *fmt, A... args) {
  WCHAR buf[512];
  EXPECT_EQ(StringCchPrintfW(buf, cch, fmt, args...), expected);
  return buf;
}

// The runtime's printf forms, cut to the buffer with a terminator.
TEST_F(Strings, SafePrintf) {
  EXPECT_EQ(P(S_OK, 64, u"%+d % d %+d %o %#o", 5, 5, -5, 8u, 8u), u"+5  5 -5 10 010");
  // Each star takes an int from the arguments ahead of its value: 4 and 7 give a right-aligned 7,
  // 3 and 7 a left-aligned one, and 2 cuts abc to ab.
  EXPECT_EQ(P(S_OK, 64, u"[%*d][%-*d][%.*s]", 4, 7, 3, 7, 2, u"abc"), u"[   7][7  ][ab]");
  EXPECT_EQ(P(S_OK, 64, u"%.2f %6.1f %e %g", 3.14159, -2.26, 1500.0, 0.5), u"3.14   -2.3 1.500000e+03 0.5");
  EXPECT_EQ(P(S_OK, 64, u"%08.3f|%lld|%zu|%ls|%hs", -1.5, -1LL << 40, size_t{7}, u"w", "n"),
            u"-001.500|-1099511627776|7|w|n");
  // The size counts the terminator, so 5 leaves room for 4 characters. The cut text is still
  // delivered along with the error, and 1234 on the next line fits exactly.
  EXPECT_EQ(P(STRSAFE_E_INSUFFICIENT_BUFFER, 5, u"%s", u"abcdefgh"), u"abcd");
  EXPECT_EQ(P(S_OK, 5, u"%d", 1234), u"1234");
  // A size of 0 leaves no room even for a terminator, so the call must fail without touching the
  // buffer. The x shows whether it did.
  WCHAR one[1] = {u'x'};
  EXPECT_EQ(StringCchPrintfW(one, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(one[0], u'x');
  char a[8];
  EXPECT_EQ(StringCchPrintfA(a, 8, "%S-%03d", u"\u00E9", 7), S_OK);
  EXPECT_EQ(std::string(a), "\xE9-007");
}

TEST_F(Strings, SafeCopyConcatLength) {
  WCHAR buf[6];
  EXPECT_EQ(StringCchCopyW(buf, 6, u"abc"), S_OK);
  // Five characters and the terminator fill all 6 units, so the next append has no room and leaves
  // the text as it was.
  EXPECT_EQ(StringCchCatW(buf, 6, u"de"), S_OK);
  EXPECT_EQ(std::u16string(buf), u"abcde");
  EXPECT_EQ(StringCchCatW(buf, 6, u"f"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"abcde");
  EXPECT_EQ(StringCchCopyW(buf, 6, u"0123456789"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"01234");
  // The count of 2 limits how much is read from the source, so stopping there is a success and not
  // a truncation.
  EXPECT_EQ(StringCchCopyNW(buf, 6, u"xyz", 2), S_OK);
  EXPECT_EQ(std::u16string(buf), u"xy");
  EXPECT_EQ(StringCchCopyW(buf, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);
  // The starting value differs from every expected length, which proves that the call stores its
  // result.
  size_t len = 99;
  EXPECT_EQ(StringCchLengthW(u"abc", 10, &len), S_OK);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(StringCchLengthW(u"abc", 3, &len), STRSAFE_E_INVALID_PARAMETER); // no terminator within 3
  EXPECT_EQ(len, 0u);
  // With no terminator inside the given size, the end of the existing text cannot be found. That
  // is a bad parameter, not a lack of room.
  WCHAR unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(StringCchCatW(unterminated, 3, u"d"), STRSAFE_E_INVALID_PARAMETER);
  char a[4];
  EXPECT_EQ(StringCchCopyA(a, 4, "abcd"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(a), "abc");
  EXPECT_EQ(StringCchLengthA(a, 4, &len), S_OK);
  EXPECT_EQ(len, 3u);
}

// Each row is a * b / c with its expected result. For example 5 * 1 / 2 = 2.5 gives 3 and -7 / 2 =
// -3.5 gives -4, while 7 / 3 goes down to 2. Failures return -1, which a caller cannot tell from a
// true quotient of -1.
TEST_F(Strings, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {10, 3, 2, 15},   {5, 1, 2, 3},     {-5, 1, 2, -3},   {5, -1, 2, -3},   {5, 1, -2, -3},
      {-5, -1, 2, 3},   {7, 1, 3, 2},     {8, 1, 3, 3},     {-7, 1, 2, -4},   {300, 254, 100, 762},
      {0, 5, 3, 0},     {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, 1, 1, INT_MIN},
      {65536, 65536, 65536, 65536},                    // the product needs 64 bits
      {1, 1, 0, -1},    {0, 0, 0, -1},                  // division by zero
      {INT_MAX, 2, 1, -1}, {INT_MIN, -1, 1, -1}, {INT_MIN, 2, 1, -1}, // overflow
  };
  for (const auto &c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST_F(Strings, LstrCopyConcatLength) {
  WCHAR buf[16];
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenA("abc"), 3);
  EXPECT_EQ(lstrcpyW(buf, u"abc"), buf);
  EXPECT_EQ(lstrcatW(buf, u"de"), buf);
  EXPECT_EQ(std::u16string(buf), u"abcde");
  EXPECT_EQ(lstrlenW(buf), 5);
  // The count includes the terminator, so 4 copies three characters and 1 leaves an empty string.
  EXPECT_EQ(lstrcpynW(buf, u"abcdef", 4), buf);
  EXPECT_EQ(std::u16string(buf), u"abc");
  lstrcpynW(buf, u"xyz", 1);
  EXPECT_EQ(buf[0], 0);
  buf[0] = u'k';
  lstrcpynW(buf, u"xyz", 0);  // nothing written
  EXPECT_EQ(buf[0], u'k');
  char a[8];
  lstrcpynA(a, "hello", 3);
  EXPECT_EQ(std::string(a), "he");
  // Both calls return their destination, which lets them be nested.
  EXPECT_EQ(lstrcatA(lstrcpyA(a, "ab"), "cd"), a);
  EXPECT_EQ(std::string(a), "abcd");
  // A null destination is reported by a null result instead of a fault.
  EXPECT_EQ(lstrcpyW(nullptr, u"a"), nullptr);
}

TEST_F(Strings, LstrComparisons) {
  // cmp is the expected sign with case counted, cmpi with case ignored. The results are compared
  // exactly, so they must be -1, 0 or 1.
  struct Case {
    const WCHAR *a, *b;
    int cmp, cmpi;
  } cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"ABC", -1, 0},     // lower case first when only case differs
      {u"a", u"B", -1, -1},        // letters compare without regard to case first
      {u"B", u"a", 1, 1},
      {u"ab", u"abc", -1, -1},
      {u"_x", u"ax", -1, -1},      // symbols before letters
      {u"9", u"a", -1, -1},        // digits before letters
      {u"\u00E9", u"f", -1, -1},   // an accented letter sorts with its base letter
      {u"e", u"\u00E9", -1, -1},
      {u"\u00C4", u"\u00E4", 1, 0},
      {u"\u0416", u"\u0436", 1, 0},
      {u"MODEL 5000", u"model 5000", 1, 0},
      {u"", nullptr, 0, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(lstrcmpW(c.a, c.b), c.cmp);
    EXPECT_EQ(lstrcmpiW(c.a, c.b), c.cmpi);
    // Swapping the arguments must flip the sign. The row with a null b is left out; it shows that
    // null compares equal to an empty string.
    if (c.b) {
      EXPECT_EQ(lstrcmpW(c.b, c.a), -c.cmp);
    }
  }
  EXPECT_EQ(lstrcmpiA("Hello", "HELLO"), 0);
  EXPECT_EQ(lstrcmpA("abc", "abd"), -1);
  // CompareStringW answers with CSTR_ codes, not signs, and keeps 0 for failure. A length of -1
  // means the string is terminated.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"Qel", -1, u"QEL", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"Qel", -1, u"QEL", -1), CSTR_LESS_THAN);
  // Explicit lengths of 3 end the comparison before the differing X and Y.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"abcX", 3, u"abcY", 3), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORENONSPACE, u"r\u00E9sum\u00E9", -1, u"resume", -1),
            CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "b", -1, "A", -1), CSTR_GREATER_THAN);
  SetLastError(0);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x80000000, u"a", -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(Strings, CaseMapping) {
  // The mapping works in place, one unit for one unit. Sharp s therefore stays as it is, having no
  // single-unit capital here, and final sigma does not survive the round trip: it becomes capital
  // sigma and then the ordinary small one.
  WCHAR s[] = u"stra\u00DFe \u00FF \u00F1 \u0111 \u03C9\u03C2 \u0436\u0451 \uFF41 \u1EA1 1-a";
  EXPECT_EQ(CharUpperW(s), s);
  EXPECT_EQ(std::u16string(s), u"STRA\u00DFE \u0178 \u00D1 \u0110 \u03A9\u03A3 \u0416\u0401 \uFF21 \u1EA0 1-A");
  EXPECT_EQ(CharLowerW(s), s);
  EXPECT_EQ(std::u16string(s), u"stra\u00DFe \u00FF \u00F1 \u0111 \u03C9\u03C3 \u0436\u0451 \uFF41 \u1EA1 1-a");
  // A character in the low word of the pointer comes back the same way.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(u'q')))),
            static_cast<ULONG_PTR>(u'Q'));
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(0x00C9)))),
            0x00E9u);
  WCHAR buf[] = u"abcd";
  // Only the first 2 characters are mapped, and the return value is the number processed.
  EXPECT_EQ(CharUpperBuffW(buf, 2), 2u);
  EXPECT_EQ(std::u16string(buf), u"ABcd");
  EXPECT_EQ(CharLowerBuffW(buf, 4), 4u);
  EXPECT_EQ(std::u16string(buf), u"abcd");
}

TEST_F(Strings, AnsiCaseMappingKeepsDoubleByteCharacters) {
  char latin[] = "abc\xE9\xFF";
  CharUpperA(latin);
  EXPECT_EQ(std::string(latin), "ABC\xC9\x9F"); // y diaeresis is 0x9F in 1252
  PlatSetAnsiCodePage(932);
  // The trail byte 0x61 is also the code of a small a, so mapping byte by byte would turn it into
  // 0x41 and make another character.
  char sjis[] = "a\x83\x61z";  // 0x83 0x61 is one katakana; its trail byte must stay
  CharUpperA(sjis);
  EXPECT_EQ(std::string(sjis), "A\x83\x61Z");
  CharLowerA(sjis);
  EXPECT_EQ(std::string(sjis), "a\x83\x61z");
}

TEST_F(Strings, CharacterWalks) {
  const WCHAR w[] = u"a\u0301b";
  EXPECT_EQ(CharNextW(w), w + 2);  // a combining mark belongs to its letter
  // Index 3 is the terminator, and a forward step must not go past it.
  EXPECT_EQ(CharNextW(w + 3), w + 3);
  EXPECT_EQ(CharPrevW(w, w + 2), w);
  EXPECT_EQ(CharPrevW(w, w), w);
  PlatSetAnsiCodePage(932);
  // Characters start at offsets 0, 1, 3 and 5, with the terminator at 6. The literal is split
  // because B is a hex digit and would otherwise join the \x5C escape.
  const char s[] = "A\x93\xFA\x83\x5C" "B";  // 0x5C is a trail byte here
  EXPECT_EQ(CharNextA(s), s + 1);
  EXPECT_EQ(CharNextA(s + 1), s + 3);
  EXPECT_EQ(CharNextA(s + 6), s + 6);
  // Stepping back from 5 must land on 3. Looking only at the byte before, 0x5C, would take it for
  // a character of its own.
  EXPECT_EQ(CharPrevA(s, s + 5), s + 3);
  EXPECT_EQ(CharPrevA(s, s + 3), s + 1);
  EXPECT_EQ(CharPrevA(s, s), s);
  // The code page passed in overrides the current 932: under 1252 the byte 0x93 stands alone, so
  // the step is one byte.
  EXPECT_EQ(CharNextExA(1252, s + 1, 0), s + 2);
}

} // namespace
