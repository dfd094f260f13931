// Code-page conversions against byte sequences written from the code-page tables.
#include <gtest/gtest.h>
#include "machine_root.h"
#include "winapi.h"
#include <string>

namespace {

using Bytes = std::string;

std::u16string ToWide(UINT cp, const Bytes &in, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
  EXPECT_GT(n, 0) << "code page " << cp;
  std::u16string out(n > 0 ? n : 0, u'\0');
  if (n > 0) {
    EXPECT_EQ(MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()), out.data(), n), n);
  }
  return out;
}

struct Narrow {
  Bytes bytes;
  BOOL usedDefault = -1;
};

Narrow ToBytes(UINT cp, const std::u16string &in, DWORD flags = 0, const char *defaultChar = nullptr) {
  Narrow r;
  LPBOOL used = cp == CP_UTF8 ? nullptr : &r.usedDefault;  // UTF-8 takes no default character
  int n = WideCharToMultiByte(cp, flags, in.data(), static_cast<int>(in.size()), nullptr, 0, defaultChar, used);
  EXPECT_GT(n, 0) << "code page " << cp;
  r.bytes.assign(n > 0 ? n : 0, '\0');
  if (n > 0) {
    EXPECT_EQ(WideCharToMultiByte(cp, flags, in.data(), static_cast<int>(in.size()), r.bytes.data(), n,
                                  defaultChar, used),
              n);
  }
  return r;
}

class CodePage : public qxtest::MachineRootTest {};

// Characters that exist in the code page convert both ways.
struct RoundTrip {
  UINT cp;
  std::u16string wide;
  Bytes bytes;
};

TEST_F(CodePage, MappedCharactersRoundTrip) {
  const RoundTrip cases[] = {
      {1252, u"\u20AC", "\x80"},                     // euro sign
      {1252, u"A\u00E9\u00FF\u0160\u2122", "A\xE9\xFF\x8A\x99"},
      {1252, u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"}, // undefined bytes as C1 controls
      {932, u"\u65E5\u672C", "\x93\xFA\x96\x7B"},       // two-byte kanji
      {932, u"\u30A2\uFF71\\~", "\x83\x41\xB1\x5C\x7E"}, // full- and half-width katakana, ASCII kept
      {932, u"\u2170\uFFE2\u2252", "\xFA\x40\x81\xCA\x81\xE0"}, // characters with several codes
      {932, u"\u0080\uF8F0\uF8F1\uF8F3", "\x80\xA0\xFD\xFF"}, // single bytes outside Shift-JIS
      {932, u"\uE000\uE757", "\xF0\x40\xF9\xFC"},            // user-defined characters
      {936, u"\u4E2D\u20AC", "\xD6\xD0\x80"},
      {949, u"\uD55C", "\xC7\xD1"},
      {950, u"\u4E2D", "\xA4\xA4"},
      {874, u"\u0E01\u20AC", "\xA1\x80"},
      {1250, u"\u0141\u0159", "\xA3\xF8"},
      {1251, u"\u0416\u044F", "\xC6\xFF"},
      {1253, u"\u03A9", "\xD9"},
      {1254, u"\u011F", "\xF0"},
      {1255, u"\u05D0", "\xE0"},
      {1256, u"\u0627", "\xC7"},
      {1257, u"\u0105", "\xE0"},
      {1258, u"\u0111", "\xF0"},
      {CP_UTF8, u"A\u20AC\U0001F600", "A\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {CP_SYMBOL, u"\uF041\uF0B7\uF0FF", "\x41\xB7\xFF"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(ToWide(c.cp, c.bytes), c.wide);
    Narrow n = ToBytes(c.cp, c.wide, 0, nullptr);
    EXPECT_EQ(n.bytes, c.bytes);
  }
}

TEST_F(CodePage, LeadBytesOfDoubleBytePages) {
  for (BYTE b : {0x81, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(IsDBCSLeadByteEx(932, b)) << int(b);
  for (BYTE b : {0x41, 0x5C, 0x80, 0xA0, 0xB1, 0xDF}) EXPECT_FALSE(IsDBCSLeadByteEx(932, b)) << int(b);
  EXPECT_TRUE(IsDBCSLeadByteEx(936, 0x81));
  EXPECT_TRUE(IsDBCSLeadByteEx(949, 0xB0));
  EXPECT_TRUE(IsDBCSLeadByteEx(950, 0xA4));
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x93));

  CPINFO info;
  ASSERT_TRUE(GetCPInfo(932, &info));
  EXPECT_EQ(info.MaxCharSize, 2u);
  EXPECT_EQ(info.DefaultChar[0], '?');
  const BYTE ranges[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
  EXPECT_EQ(0, memcmp(info.LeadByte, ranges, sizeof ranges));
  ASSERT_TRUE(GetCPInfo(1252, &info));
  EXPECT_EQ(info.MaxCharSize, 1u);
  EXPECT_EQ(info.LeadByte[0], 0);

  SetLastError(0);
  EXPECT_FALSE(IsDBCSLeadByteEx(12345, 0x81));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(IsValidCodePage(12345));
  EXPECT_TRUE(IsValidCodePage(932));
}

// The ANSI code page is a per-test setting: 1252 by default.
TEST_F(CodePage, AnsiCodePageIsSettable) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  EXPECT_FALSE(IsDBCSLeadByte(0x93));
  EXPECT_EQ(ToWide(CP_ACP, "\x93"), u"\u201C");
  PlatSetAnsiCodePage(932);
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
  EXPECT_TRUE(IsDBCSLeadByte(0x93));
  EXPECT_EQ(ToWide(CP_ACP, "\x93\xFA"), u"\u65E5");
  PlatSetAnsiCodePage(1253);
  EXPECT_EQ(ToBytes(CP_ACP, u"\u03A9").bytes, "\xD9");
  PlatResetState();
  EXPECT_EQ(GetACP(), 1252u);
}

// Without WC_NO_BEST_FIT_CHARS an unmappable accented Latin letter becomes
// its base letter (likewise a letter with a stroke, a full-width ASCII form,
// typographic dashes and quotes) when the code page has that; any other
// unmappable character becomes the default character. Best fit does not
// count as using the default character. With WC_NO_BEST_FIT_CHARS every
// unmappable character becomes the default character.
TEST_F(CodePage, UnmappableCharactersAndBestFit) {
  struct Case {
    UINT cp;
    std::u16string in;
    DWORD flags;
    const char *defaultChar;
    Bytes out;
    BOOL used;
  } cases[] = {
      {1252, u"\u0101", 0, nullptr, "a", FALSE},                        // a with macron
      {1252, u"\u0101", WC_NO_BEST_FIT_CHARS, nullptr, "?", TRUE},
      {1252, u"\u0142\uFF21", 0, nullptr, "lA", FALSE},                  // l with stroke, full-width A
      {1252, u"x\u65E5y", 0, nullptr, "x?y", TRUE},                      // no best fit for a kanji
      {1252, u"x\u65E5y", 0, "*", "x*y", TRUE},
      {932, u"\u00E9", 0, nullptr, "e", FALSE},                          // no accented letters in 932
      {932, u"\u00E9", WC_NO_BEST_FIT_CHARS, nullptr, "?", TRUE},
      {932, u"\u00E9", WC_NO_BEST_FIT_CHARS, "\x81\x45", "\x81\x45", TRUE}, // two-byte default character
      {1253, u"\u05D0", 0, nullptr, "?", TRUE},
      {1252, u"\U0001F600", 0, nullptr, "?", TRUE},                      // a surrogate pair is one character
      {CP_SYMBOL, u"\uF020A", 0, nullptr, " ?", TRUE},                   // only U+F020-U+F0FF and controls
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cp << " flags " << c.flags);
    Narrow n = ToBytes(c.cp, c.in, c.flags, c.defaultChar);
    EXPECT_EQ(n.bytes, c.out);
    EXPECT_EQ(n.usedDefault, c.used);
  }
}

TEST_F(CodePage, CompositeCheck) {
  struct Case {
    std::u16string in;
    DWORD flags;
    Bytes out;
    BOOL used;
  } cases[] = {
      {u"e\u0301", WC_COMPOSITECHECK, "\xE9", FALSE},          // e + acute -> e acute
      {u"e\u0301", 0, "e?", TRUE},                              // the lone mark has no byte
      {u"e\u0304", WC_COMPOSITECHECK, "e?", TRUE},              // e macron is not in 1252: separate
      {u"e\u0304", WC_COMPOSITECHECK | WC_SEPCHARS, "e?", TRUE},
      {u"e\u0304x", WC_COMPOSITECHECK | WC_DISCARDNS, "ex", FALSE},
      {u"e\u0304x", WC_COMPOSITECHECK | WC_DEFAULTCHAR, "?x", TRUE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags);
    Narrow n = ToBytes(1252, c.in, c.flags);
    EXPECT_EQ(n.bytes, c.out);
    EXPECT_EQ(n.usedDefault, c.used);
  }
  EXPECT_EQ(ToWide(1252, "\xE9", MB_COMPOSITE), u"e\u0301");
  EXPECT_EQ(ToWide(1252, "\xE9", MB_PRECOMPOSED), u"\u00E9");
}

TEST_F(CodePage, InvalidInput) {
  // A lead byte without a valid trail byte: the default Unicode character of
  // 932, and the following byte is read on its own.
  EXPECT_EQ(ToWide(932, "A\x93"), u"A\u30FB");
  EXPECT_EQ(ToWide(932, "\x93\x20"), u"\u30FB ");
  EXPECT_EQ(ToWide(CP_UTF8, "a\xC0\xAF" "b"), u"a\uFFFD\uFFFDb");  // overlong form
  EXPECT_EQ(ToWide(CP_UTF8, "\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD"); // encoded surrogate
  WCHAR buf[8];
  for (auto [cp, bytes] : {std::pair<UINT, Bytes>{932, "A\x93"}, {CP_UTF8, "\xC3"}, {1253, "\xAA"}}) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), buf, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION)) << cp;
  }
  char out[8];
  const WCHAR lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, 8, nullptr, nullptr), 5);
  EXPECT_EQ(Bytes(out, 5), "a\xEF\xBF\xBD" "b");
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

// Capacity 0 asks for the size; -1 as the length takes the terminator along.
TEST_F(CodePage, BufferProtocol) {
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x93\xFA" "A", -1, nullptr, 0), 3);
  WCHAR w[4] = {1, 1, 1, 1};
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x93\xFA" "A", -1, w, 4), 3);
  EXPECT_EQ(std::u16string(w), u"\u65E5A");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x93\xFA" "A", -1, w, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65E5A", -1, nullptr, 0, nullptr, nullptr), 4);
  char b[4];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65E5A", -1, b, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65E5A", -1, b, 4, nullptr, nullptr), 4);
  EXPECT_EQ(Bytes(b), "\x93\xFA" "A");
  // An explicit length converts exactly that many units, no terminator added.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", 2, b, 4, nullptr, nullptr), 2);
}

TEST_F(CodePage, ParameterAndFlagErrors) {
  WCHAR w[4];
  char b[4];
  BOOL used;
  auto check = [](int result, DWORD error) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetLastError(), error);
    SetLastError(0);
  };
  check(MultiByteToWideChar(1252, 0, nullptr, 3, w, 4), ERROR_INVALID_PARAMETER);
  check(MultiByteToWideChar(1252, 0, "abc", 0, w, 4), ERROR_INVALID_PARAMETER);
  check(MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 4), ERROR_INVALID_PARAMETER);
  check(MultiByteToWideChar(4711, 0, "abc", 3, w, 4), ERROR_INVALID_PARAMETER);
  check(MultiByteToWideChar(1252, MB_PRECOMPOSED | MB_COMPOSITE, "abc", 3, w, 4), ERROR_INVALID_FLAGS);
  check(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "abc", 3, w, 4), ERROR_INVALID_FLAGS);
  check(MultiByteToWideChar(CP_SYMBOL, MB_PRECOMPOSED, "abc", 3, w, 4), ERROR_INVALID_FLAGS);
  check(WideCharToMultiByte(CP_UTF8, 0, u"abc", 3, b, 4, "?", nullptr), ERROR_INVALID_PARAMETER);
  check(WideCharToMultiByte(CP_UTF8, 0, u"abc", 3, b, 4, nullptr, &used), ERROR_INVALID_PARAMETER);
  check(WideCharToMultiByte(CP_UTF8, WC_COMPOSITECHECK, u"abc", 3, b, 4, nullptr, nullptr), ERROR_INVALID_FLAGS);
  check(WideCharToMultiByte(CP_SYMBOL, WC_NO_BEST_FIT_CHARS, u"abc", 3, b, 4, nullptr, nullptr), ERROR_INVALID_FLAGS);
  check(WideCharToMultiByte(1252, WC_DISCARDNS, u"abc", 3, b, 4, nullptr, nullptr), ERROR_INVALID_FLAGS);
  check(WideCharToMultiByte(1252, WC_COMPOSITECHECK | WC_DISCARDNS | WC_DEFAULTCHAR, u"abc", 3, b, 4, nullptr,
                            nullptr),
        ERROR_INVALID_FLAGS);
  check(WideCharToMultiByte(1252, 0, u"abc", 3, b, -1, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

// The symbol page maps byte b to U+F000 + b; bytes below 0x20 stay control
// characters so that a terminator converts as one.
TEST_F(CodePage, SymbolPage) {
  EXPECT_EQ(ToWide(CP_SYMBOL, Bytes("\x09 \xA7", 3)), u"\u0009\uF020\uF0A7");
  EXPECT_EQ(MultiByteToWideChar(CP_SYMBOL, 0, "\xB7", -1, nullptr, 0), 2);
  EXPECT_EQ(ToBytes(CP_SYMBOL, u"\uF0A7\uF0B7\u000D").bytes, "\xA7\xB7\x0D");
}

TEST_F(CodePage, ThreadCodePageFollowsThreadLocale) {
  EXPECT_EQ(ToWide(CP_THREAD_ACP, "\xC6"), u"\u00C6");
  ASSERT_TRUE(SetThreadLocale(0x0419));  // Russian: 1251
  EXPECT_EQ(ToWide(CP_THREAD_ACP, "\xC6"), u"\u0416");
  EXPECT_EQ(ToWide(CP_ACP, "\xC6"), u"\u00C6");
}

} // namespace
