// Locales: the user, system and thread locales and the locale data table.
#include "nls.h"
#include <cstring>

namespace plat {
namespace {

// One locale's data. kLocales fills the rows by position, so a field added, removed or moved here
// means the same change in every row. The pointers refer to string literals and stay valid for the
// whole run, so rows can be handed out by address without copying. Find picks a row, and Number
// and Text read the items from it.
struct LocaleRow {
  LCID lcid;
  const char16_t *name;         // LOCALE_SNAME
  const char16_t *abbrevLang;   // LOCALE_SABBREVLANGNAME
  const char16_t *engLang;      // LOCALE_SENGLANGUAGE
  const char16_t *engCountry;   // LOCALE_SENGCOUNTRY
  const char16_t *iso639;       // LOCALE_SISO639LANGNAME
  const char16_t *iso3166;      // LOCALE_SISO3166CTRYNAME
  const char16_t *abbrevCtry;   // LOCALE_SABBREVCTRYNAME
  DWORD country;                // LOCALE_ICOUNTRY
  DWORD measure;                // LOCALE_IMEASURE: 0 metric, 1 U.S.
  // The ANSI page also selects the Mac code page through MacCodePage, and GetLocaleInfoA encodes
  // text with it. The East Asian, Thai and Vietnamese rows carry the same number in both fields,
  // such as 932 and 932 for ja-JP; en-GB has 1252 and 850.
  DWORD ansiCp, oemCp;
  const char16_t *decimal, *thousand, *list;
  DWORD paper;                  // LOCALE_IPAPERSIZE: 1 letter, 9 A4
};

#define NBSP u"\u00A0"
// Exact compares lcid with a bare 16-bit language id, so no row may carry sort bits, and ids must
// be unique because the first match wins. Apart from Chinese, a primary language resolves from its
// neutral id only if it has a row with sublanguage SUBLANG_DEFAULT.
constexpr LocaleRow kLocales[] = {
    {0x0409, u"en-US", u"ENU", u"English", u"United States", u"en", u"US", u"USA", 1, 1, 1252, 437, u".", u",", u",", 1},
    {0x0809, u"en-GB", u"ENG", u"English", u"United Kingdom", u"en", u"GB", u"GBR", 44, 0, 1252, 850, u".", u",", u",", 9},
    {0x0C09, u"en-AU", u"ENA", u"English", u"Australia", u"en", u"AU", u"AUS", 61, 0, 1252, 850, u".", u",", u",", 9},
    {0x1009, u"en-CA", u"ENC", u"English", u"Canada", u"en", u"CA", u"CAN", 2, 0, 1252, 850, u".", u",", u",", 1},
    {0x1409, u"en-NZ", u"ENZ", u"English", u"New Zealand", u"en", u"NZ", u"NZL", 64, 0, 1252, 850, u".", u",", u",", 9},
    {0x1809, u"en-IE", u"ENI", u"English", u"Ireland", u"en", u"IE", u"IRL", 353, 0, 1252, 850, u".", u",", u",", 9},
    {0x0411, u"ja-JP", u"JPN", u"Japanese", u"Japan", u"ja", u"JP", u"JPN", 81, 0, 932, 932, u".", u",", u",", 9},
    {0x0407, u"de-DE", u"DEU", u"German", u"Germany", u"de", u"DE", u"DEU", 49, 0, 1252, 850, u",", u".", u";", 9},
    {0x0C07, u"de-AT", u"DEA", u"German", u"Austria", u"de", u"AT", u"AUT", 43, 0, 1252, 850, u",", u".", u";", 9},
    {0x0807, u"de-CH", u"DES", u"German", u"Switzerland", u"de", u"CH", u"CHE", 41, 0, 1252, 850, u".", u"'", u";", 9},
    {0x040C, u"fr-FR", u"FRA", u"French", u"France", u"fr", u"FR", u"FRA", 33, 0, 1252, 850, u",", NBSP, u";", 9},
    {0x080C, u"fr-BE", u"FRB", u"French", u"Belgium", u"fr", u"BE", u"BEL", 32, 0, 1252, 850, u",", u".", u";", 9},
    {0x0C0C, u"fr-CA", u"FRC", u"French", u"Canada", u"fr", u"CA", u"CAN", 2, 0, 1252, 850, u",", NBSP, u";", 1},
    {0x100C, u"fr-CH", u"FRS", u"French", u"Switzerland", u"fr", u"CH", u"CHE", 41, 0, 1252, 850, u".", u"'", u";", 9},
    {0x0410, u"it-IT", u"ITA", u"Italian", u"Italy", u"it", u"IT", u"ITA", 39, 0, 1252, 850, u",", u".", u";", 9},
    {0x0810, u"it-CH", u"ITS", u"Italian", u"Switzerland", u"it", u"CH", u"CHE", 41, 0, 1252, 850, u".", u"'", u";", 9},
    {0x040A, u"es-ES_tradnl", u"ESP", u"Spanish", u"Spain", u"es", u"ES", u"ESP", 34, 0, 1252, 850, u",", u".", u";", 9},
    {0x0C0A, u"es-ES", u"ESN", u"Spanish", u"Spain", u"es", u"ES", u"ESP", 34, 0, 1252, 850, u",", u".", u";", 9},
    {0x080A, u"es-MX", u"ESM", u"Spanish", u"Mexico", u"es", u"MX", u"MEX", 52, 0, 1252, 850, u".", u",", u",", 1},
    {0x0804, u"zh-CN", u"CHS", u"Chinese", u"People's Republic of China", u"zh", u"CN", u"CHN", 86, 0, 936, 936, u".", u",", u",", 9},
    {0x0404, u"zh-TW", u"CHT", u"Chinese", u"Taiwan", u"zh", u"TW", u"TWN", 886, 0, 950, 950, u".", u",", u",", 9},
    {0x0C04, u"zh-HK", u"ZHH", u"Chinese", u"Hong Kong S.A.R.", u"zh", u"HK", u"HKG", 852, 0, 950, 950, u".", u",", u",", 9},
    {0x0412, u"ko-KR", u"KOR", u"Korean", u"Korea", u"ko", u"KR", u"KOR", 82, 0, 949, 949, u".", u",", u",", 9},
    {0x0406, u"da-DK", u"DAN", u"Danish", u"Denmark", u"da", u"DK", u"DNK", 45, 0, 1252, 850, u",", u".", u";", 9},
    {0x0413, u"nl-NL", u"NLD", u"Dutch", u"Netherlands", u"nl", u"NL", u"NLD", 31, 0, 1252, 850, u",", u".", u";", 9},
    {0x0813, u"nl-BE", u"NLB", u"Dutch", u"Belgium", u"nl", u"BE", u"BEL", 32, 0, 1252, 850, u",", u".", u";", 9},
    {0x040B, u"fi-FI", u"FIN", u"Finnish", u"Finland", u"fi", u"FI", u"FIN", 358, 0, 1252, 850, u",", NBSP, u";", 9},
    {0x0408, u"el-GR", u"ELL", u"Greek", u"Greece", u"el", u"GR", u"GRC", 30, 0, 1253, 737, u",", u".", u";", 9},
    {0x040D, u"he-IL", u"HEB", u"Hebrew", u"Israel", u"he", u"IL", u"ISR", 972, 0, 1255, 862, u".", u",", u",", 9},
    {0x0414, u"nb-NO", u"NOR", u"Norwegian (Bokm\u00E5l)", u"Norway", u"nb", u"NO", u"NOR", 47, 0, 1252, 850, u",", NBSP, u";", 9},
    {0x0816, u"pt-PT", u"PTG", u"Portuguese", u"Portugal", u"pt", u"PT", u"PRT", 351, 0, 1252, 850, u",", NBSP, u";", 9},
    {0x0416, u"pt-BR", u"PTB", u"Portuguese", u"Brazil", u"pt", u"BR", u"BRA", 55, 0, 1252, 850, u",", u".", u";", 9},
    {0x041D, u"sv-SE", u"SVE", u"Swedish", u"Sweden", u"sv", u"SE", u"SWE", 46, 0, 1252, 850, u",", NBSP, u";", 9},
    {0x041F, u"tr-TR", u"TRK", u"Turkish", u"Turkey", u"tr", u"TR", u"TUR", 90, 0, 1254, 857, u",", u".", u";", 9},
    {0x0402, u"bg-BG", u"BGR", u"Bulgarian", u"Bulgaria", u"bg", u"BG", u"BGR", 359, 0, 1251, 866, u",", NBSP, u";", 9},
    {0x0405, u"cs-CZ", u"CSY", u"Czech", u"Czech Republic", u"cs", u"CZ", u"CZE", 420, 0, 1250, 852, u",", NBSP, u";", 9},
    {0x040E, u"hu-HU", u"HUN", u"Hungarian", u"Hungary", u"hu", u"HU", u"HUN", 36, 0, 1250, 852, u",", NBSP, u";", 9},
    {0x0415, u"pl-PL", u"PLK", u"Polish", u"Poland", u"pl", u"PL", u"POL", 48, 0, 1250, 852, u",", NBSP, u";", 9},
    {0x0418, u"ro-RO", u"ROM", u"Romanian", u"Romania", u"ro", u"RO", u"ROM", 40, 0, 1250, 852, u",", u".", u";", 9},
    {0x041A, u"hr-HR", u"HRV", u"Croatian", u"Croatia", u"hr", u"HR", u"HRV", 385, 0, 1250, 852, u",", u".", u";", 9},
    {0x041B, u"sk-SK", u"SKY", u"Slovak", u"Slovakia", u"sk", u"SK", u"SVK", 421, 0, 1250, 852, u",", NBSP, u";", 9},
    {0x0424, u"sl-SI", u"SLV", u"Slovenian", u"Slovenia", u"sl", u"SI", u"SVN", 386, 0, 1250, 852, u",", u".", u";", 9},
    {0x0419, u"ru-RU", u"RUS", u"Russian", u"Russia", u"ru", u"RU", u"RUS", 7, 0, 1251, 866, u",", NBSP, u";", 9},
    {0x0422, u"uk-UA", u"UKR", u"Ukrainian", u"Ukraine", u"uk", u"UA", u"UKR", 380, 0, 1251, 866, u",", NBSP, u";", 9},
    {0x0425, u"et-EE", u"ETI", u"Estonian", u"Estonia", u"et", u"EE", u"EST", 372, 0, 1257, 775, u",", NBSP, u";", 9},
    {0x0426, u"lv-LV", u"LVI", u"Latvian", u"Latvia", u"lv", u"LV", u"LVA", 371, 0, 1257, 775, u",", NBSP, u";", 9},
    {0x0427, u"lt-LT", u"LTH", u"Lithuanian", u"Lithuania", u"lt", u"LT", u"LTU", 370, 0, 1257, 775, u",", NBSP, u";", 9},
    {0x041E, u"th-TH", u"THA", u"Thai", u"Thailand", u"th", u"TH", u"THA", 66, 0, 874, 874, u".", u",", u",", 9},
    {0x042A, u"vi-VN", u"VIT", u"Vietnamese", u"Vietnam", u"vi", u"VN", u"VNM", 84, 0, 1258, 1258, u",", u".", u";", 9},
    {0x0401, u"ar-SA", u"ARA", u"Arabic", u"Saudi Arabia", u"ar", u"SA", u"SAU", 966, 0, 1256, 720, u".", u",", u";", 9},
    {0x007F, u"", u"IVL", u"Invariant Language", u"Invariant Country", u"iv", u"IV", u"IVC", 1, 0, 1252, 437, u".", u",", u",", 9},
};
#undef NBSP

constexpr LCID kDefaultLocale = 0x0409;
std::atomic<LCID> g_userLocale{kDefaultLocale};
std::atomic<LCID> g_systemLocale{kDefaultLocale};
// SetThreadLocale holds for a thread until the user locale is set again or
// the settings are reset.
std::atomic<uint64_t> g_threadGeneration{1};
// Holds a value only while t_threadGeneration equals g_threadGeneration. The thread's generation
// starts at 0 and the global one at 1, so a new thread follows the user locale until it calls
// SetThreadLocale.
thread_local LCID t_threadLocale = 0;
thread_local uint64_t t_threadGeneration = 0;

// A reset runs on one thread and cannot reach the thread-local values of the others; raising the
// generation makes all of them stale at once.
ResetHook g_resetLocale([] {
  g_userLocale = kDefaultLocale;
  g_systemLocale = kDefaultLocale;
  ++g_threadGeneration;
});

// Matches the whole language id, sublanguage included, with no fallback: 0x0407 gives de-DE, while
// 0x0007 gives nullptr. The last error is left for callers to set.
const LocaleRow *Exact(LANGID lang) {
  for (const auto &row : kLocales)
    if (row.lcid == lang) return &row;
  return nullptr;
}

// The row for an LCID, the default locales and neutral sublanguages included.
const LocaleRow *Find(LCID lcid) {
  LANGID lang = LANGIDFROMLCID(lcid);
  switch (lang) {
  case LANG_NEUTRAL:
  case LANG_USER_DEFAULT:
  case 0x0C00: // LOCALE_CUSTOM_DEFAULT
    // Uses Exact rather than calling Find again, so a user locale that is itself a default id
    // yields nullptr instead of endless recursion.
    return Exact(static_cast<LANGID>(g_userLocale.load()));
  case LANG_SYSTEM_DEFAULT:
    return Exact(static_cast<LANGID>(g_systemLocale.load()));
  // Needs its own case because the general rule below would pick sublanguage SUBLANG_DEFAULT,
  // which for Chinese is 0x0404, zh-TW.
  case MAKELANGID(LANG_CHINESE, SUBLANG_NEUTRAL):
    return Exact(0x0804);
  default:
    break;
  }
  // Tried before the neutral rule, because the invariant locale 0x007F has sublanguage 0 too and
  // must match its own row.
  if (const LocaleRow *row = Exact(lang)) return row;
  // With a neutral sublanguage the id equals its primary language, so the loop can compare the two
  // directly: 0x0007 finds 0x0407, de-DE, and 0x0016 finds 0x0416, pt-BR. A sublanguage without a
  // row, such as 0x1007, gets no fallback and ends as nullptr.
  if (SUBLANGID(lang) == SUBLANG_NEUTRAL) {
    for (const auto &row : kLocales)
      if (PRIMARYLANGID(row.lcid) == lang && SUBLANGID(row.lcid) == SUBLANG_DEFAULT) return &row;
  }
  return nullptr;
}

// The items that LOCALE_RETURN_NUMBER accepts. Each one needs a case in Number, where a missing
// one would silently answer 0, and Text falls back on this list for its decimal items.
bool IsNumberType(LCTYPE t) {
  switch (t) {
  case LOCALE_ILANGUAGE: case LOCALE_ICOUNTRY: case LOCALE_IDEFAULTLANGUAGE: case LOCALE_IDEFAULTCOUNTRY:
  case LOCALE_IDEFAULTCODEPAGE: case LOCALE_IDEFAULTANSICODEPAGE: case LOCALE_IDEFAULTMACCODEPAGE:
  case LOCALE_IMEASURE: case LOCALE_IPAPERSIZE: case LOCALE_IDIGITS: case LOCALE_ILZERO:
    return true;
  default:
    return false;
  }
}

// The table has no Mac column, so the page is derived from the ANSI one. Of the ANSI pages in
// kLocales only 1252 and 1258 reach the default, 10000.
DWORD MacCodePage(DWORD ansi) {
  switch (ansi) {
  case 932: return 10001;
  case 936: return 10008;
  case 949: return 10003;
  case 950: return 10002;
  case 1250: case 1257: return 10029;
  case 1251: return 10007;
  case 1253: return 10006;
  case 1254: return 10081;
  case 1255: return 10005;
  case 1256: return 10004;
  case 874: return 10021;
  default: return 10000;
  }
}

// Query calls this only for types that IsNumberType accepts, so the default is not reached that
// way. LOCALE_IDIGITS and LOCALE_ILZERO are the same for every locale and have no column.
DWORD Number(const LocaleRow &row, LCTYPE t) {
  switch (t) {
  case LOCALE_ILANGUAGE: case LOCALE_IDEFAULTLANGUAGE: return LANGIDFROMLCID(row.lcid);
  case LOCALE_ICOUNTRY: case LOCALE_IDEFAULTCOUNTRY: return row.country;
  case LOCALE_IDEFAULTCODEPAGE: return row.oemCp;
  case LOCALE_IDEFAULTANSICODEPAGE: return row.ansiCp;
  case LOCALE_IDEFAULTMACCODEPAGE: return MacCodePage(row.ansiCp);
  case LOCALE_IMEASURE: return row.measure;
  case LOCALE_IPAPERSIZE: return row.paper;
  case LOCALE_IDIGITS: return 2;
  case LOCALE_ILZERO: return 1;
  default: return 0;
  }
}

// The remainders come out last digit first, so each goes in at the front: 353 gives 3, then 53,
// then 353. Testing at the end of the loop makes 0 come out as one digit rather than as empty
// text.
std::u16string Decimal(DWORD v) {
  std::u16string s;
  do {
    s.insert(s.begin(), char16_t(u'0' + v % 10));
    v /= 10;
  } while (v);
  return s;
}

// The text of a locale item; false for an unknown item.
bool Text(const LocaleRow &row, LCTYPE t, std::u16string &out) {
  switch (t) {
  // As text these items are four hex digits with leading zeros, not decimal, so they must be
  // caught before the default case: 0x0409 is read four bits at a time from bit 12 down and gives
  // 0409.
  case LOCALE_ILANGUAGE:
  case LOCALE_IDEFAULTLANGUAGE: {
    static const char hex[] = "0123456789abcdef";
    LANGID l = LANGIDFROMLCID(row.lcid);
    out.clear();
    for (int shift = 12; shift >= 0; shift -= 4) out += char16_t(hex[(l >> shift) & 0xF]);
    return true;
  }
  case LOCALE_SLANGUAGE:
    out = std::u16string(row.engLang) + u" (" + row.engCountry + u")";
    return true;
  case LOCALE_SNAME: out = row.name; return true;
  case LOCALE_SABBREVLANGNAME: out = row.abbrevLang; return true;
  case LOCALE_SENGLANGUAGE: out = row.engLang; return true;
  case LOCALE_SCOUNTRY:
  case LOCALE_SENGCOUNTRY: out = row.engCountry; return true;
  case LOCALE_SABBREVCTRYNAME: out = row.abbrevCtry; return true;
  case LOCALE_SISO639LANGNAME: out = row.iso639; return true;
  case LOCALE_SISO3166CTRYNAME: out = row.iso3166; return true;
  case LOCALE_SDECIMAL: out = row.decimal; return true;
  case LOCALE_STHOUSAND: out = row.thousand; return true;
  case LOCALE_SLIST: out = row.list; return true;
  case LOCALE_SGROUPING: out = u"3;0"; return true;
  default:
    if (!IsNumberType(t)) return false;
    out = Decimal(Number(row, t));
    return true;
  }
}

// The 0 serves as FALSE, as a length of 0 and as Query's failed kind, so the callers can return it
// directly.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Looks up an item for GetLocaleInfoW/A: 1 text, 2 number, 0 failed (last error set).
int Query(LCID lcid, LCTYPE type, std::u16string &text, DWORD &number, const LocaleRow **rowOut) {
  const LocaleRow *row = Find(lcid);
  if (!row) return Fail(ERROR_INVALID_PARAMETER);
  *rowOut = row;
  // The modifier bits are removed so that the item can be compared as a plain value.
  // LOCALE_NOUSEROVERRIDE changes nothing here, as the items come straight from the table;
  // LOCALE_USE_CP_ACP is read again by GetLocaleInfoA.
  LCTYPE base = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
  if (type & LOCALE_RETURN_NUMBER) {
    if (!IsNumberType(base)) return Fail(ERROR_INVALID_FLAGS);
    number = Number(*row, base);
    return 2;
  }
  if (!Text(*row, base, text)) return Fail(ERROR_INVALID_FLAGS);
  return 1;
}

} // namespace

UINT LocaleAnsiCodePage(LCID lcid) {
  const LocaleRow *row = Find(lcid);
  return row ? row->ansiCp : 0;
}

UINT LocaleOemCodePage(LCID lcid) {
  const LocaleRow *row = Find(lcid);
  return row ? row->oemCp : 0;
}

} // namespace plat

using namespace plat;

extern "C" {

// The new locale is stored before the generation rises, so a thread that sees its own locale
// expire already reads the new one. The id is not checked; it should be that of a row, because
// Find resolves default ids with Exact.
void PlatSetUserLocale(LCID lcid) {
  g_userLocale = lcid;
  ++g_threadGeneration;
}

// Leaves the generation alone, because thread locales fall back on the user locale, not the system
// one.
void PlatSetSystemLocale(LCID lcid) { g_systemLocale = lcid; }

LCID WINAPI GetUserDefaultLCID(void) { return g_userLocale.load(); }
LANGID WINAPI GetUserDefaultLangID(void) { return LANGIDFROMLCID(g_userLocale.load()); }
LCID WINAPI GetSystemDefaultLCID(void) { return g_systemLocale.load(); }
LANGID WINAPI GetSystemDefaultLangID(void) { return LANGIDFROMLCID(g_systemLocale.load()); }
LANGID WINAPI GetUserDefaultUILanguage(void) { return LANGIDFROMLCID(g_userLocale.load()); }
LANGID WINAPI GetSystemDefaultUILanguage(void) { return LANGIDFROMLCID(g_systemLocale.load()); }

LCID WINAPI GetThreadLocale(void) {
  return t_threadGeneration == g_threadGeneration.load() ? t_threadLocale : g_userLocale.load();
}

BOOL WINAPI SetThreadLocale(LCID lcid) {
  const LocaleRow *row = Find(lcid);
  if (!row) return Fail(ERROR_INVALID_PARAMETER);
  LANGID lang = LANGIDFROMLCID(lcid);
  // Default and neutral ids are stored as the concrete row they stand for now: 0x0007 becomes
  // 0x0407. Other ids are kept whole, sort bits included. Storing LANG_SYSTEM_DEFAULT itself would
  // let the thread's locale change with a later PlatSetSystemLocale.
  t_threadLocale = (lang == LANG_NEUTRAL || lang == LANG_USER_DEFAULT || lang == LANG_SYSTEM_DEFAULT ||
                    lang == 0x0C00 || SUBLANGID(lang) == SUBLANG_NEUTRAL)
                       ? row->lcid
                       : lcid;
  t_threadGeneration = g_threadGeneration.load();
  return TRUE;
}

// Stricter than SetThreadLocale: the default ids and neutral ids such as 0x0009 are answered
// FALSE, and the last error is not set. Sort bits are ignored.
BOOL WINAPI IsValidLocale(LCID lcid, DWORD) {
  LANGID lang = LANGIDFROMLCID(lcid);
  if (lang == LANG_NEUTRAL || lang == LANG_USER_DEFAULT || lang == LANG_SYSTEM_DEFAULT) return FALSE;
  return Exact(lang) != nullptr;
}

int WINAPI GetLocaleInfoW(LCID lcid, LCTYPE type, LPWSTR data, int cch) {
  if (cch < 0 || (cch > 0 && !data)) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string text;
  DWORD number = 0;
  const LocaleRow *row = nullptr;
  int kind = Query(lcid, type, text, number, &row);
  if (!kind) return 0;
  if (kind == 2) {
    const int need = sizeof(DWORD) / sizeof(WCHAR);
    if (cch == 0) return need;
    if (cch < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(data, &number, sizeof number);
    return need;
  }
  // The length includes the terminating null, so the name en-US needs 6; with cch 0 only that
  // length is returned and data may be null.
  int need = static_cast<int>(text.size()) + 1;
  if (cch == 0) return need;
  if (cch < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::char_traits<char16_t>::copy(data, text.c_str(), need);
  return need;
}

int WINAPI GetLocaleInfoA(LCID lcid, LCTYPE type, LPSTR data, int cch) {
  if (cch < 0 || (cch > 0 && !data)) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string text;
  DWORD number = 0;
  const LocaleRow *row = nullptr;
  int kind = Query(lcid, type, text, number, &row);
  if (!kind) return 0;
  if (kind == 2) {
    const int need = sizeof(DWORD);
    if (cch == 0) return need;
    if (cch < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(data, &number, sizeof number);
    return need;
  }
  // Text is encoded in the code page of the locale asked about, not that of the user, unless
  // LOCALE_USE_CP_ACP selects GetACP.
  UINT cp = (type & LOCALE_USE_CP_ACP) ? GetACP() : row->ansiCp;
  std::string bytes = WideToMb(text, cp);
  int need = static_cast<int>(bytes.size()) + 1;
  if (cch == 0) return need;
  if (cch < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(data, bytes.c_str(), need);
  return need;
}

} // extern "C"
