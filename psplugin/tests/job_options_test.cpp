// The Job Options page in the document sheet of the PostScript driver host,
// driven through the headless user interface: job-type rules, choices and
// their dialogs, the edits, defaults, finishing rules, JOB PIN, Advanced,
// About, the support page and the links.
#include "ghostscript.h"
#include "machine_root.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "private_devmode.h"
#include "ps_printer.h"
#include "qxsecdat.h"
#include "sheet_context.h"
#include "test_printer.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The key through which the tests and the crypto test library exchange values. Tests write Answer,
// Password, Algorithm, KeepingTime and FailEncrypt before a click, and read Calls and LastFlags
// back after it.
const char kCryptoKey[] = "SOFTWARE\\Varnoth\\qxcryptotest";
// CardDriver in this key is set for each row of the job-type table, and LastCall is read from it
// once the last row has run.
const char kCardKey[] = "SOFTWARE\\Varnoth\\qxcard";

// Binary mode keeps line ends as stored, so text that is read, edited and written back differs
// only where it was edited. A file that cannot be opened gives an empty string, which the searches
// in Default and Capability then report.
std::string ReadText(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void WriteText(const fs::path &p, const std::string &text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Creates the key when it is missing. The ASSERT leaves only this helper when it fails; the
// calling test goes on.
void ScriptDword(const char *path, const char *name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
  RegCloseKey(key);
}
void ScriptText(const char *path, const char *name, const std::string &value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  // The length counts the terminating null, which REG_SZ data has to include.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), DWORD(value.size() + 1));
  RegCloseKey(key);
}
// A missing key or value reads as 0, because value starts at 0 and is filled only by a query that
// finds something. A counter that was never written therefore looks like one that stands at zero.
DWORD ScriptRead(const char *path, const char *name) {
  HKEY key = nullptr;
  DWORD value = 0, size = sizeof value;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != 0) return 0;
  RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
  RegCloseKey(key);
  return value;
}

// Asks the sheet anew on each call. After a tab change an HWND taken earlier still names the old
// page, so tests call this again to get the page now shown.
HWND CurrentPage(HWND sheet) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

class PsJobOptions : public pstest::PsHostTest {
protected:
  void SetUp() override {
    PsHostTest::SetUp();
    // The library is placed in dir under the very name that the tests write as CryptoDll. The base
    // SetUp has to come first, as this line already uses dir.
    qxtest::PlaceSystemFile(QX_CRYPTOTEST_FILE, (dir / "QXCRYPTT.DLL").string());
    PlatSetWindowsVersion(5, 1, 2600, TEXT("Service Pack 3"));
  }
  // The installed options the printer keeps (its FeatureKeyword data).
  void Installed(bool disk, bool limit) {
    pstest::SetInstalled({{"QEHDD", disk ? "True" : "False"}, {"QEJobLimit", limit ? "True" : "False"}});
  }
  // The PPD's default option of a feature.
  void Default(const std::string &feature, const std::string &option) {
    // Edits the PPD file in place, so the tests call this before AddPrinter. Everything between
    // the tag and the line end is replaced: a line "*DefaultQEHDD: False" with option "True"
    // becomes "*DefaultQEHDD: True". A feature without a default line fails the assertion and
    // leaves the file as it was.
    std::string ppd = ReadText(dir / "QXPS3500.PPD");
    std::string tag = "*Default" + feature + ": ";
    size_t at = ppd.find(tag);
    ASSERT_NE(at, std::string::npos) << feature;
    size_t end = ppd.find('\n', at);
    ppd.replace(at + tag.size(), end - at - tag.size(), option);
    WriteText(dir / "QXPS3500.PPD", ppd);
  }
  // A key of the model's capability section (empty: removed).
  void Capability(const std::string &key, const std::string &value) {
    std::string cap = ReadText(dir / "QXPT.CAP");
    size_t section = cap.find("[QXC3500PS]");
    ASSERT_NE(section, std::string::npos);
    // The search includes the preceding newline, so a longer key that merely ends in the same
    // letters does not match.
    size_t at = cap.find("\n" + key + "=", section);
    // Erases the whole old line with its newline but keeps the newline before it. For
    // "\nCryptoDll=A\n" with at = 0 the next newline is at 12, so 12 characters go from position
    // 1. Removing first keeps the key from standing twice when a new value follows.
    if (at != std::string::npos) cap.erase(at + 1, cap.find('\n', at + 1) - at);
    // The new line goes directly below the section header, so it belongs to this section whatever
    // follows in the file.
    if (!value.empty()) cap.insert(cap.find('\n', section) + 1, key + "=" + value + "\n");
    WriteText(dir / "QXPT.CAP", cap);
  }
  void ScriptedCrypto(DWORD answer) {
    Capability("CryptoDll", "QXCRYPTT.DLL");
    ScriptDword(kCryptoKey, "Answer", answer);
  }
  // Opens a sheet, hands its first page to body and returns the resulting DEVMODE bytes. The tests
  // that examine those bytes leave ok at true; the ones that pass false look only at the open
  // sheet and ignore the result.
  std::vector<BYTE> Run(const std::function<void(HWND page, psui::DocumentSheetContext &)> &body, bool ok = true) {
    return pstest::RunDocumentSheet([&](HWND sheet, psui::DocumentSheetContext &c) { body(CurrentPage(sheet), c); },
                                    ok);
  }
  static OemPrivateDevMode Section(const std::vector<BYTE> &dm) {
    OemPrivateDevMode s{};
    // The section is taken from offset 220 + 256 = 476. A shorter buffer, such as an empty one,
    // leaves the zeroed section, so a test fails on its comparisons instead of reading past the
    // end. Copying also avoids any demand on the alignment of the bytes.
    if (dm.size() >= 220 + 256 + sizeof s) memcpy(&s, dm.data() + 220 + 256, sizeof s);
    return s;
  }
  // Gives the index of the chosen option in the PPD, so the expected numbers follow the job-type
  // radios: 0 for 1508, 1 for 1509 and 3 for 1511.
  int Feature(const std::vector<BYTE> &dm, const std::string &keyword) {
    return pstest::FeatureOption(dir / "QXPS3500.PPD", dm, keyword);
  }
  // Opens the blob with the installed QXSECDAT.DLL, so a test compares the password itself and not
  // the protected bytes. A missing function, an empty blob or a failed call all give "(none)",
  // which differs from the passwords used here.
  static std::string Decrypt(const OemPrivateDevMode &s) {
    HMODULE lib = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXSECDAT.DLL"));
    auto fn = reinterpret_cast<PFN_DecryptPassword>(reinterpret_cast<void *>(GetProcAddress(lib, "DecryptPassword")));
    BYTE out[16] = {};
    // n goes in as the room in out, 15 bytes with one kept back, and comes out as the length that
    // the returned string takes.
    DWORD n = sizeof out - 1;
    bool ok = fn && s.PasswordBlobLength && fn(s.PasswordBlob, s.PasswordBlobLength, out, &n);
    if (lib) FreeLibrary(lib);
    return ok ? std::string(reinterpret_cast<char *>(out), n) : "(none)";
  }
};

// ---- job types ----

TEST_F(PsJobOptions, JobTypeControlsByDiskLibraryDriverCardAndWindows) {
  // One row is a complete set of conditions with the radios it should lead to. The rows differ
  // from "all there" in one or two conditions, so a failure points at the rule concerned: without
  // a disk only 1508 stays enabled, and an older driver loses 1511 altogether although the library
  // is present.
  struct Row {
    const char *name;
    bool disk, crypto, newer, card, vista, limit;
    const char *library;  // CryptoDll value
    bool encryptedExists;
    // Absent and disabled are different results. "no CryptoDll" expects -1 for 1511, while "card
    // on Windows 6.1" expects the radio to exist and be disabled.
    int enabled[4];  // 1508..1511 (-1: not there)
    // Also the expected selection of the job-type item. With the stored choice Secure this is 1
    // where 1509 is allowed, falls to 0 without a disk and moves to 3 in card mode, where 1509 is
    // disabled and 1511 is not.
    int checked;     // 1508 + checked
  } rows[] = {
      {"no disk", false, true, true, false, false, false, "QXCRYPTT.DLL", true, {1, 0, 0, 0}, 0},
      {"no CryptoDll", true, false, true, false, false, false, "", false, {1, 1, 1, -1}, 1},
      {"older driver", true, true, false, false, false, false, "QXCRYPTT.DLL", false, {1, 1, 1, -1}, 1},
      {"all there", true, true, true, false, false, false, "QXCRYPTT.DLL", true, {1, 1, 1, 1}, 1},
      {"card mode", true, true, true, true, false, false, "QXCRYPTT.DLL", true, {1, 0, 0, 1}, 3},
      {"card on Windows 6.1", true, true, true, true, true, false, "QXCRYPTT.DLL", true, {1, 1, 1, 0}, 1},
      {"encrypted only", true, true, true, false, false, true, "QXCRYPTT.DLL", true, {0, 0, 0, 0}, 3},
      {"card, library missing", true, true, true, true, false, false, "MISSING.DLL", true, {1, 0, 0, 0}, 0},
  };
  Default("QEJob_Type", "Secure");  // the printer's DEVMODE holds "Secure Print"
  AddPrinter();
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // All conditions of the row are set before the sheet opens, because the checks concern what
    // the page makes of them when it is created.
    Installed(r.disk, r.limit);
    // An empty value removes the key, so the "no CryptoDll" row tests a missing key and not an
    // empty one.
    Capability("CryptoDll", r.crypto ? r.library : "");
    ScriptDword(kCardKey, "CardDriver", r.card);
    // The pointer passes through void * because a direct cast between unlike function types draws
    // a compiler warning.
    auto configure = reinterpret_cast<void (*)(BOOL)>(reinterpret_cast<void *>(GetProcAddress(host, "PsHostConfigure")));
    ASSERT_NE(configure, nullptr);
    configure(r.newer);
    // The version is set in both directions for every row; otherwise the 6.1 row would carry over
    // into the rows after it.
    if (r.vista) PlatSetWindowsVersion(6, 1, 7601, TEXT("Service Pack 1"));
    else PlatSetWindowsVersion(5, 1, 2600, TEXT("Service Pack 3"));
    Run([&](HWND page, psui::DocumentSheetContext &c) {
      EXPECT_EQ(GetDlgItem(page, 1511) != nullptr, r.encryptedExists);
      for (int i = 0; i < 4; ++i) {
        HWND radio = GetDlgItem(page, 1508 + i);
        // The absent case must be told apart first, since IsWindowEnabled also returns FALSE for a
        // null window.
        int state = radio ? (IsWindowEnabled(radio) ? 1 : 0) : -1;
        EXPECT_EQ(state, r.enabled[i]) << 1508 + i;
      }
      EXPECT_EQ(IsDlgButtonChecked(page, 1508 + r.checked), BST_CHECKED);
      EXPECT_EQ(c.value[psui::kSlotJobType], DWORD(r.checked));
      // Card mode depends on the card setting and the Windows version, not on the crypto library:
      // the row with MISSING.DLL still expects 1 and the card caption, though its radio 1511 is
      // disabled.
      EXPECT_EQ(c.cardMode, r.card && !r.vista ? 1 : 0);
      if (c.cardMode) {
        EXPECT_EQ(platui::Text(GetDlgItem(page, 1511)), u"Encrypted Secure Print (Card)");
      }
      // With the job limit installed all four radios are disabled with the last one checked, and
      // the page is expected to set AskPassword by itself.
      if (r.limit) {
        EXPECT_EQ(psui::SheetPrivateDevMode(c)->AskPassword, 1u);
      }
    }, false);
    configure(FALSE);
  }
  // The card library saw the driver's name and the capability file.
  HKEY key = nullptr;
  char call[600] = {};
  DWORD size = sizeof call;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCardKey, 0, KEY_READ, &key), 0);
  RegQueryValueExA(key, "LastCall", nullptr, nullptr, reinterpret_cast<BYTE *>(call), &size);
  RegCloseKey(key);
  // rfind with position 0 can match only at the start, so this is a starts-with test. The bar
  // after the name makes sure that the name ends there.
  EXPECT_EQ(std::string(call).rfind("Varnoth QX-C3500 PS|", 0), 0u) << call;
  EXPECT_NE(std::string(call).find("QXPT.CAP"), std::string::npos) << call;
}

TEST_F(PsJobOptions, SecurePrintWithCopiesAsksOnceOpensJobPinAndCancelGivesNormal) {
  Default("QEHDD", "True");
  AddPrinter();
  std::vector<BYTE> dm = Run([&](HWND page, psui::DocumentSheetContext &c) {
    // Set directly in the context before the click, so that choosing 1509 meets more than one copy
    // and has to warn.
    c.value[psui::kSlotCopies] = 3;
    int warnings = 0;
    platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &m) {
      ++warnings;
      EXPECT_EQ(m.caption, u"Warning");
      EXPECT_TRUE(m.type & MB_ICONWARNING);
    });
    bool pinShown = false;
    // Registered before the click, because the dialog is modal and runs inside ClickId. Cancelling
    // it must undo the choice of 1509.
    platui::OnDialog([&](HWND d) {
      pinShown = true;
      EXPECT_EQ(platui::Text(d), u"JOB PIN");
      platui::Press(d, IDCANCEL);
    });
    EXPECT_TRUE(platui::ClickId(page, 1509));
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(pinShown);
    // The warning has already set the copies from 3 to 1, and cancelling JOB PIN does not bring
    // the 3 back; only the job type returns to normal.
    EXPECT_EQ(c.value[psui::kSlotCopies], 1u);
    EXPECT_EQ(c.value[psui::kSlotJobType], 0u);
    EXPECT_EQ(IsDlgButtonChecked(page, 1508), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(page, 1509), BST_UNCHECKED);
  });
  EXPECT_EQ(Feature(dm, "QEJob_Type"), 0);
}

TEST_F(PsJobOptions, EncryptedSecurePrintAcceptsOnlyAnswerOneAndStoresTheBlob) {
  Default("QEHDD", "True");
  ScriptedCrypto(0);
  auto configure = reinterpret_cast<void (*)(BOOL)>(reinterpret_cast<void *>(GetProcAddress(host, "PsHostConfigure")));
  ASSERT_NE(configure, nullptr);
  configure(TRUE);
  AddPrinter();
  ScriptText(kCryptoKey, "Password", "abcd1234");
  ScriptDword(kCryptoKey, "Algorithm", QXSEC_ALG_AES256);
  ScriptDword(kCryptoKey, "KeepingTime", 0x00050000);
  std::vector<BYTE> dm = Run([&](HWND page, psui::DocumentSheetContext &c) {
    OemPrivateDevMode *s = psui::SheetPrivateDevMode(c);
    ASSERT_NE(s, nullptr);
    // With AskPassword set, choosing 1511 opens no dialog, as a later step shows, and the scripted
    // answers would never be used.
    s->AskPassword = 0;
    // Three ways in which the choice must fall back to 1508 with no password stored. Only the last
    // gets past the dialog, with answer 1, and then fails while protecting the password.
    struct Case {
      const char *name;
      DWORD answer, failEncrypt;
    } cases[] = {{"cancelled", 0, 0}, {"no dialog resources", DWORD(-1), 0}, {"protection fails", 1, 1}};
    for (const Case &k : cases) {
      SCOPED_TRACE(k.name);
      s->PasswordBlobLength = 7;
      // The byte stays in the blob as a mark while the length is 0, so the page still sees no
      // stored password and asks. After a failed protection the mark has to be cleared as well.
      s->PasswordBlob[0] = 0xAB;
      s->PasswordBlobLength = 0;
      ScriptDword(kCryptoKey, "Answer", k.answer);
      ScriptDword(kCryptoKey, "FailEncrypt", k.failEncrypt);
      EXPECT_TRUE(platui::ClickId(page, 1508));
      EXPECT_TRUE(platui::ClickId(page, 1511));
      EXPECT_EQ(c.value[psui::kSlotJobType], 0u);
      EXPECT_EQ(IsDlgButtonChecked(page, 1508), BST_CHECKED);
      EXPECT_EQ(s->PasswordBlobLength, 0u);
      if (k.failEncrypt) {
        EXPECT_EQ(s->PasswordBlob[0], 0);
      }
    }
    DWORD calls = ScriptRead(kCryptoKey, "Calls");
    // One call for each of the three cases, which proves that the dialog was really asked and the
    // fallback did not come from an earlier check.
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(ScriptRead(kCryptoKey, "LastFlags"), 0u);  // local printer on Windows 5.1
    ScriptDword(kCryptoKey, "Answer", 1);
    ScriptDword(kCryptoKey, "FailEncrypt", 0);
    // Going to 1508 first makes the next click on 1511 a real change of job type.
    EXPECT_TRUE(platui::ClickId(page, 1508));
    EXPECT_TRUE(platui::ClickId(page, 1511));
    EXPECT_EQ(c.value[psui::kSlotJobType], 3u);
    EXPECT_EQ(Decrypt(*s), "abcd1234");
    EXPECT_EQ(s->CryptoAlgorithm, DWORD(QXSEC_ALG_AES256));
    EXPECT_EQ(s->KeepingTime, 0x00050000u);
    // A stored password that opens: no dialog.
    EXPECT_TRUE(platui::ClickId(page, 1508));
    EXPECT_TRUE(platui::ClickId(page, 1511));
    // Still only the one call of the successful choice: choosing 1511 again found a blob that
    // opens and did not ask.
    EXPECT_EQ(ScriptRead(kCryptoKey, "Calls"), calls + 1);
    // AskPassword without a stored password: no dialog either.
    std::vector<BYTE> saved(s->PasswordBlob, s->PasswordBlob + 256);
    // The blob and its length are set aside here and put back below, since the Password button
    // step needs the stored password again.
    DWORD savedLength = s->PasswordBlobLength;
    s->PasswordBlobLength = 0;
    s->AskPassword = 1;
    EXPECT_TRUE(platui::ClickId(page, 1508));
    EXPECT_TRUE(platui::ClickId(page, 1511));
    EXPECT_EQ(ScriptRead(kCryptoKey, "Calls"), calls + 1);
    EXPECT_EQ(c.value[psui::kSlotJobType], 3u);
    memcpy(s->PasswordBlob, saved.data(), 256);
    s->PasswordBlobLength = savedLength;
    s->AskPassword = 0;
    // The Password button hands the stored password to the dialog; a failed
    // protection keeps the settings.
    ScriptDword(kCryptoKey, "FailEncrypt", 1);
    // The dialog would now deliver "zz", but its protection fails. Through the button the old
    // password must survive, unlike the first choice of 1511, where a failure leaves nothing
    // stored.
    ScriptText(kCryptoKey, "Password", "zz");
    EXPECT_TRUE(platui::ClickId(page, 1512));
    EXPECT_EQ(Decrypt(*s), "abcd1234");
    ScriptDword(kCryptoKey, "FailEncrypt", 0);
  });
  configure(FALSE);
  // Read from the DEVMODE that the sheet returned, so this shows that the blob left the sheet and
  // not only that it stood in the open section.
  OemPrivateDevMode s = Section(dm);
  EXPECT_EQ(Decrypt(s), "abcd1234");
  EXPECT_EQ(s.CryptoAlgorithm, DWORD(QXSEC_ALG_AES256));
  EXPECT_EQ(Feature(dm, "QEJob_Type"), 3);  // Secure_Chip
}

// ---- edits, validation and defaults ----

TEST_F(PsJobOptions, CopiesAndScaleEditsValidationAndDefault) {
  AddPrinter();
  Run([&](HWND page, psui::DocumentSheetContext &c) {
    OemPrivateDevMode *s = psui::SheetPrivateDevMode(c);
    ASSERT_NE(s, nullptr);
    HWND copies = platui::Item(page, 1514), scale = platui::Item(page, 1532);
    // A letter typed between two digits goes, the caret behind the second.
    SetWindowTextW(copies, TEXT("12"));
    // Puts the caret between 1 and 2, so the edit briefly holds "1a2" before the filter takes the
    // letter out again.
    SendMessageW(copies, EM_SETSEL, 1, 1);
    EXPECT_TRUE(platui::Type(copies, u"a"));
    EXPECT_EQ(platui::Text(copies), u"12");
    DWORD start = 0, end = 0;
    SendMessageW(copies, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 2u);
    EXPECT_EQ(c.value[psui::kSlotCopies], 12u);
    // Scale is limited to 1000 while typing; the range text names the item's range.
    SetWindowTextW(scale, TEXT(""));
    // The first three digits give 1, 15 and 150, which are allowed; the last one would make 1500,
    // and the field is cut to 1000.
    EXPECT_TRUE(platui::Type(scale, u"1500"));
    EXPECT_EQ(platui::Text(scale), u"1000");
    EXPECT_EQ(c.value[psui::kSlotScale], 1000u);
    EXPECT_EQ(platui::Text(platui::Item(page, 1534)), u"( 1-1000 % )");
    // An invalid copy count keeps the page: message, focus, all selected.
    HWND sheet = GetParent(page);
    SetWindowTextW(copies, TEXT(""));
    platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &m) {
      EXPECT_EQ(m.text, u"One or more of your settings are invalid.");
      EXPECT_TRUE(m.type & MB_ICONERROR);
    });
    size_t beeps = platui::Beeps().size();
    // Changing the tab makes the page check its fields. The empty copy count makes it refuse, so
    // the current page must still be this one.
    platui::SelectTab(sheet, 0);
    EXPECT_EQ(CurrentPage(sheet), page);
    EXPECT_EQ(GetFocus(), copies);
    EXPECT_EQ(platui::Beeps().size(), beeps + 1);
    // Default: scale, copies and finishing back; job name and password kept.
    lstrcpynW(s->JobName, TEXT("kept"), 17);
    // lstrcpynW counts the terminating null, so 5 is just enough for the four digits.
    lstrcpynW(s->JobPassword, TEXT("1234"), 5);
    // Both items are moved off their defaults, so the checks for 3 and 2 below can pass only if
    // the button really resets them.
    c.value[psui::kSlotControl] = 0;
    c.value[psui::kSlotBindPosition] = 0;
    EXPECT_TRUE(platui::ClickId(page, 10000));
    EXPECT_EQ(c.value[psui::kSlotScale], 100u);
    EXPECT_EQ(c.value[psui::kSlotCopies], 1u);
    EXPECT_EQ(c.value[psui::kSlotControl], 3u);
    EXPECT_EQ(c.value[psui::kSlotBindPosition], 2u);
    EXPECT_EQ(platui::Text(scale), u"100");
    EXPECT_EQ(platui::Text(copies), u"1");
    // The cast lets the 16-bit WCHAR text be compared with a char16_t literal.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(s->JobName)), u"kept");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(s->JobPassword)), u"1234");
  }, false);
}

TEST_F(PsJobOptions, SecurePrintWithStoredPasswordAndAskJobNameOpensNothing) {
  Default("QEHDD", "True");
  AddPrinter();
  std::vector<BYTE> dm = Run([&](HWND page, psui::DocumentSheetContext &c) {
    OemPrivateDevMode *s = psui::SheetPrivateDevMode(c);
    ASSERT_NE(s, nullptr);
    // A stored password together with AskJobName settles both things that JOB PIN would ask for,
    // even though the job name is empty.
    lstrcpynW(s->JobPassword, TEXT("1234"), 5);
    s->JobName[0] = 0;
    s->AskJobName = 1;
    EXPECT_TRUE(platui::ClickId(page, 1509));  // an unscripted dialog would fail the test
    EXPECT_EQ(c.value[psui::kSlotJobType], 1u);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1512)));
  });
  EXPECT_EQ(Feature(dm, "QEJob_Type"), 1);
}

// ---- Advanced and About ----

TEST_F(PsJobOptions, AdvancedDialogStoresOnOkOnlyAndDefaultsByCompressionKey) {
  // The lowest bit is set here and clear in the 0x0450 of the next test, where the compression
  // controls are then absent.
  Capability("Compression", "0x0451");
  AddPrinter();
  std::vector<BYTE> dm = Run([&](HWND page, psui::DocumentSheetContext &c) {
    OemPrivateDevMode *s = psui::SheetPrivateDevMode(c);
    ASSERT_NE(s, nullptr);
    s->CompressionLevel = 1;
    // Set to 1 although no hard disk is installed, so that Cancel and OK can be told apart: OK has
    // to bring it to 0.
    c.value[psui::kSlotHddSpool] = 1;
    c.value[psui::kSlotDrumClean] = 1;
    // Default then Cancel keeps the old values.
    platui::OnDialog([&](HWND d) {
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1806)));  // no hard disk
      EXPECT_EQ(SendDlgItemMessageW(d, 1805, CB_GETCURSEL, 0, 0), 1);
      // Default moves the level from 1 to 2 in the dialog only. The Cancel that follows must leave
      // 1 in the section.
      EXPECT_TRUE(platui::ClickId(d, 10000));
      EXPECT_EQ(SendDlgItemMessageW(d, 1805, CB_GETCURSEL, 0, 0), 2);  // "Normal"
      EXPECT_EQ(platui::Text(platui::Item(d, 1805)), u"Normal");
      EXPECT_EQ(IsDlgButtonChecked(d, 1807), BST_UNCHECKED);
      platui::Press(d, IDCANCEL);
    });
    EXPECT_TRUE(platui::ClickId(page, 1537));
    EXPECT_EQ(s->CompressionLevel, 1u);
    EXPECT_EQ(c.value[psui::kSlotDrumClean], 1u);
    // OK stores: Job Spool 0 without the hard disk, the chosen level.
    platui::OnDialog([&](HWND d) {
      EXPECT_TRUE(platui::Select(platui::Item(d, 1805), 3));
      platui::Press(d, IDOK);
    });
    EXPECT_TRUE(platui::ClickId(page, 1537));
    EXPECT_EQ(s->CompressionLevel, 3u);
    EXPECT_EQ(c.value[psui::kSlotHddSpool], 0u);
  });
  EXPECT_EQ(Section(dm).CompressionLevel, 3u);
}

TEST_F(PsJobOptions, AdvancedWithoutCompressionBitStoresLevelZero) {
  Capability("Compression", "0x0450");
  AddPrinter();
  Run([&](HWND page, psui::DocumentSheetContext &c) {
    // A level left over from earlier must not survive OK when the dialog has no control for it.
    psui::SheetPrivateDevMode(c)->CompressionLevel = 2;
    platui::OnDialog([&](HWND d) {
      EXPECT_EQ(GetDlgItem(d, 1804), nullptr);
      EXPECT_EQ(GetDlgItem(d, 1805), nullptr);
      platui::Press(d, IDOK);
    });
    EXPECT_TRUE(platui::ClickId(page, 1537));
    EXPECT_EQ(psui::SheetPrivateDevMode(c)->CompressionLevel, 0u);
  }, false);
}

TEST_F(PsJobOptions, AboutShowsPpdVersionNoticeAndDriverVersion) {
  AddPrinter();
  Run([&](HWND page, psui::DocumentSheetContext &c) {
    platui::OnDialog([&](HWND d) {
      EXPECT_EQ(platui::Text(platui::Item(d, 1568)), u"Varnoth QX-C3500 PS");
      EXPECT_EQ(platui::Text(platui::Item(d, 1562)), u"2.10.0.3");
      EXPECT_EQ(platui::Text(platui::Item(d, 1563)), u"1.10");
      EXPECT_EQ(platui::Text(platui::Item(d, 1564)), u"\"Copyright 2026 Varnoth. All rights reserved.\"");
      platui::Press(d, IDOK);
    });
    EXPECT_TRUE(platui::ClickId(page, 1559));
    // The PPD beside an INI in a folder with a dot: only the file's
    // extension is replaced.
    fs::path dotted = root().host("Drivers.v2");
    // Cutting this path at its first dot would give C:\Drivers.PPD, so the version appears only if
    // the dot in the folder name is left alone. The PPD is copied there because the dialog looks
    // beside the INI.
    fs::create_directories(dotted);
    fs::copy_file(dir / "QXPS3500.PPD", dotted / "QXPS3500.PPD");
    lstrcpynW(c.pluginIni, TEXT("C:\\Drivers.v2\\QXPS3500.INI"), MAX_PATH);
    platui::OnDialog([&](HWND d) {
      EXPECT_EQ(platui::Text(platui::Item(d, 1563)), u"1.10");
      platui::Press(d, IDOK);
    });
    EXPECT_TRUE(platui::ClickId(page, 1559));
  }, false);
}

// ---- links and the support page ----

TEST_F(PsJobOptions, LinksOpenOnlyWebAddresses) {
  AddPrinter();
  Run([&](HWND page, psui::DocumentSheetContext &) {
    HWND sheet = GetParent(page);
    EXPECT_EQ(platui::Text(platui::Item(page, 1392)), u"http://printers.varnoth.example/qx-c3500ps");
    EXPECT_TRUE(platui::ClickId(page, 1392));
    EXPECT_TRUE(platui::SelectTab(sheet, 3));
    HWND support = CurrentPage(sheet);
    EXPECT_TRUE(platui::ClickId(support, 1002));
  }, false);
  const auto &calls = platui::ShellCalls();
  // Asserted, not merely expected, because the lines below index both calls.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].file, u"http://printers.varnoth.example/qx-c3500ps");
  EXPECT_EQ(calls[0].operation, u"open");
  EXPECT_EQ(calls[1].file, u"http://printers.varnoth.example/support");
  EXPECT_EQ(calls[1].show, SW_SHOWNORMAL);
  // A file address or a program opens nothing; the link text stays.
  Capability("TabLinkName", "file:C:\\Windows\\notepad.exe");
  Capability("AskQelURL", "C:\\Windows\\System32\\calc.exe");
  Run([&](HWND page, psui::DocumentSheetContext &) {
    HWND sheet = GetParent(page);
    EXPECT_TRUE(platui::ClickId(page, 1392));
    EXPECT_TRUE(platui::ClickId(page, 10001));
    EXPECT_TRUE(platui::SelectTab(sheet, 3));
    EXPECT_TRUE(platui::ClickId(CurrentPage(sheet), 1002));
  }, false);
  // The list of calls runs on across sheets, so 2 means that the three clicks in the second sheet
  // added nothing.
  EXPECT_EQ(platui::ShellCalls().size(), 2u);
  // Without the library the support page is not there.
  fs::remove(dir / "QXASKRES.DLL");
  Run([&](HWND page, psui::DocumentSheetContext &c) {
    // The sheet had a page at tab 3 before, so a count of 3 means that just the support page is
    // gone.
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(GetParent(page), PSM_GETTABCONTROL, 0, 0));
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(c.supportPage, nullptr);
  }, false);
}

// ---- pictures ----

TEST_F(PsJobOptions, QualityPictureWithItsFrameAndTheLinkInPureBlue) {
  AddPrinter();
  Run([&](HWND page, psui::DocumentSheetContext &c) {
    EXPECT_TRUE(platui::ClickId(page, 1546));
    EXPECT_EQ(c.value[psui::kSlotResolution], 1u);
    std::string path = root().host("jobopts.png");
    ASSERT_TRUE(platui::SavePng(page, path));
    qxtest::GhostscriptRun::Page shot;
    ASSERT_TRUE(qxtest::ReadPng(path, shot));
    // At gives 0xRRGGBB while RGB() and GetSysColor keep red in the lowest byte. The bytes are
    // swapped here so both kinds can be compared: 0x00A000 becomes RGB(0, 160, 0).
    auto colour = [&](int x, int y) {
      unsigned rgb = shot.At(x, y);
      return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    };
    RECT r{};
    GetWindowRect(GetDlgItem(page, 1501), &r);
    // Turns screen coordinates into those of the page, which are the pixel positions in the saved
    // picture. The count 2 is for the two corners that make up the RECT.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT *>(&r), 2);
    // Bitmap 6054 (24x16): four palette quadrants, 2 pixels inside the control.
    const int x = r.left + 2, y = r.top + 2, w = 24, h = 16;
    EXPECT_EQ(colour(x, y), RGB(0, 160, 0));
    EXPECT_EQ(colour(x + w - 1, y), RGB(0, 0, 220));
    EXPECT_EQ(colour(x, y + h - 1), RGB(250, 250, 250));
    EXPECT_EQ(colour(x + w - 1, y + h - 1), RGB(200, 0, 0));
    // The frame is checked from the inside out: black directly beside the bitmap, the shadow
    // colour one pixel further left, and the highlight colour on the far right edge.
    EXPECT_EQ(colour(x - 1, y + 5), RGB(0, 0, 0));
    EXPECT_EQ(colour(x - 2, y + 5), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(colour(x + w + 1, y + 5), GetSysColor(COLOR_BTNHIGHLIGHT));
    // The link text is drawn in pure blue.
    GetWindowRect(GetDlgItem(page, 1392), &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT *>(&r), 2);
    int blue = 0;
    for (int py = r.top; py < r.bottom; ++py)
      for (int px = r.left; px < r.right; ++px) blue += colour(px, py) == RGB(0, 0, 255);
    // Counts only pixels of exactly this blue. Smoothed letter edges may have other colours, so a
    // low threshold is used and not an exact number.
    EXPECT_GT(blue, 10);
  }, false);
}

} // namespace
