// Locale settings and GetLocaleInfo against the published locale data.
#include <gtest/gtest.h>
#include "machine_root.h"
#include "winapi.h"
#include <string>
#include <thread>

namespace {

// Adds nothing to the base fixture but the suite name. The cases assume they start from the
// default settings: two of them open by expecting 0x0409 or code page 437, and the last one ends
// with changed settings and no reset of its own.
class Locale : public qxtest::MachineRootTest {};

// Fetches one item as text and checks that the returned count includes the terminator, so "ENU"
// must report 4. A failed call yields a marker string, which makes the caller's comparison fail
// with a readable value.
std::u16string Info(LCID lcid, LCTYPE type) {
  WCHAR buf[128];
  int n = GetLocaleInfoW(lcid, type, buf, 128);
  if (n <= 0) return u"<failed>";
  EXPECT_EQ(n, static_cast<int>(std::u16string(buf).size()) + 1);
  return buf;
}

TEST_F(Locale, TablesOfTheRequiredLocales) {
  struct Row {
    LCID lcid;
    // Numeric items are kept as text because Info asks for the string form; the number form is
    // tested separately.
    const WCHAR *abbrev, *country, *measure, *ansi, *oem, *lang, *engCountry, *iso639, *iso3166, *dec, *thousand;
  } rows[] = {
      {0x0409, u"ENU", u"1", u"1", u"1252", u"437", u"English", u"United States", u"en", u"US", u".", u","},
      {0x0809, u"ENG", u"44", u"0", u"1252", u"850", u"English", u"United Kingdom", u"en", u"GB", u".", u","},
      {0x0411, u"JPN", u"81", u"0", u"932", u"932", u"Japanese", u"Japan", u"ja", u"JP", u".", u","},
      {0x0407, u"DEU", u"49", u"0", u"1252", u"850", u"German", u"Germany", u"de", u"DE", u",", u"."},
      {0x0C07, u"DEA", u"43", u"0", u"1252", u"850", u"German", u"Austria", u"de", u"AT", u",", u"."},
      {0x040C, u"FRA", u"33", u"0", u"1252", u"850", u"French", u"France", u"fr", u"FR", u",", u"\u00A0"},
      {0x0410, u"ITA", u"39", u"0", u"1252", u"850", u"Italian", u"Italy", u"it", u"IT", u",", u"."},
      {0x0C0A, u"ESN", u"34", u"0", u"1252", u"850", u"Spanish", u"Spain", u"es", u"ES", u",", u"."},
      {0x0804, u"CHS", u"86", u"0", u"936", u"936", u"Chinese", u"People's Republic of China", u"zh", u"CN", u".", u","},
      {0x0404, u"CHT", u"886", u"0", u"950", u"950", u"Chinese", u"Taiwan", u"zh", u"TW", u".", u","},
      {0x0412, u"KOR", u"82", u"0", u"949", u"949", u"Korean", u"Korea", u"ko", u"KR", u".", u","},
  };
  for (const auto &r : rows) {
    // The trace prints the identifier in decimal, so a failure in the 0x0411 row shows 1041.
    SCOPED_TRACE(r.lcid);
    EXPECT_EQ(Info(r.lcid, LOCALE_SABBREVLANGNAME), r.abbrev);
    EXPECT_EQ(Info(r.lcid, LOCALE_ICOUNTRY), r.country);
    EXPECT_EQ(Info(r.lcid, LOCALE_IMEASURE), r.measure);
    EXPECT_EQ(Info(r.lcid, LOCALE_IDEFAULTANSICODEPAGE), r.ansi);
    EXPECT_EQ(Info(r.lcid, LOCALE_IDEFAULTCODEPAGE), r.oem);
    EXPECT_EQ(Info(r.lcid, LOCALE_SENGLANGUAGE), r.lang);
    EXPECT_EQ(Info(r.lcid, LOCALE_SENGCOUNTRY), r.engCountry);
    EXPECT_EQ(Info(r.lcid, LOCALE_SISO639LANGNAME), r.iso639);
    EXPECT_EQ(Info(r.lcid, LOCALE_SISO3166CTRYNAME), r.iso3166);
    EXPECT_EQ(Info(r.lcid, LOCALE_SDECIMAL), r.dec);
    EXPECT_EQ(Info(r.lcid, LOCALE_STHOUSAND), r.thousand);
  }
  // The identifier comes back as four hex digits with the leading zero kept.
  EXPECT_EQ(Info(0x0411, LOCALE_ILANGUAGE), u"0411");
  EXPECT_EQ(Info(0x0407, LOCALE_SNAME), u"de-DE");
  // Every language of the driver's language-module table is known.
  for (LANGID id : {1033, 1041, 1030, 1043, 2057, 1035, 1036, 1031, 1032, 1037, 1040, 1044, 2070, 1034, 1053,
                    1055, 1026, 1029, 1038, 1045, 1049, 1058, 2052, 1028, 1042})
    EXPECT_GT(GetLocaleInfoW(id, LOCALE_SABBREVLANGNAME, nullptr, 0), 1) << id;
}

TEST_F(Locale, BufferProtocolAndNumbers) {
  // A null buffer of size 0 asks for the needed length: "United States" is 13 characters, plus the
  // terminator.
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SENGCOUNTRY, nullptr, 0), 14);
  WCHAR small[5];
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SENGCOUNTRY, small, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  DWORD value = 0;
  // With LOCALE_RETURN_NUMBER the result is a binary DWORD, yet sizes still count WCHARs: 4 bytes
  // make 2 units, with no terminator.
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, nullptr, 0), 2);
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&value), 2), 2);
  EXPECT_EQ(value, 81u);
  EXPECT_EQ(GetLocaleInfoW(0x0804, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&value), 2), 2);
  EXPECT_EQ(value, 936u);
  SetLastError(0);
  // One WCHAR is only half of the DWORD, so the call must fail.
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&value), 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // A text item can't be returned as a number. The buffer's 5 units would hold a DWORD, so size
  // isn't the reason for the failure.
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SENGCOUNTRY | LOCALE_RETURN_NUMBER, small, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(0x0409, 0x7777, small, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(0x0439, LOCALE_SABBREVLANGNAME, small, 5), 0); // a locale the table lacks
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(IsValidLocale(0x0439, LCID_SUPPORTED));
  EXPECT_TRUE(IsValidLocale(0x0C07, LCID_SUPPORTED));
}

// The ANSI form counts bytes. "Norwegian (Bokmål)" is 18 characters, and å takes the single byte
// E5 in code page 1252, which gives 19 with the terminator; UTF-8 would need 20.
TEST_F(Locale, AnsiFormUsesTheLocaleCodePage) {
  char buf[32];
  EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_SABBREVLANGNAME, nullptr, 0), 4);
  EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_SABBREVLANGNAME, buf, 4), 4);
  EXPECT_EQ(std::string(buf), "ENU");
  EXPECT_EQ(GetLocaleInfoA(0x0414, LOCALE_SENGLANGUAGE, buf, 32), 19);
  EXPECT_EQ(std::string(buf), "Norwegian (Bokm\xE5l)");
  EXPECT_EQ(GetLocaleInfoA(0x040C, LOCALE_STHOUSAND, buf, 32), 2);
  EXPECT_EQ(std::string(buf), "\xA0");
  DWORD value = 0;
  // The same DWORD that counts as 2 in the wide form counts as 4 here, because the unit is a byte.
  EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_IMEASURE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&value), 4), 4);
  EXPECT_EQ(value, 1u);
}

TEST_F(Locale, UserSystemAndThreadLocales) {
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);

  PlatSetUserLocale(0x0C07);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0C07u);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0C07);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0C07);
  // This thread has set no locale of its own yet, so it follows the user locale.
  EXPECT_EQ(GetThreadLocale(), 0x0C07u);
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME), u"DEA");
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY), u"43");
  // Changing the user locale leaves the system locale at its US default.
  EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_ICOUNTRY), u"1");
  // The primary language with the default sublanguage, and the neutral form.
  EXPECT_EQ(Info(MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), LOCALE_SABBREVLANGNAME), u"DEU");
  // Both forms give Germany although the user locale is Austrian, so a neutral German identifier
  // doesn't resolve through the user's setting.
  EXPECT_EQ(Info(MAKELANGID(LANG_GERMAN, SUBLANG_NEUTRAL), LOCALE_SABBREVLANGNAME), u"DEU");

  PlatSetSystemLocale(0x0411);
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0411u);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0411);
  EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME), u"JPN");

  // The later checks on this thread need this call to have worked, hence the assert.
  ASSERT_TRUE(SetThreadLocale(0x0411));
  EXPECT_EQ(GetThreadLocale(), 0x0411u);
  LCID other = 0;
  // The join makes sure the new thread has written its result before it is read. That thread
  // starts from the user locale, not from its creator's 0x0411.
  std::thread([&] { other = GetThreadLocale(); }).join();
  EXPECT_EQ(other, 0x0C07u);  // a thread locale belongs to its thread
  SetLastError(0);
  // A rejected locale must leave the thread's earlier choice in place.
  EXPECT_FALSE(SetThreadLocale(0x0439));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetThreadLocale(), 0x0411u);

  // The reset also drops the locale this thread set explicitly, so it follows the user default
  // again.
  PlatResetState();
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0409u);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
}

TEST_F(Locale, OemCodePageFollowsSystemLocale) {
  EXPECT_EQ(GetOEMCP(), 437u);
  PlatSetSystemLocale(0x0407);
  EXPECT_EQ(GetOEMCP(), 850u);
  // The system locale is still German here, so the move from 850 to 866 shows that an explicit
  // ANSI code page takes precedence over the locale when the OEM page is chosen.
  PlatSetAnsiCodePage(1251);
  EXPECT_EQ(GetOEMCP(), 866u);
}

} // namespace
