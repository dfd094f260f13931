// The installer's configuration model: everything setup shows and does,
// read from setup.ini in the program's folder through the application's
// profile functions, plus the run's state flags that the pages share.
#pragma once
#include "afxwin.h"
#include <vector>

// One tab or item of the menu.
struct MenuEntry {
  CString m_strName;       // display name (field 0, or field 0 of the string it names)
  CString m_strCommand;    // "AddPrinter", a program, a document or a web address
  CString m_strArguments;  // arguments for a program
  INT m_nParam = 0;        // the parameter as a number (first string of a guide)
  CString m_strParam;      // the parameter as text (a document to open)
  CString m_strExcludeOs;  // OS-exclusion list of codes O<n>
};

class CSetupConfig {
public:
  static constexpr INT kMaxModels = 25;
  static constexpr INT kMaxTabs = 255;
  static constexpr INT kMaxItems = 255;

  INT m_nProductType = -1;
  BOOL m_bShowLicense = TRUE;
  CString m_strAskUrl;
  CString m_strSetupDir;  // the running program's folder with a trailing backslash
  BOOL m_bLicenseAccepted = FALSE;
  BOOL m_bPanelHelp = FALSE;
  BOOL m_bAskShortcut = FALSE;
  BOOL m_bModelChoice = FALSE;
  INT m_nPanelOverride = 2;  // 2 no override, 1 panel help suppressed, 0 follow setup.ini
  INT m_nModel = -1;
  INT m_nOs = 0;
  INT m_nLanguage = 0;
  CString m_strFontFace;
  CString m_strCmdLanguage;
  // The menu by model (0-24 for models 1-25), tab and item. The limits of
  // 25 x 255 x 255 stay, but only the entries read are held: fixed arrays of
  // that size would take hundreds of megabytes (an internal record).
  std::vector<std::vector<MenuEntry>> m_Tabs;
  std::vector<std::vector<std::vector<MenuEntry>>> m_Items;
  CString m_strLanguage;

  CSetupConfig();

  BOOL LocateIni();
  void ShowFileError(LPCWSTR text);
  CString ChooseLanguage(LPCWSTR code);
  void GetLanguageList(CStringArray &names, CStringArray &codes);
  BOOL IsCurrentLanguage(LPCWSTR code) const;
  CString GetLocaleLanguage() const;
  BOOL IsLanguageSelectable();
  BOOL CheckOs();
  BOOL CountModels();
  BOOL IsModelOffered(INT n);
  // Names of the offered models in [Model] order; numbers, when asked for,
  // receives the model number of each name.
  INT GetModelList(CStringArray &names, std::vector<INT> *numbers = nullptr);
  CString GetModelName();
  INT GetProductType();
  BOOL IsLicenseShown();
  CString GetLicViewer();
  CString GetLicenseFile();
  CString GetRegisterUrl();
  BOOL GetPanelDown();
  BOOL GetAskUrl();
  BOOL GetWebDownloadMsg();
  CString GetFontFace();
  CString GetComment();
  CString GetTitle();

  void ReadMenu();
  CString GetTabName(INT k) const { return Tab(k).m_strName; }
  CString GetTabCommand(INT k) const { return Tab(k).m_strCommand; }
  CString GetTabArguments(INT k) const { return Tab(k).m_strArguments; }
  CString GetItemName(INT k, INT m) const { return Item(k, m).m_strName; }
  CString GetItemCommand(INT k, INT m) const { return Item(k, m).m_strCommand; }
  CString GetItemArguments(INT k, INT m) const { return Item(k, m).m_strArguments; }
  CString GetItemParam(INT k, INT m) const { return Item(k, m).m_strParam; }
  INT GetItemNumber(INT k, INT m) const { return Item(k, m).m_nParam; }
  BOOL IsTabShown(INT k) const { return IsShown(Tab(k)); }
  BOOL IsItemShown(INT k, INT m) const { return IsShown(Item(k, m)); }

private:
  // Tab k and item m of tab k of model m_nModel; an empty entry out of range.
  const MenuEntry &Tab(INT k) const;
  const MenuEntry &Item(INT k, INT m) const;
  BOOL IsShown(const MenuEntry &e) const;
  // A value of the model section "<code>.M<n>", else of "Default.M<n>".
  CString ModelValue(LPCWSTR key, INT model);
  BOOL ReadEntry(INT model, LPCWSTR key, BOOL isTab, MenuEntry &entry);
  CString Profile(LPCWSTR section, LPCWSTR key);
  INT ProfileInt(LPCWSTR section, LPCWSTR key, INT def);
};

// The code taken from the command line: 1 to 8 ASCII letters; any other
// value would be put into the language library's file name unchecked.
BOOL IsLanguageCodeSafe(LPCWSTR code);
// Whether the program runs as a 32-bit process on 64-bit Windows.
BOOL IsWow64();
// The folder of the running program, without a trailing backslash.
CString ProgramFolder();
// Loads "<program folder>\Bin\setup<code>.dll" and makes it the resource
// module; null when it does not load (not reported).
HINSTANCE LoadLanguageLibrary(LPCWSTR code);
// A message text with the inserts %1 and %2 (and only those) replaced; any
// other insert sequence is shown as it stands.
CString FormatInserts(LPCWSTR format, LPCWSTR insert1, LPCWSTR insert2);
