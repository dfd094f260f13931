// setup.ini configuration model.
#include "setup_config.h"
#include "setup_resource.h"

namespace {

// Language codes the language list knows, in search order, with the string
// holding each one's display name.
struct LanguageCode {
  LPCWSTR code;
  UINT nameId;
};
// The name ids do not follow the order of the codes (FIN has 1024), so each id is stored with its
// code and cannot be worked out from the position.
const LanguageCode kLanguageCodes[] = {
    {TEXT("ARA"), 1000}, {TEXT("CHS"), 1001}, {TEXT("CHT"), 1002}, {TEXT("CSY"), 1003}, {TEXT("DAN"), 1004},
    {TEXT("DEU"), 1005}, {TEXT("ELL"), 1006}, {TEXT("ENU"), 1007}, {TEXT("ESP"), 1008}, {TEXT("FIN"), 1024},
    {TEXT("FRA"), 1009}, {TEXT("HEB"), 1010}, {TEXT("HUN"), 1011}, {TEXT("ITA"), 1012}, {TEXT("JPN"), 1013},
    {TEXT("KOR"), 1014}, {TEXT("NLD"), 1015}, {TEXT("NOR"), 1016}, {TEXT("PLK"), 1017}, {TEXT("PTB"), 1018},
    {TEXT("PTG"), 1019}, {TEXT("RUS"), 1020}, {TEXT("SKY"), 1021}, {TEXT("SVE"), 1022}, {TEXT("TRK"), 1023},
};

constexpr INT kMaxValue = 4095;  // characters of a value read

// A number as "%d" reads it: blanks, a sign, digits; 0 without digits.
INT ReadNumber(const CString &s) {
  INT i = 0, n = s.GetLength();
  while (i < n && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  LONGLONG v = 0;
  // The cap stops v from overflowing on a long run of digits. It is one above the largest INT so
  // that -2147483648 survives, while the clamp below turns a positive 2147483648 into 2147483647.
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<LONGLONG>(v * 10 + (s[i] - '0'), 0x80000000LL);
  if (negative) v = -v;
  return INT(std::clamp<LONGLONG>(v, -0x7FFFFFFFLL - 1, 0x7FFFFFFFLL));
}

// Fields of an entry separated by ";", not trimmed; a missing one is empty.
std::vector<CString> SplitFields(const CString &s) {
  std::vector<CString> fields;
  INT start = 0;
  for (;;) {
    INT semi = s.Find(TEXT(';'), start);
    if (semi < 0) {
      fields.push_back(s.Mid(start));
      break;
    }
    fields.push_back(s.Mid(start, semi - start));
    start = semi + 1;
  }
  // ReadEntry indexes fields 0 to 5 without a check. "12;1;run" gives three fields and is filled
  // up with three empty ones; fields beyond the sixth are kept.
  fields.resize(std::max<size_t>(fields.size(), 6));
  return fields;
}

// NA is not empty, so in a language section it stops ModelValue from falling back to the default
// section; callers that test for it then treat the value as absent.
BOOL IsNA(const CString &s) { return s.CompareNoCase(TEXT("NA")) == 0; }

CString Numbered(LPCWSTR format, INT n) {
  CString s;
  s.Format(format, n);
  return s;
}

// The object is static, so Tab and Item can return a reference to it for an index out of range.
const MenuEntry &EmptyEntry() {
  static const MenuEntry empty;
  return empty;
}

} // namespace

CSetupConfig::CSetupConfig() : m_Tabs(kMaxModels), m_Items(kMaxModels) {}

// Reads through the application's profile name, which LocateIni points at setup.ini, so LocateIni
// has to come first. A missing key and an empty one both give an empty string.
CString CSetupConfig::Profile(LPCWSTR section, LPCWSTR key) {
  CWinApp *app = AfxGetApp();
  if (!app) return CString();
  return app->GetProfileString(section, key, TEXT("")).Left(kMaxValue);
}

INT CSetupConfig::ProfileInt(LPCWSTR section, LPCWSTR key, INT def) {
  CWinApp *app = AfxGetApp();
  return app ? INT(app->GetProfileInt(section, key, def)) : def;
}

// ---- files and messages ------------------------------------------------------------
CString ProgramFolder() {
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // If the call fails, n is 0 and the result is empty. The last backslash is cut off with the
  // program's name, so callers add their own.
  CString folder(path, INT(n));
  INT slash = folder.ReverseFind(TEXT('\\'));
  return slash >= 0 ? folder.Left(slash) : CString();
}

BOOL CSetupConfig::LocateIni() {
  m_strSetupDir = ProgramFolder() + TEXT("\\");
  CString path = m_strSetupDir + TEXT("setup.ini");
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A folder called setup.ini counts as missing. The attribute call has succeeded in that case,
    // so the error that ShowFileError reports is set by hand.
    if (attributes != INVALID_FILE_ATTRIBUTES) SetLastError(ERROR_FILE_NOT_FOUND);
    ShowFileError(path);
    return FALSE;
  }
  if (CWinApp *app = AfxGetApp()) {
    // MFC frees this name with free, so the old one is released that way and the new one is a
    // _wcsdup copy. The full path matters: the profile functions look for a bare file name in the
    // Windows folder.
    std::free(const_cast<LPWSTR>(app->m_pszProfileName));
    app->m_pszProfileName = _wcsdup(path);
  }
  return TRUE;
}

CString FormatInserts(LPCWSTR format, LPCWSTR insert1, LPCWSTR insert2) {
  CString out;
  for (LPCWSTR p = format ? format : TEXT(""); *p;) {
    if (p[0] == '%' && p[1] >= '0' && p[1] <= '9') {
      // An insert number has one or two digits; only 1 and 2 are given.
      INT digits = p[2] >= '0' && p[2] <= '9' ? 2 : 1;
      // Two digits are read as one number: "%12" is insert 12, not insert 1 followed by "2", and
      // is copied as it stands, while "%01" is insert 1.
      INT number = digits == 2 ? (p[1] - '0') * 10 + (p[2] - '0') : p[1] - '0';
      if (number == 1 || number == 2) {
        out += number == 1 ? insert1 : insert2;
        p += 1 + digits;
        continue;
      }
      out += CString(p, 1 + digits);
      p += 1 + digits;
      continue;
    }
    out += *p++;
  }
  return out;
}

void CSetupConfig::ShowFileError(LPCWSTR text) {
  // Taken before anything else, because the calls that follow can change the last error.
  DWORD error = GetLastError();
  WCHAR system[1024] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, system, 1024, nullptr);
  CString format;
  format.LoadString(IDS_FILE_ERROR);
  AfxMessageBox(FormatInserts(format, system, text), MB_ICONSTOP);
}

// ---- languages -------------------------------------------------------------------------
BOOL IsLanguageCodeSafe(LPCWSTR code) {
  // The code becomes part of a file name in LoadLanguageLibrary, so only 1 to 8 ASCII letters
  // pass, which keeps dots and backslashes out.
  if (!code) return FALSE;
  INT n = 0;
  for (; code[n]; ++n)
    if (n >= 8 || !((code[n] >= 'A' && code[n] <= 'Z') || (code[n] >= 'a' && code[n] <= 'z'))) return FALSE;
  return n > 0;
}

HINSTANCE LoadLanguageLibrary(LPCWSTR code) {
  CString path = ProgramFolder() + TEXT("\\Bin\\setup") + (code ? code : TEXT("")) + TEXT(".dll");
  HINSTANCE library = LoadLibraryW(path);
  // From here on LoadString reads from this library. If it does not load, the earlier resource
  // handle stays and the caller gets null.
  if (library) AfxSetResourceHandle(library);
  return library;
}

CString CSetupConfig::ChooseLanguage(LPCWSTR code) {
  if (code && *code && IsLanguageCodeSafe(code)) {
    m_strLanguage = code;
    m_strCmdLanguage = code;
  } else {
    m_strLanguage.Empty();
    CString locale = GetLocaleLanguage();
    for (INT n = 1;; ++n) {
      CString value = Profile(TEXT("Language"), Numbered(TEXT("L%d"), n));
      if (value.IsEmpty()) break;
      // L1 is the fallback, replaced when an entry matches the locale: with L1=ENU and L2=DEU, a
      // DEU locale gives DEU and an FRA locale gives ENU.
      if (n == 1) m_strLanguage = value;
      if (value.CompareNoCase(locale) == 0) {
        m_strLanguage = value;
        break;
      }
    }
  }
  for (INT n = 1;; ++n) {
    CString value = Profile(TEXT("Language"), Numbered(TEXT("L%d"), n));
    if (value.IsEmpty()) break;
    // The number found here picks the numbered font and title keys; a code that is not listed
    // leaves m_nLanguage unchanged.
    if (value.CompareNoCase(m_strLanguage) == 0) {
      m_nLanguage = n;
      break;
    }
  }
  return m_strLanguage;
}

void CSetupConfig::GetLanguageList(CStringArray &names, CStringArray &codes) {
  for (INT n = 1;; ++n) {
    CString value = Profile(TEXT("Language"), Numbered(TEXT("L%d"), n));
    if (value.IsEmpty()) break;
    for (const LanguageCode &c : kLanguageCodes) {
      // Codes outside the table are left out. A name and its code are added together, so both
      // arrays share an index.
      if (value.CompareNoCase(c.code) != 0) continue;
      CString name;
      name.LoadString(c.nameId);
      names.Add(name);
      codes.Add(c.code);
      break;
    }
  }
}

BOOL CSetupConfig::IsCurrentLanguage(LPCWSTR code) const { return m_strLanguage.CompareNoCase(code ? code : TEXT("")) == 0; }

CString CSetupConfig::GetLocaleLanguage() const {
  WCHAR abbreviation[8] = {};
  GetLocaleInfoW(GetThreadLocale(), LOCALE_SABBREVLANGNAME, abbreviation, 8);
  return CString(abbreviation);
}

BOOL CSetupConfig::IsLanguageSelectable() { return ProfileInt(TEXT("Language"), TEXT("Selectable"), 0) != 0; }

// ---- Windows version ----------------------------------------------------------------------
BOOL IsWow64() {
  typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(TEXT("kernel32"));
  // Looked up at run time because early Windows versions lack the export; without it, or when the
  // call fails, the answer is FALSE.
  auto fn = kernel ? reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void *>(GetProcAddress(kernel, "IsWow64Process"))) : nullptr;
  BOOL wow64 = FALSE;
  if (fn && !fn(GetCurrentProcess(), &wow64)) wow64 = FALSE;
  return wow64;
}

BOOL CSetupConfig::CheckOs() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExW(&version);
  CString name;
  bool win9x = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    if (version.dwMajorVersion == 4) name = TEXT("WinNT");
    else if (version.dwMajorVersion == 5) name = version.dwMinorVersion == 0 ? TEXT("Win2k") : IsWow64() ? TEXT("WinXPx64") : TEXT("WinXP");
    else if (version.dwMajorVersion == 6) name = IsWow64() ? TEXT("Vistax64") : TEXT("Vista");
  } else if (win9x) {
    name = version.dwMinorVersion == 10 ? TEXT("Win98") : version.dwMinorVersion == 90 ? TEXT("WinMe") : TEXT("Win95");
  }
  if (name.IsEmpty()) return TRUE;  // not a version the list names: m_nOs stays
  auto find = [this](LPCWSTR wanted) {
    for (INT n = 1;; ++n) {
      CString value = Profile(TEXT("OS"), Numbered(TEXT("O%d"), n));
      if (value.IsEmpty()) return -1;
      if (value.CompareNoCase(wanted) == 0) return n;
    }
  };
  m_nOs = find(name);
  // The shared name Win9x is tried only after the exact one, so an entry for Win98 wins over it.
  if (m_nOs == -1 && win9x) m_nOs = find(TEXT("Win9x"));
  if (m_nOs == -1) {
    CString text;
    text.LoadString(IDS_OS_NOT_SUPPORTED);
    AfxMessageBox(text, MB_ICONSTOP);
    return FALSE;
  }
  return TRUE;
}

// ---- models ------------------------------------------------------------------------------
BOOL CSetupConfig::IsModelOffered(INT n) {
  CWinApp *app = AfxGetApp();
  if (!app) return FALSE;
  CString section;
  section.Format(TEXT("%s.M%d"), m_strLanguage.GetString(), n);
  std::vector<WCHAR> buffer(4096);
  // An empty section yields 0 characters just as a missing one does. The last error tells them
  // apart, and clearing it first keeps an older error from counting.
  SetLastError(ERROR_SUCCESS);
  DWORD got = GetPrivateProfileSectionW(section, buffer.data(), DWORD(buffer.size()), app->m_pszProfileName);
  return got > 0 || GetLastError() == ERROR_SUCCESS;
}

BOOL CSetupConfig::CountModels() {
  INT count = 0, only = 0;
  for (INT n = 1; !Profile(TEXT("Model"), Numbered(TEXT("M%d"), n)).IsEmpty(); ++n) {
    if (!IsModelOffered(n)) continue;
    if (++count == 1) only = n;
  }
  if (count == 0) return FALSE;
  // With M1 to M3 listed and only M3 offered, model 3 is set without asking. With none offered,
  // m_nModel is left alone; both cases return FALSE.
  if (count == 1) {
    m_nModel = only;
    return FALSE;
  }
  m_nModel = 1;
  return TRUE;
}

INT CSetupConfig::GetModelList(CStringArray &names, std::vector<INT> *numbers) {
  INT count = 0;
  for (INT n = 1;; ++n) {
    CString name = Profile(TEXT("Model"), Numbered(TEXT("M%d"), n));
    if (name.IsEmpty()) break;
    if (!IsModelOffered(n)) continue;
    names.Add(name);
    if (numbers) numbers->push_back(n);
    ++count;
  }
  return count;
}

CString CSetupConfig::GetModelName() {
  CString name = Profile(TEXT("Model"), Numbered(TEXT("M%d"), m_nModel));
  return IsNA(name) ? CString() : name;
}

CString CSetupConfig::ModelValue(LPCWSTR key, INT model) {
  CString section;
  section.Format(TEXT("%s.M%d"), m_strLanguage.GetString(), model);
  CString value = Profile(section, key);
  // For language DEU and model 2 the order is [DEU.M2], then [Default.M2].
  if (value.IsEmpty()) value = Profile(Numbered(TEXT("Default.M%d"), model), key);
  return value;
}

INT CSetupConfig::GetProductType() { return ProfileInt(TEXT("Product"), TEXT("Type"), -1); }
BOOL CSetupConfig::IsLicenseShown() { return ProfileInt(TEXT("Product"), TEXT("NoLicense"), -1) != 1; }
CString CSetupConfig::GetLicViewer() { return Profile(TEXT("Product"), TEXT("LicViewer")); }

CString CSetupConfig::GetLicenseFile() {
  CString value = ModelValue(TEXT("License"), m_nModel);
  return IsNA(value) ? CString() : value;
}

CString CSetupConfig::GetRegisterUrl() {
  CString value = ModelValue(TEXT("RegisterURL"), m_nModel);
  return IsNA(value) ? CString() : value;
}

BOOL CSetupConfig::GetPanelDown() {
  if (m_nPanelOverride == 1) return FALSE;
  // Model 0, not chosen yet, is read as model 1.
  INT model = m_nModel == 0 ? 1 : m_nModel;
  CString section;
  section.Format(TEXT("%s.M%d"), m_strLanguage.GetString(), model);
  // -1 marks a missing key. PanelDown=0 in the language section is an answer and keeps the default
  // section from being read.
  INT value = ProfileInt(section, TEXT("PanelDown"), -1);
  if (value == -1) value = ProfileInt(Numbered(TEXT("Default.M%d"), model), TEXT("PanelDown"), 0);
  return value != 0;
}

BOOL CSetupConfig::GetAskUrl() {
  CString value = ModelValue(TEXT("AskQel"), m_nModel == 0 ? 1 : m_nModel);
  // The member is written on every call, also with an empty value, so the address of a model
  // chosen earlier does not linger.
  m_strAskUrl = IsNA(value) ? CString() : value;
  return !m_strAskUrl.IsEmpty();
}

BOOL CSetupConfig::GetWebDownloadMsg() {
  CString value = ModelValue(TEXT("WebDownloadMsg"), m_nModel == 0 ? 1 : m_nModel);
  return !value.IsEmpty() && value != TEXT("0");
}

CString CSetupConfig::GetFontFace() { return Profile(TEXT("Font"), Numbered(TEXT("L%d"), m_nLanguage)); }
CString CSetupConfig::GetComment() { return Profile(TEXT("Information"), TEXT("Comment")); }

CString CSetupConfig::GetTitle() {
  CString title = Profile(TEXT("String"), Numbered(TEXT("Title.L%d"), m_nLanguage));
  // For language 2 the order is Title.L2, then Title, then the fixed word.
  if (title.IsEmpty()) title = Profile(TEXT("String"), TEXT("Title"));
  if (title.IsEmpty()) title = TEXT("Setup");
  return title;
}

// ---- the menu -----------------------------------------------------------------------------
BOOL CSetupConfig::ReadEntry(INT model, LPCWSTR key, BOOL isTab, MenuEntry &entry) {
  // ReadMenu passes the same object in again and again, so the values of the previous entry must
  // be cleared.
  entry = MenuEntry();
  CString value = ModelValue(key, model);
  if (value.IsEmpty() || IsNA(value)) return FALSE;
  std::vector<CString> f = SplitFields(value);
  INT type = ReadNumber(f[1]);
  // Text that does not start with a number reads as 0 and is itself the name; "120;1" names string
  // 120.
  INT nameId = ReadNumber(f[0]);
  CString command = f[2], arguments = f[3], param = f[4], exclude = f[5];
  if (nameId != 0) {
    // The name is a string of the language library, whose fields stand in
    // for those left empty here.
    CString loaded;
    // String ids have 16 bits. A string that cannot be loaded fails the entry, which ends the list
    // being read in ReadMenu.
    if (nameId < 0 || nameId > 0xFFFF || !loaded.LoadString(UINT(nameId))) return FALSE;
    std::vector<CString> l = SplitFields(loaded);
    entry.m_strName = l[0];
    if (!isTab && type == 0) type = ReadNumber(l[1]);
    INT shift = isTab ? 1 : 0;  // a tab's string has no type field
    // An item takes its command, arguments and parameter from fields 2, 3 and 4 of the string, a
    // tab from fields 1, 2 and 3. A field filled in setup.ini wins over the string's.
    if (command.IsEmpty()) command = l[2 - shift];
    if (arguments.IsEmpty()) arguments = l[3 - shift];
    if (param.IsEmpty()) param = l[4 - shift];
    if (exclude.IsEmpty()) exclude = l[5];
  } else {
    entry.m_strName = f[0];
  }
  entry.m_strCommand = command;
  entry.m_strArguments = arguments;
  entry.m_strExcludeOs = exclude;
  if (type == 1) {
    entry.m_strParam = param;
    entry.m_nParam = ReadNumber(param);
  }
  return TRUE;
}

void CSetupConfig::ReadMenu() {
  m_Tabs.assign(kMaxModels, {});
  m_Items.assign(kMaxModels, {});
  for (INT index = 0; index < kMaxModels; ++index) {
    INT model = index + 1;
    MenuEntry entry;
    // Reading stops at the first key that is missing, NA or unreadable, so with only Tab1 and Tab3
    // present just Tab1 is kept.
    for (INT k = 0; k < kMaxTabs && ReadEntry(model, Numbered(TEXT("Tab%d"), k + 1), TRUE, entry); ++k)
      m_Tabs[size_t(index)].push_back(entry);
    if (m_Tabs[size_t(index)].empty()) break;  // later models are not read
    // Each tab gets an item list, even an empty one, so the same k is valid in both vectors.
    m_Items[size_t(index)].resize(m_Tabs[size_t(index)].size());
    for (size_t k = 0; k < m_Tabs[size_t(index)].size(); ++k) {
      CString prefix;
      prefix.Format(TEXT("Tab%dItem"), INT(k) + 1);
      for (INT m = 0; m < kMaxItems && ReadEntry(model, prefix + Numbered(TEXT("%d"), m + 1), FALSE, entry); ++m)
        m_Items[size_t(index)][k].push_back(entry);
    }
  }
}

const MenuEntry &CSetupConfig::Tab(INT k) const {
  // Models count from 1 and the vectors from 0; model 0 gives index -1 and so the empty entry.
  INT index = m_nModel - 1;
  if (index < 0 || index >= INT(m_Tabs.size())) return EmptyEntry();
  const auto &tabs = m_Tabs[size_t(index)];
  return k >= 0 && k < INT(tabs.size()) ? tabs[size_t(k)] : EmptyEntry();
}

const MenuEntry &CSetupConfig::Item(INT k, INT m) const {
  INT index = m_nModel - 1;
  if (index < 0 || index >= INT(m_Items.size())) return EmptyEntry();
  const auto &tabs = m_Items[size_t(index)];
  if (k < 0 || k >= INT(tabs.size())) return EmptyEntry();
  const auto &items = tabs[size_t(k)];
  return m >= 0 && m < INT(items.size()) ? items[size_t(m)] : EmptyEntry();
}

BOOL CSetupConfig::IsShown(const MenuEntry &e) const {
  if (e.m_strExcludeOs.IsEmpty()) return TRUE;
  return e.m_strExcludeOs.Find(Numbered(TEXT("O%d"), m_nOs)) < 0;
}
