// The Job Options page: quality, smoothing, trapping, job type with its job
// name, password or encryption settings, copies, scale, the dialogs it
// opens, and the write-back of its selections when the page is left.
#include "cipher_set.h"
#include "context_help.h"
#include "dialog_utilities.h"
#include "job_options.h"
#include "overlay_records.h"
#include "pictures.h"
#include "plugin_files.h"
#include "plugin_object.h"
#include "sheet_routines.h"
#include "watermark.h"
#include <cstring>
#include <string>

namespace psui {
namespace {

using String = std::basic_string<WCHAR>;

// Process-wide flags of the job-type choice.
DWORD g_jobTypeDialogIdle = 1;  // 0 while a dialog of a job-type choice shows
// Only a click on 1508 sets this back to 1. While it is 0, a click on another job type goes
// straight back to 1508 and opens no dialog.
DWORD g_normalConfirmed = 1;    // 0 after such a dialog was cancelled
HCURSOR g_handCursor = nullptr;

// Three digits, matching the text limit of the copies edit. InitJobOptionsPage writes it into the
// driver's item and ValidateJobOptionsPage applies it again.
constexpr DWORD kCopiesMaximum = 999;
constexpr WORD kTemplateJobPin = 202, kTemplateAdvanced = 204, kTemplateAbout = 117;
constexpr WORD kTemplateWatermark = 112, kTemplateOverlay = 109;

void Changed(HWND page) { qxpt::NotifySheetChanged(page); }

// The range of an up-down driver item; fallback when it names none.
void ItemRange(const DocumentSheetContext &c, DWORD slot, LONG &low, LONG &high, LONG fallbackHigh) {
  POPTITEM item = SlotItem(c, slot);
  low = 1;
  high = fallbackHigh;
  // An up-down item keeps its bounds in its second option parameter, IconID the lowest and lParam
  // the highest. With fewer than two parameters the range stays 1 to fallbackHigh.
  if (item && item->pOptType && item->pOptType->Count >= 2 && item->pOptType->pOptParam) {
    low = LONG(item->pOptType->pOptParam[1].IconID);
    high = LONG(item->pOptType->pOptParam[1].lParam);
  }
}

String Capability(const DocumentSheetContext &c, LPCWSTR key, DWORD size = 522) {
  String value(size, WCHAR(0));
  HANDLE printer = SheetPrinter(c);
  if (!printer) return {};
  GetCapabilityString(printer, key, value.data(), size);
  // Cuts the buffer at its first null. Without this an absent key would leave a string of null
  // characters that is not empty(), and HasCapability would be TRUE for every key.
  value.resize(size_t(lstrlenW(value.c_str())));
  return value;
}

// Loads a library of the driver folder named by a capability key.
HMODULE LoadNamedLibrary(const DocumentSheetContext &c, LPCWSTR key) {
  // Null when the key is absent, the path cannot be built or the load fails. Otherwise the caller
  // owns the module and must free it.
  String name = Capability(c, key);
  if (name.empty()) return nullptr;
  WCHAR path[260] = {};
  // The size is passed in bytes, not characters: 520 for the 260 characters of path.
  DWORD size = sizeof path;
  if (!BuildDriverFilePath(path, &size, name.c_str())) return nullptr;
  return LoadLibraryW(path);
}

BOOL IsVista() {
  ProbeSystem();
  return Process().isVistaOrLater;
}

// Leaves cardMode untouched when the library or its QueryCardDriver export is missing, so the
// caller must set it to 0 first. On Vista or later the export is found but not called, and the
// mode is 0.
void CardProbe(DocumentSheetContext &c) {
  HMODULE card = LoadNamedLibrary(c, TEXT("CARD_DLL"));
  if (!card) return;
  using QueryFn = BOOL (*)(const char *, const char *);
  auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void *>(GetProcAddress(card, "QueryCardDriver")));
  if (query) {
    if (IsVista()) {
      c.cardMode = 0;
    } else {
      // The query takes ANSI strings. Each buffer is zero-filled and one byte longer than the size
      // given to the conversion, so a text that is cut short still ends in a null.
      char driver[221] = {}, capability[261] = {};
      WCHAR name[221] = {};
      if (c.cuipParam && c.cuipParam->hPrinter) lstrcpynW(name, PrinterDriverName(c.cuipParam->hPrinter).c_str(), 221);
      WideCharToMultiByte(CP_ACP, 0, name, -1, driver, 220, nullptr, nullptr);
      WideCharToMultiByte(CP_ACP, 0, CapabilityFile().c_str(), -1, capability, 260, nullptr, nullptr);
      c.cardMode = query(driver, capability) ? 1 : 0;
    }
  }
  FreeLibrary(card);
}

// Can be called repeatedly, as happens when the page is left and then applied. The null makes
// RefreshPageLink create a new font when the page is shown again.
void DeleteLinkFont(DocumentSheetContext &c) {
  if (c.linkFont) DeleteObject(c.linkFont);
  c.linkFont = nullptr;
}

// Every character that is not a digit is taken out of an edit; returns the
// value of what remains and whether something was removed.
DWORD DigitsOnly(HWND page, INT id, bool &removed, int &kept) {
  WCHAR text[64] = {};
  GetDlgItemTextW(page, id, text, 64);
  DWORD value = 0;
  removed = false;
  kept = 0;
  // "12a3" gives the value 123, with kept 3 and removed set.
  for (const WCHAR *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') {
      removed = true;
      continue;
    }
    ++kept;
    // Stops growing once the value is above 100000000, so the multiplication cannot overflow: the
    // largest result is 1000000009, and further digits are counted in kept but not added.
    value = value > 100000000u ? value : value * 10 + DWORD(*p - '0');
  }
  return value;
}

// Runs for each notification of the edit, but reports a change only for EN_CHANGE. A limit of 0
// means none. With the scale's limit of 1000, "1500" is stored as 1000 and sent back through the
// up-down control. An empty edit stores 0 for the moment; ValidateJobOptionsPage refuses it when
// the page is left.
void NumberEdit(HWND page, DocumentSheetContext &c, INT edit, INT upDown, DWORD slot, DWORD limit, UINT code) {
  // Detaches the input method from the edit, so that no composed characters are entered where
  // digits belong.
  ImmAssociateContext(GetDlgItem(page, edit), nullptr);
  if (code == EN_CHANGE) Changed(page);
  bool removed = false;
  int kept = 0;
  DWORD value = DigitsOnly(page, edit, removed, kept);
  bool limited = limit && value > limit;
  if (limited) value = limit;
  c.value[slot] = value;
  if (removed || limited) SendDlgItemMessageW(page, upDown, UDM_SETPOS32, 0, LPARAM(value));
  // Puts the caret behind the kept digits, position 2 for "12a", so that typing goes on at the
  // end.
  if (removed) SendDlgItemMessageW(page, edit, EM_SETSEL, WPARAM(kept), LPARAM(kept));
}

// The argument last ends the range of radio buttons that are cleared: 1511 from ChooseEncrypted,
// 1510 from ChooseSecure. The slot is set as well, so that the stored type agrees with the checked
// button.
void CheckNormal(HWND page, DocumentSheetContext &c, INT last) {
  SetFocus(GetDlgItem(page, 1508));
  CheckRadioButton(page, 1508, last, 1508);
  c.value[kSlotJobType] = 0;
}

void OneCopyOnly(HWND page, DocumentSheetContext &c) {
  // Nothing is shown when the printer has no copies item or one copy is already set. Otherwise the
  // count is set before the refresh, which displays it and locks the copies controls for these job
  // types.
  if (!HasSlot(c, kSlotCopies) || c.value[kSlotCopies] == 1) return;
  ShowResourceMessage(page, 10054, 10041, MB_OK | MB_ICONWARNING);
  c.value[kSlotCopies] = 1;
  RefreshJobOptionsPage(page, c);
}

DWORD CryptoUiFlags(const DocumentSheetContext &c) {
  HANDLE printer = SheetPrinter(c);
  // The Vista test stands outside the printer test, so there the result is 1 even without a
  // printer handle.
  return (printer && IsPrinterSharedOrNetwork(printer)) || IsVista() ? 1 : 0;
}

// The stored password, decrypted; false when there is none that opens.
bool StoredPassword(const OemPrivateDevMode &dm, CCiperSet &cipher, char *password, DWORD capacity) {
  if (!dm.PasswordBlobLength) return false;
  if (!cipher.m_hModule) {
    MessageBoxW(nullptr, TEXT("CCiperSet::DecryptPassword() : m_hModule is NULL"), nullptr, MB_OK);
    return false;
  }
  // Keeps one byte back for the terminator written after the decryption.
  DWORD length = capacity - 1;
  // The length comes from the DEVMODE, so it is held to the size of the array; a larger one would
  // make the library read past the blob.
  DWORD blobLength = dm.PasswordBlobLength > sizeof dm.PasswordBlob ? DWORD(sizeof dm.PasswordBlob)
                                                                    : dm.PasswordBlobLength;
  if (!cipher.DecryptPassword(dm.PasswordBlob, blobLength, reinterpret_cast<BYTE *>(password), &length)) {
    password[0] = 0;
    return false;
  }
  password[length < capacity ? length : capacity - 1] = 0;
  return true;
}

// Leaves s.Password alone. PasswordButton relies on this, as it copies the password in before this
// call.
void FillCryptoSetting(CryptoSetting &s, const OemPrivateDevMode &dm) {
  s.Algorithm = dm.CryptoAlgorithm;
  s.Mode = dm.CryptoMode;
  s.AskPassword = BOOL(dm.AskPassword);
  s.KeepingTime = dm.KeepingTime;
}

INT RunCryptoDialog(HWND page, CCiperSet &cipher, CryptoSetting &s, DWORD flags) {
  auto ui = reinterpret_cast<PFN_DispCryptoUIEx>(reinterpret_cast<void *>(cipher.Entry("DispCryptoUIEx")));
  // A library without this export gives 0, which the callers treat like Cancel.
  return ui ? ui(page, &s, flags) : 0;
}

void ChooseEncrypted(HWND page, DocumentSheetContext &c) {
  if (!c.cardMode) OneCopyOnly(page, c);
  // A click that arrives while a job-type dialog is showing ends here, so no second dialog opens
  // on top of the first.
  if (!g_jobTypeDialogIdle) return;
  if (!g_normalConfirmed) {
    CheckNormal(page, c, 1511);
    Changed(page);
    return;
  }
  OemPrivateDevMode *dm = SheetPrivateDevMode(c);
  if (!dm) return;
  CCiperSet cipher(SheetPrinter(c));
  // The password is decrypted only to learn whether the stored blob opens, and is wiped at once.
  char password[16] = {};
  // AskPassword counts only when no blob is stored. A blob that does not decrypt leads to the
  // dialog even if AskPassword is set.
  bool answered = dm->PasswordBlobLength ? StoredPassword(*dm, cipher, password, sizeof password)
                                         : dm->AskPassword != 0;
  SecureZeroMemory(password, sizeof password);
  if (c.cardMode || answered) {
    RefreshJobOptionsPage(page, c);
    return;
  }
  CryptoSetting s{};
  FillCryptoSetting(s, *dm);
  // AskPassword can be set here only when the stored blob did not decrypt; the dialog then starts
  // with it off.
  s.AskPassword = 0;
  g_jobTypeDialogIdle = 0;
  INT result = RunCryptoDialog(page, cipher, s, CryptoUiFlags(c));
  g_jobTypeDialogIdle = 1;
  // Only 1 is acceptance: 0 is Cancel, -1 a library without its dialogs.
  bool accepted = result == 1 && StoreCryptoSetting(*dm, s, cipher.Entry("EncryptPassword"), TRUE);
  // Wipes the plain password whether or not it was accepted; from here on only the encrypted blob
  // is kept.
  SecureZeroMemory(s.Password, sizeof s.Password);
  if (!accepted) {
    g_normalConfirmed = 0;
    CheckNormal(page, c, 1511);
    return;
  }
  RefreshJobOptionsPage(page, c);
}

void ChooseSecure(HWND page, DocumentSheetContext &c) {
  OneCopyOnly(page, c);
  if (g_jobTypeDialogIdle) {
    if (!g_normalConfirmed) {
      CheckNormal(page, c, 1510);
      Changed(page);
      return;
    }
    // Without a private DEVMODE the dialog is still opened, whereas ChooseEncrypted returns.
    OemPrivateDevMode *dm = SheetPrivateDevMode(c);
    // The dialog is skipped when its details are already there: a job password, and either a job
    // name or the AskJobName flag.
    if (dm && dm->JobPassword[0] && (dm->JobName[0] || dm->AskJobName)) {
      RefreshJobOptionsPage(page, c);
    } else {
      g_jobTypeDialogIdle = 0;
      INT_PTR result = DialogBoxParamW(PluginModule(), MAKEINTRESOURCEW(kTemplateJobPin), page, JobNamePinDlgProc,
                                       reinterpret_cast<LPARAM>(&c));
      g_jobTypeDialogIdle = 1;
      if (result == IDOK) {
        RefreshJobOptionsPage(page, c);
      } else {
        g_normalConfirmed = 0;
        CheckNormal(page, c, 1510);
      }
    }
  }
  if (!g_normalConfirmed) CheckNormal(page, c, 1510);
}

void ChooseJobType(HWND page, DocumentSheetContext &c, DWORD type) {
  // The type is stored before the handlers run because their refresh displays it; after a
  // cancelled dialog CheckNormal puts it back to 0. Type 3 without the CryptoDll key is handled
  // like types 1 and 2.
  c.value[kSlotJobType] = type;
  Changed(page);
  if (type == 0) {
    RefreshJobOptionsPage(page, c);
  } else if (type == 3 && HasCapability(c, TEXT("CryptoDll"))) {
    ChooseEncrypted(page, c);
  } else {
    ChooseSecure(page, c);
  }
}

void PasswordButton(HWND page, DocumentSheetContext &c) {
  OemPrivateDevMode *dm = SheetPrivateDevMode(c);
  if (c.value[kSlotJobType] != 3) {
    if (DialogBoxParamW(PluginModule(), MAKEINTRESOURCEW(kTemplateJobPin), page, JobNamePinDlgProc,
                        reinterpret_cast<LPARAM>(&c)) > 0)
      Changed(page);
    return;
  }
  if (!dm) return;
  CCiperSet cipher(SheetPrinter(c));
  CryptoSetting s{};
  char password[13] = {};
  // If nothing decrypts, the dialog opens with the empty password of the zeroed record. The 13
  // bytes hold 12 characters and the terminator.
  if (StoredPassword(*dm, cipher, password, sizeof password)) memcpy(s.Password, password, sizeof password);
  SecureZeroMemory(password, sizeof password);
  FillCryptoSetting(s, *dm);
  DWORD flags = c.cardMode ? 2 : CryptoUiFlags(c);
  // FALSE keeps the stored blob when encryption fails, so a failed edit does not lose the earlier
  // password. ChooseEncrypted passes TRUE and clears it.
  if (RunCryptoDialog(page, cipher, s, flags) == 1 &&
      StoreCryptoSetting(*dm, s, cipher.Entry("EncryptPassword"), FALSE))
    Changed(page);
  SecureZeroMemory(s.Password, sizeof s.Password);
}

void Defaults(HWND page, DocumentSheetContext &c) {
  const struct {
    DWORD slot, value;
  } defaults[] = {{kSlotResolution, 0}, {kSlotImageSmoothing, 1}, {kSlotPrintQuality, 0}, {kSlotBindPosition, 2},
                  {kSlotJobType, 0},    {kSlotCopies, 1},        {kSlotCollate, 0},       {kSlotOutputBin, 0},
                  {kSlotStaple, 0},     {kSlotPunch, 0},         {kSlotScale, 100},       {kSlotControl, 3},
                  {kSlotTrapping, 0}};
  // Values are written without asking whether the printer has the slot; the refresh tests that
  // before it touches the matching controls. A smoothing value of 1 means unchecked. The password
  // and encryption fields of the private DEVMODE are not reset here.
  for (const auto &d : defaults) c.value[d.slot] = d.value;
  RefreshJobOptionsPage(page, c);
  DrawQualityBitmap(page, c);
}

void OpenLink(HWND page, DocumentSheetContext &c) {
  String link = Capability(c, TEXT("TabLinkName"));
  // The link is text from the capability data, and ShellExecuteW would start a program or open a
  // file just as readily, so anything but a web address is dropped.
  if (!link.empty() && qxpt::IsWebAddress(link.c_str()))
    ShellExecuteW(page, TEXT("open"), link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

INT_PTR RunPageDialog(HWND page, DocumentSheetContext &c, WORD id, DLGPROC proc) {
  // Hands the sheet's context to the dialog, so both work on the same data. A dialog that cannot
  // be created gives -1, which is why callers test for a result above 0.
  return DialogBoxParamW(PluginModule(), MAKEINTRESOURCEW(id), page, proc, reinterpret_cast<LPARAM>(&c));
}

void Command(HWND page, DocumentSheetContext &c, INT id, UINT code) {
  switch (id) {
  case 1545: case 1546: case 1547:
    c.value[kSlotResolution] = DWORD(id - 1545);
    Changed(page);
    // The refresh is needed because the trapping controls are enabled only for resolution 0, and
    // the quality picture changes too.
    RefreshJobOptionsPage(page, c);
    return;
  case 1558:
    // This slot counts the other way round: checked is 0, unchecked is 1.
    c.value[kSlotImageSmoothing] = IsDlgButtonChecked(page, 1558) == BST_CHECKED ? 0 : 1;
    Changed(page);
    return;
  case 1550:
    if (code != CBN_SELCHANGE) return;
    c.value[kSlotTrapping] = DWORD(SendDlgItemMessageW(page, 1550, CB_GETCURSEL, 0, 0));
    Changed(page);
    return;
  case 1518:
    c.value[kSlotCollate] = IsDlgButtonChecked(page, 1518) == BST_CHECKED ? 1 : 0;
    Changed(page);
    return;
  // Copies pass no limit here; their range is checked only by ValidateJobOptionsPage.
  case 1514: NumberEdit(page, c, 1514, 1515, kSlotCopies, 0, code); return;
  case 1532: NumberEdit(page, c, 1532, 1533, kSlotScale, 1000, code); return;
  case 1508:
    // Must come before the choice is handled: it lifts the block left by a cancelled dialog, so
    // the next click on another type can open one again.
    g_normalConfirmed = 1;
    ChooseJobType(page, c, 0);
    return;
  // The type is the distance from 1508, so 1509 gives 1 and 1511 gives 3.
  case 1509: case 1510: case 1511: ChooseJobType(page, c, DWORD(id - 1508)); return;
  case 1512: PasswordButton(page, c); return;
  case 1535:
    if (RunPageDialog(page, c, kTemplateWatermark, WatermarkListDlgProc) > 0) Changed(page);
    return;
  case 1536:
    if (RunPageDialog(page, c, kTemplateOverlay, OverlayListDlgProc) > 0) Changed(page);
    return;
  case 1537:
    if (RunPageDialog(page, c, kTemplateAdvanced, AdvancedJobDlgProc) > 0) Changed(page);
    return;
  case 1559: RunPageDialog(page, c, kTemplateAbout, PluginAboutDlgProc); return;
  case 10000:
    Defaults(page, c);
    Changed(page);
    return;
  case 1392: case 10001: OpenLink(page, c); return;
  default: return;
  }
}

INT_PTR Notify(HWND page, DocumentSheetContext &c, const NMHDR *header) {
  switch (header->code) {
  case PSN_SETACTIVE: RefreshJobOptionsPage(page, c); return FALSE;
  case PSN_KILLACTIVE:
    if (!ValidateJobOptionsPage(page, c)) {
      // TRUE in DWLP_MSGRESULT makes the property sheet stay on this page; the procedure's own
      // TRUE only says that the message was handled.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    // Must follow the validation, which copies the checked numbers from the edits into c.value.
    ApplyPageSettings(c);
    VisitDriverPageOnce(page);
    DeleteLinkFont(c);
    SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
    return TRUE;
  case PSN_APPLY:
    if (c.sheetFunction) c.sheetFunction(c.propertySheet, CPSFUNC_SET_RESULT, 0, 1);
    // Saves before freeing, as the list is gone afterwards; clearing the flag prevents a second
    // save or free. PSN_RESET frees the list without saving.
    if (c.watermarkListLoaded) {
      SaveWatermarkSection(c);
      FreeWatermarkList(c);
      c.watermarkListLoaded = 0;
    }
    // Needs both the right to change printer data and stage 1. The stage moves to 2, so a later
    // Apply does not repeat the work while it stays there.
    if (RightsToChangePrinterData() && c.overlayStage == 1) {
      LoadOverlaySections(c);
      c.overlayStage = 2;
      SaveOverlaySections(c);
      FreeOverlayData(c);
    }
    DeleteLinkFont(c);
    return FALSE;
  case PSN_RESET:
    if (c.watermarkListLoaded) {
      FreeWatermarkList(c);
      c.watermarkListLoaded = 0;
    }
    DeleteLinkFont(c);
    return FALSE;
  default: return FALSE;
  }
}

} // namespace

std::basic_string<WCHAR> CapabilityText(const DocumentSheetContext &c, LPCWSTR key, DWORD size) {
  return Capability(c, key, size);
}

void DeletePageLinkFont(DocumentSheetContext &c) { DeleteLinkFont(c); }

void OpenPageLink(HWND page, DocumentSheetContext &c) { OpenLink(page, c); }

void RefreshPageLink(HWND page, DocumentSheetContext &c) {
  // Loaded once per process and shared by the pages. It is a system cursor, so it is not
  // destroyed.
  if (!g_handCursor) g_handCursor = LoadCursorW(nullptr, IDC_HAND);
  if (!g_handCursor) g_handCursor = LoadCursorW(nullptr, IDC_ARROW);
  if (!c.linkFont) c.linkFont = qxpt::CreateLinkFont(page);
  String link = Capability(c, TEXT("TabLinkName"));
  if (!link.empty()) SetDlgItemTextW(page, 1392, link.c_str());
  ShowControlRange(page, 1392, 1392, !link.empty());
  ShowControlRange(page, 10001, 10001, TRUE);
}

INT_PTR PageLinkMessage(HWND page, DocumentSheetContext &c, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CTLCOLORSTATIC) {
    if (GetDlgCtrlID(reinterpret_cast<HWND>(lp)) != 1392) return FALSE;
    HDC dc = reinterpret_cast<HDC>(wp);
    if (c.linkFont) SelectObject(dc, c.linkFont);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkMode(dc, TRANSPARENT);
    // For this message the dialog procedure returns the brush itself, not through DWLP_MSGRESULT.
    // The hollow brush lets the page background show behind the text.
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
  }
  if (msg != WM_SETCURSOR) return FALSE;
  INT id = GetDlgCtrlID(reinterpret_cast<HWND>(wp));
  if ((id != 1392 && id != 10001) || !HasCapability(c, TEXT("TabLinkName"))) return FALSE;
  SetCursor(g_handCursor);
  // The cursor message does take its answer from DWLP_MSGRESULT; without TRUE there, default
  // handling would set the arrow again.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
  return TRUE;
}

HANDLE SheetPrinter(const DocumentSheetContext &c) {
  // The user interface parameter has precedence; the property sheet parameter is the fallback, and
  // null means neither is there.
  if (c.cuipParam && c.cuipParam->hPrinter) return c.cuipParam->hPrinter;
  return c.psParam ? c.psParam->hPrinter : nullptr;
}

std::string DriverFeature(const DocumentSheetContext &c, const char *feature) {
  POEMCUIPPARAM p = c.cuipParam;
  if (!p || !p->poemuiobj || !p->poemuiobj->pOemUIProcs || !p->poemuiobj->pOemUIProcs->DrvGetDriverSetting)
    return {};
  char buffer[64] = {};
  DWORD needed = 0;
  if (!p->poemuiobj->pOemUIProcs->DrvGetDriverSetting(p->poemuiobj, feature, buffer, sizeof buffer, &needed, nullptr))
    return {};
  // Ends the text even if the driver filled all 64 bytes.
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

BOOL HardDiskInstalled(const DocumentSheetContext &c) { return DriverFeature(c, "QEHDD") == "True"; }

// A key that is present with an empty value counts as absent.
BOOL HasCapability(const DocumentSheetContext &c, LPCWSTR key) { return !Capability(c, key).empty(); }

BOOL IsXpOr2003() {
  DWORD v = GetVersion();
  // The low byte is the major version and the next one the minor: 5.1 and 5.2 pass, 5.0 and 6.0 do
  // not.
  return (v & 0xFF) == 5 && ((v >> 8) & 0xFF) != 0;
}

BOOL IsEncryptedOnlyMode(const DocumentSheetContext &c) {
  return DriverFeature(c, "QEJobLimit") == "True" && HardDiskInstalled(c) && HasCapability(c, TEXT("CryptoDll")) &&
         c.newerDriver;
}

void DrawQualityBitmap(HWND page, const DocumentSheetContext &c) {
  DWORD sel = c.value[kSlotResolution];
  DrawFramedPaletteBitmap(page, PluginModule(), sel == 1 ? 6054 : sel == 2 ? 6055 : 6053, 1501);
}

BOOL StoreCryptoSetting(OemPrivateDevMode &dm, const CryptoSetting &s, FARPROC encryptPassword,
                        BOOL clearOnFailure) {
  auto encrypt = reinterpret_cast<PFN_EncryptPassword>(reinterpret_cast<void *>(encryptPassword));
  // Encrypts into a local buffer, so the DEVMODE changes only after success.
  BYTE blob[sizeof dm.PasswordBlob] = {};
  // Goes in as the room available and comes back as the bytes written; more than 255 counts as
  // failure, as does a missing export.
  DWORD length = 255;
  size_t count = strnlen(s.Password, sizeof s.Password);
  bool ok = encrypt && encrypt(reinterpret_cast<const BYTE *>(s.Password), DWORD(count), blob, &length) &&
            length <= 255;
  if (!ok) {
    if (clearOnFailure) {
      dm.PasswordBlobLength = 0;
      dm.PasswordBlob[0] = 0;
    }
    return FALSE;
  }
  dm.CryptoAlgorithm = s.Algorithm;
  dm.CryptoMode = s.Mode;
  dm.AskPassword = s.AskPassword ? 1 : 0;
  dm.KeepingTime = s.KeepingTime;
  memcpy(dm.PasswordBlob, blob, length);
  dm.PasswordBlobLength = length;
  return TRUE;
}

void InitJobOptionsPage(HWND page, DocumentSheetContext &c) {
  if (POPTITEM trapping = SlotItem(c, kSlotTrapping)) {
    for (WORD i = 0; trapping->pOptType && i < trapping->pOptType->Count; ++i)
      SendDlgItemMessageW(page, 1550, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(trapping->pOptType->pOptParam[i].pData));
  }
  // The rules run before the caller's first RefreshJobOptionsPage, so that the page opens with
  // selections already corrected.
  ApplyOutputBinRule(c);
  ApplyFinishingRules(page, c);
  if (POPTITEM copies = SlotItem(c, kSlotCopies)) {
    // Changes the driver's own item, and must precede ItemRange, which reads the maximum back from
    // it for the up-down control.
    if (copies->pOptType && copies->pOptType->Count >= 2) copies->pOptType->pOptParam[1].lParam = kCopiesMaximum;
    LONG low = 1, high = 1;
    ItemRange(c, kSlotCopies, low, high, kCopiesMaximum);
    SendDlgItemMessageW(page, 1515, UDM_SETRANGE32, WPARAM(low), LPARAM(high));
    SendDlgItemMessageW(page, 1514, EM_LIMITTEXT, 3, 0);
  } else {
    DestroyControlRange(page, 1513, 1517);
  }
  if (HasSlot(c, kSlotScale)) {
    LONG low = 1, high = 1;
    ItemRange(c, kSlotScale, low, high, 1000);
    WCHAR format[64] = {}, text[80] = {};
    LoadStringW(PluginModule(), 7001, format, 64);
    wsprintfW(text, format, low, high);
    SetDlgItemTextW(page, 1534, text);
    SendDlgItemMessageW(page, 1533, UDM_SETRANGE32, WPARAM(low), LPARAM(high));
    SendDlgItemMessageW(page, 1532, EM_LIMITTEXT, 4, 0);
  } else {
    DestroyControlRange(page, 1530, 1534);
  }
  if (!HasSlot(c, kSlotJobType)) DestroyControlRange(page, 1508, 1512);
  // CardProbe may return without setting the mode, so it has to start from 0.
  c.cardMode = 0;
  c.watermarkListLoaded = 0;
  c.overlayStage = 0;
  CardProbe(c);
  if (c.cardMode) {
    WCHAR text[128] = {};
    if (LoadStringW(PluginModule(), 7010, text, 128)) SetDlgItemTextW(page, 1511, text);
  }
}

// Carries c.value to the controls, but also corrects the job type: it becomes 0 without a hard
// disk, or when type 3 is chosen and its library does not load. The callers set c.value first and
// then call this.
void RefreshJobOptionsPage(HWND page, DocumentSheetContext &c) {
  if (HasSlot(c, kSlotResolution)) {
    CheckRadioButton(page, 1545, 1547, INT(1545 + c.value[kSlotResolution]));
    DrawQualityBitmap(page, c);
  }
  if (HasSlot(c, kSlotImageSmoothing))
    CheckDlgButton(page, 1558, c.value[kSlotImageSmoothing] == 0 ? BST_CHECKED : BST_UNCHECKED);
  if (HasSlot(c, kSlotTrapping)) {
    SendDlgItemMessageW(page, 1550, CB_SETCURSEL, WPARAM(c.value[kSlotTrapping]), 0);
    BOOL enable = c.value[kSlotResolution] == 0;
    EnableWindow(GetDlgItem(page, 1549), enable);
    EnableWindow(GetDlgItem(page, 1550), enable);
  }
  if (HasSlot(c, kSlotScale)) SendDlgItemMessageW(page, 1533, UDM_SETPOS32, 0, LPARAM(c.value[kSlotScale]));
  if (HasSlot(c, kSlotJobType)) {
    // A reference, so the corrections below change the stored selection and not just the display.
    DWORD &type = c.value[kSlotJobType];
    BOOL disk = HardDiskInstalled(c);
    if (!disk) type = 0;
    auto enable = [page](INT id, BOOL on) { EnableWindow(GetDlgItem(page, id), on); };
    if (IsEncryptedOnlyMode(c)) {
      // The type is fixed in this mode, so none of the four buttons can be chosen.
      for (INT id = 1508; id <= 1511; ++id) enable(id, FALSE);
    } else if (c.cardMode) {
      enable(1508, TRUE);
      enable(1509, FALSE);
      enable(1510, FALSE);
      enable(1511, disk);
    } else {
      enable(1508, TRUE);
      for (INT id = 1509; id <= 1511; ++id) enable(id, disk);
    }
    // Comes after the branches above because they may have enabled the button.
    if (IsVista()) enable(1511, FALSE);
    CheckRadioButton(page, 1508, 1511, INT(1508 + type));
    if (HasCapability(c, TEXT("CryptoDll")) && c.newerDriver) {
      // Loaded and freed at once, only to learn whether the library can be loaded.
      if (HMODULE test = LoadNamedLibrary(c, TEXT("CryptoDll"))) {
        FreeLibrary(test);
      } else {
        enable(1511, FALSE);
        if (type == 3) {
          type = 0;
          CheckRadioButton(page, 1508, 1511, 1508);
        }
      }
    } else if (HWND encrypted = GetDlgItem(page, 1511)) {
      // The button is removed for good; later refreshes find no window and skip this.
      DestroyWindow(encrypted);
    }
    EnableWindow(GetDlgItem(page, 1512), type != 0);
  }
  if (HasSlot(c, kSlotCopies)) {
    SendDlgItemMessageW(page, 1515, UDM_SETPOS32, 0, LPARAM(c.value[kSlotCopies]));
    // Job types other than 0 are held to one copy, except in card mode.
    BOOL enable = c.cardMode || c.value[kSlotJobType] == 0;
    for (INT id : {1513, 1514, 1515, 1518}) EnableWindow(GetDlgItem(page, id), enable);
  }
  if (HasSlot(c, kSlotCollate)) CheckDlgButton(page, 1518, c.value[kSlotCollate] == 1 ? BST_CHECKED : BST_UNCHECKED);
  RefreshPageLink(page, c);
  // Must stay last, since the code above enables controls again. The range ends at 1558, so the
  // About button 1559 still works.
  if (c.cuipParam && (c.cuipParam->dwFlags & DM_NOPERMISSION)) {
    EnableControlRange(page, 1500, 1558, FALSE);
    EnableControlRange(page, 10000, 10000, FALSE);
  }
}

BOOL ValidateJobOptionsPage(HWND page, DocumentSheetContext &c) {
  struct Field {
    DWORD slot;
    INT edit;
    LONG fallbackHigh;
  } fields[] = {{kSlotScale, 1532, 1000}, {kSlotCopies, 1514, LONG(kCopiesMaximum)}};
  for (const Field &f : fields) {
    if (!HasSlot(c, f.slot)) continue;
    LONG low = 1, high = 1;
    ItemRange(c, f.slot, low, high, f.fallbackHigh);
    // Holds copies to 999 whatever range the driver's item names.
    if (f.slot == kSlotCopies) high = LONG(kCopiesMaximum);
    WCHAR text[16] = {};
    INT n = GetDlgItemTextW(page, f.edit, text, 16);
    // At most nine digits are accepted, so the sum below stays within 999999999 and cannot
    // overflow a LONG. An empty edit is refused.
    bool ok = n > 0 && n < 10;
    LONG value = 0;
    for (INT i = 0; ok && i < n; ++i) {
      ok = text[i] >= '0' && text[i] <= '9';
      value = value * 10 + (text[i] - '0');
    }
    if (ok && value >= low && value <= high) {
      // Stored field by field: a valid scale is kept even if the copies after it are refused.
      c.value[f.slot] = DWORD(value);
      continue;
    }
    ShowResourceMessage(page, 10050, 0, MB_OK | MB_ICONERROR);
    HWND edit = GetDlgItem(page, f.edit);
    SetFocus(edit);
    // Selects the whole text, so that typing replaces the refused number.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    MessageBeep(UINT(-1));
    return FALSE;
  }
  return TRUE;
}

INT_PTR CALLBACK JobOptionsPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored the context. Messages can arrive before that, so each case
  // tests it.
  auto *c = reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(page, DWLP_USER));
  switch (msg) {
  case WM_INITDIALOG: {
    auto *psp = reinterpret_cast<PROPSHEETPAGEW *>(lp);
    c = psp ? reinterpret_cast<DocumentSheetContext *>(psp->lParam) : nullptr;
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(c));
    if (!c) return TRUE;
    c->jobOptionsPage = page;
    InitJobOptionsPage(page, *c);
    OemPrivateDevMode *dm = SheetPrivateDevMode(*c);
    DWORD &type = c->value[kSlotJobType];
    if (IsEncryptedOnlyMode(*c)) {
      // Forces the encrypted type before the first refresh, which disables the buttons. With no
      // stored password, AskPassword is set in its place.
      type = 3;
      if (dm && dm->PasswordBlobLength == 0) dm->AskPassword = 1;
    } else if (c->cardMode) {
      // Card mode disables 1509 and 1510, so a stored type 1 or 2 becomes 3; without a hard disk
      // the type is 0.
      if (!HardDiskInstalled(*c)) type = 0;
      else if (type == 1 || type == 2) type = 3;
    }
    RefreshJobOptionsPage(page, *c);
    Process().sheetFlags |= 2;
    c->watermarkFirstPageOnly = 0;
    c->watermarkBackground = 0;
    return TRUE;
  }
  case WM_COMMAND:
    if (c) Command(page, *c, LOWORD(wp), HIWORD(wp));
    return TRUE;
  case WM_NOTIFY:
    return c && lp ? Notify(page, *c, reinterpret_cast<const NMHDR *>(lp)) : FALSE;
  case WM_DRAWITEM:
    if (!c) return FALSE;
    if (wp == 1501) DrawQualityBitmap(page, *c);
    if (wp == 10001) DrawKeyedBitmap(page, PluginModule(), 10001, 6052);
    return TRUE;
  case WM_ACTIVATE:
    if (c) DrawQualityBitmap(page, *c);
    return FALSE;
  case WM_CTLCOLORSTATIC:
  case WM_SETCURSOR: return c ? PageLinkMessage(page, *c, msg, wp, lp) : FALSE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  default: return FALSE;
  }
}

} // namespace psui
