// The Color page's detail dialogs: Office Color Details, Graphics Pro
// Details and Others. Each works on its own values and writes the context
// only when confirmed.
#include "color_page.h"
#include "context_help.h"
#include "dialog_utilities.h"
#include "pictures.h"
#include "plugin_files.h"
#include "plugin_object.h"
#include "sheet_routines.h"

namespace psui {
namespace {

// Working values of the dialogs (process-wide).
struct OfficeWorking {
  // The low 16 bits of word name a user setting (number in bits 0 to 7, 0x100 set for the Gamma
  // section), and bit 16 tells that it is in use. Gamma setting 5 in use is 0x10105, and 0x0105 is
  // the same choice switched off.
  DWORD simulation, blackFinish, colorSetting, word;
} g_office{};

// Graphics Pro: the twelve selections, by slot.
constexpr DWORD kGraphicsSlots[12] = {kSlotColorIcms,     kSlotCmykProfile, kSlotRgbProfile,    kSlotCmykInputProfile,
                                      kSlotCmykLinkProfile, kSlotOutProfile, kSlotSimProfile,    kSlotPreserveBlack,
                                      kSlotPureBlack,     kSlotColorMatch,  kSlotColorRenderDict, kSlotBlackSubGray};
// Indexed by slot number rather than by position in kGraphicsSlots, hence kSlotCount entries. Only
// the slots in that table are loaded from the context and copied back.
DWORD g_graphics[kSlotCount] = {};

// Lists of the Graphics Pro dialog and their slots.
constexpr struct {
  INT list;
  DWORD slot;
} kGraphicsLists[] = {{1664, kSlotColorRenderDict}, {1667, kSlotBlackSubGray}, {1658, kSlotRgbProfile},
                      {1680, kSlotCmykInputProfile}, {1684, kSlotCmykLinkProfile}, {1662, kSlotOutProfile},
                      {1691, kSlotSimProfile}};


// The notice names the Color page, not the dialog, because the property sheet knows only its
// pages. colorPage is set when that page is initialised.
void MarkChanged(const DocumentSheetContext &c) {
  if (c.colorPage) qxpt::NotifySheetChanged(c.colorPage);
}

// Options are added in driver order, so in an unsorted list an entry's position is the option
// index. That is why a selection can go into a slot value unchanged. A missing item leaves the
// list empty.
void FillList(HWND dialog, INT id, const DocumentSheetContext &c, DWORD slot) {
  POPTITEM item = SlotItem(c, slot);
  for (WORD i = 0; item && item->pOptType && i < item->pOptType->Count; ++i)
    SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item->pOptType->pOptParam[i].pData));
}

void Check(HWND dialog, INT id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool Checked(HWND dialog, INT id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void Enable(HWND dialog, INT id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); }
// An empty selection gives CB_ERR, which is negative; it is read as option 0 so that a slot never
// receives 0xFFFFFFFF.
DWORD Selection(HWND dialog, INT id) {
  LRESULT sel = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
  return sel < 0 ? 0 : DWORD(sel);
}

// Gives null for messages that arrive before WM_INITDIALOG has stored the pointer, such as
// WM_SETFONT; the dialog procedures therefore test it before use.
DocumentSheetContext *DialogContext(HWND dialog) {
  return reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(dialog, DWLP_USER));
}

DocumentSheetContext *StartDialog(HWND dialog, LPARAM lp) {
  SetWindowLongPtrW(dialog, DWLP_USER, lp);
  SetContextHelpStyle(dialog);
  return reinterpret_cast<DocumentSheetContext *>(lp);
}

// User settings of one section of the ColorSettingsFile into list 1268.
void AddUserSettings(HWND dialog, LPCWSTR path, LPCWSTR section, UINT count, DWORD flag) {
  // Two lookups make one entry: SettingID2=7 leads to the name under SettingName7. A missing
  // SettingID counts as setting 0, and a setting without a name is skipped.
  for (UINT j = 0; j < count; ++j) {
    WCHAR key[32], name[66] = {};
    wsprintfW(key, TEXT("SettingID%d"), INT(j));
    UINT n = GetPrivateProfileIntW(section, key, 0, path);
    wsprintfW(key, TEXT("SettingName%d"), INT(n));
    GetPrivateProfileStringW(section, key, TEXT(""), name, 66, path);
    if (!name[0]) continue;
    LRESULT at = SendDlgItemMessageW(dialog, 1268, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The number travels as item data because skipped entries make the list position differ from
    // it. Masking to 8 bits keeps bit 8 free for the section flag, so Gamma setting 7 is stored as
    // 0x107.
    if (at >= 0) SendDlgItemMessageW(dialog, 1268, CB_SETITEMDATA, WPARAM(at), LPARAM((n & 0xFF) | flag));
  }
}

void DrawOfficePicture(HWND dialog, const DocumentSheetContext &c) {
  DrawFramedPaletteBitmap(dialog, PluginModule(), c.value[kSlotControl] == 4 ? 6051 : 6050, 1214);
}

// Edits go to g_office alone until IDOK copies them to the context, so IDCANCEL has nothing to
// undo.
void OfficeCommand(HWND dialog, DocumentSheetContext &c, INT id, UINT code) {
  switch (id) {
  case 1211:
    if (code != CBN_SELCHANGE) return;
    g_office.simulation = Selection(dialog, 1211);
    MarkChanged(c);
    return;
  case 1254: case 1255: case 1256: g_office.blackFinish = DWORD(id - 1254); return;
  case 1266:
    if (code != CBN_SELCHANGE) return;
    g_office.colorSetting = Selection(dialog, 1266);
    RefreshOfficeColorDetails(dialog, c);
    MarkChanged(c);
    return;
  // Only the in-use bit changes. Clearing it keeps the setting number, so checking the box again
  // returns to the same entry of list 1268.
  case 1267:
    if (Checked(dialog, 1267))
      g_office.word |= 0x10000;
    else
      g_office.word &= 0xFFFF;
    RefreshOfficeColorDetails(dialog, c);
    MarkChanged(c);
    return;
  case 1268: {
    if (code != CBN_SELCHANGE) return;
    LRESULT sel = SendDlgItemMessageW(dialog, 1268, CB_GETCURSEL, 0, 0);
    if (sel < 0) return;
    DWORD data = DWORD(SendDlgItemMessageW(dialog, 1268, CB_GETITEMDATA, WPARAM(sel), 0));
    // Replaces the setting number and section flag but keeps the upper half, so choosing an entry
    // does not switch the user setting on or off.
    g_office.word = (g_office.word & 0xFFFF0000) | (data & 0xFFFF);
    MarkChanged(c);
    return;
  }
  case 10000:
    // Zero stands for the first option of each choice and for no user setting in use. The refresh
    // may then put the first entry's number into the low half of word.
    g_office = {};
    RefreshOfficeColorDetails(dialog, c);
    MarkChanged(c);
    return;
  case IDOK:
    c.value[kSlotTargetColor] = g_office.simulation;
    // Slots the printer does not have are left as they are in the context.
    if (HasSlot(c, kSlotBlackSubstitution)) c.value[kSlotBlackSubstitution] = g_office.blackFinish;
    if (HasSlot(c, kSlotColorRenderStyle)) c.value[kSlotColorRenderStyle] = g_office.colorSetting;
    c.colorSetting = g_office.word;
    MarkChanged(c);
    EndDialog(dialog, IDOK);
    return;
  // The Color page takes a nonzero result as a confirmed change, so cancelling has to return 0.
  case IDCANCEL: EndDialog(dialog, 0); return;
  default: return;
  }
}

// Radio buttons and lists are matched first, by id range and by table; the switch takes the
// remaining controls. Changes stay in g_graphics until IDOK.
void GraphicsCommand(HWND dialog, DocumentSheetContext &c, INT id, UINT code) {
  if (id >= 1651 && id <= 1654) {
    g_graphics[kSlotColorIcms] = DWORD(id - 1651);
    RefreshGraphicsProDetails(dialog, c);
    return;
  }
  if (id == 1681 || id == 1682) {
    g_graphics[kSlotCmykProfile] = DWORD(id - 1681);
    RefreshGraphicsProDetails(dialog, c);
    return;
  }
  for (const auto &l : kGraphicsLists) {
    if (l.list != id) continue;
    // Other notifications of the list are dropped. The refresh sets selections with CB_SETCURSEL,
    // which sends no CBN_SELCHANGE, so it cannot lead back here.
    if (code != CBN_SELCHANGE) return;
    g_graphics[l.slot] = Selection(dialog, id);
    // No other control's state depends on the choice in list 1667, so it needs no refresh.
    if (id != 1667) RefreshGraphicsProDetails(dialog, c);
    return;
  }
  switch (id) {
  // The check boxes 1676 and 1677 are inverted: checked stores 0, the first option, and unchecked
  // stores 1.
  case 1676: g_graphics[kSlotPureBlack] = Checked(dialog, 1676) ? 0 : 1; return;
  case 1677: g_graphics[kSlotPreserveBlack] = Checked(dialog, 1677) ? 0 : 1; return;
  case 10000:
    for (DWORD slot : kGraphicsSlots) g_graphics[slot] = 0;
    // The one default that is not 0: it is the upper end of the trackbar's range of 0 to 2.
    g_graphics[kSlotColorMatch] = 2;
    RefreshGraphicsProDetails(dialog, c);
    return;
  case IDOK:
    for (DWORD slot : kGraphicsSlots) c.value[slot] = g_graphics[slot];
    MarkChanged(c);
    EndDialog(dialog, IDOK);
    return;
  case IDCANCEL: EndDialog(dialog, 0); return;
  default: return;
  }
}

// Sets the controls only; SaveColorOthers turns them into values on IDOK. Boxes 1301 and 1305 are
// checked when their value is 0, so each default here amounts to value 0.
void OthersDefault(HWND dialog, const DocumentSheetContext &c) {
  if (HasSlot(c, kSlotOverPrint)) Check(dialog, 1302, false);
  if (HasSlot(c, kSlotScreenObo)) Check(dialog, 1305, true);
  if (HasSlot(c, kSlotAlwaysPrintHalftone)) Check(dialog, 1301, true);
  if (HasSlot(c, kSlotSeparationOrder)) SendDlgItemMessageW(dialog, 1304, CB_SETCURSEL, 0, 0);
}

} // namespace

// ---- Office Color Details ----

void InitOfficeColorDetails(HWND dialog, DocumentSheetContext &c) {
  FillList(dialog, 1211, c, kSlotTargetColor);
  if (!HasSlot(c, kSlotColorRenderStyle)) {
    // The refresh tests the same slot before it touches these controls, so both tests must stay
    // alike.
    DestroyControlRange(dialog, 1260, 1268);
  } else {
    FillList(dialog, 1266, c, kSlotColorRenderStyle);
    WCHAR path[MAX_PATH] = {};
    DWORD size = sizeof path;
    // An empty path makes both counts below 0, so a missing settings file is handled like one
    // without settings.
    if (!GetColorSettingsFilePath(c.psParam, path, &size)) path[0] = 0;
    UINT color = path[0] ? GetPrivateProfileIntW(TEXT("Color"), TEXT("SettingNum"), 0, path) : 0;
    UINT gamma = path[0] ? GetPrivateProfileIntW(TEXT("Gamma"), TEXT("SettingNum"), 0, path) : 0;
    // Counts beyond what an 8-bit setting number can name are cut.
    color = color > 256 ? 256 : color;
    gamma = gamma > 256 ? 256 : gamma;
    if (color + gamma != 0) {
      AddUserSettings(dialog, path, TEXT("Color"), color, 0);
      // The flag tells the two sections apart in the shared list: Color setting 5 has data 0x005,
      // Gamma setting 5 has 0x105.
      AddUserSettings(dialog, path, TEXT("Gamma"), gamma, 0x100);
    } else if (CapabilityFile().empty()) {
      DestroyControlRange(dialog, 1267, 1268);
    }
  }
  // Loaded after the lists are filled and before the first refresh, which shows g_office and not
  // the context.
  g_office.simulation = c.value[kSlotTargetColor];
  g_office.blackFinish = c.value[kSlotBlackSubstitution];
  g_office.colorSetting = c.value[kSlotColorRenderStyle];
  g_office.word = c.colorSetting;
}

// Brings the controls in line with g_office. It can also change g_office.word, when the stored
// setting is not in list 1268.
void RefreshOfficeColorDetails(HWND dialog, DocumentSheetContext &c) {
  SendDlgItemMessageW(dialog, 1211, CB_SETCURSEL, WPARAM(g_office.simulation), 0);
  if (HasSlot(c, kSlotBlackSubstitution)) CheckRadioButton(dialog, 1254, 1256, INT(1254 + g_office.blackFinish));
  if (HasSlot(c, kSlotColorRenderStyle)) {
    SendDlgItemMessageW(dialog, 1266, CB_SETCURSEL, WPARAM(g_office.colorSetting), 0);
    // If list 1268 was destroyed the message returns 0, and the zero count then leaves check box
    // 1267 disabled and unchecked.
    INT count = INT(SendDlgItemMessageW(dialog, 1268, CB_GETCOUNT, 0, 0));
    if (!CapabilityFile().empty()) {
      INT match = -1;
      // Compares the low 16 bits, number and section together, and stops at the first hit. With
      // word 0x10105 it looks for data 0x105.
      for (INT i = 0; i < count && match < 0; ++i)
        if ((DWORD(SendDlgItemMessageW(dialog, 1268, CB_GETITEMDATA, WPARAM(i), 0)) & 0xFFFF) == (g_office.word & 0xFFFF))
          match = i;
      if (match < 0 && count > 0) {
        // The first entry's setting; whether the user setting is in use stays
        // as it is, so that checking User Settings takes effect.
        match = 0;
        DWORD data = DWORD(SendDlgItemMessageW(dialog, 1268, CB_GETITEMDATA, 0, 0));
        g_office.word = (g_office.word & 0xFFFF0000) | (data & 0xFFFF);
      } else if (match < 0) {
        // With no entries there is nothing a user setting could refer to, so the in-use bit is
        // cleared too.
        g_office.word = 0;
      }
      SendDlgItemMessageW(dialog, 1268, CB_SETCURSEL, WPARAM(match), 0);
    }
    // Lists 1266 and 1268 exclude each other through the in-use bit: 0x0105 enables 1266, 0x10105
    // enables 1268.
    Enable(dialog, 1266, g_office.word < 0x10000);
    Enable(dialog, 1268, (g_office.word >> 16) != 0);
    Enable(dialog, 1267, count > 0);
    Check(dialog, 1267, count > 0 && g_office.word > 0xFFFF);
  }
  if (NoPermission(c)) Enable(dialog, 10000, false);
}

INT_PTR CALLBACK OfficeColorDetailsDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  DocumentSheetContext *c = DialogContext(dialog);
  switch (msg) {
  case WM_INITDIALOG:
    c = StartDialog(dialog, lp);
    if (!c) return TRUE;
    InitOfficeColorDetails(dialog, *c);
    RefreshOfficeColorDetails(dialog, *c);
    // VisitDriverPageOnce acts only when this bit is set.
    Process().sheetFlags |= 2;
    return TRUE;
  case WM_ACTIVATE:
    // The picture is drawn straight into the dialog, so it is drawn again on activation as well as
    // on WM_DRAWITEM.
    if (c) DrawOfficePicture(dialog, *c);
    return FALSE;
  case WM_DRAWITEM:
    if (c && wp == 1214) DrawOfficePicture(dialog, *c);
    return TRUE;
  case WM_COMMAND:
    if (c) OfficeCommand(dialog, *c, LOWORD(wp), HIWORD(wp));
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  default: return FALSE;
  }
}

// ---- Graphics Pro Details ----

void InitGraphicsProDetails(HWND dialog, DocumentSheetContext &c) {
  for (const auto &l : kGraphicsLists) FillList(dialog, l.list, c, l.slot);
  // Three positions, 0 to 2, which are stored directly as the slot's value.
  SendDlgItemMessageW(dialog, 1660, TBM_SETRANGE, TRUE, MAKELPARAM(0, 2));
  for (DWORD slot : kGraphicsSlots) g_graphics[slot] = c.value[slot];
}

// Rebuilds visibility, enabling and selections from g_graphics. The order matters:
// ShowControlRange also enables what it shows, so the calls that disable single controls have to
// come after it.
void RefreshGraphicsProDetails(HWND dialog, DocumentSheetContext &c) {
  DWORD m = g_graphics[kSlotColorIcms], k = g_graphics[kSlotCmykProfile];
  ShowControlRange(dialog, 1656, 1677, m <= 1);
  ShowControlRange(dialog, 1680, 1684, m == 0);
  ShowControlRange(dialog, 1690, 1691, m == 1);
  // Which pictures appear: m 0 with k 0 shows 1696 and 1695, m 0 with k 1 shows 1698 and 1695, m 1
  // shows 1696 and 1697, and a higher m shows none.
  const struct {
    INT id, bitmap;
    bool shown;
  } pictures[] = {{1698, 6107, m == 0 && k == 1}, {1696, 6105, m == 1 || (m == 0 && k == 0)},
                  {1697, 6106, m == 1},          {1695, 6105, m == 0}};
  for (const auto &p : pictures) {
    ShowWindow(GetDlgItem(dialog, p.id), p.shown ? SW_SHOW : SW_HIDE);
    if (p.shown) DrawKeyedBitmap(dialog, PluginModule(), p.id, p.bitmap);
  }
  if (m == 0) CheckRadioButton(dialog, 1681, 1682, INT(1681 + (k == 1 ? 1 : 0)));
  // A value above 3 has no radio button and is shown as the first one.
  CheckRadioButton(dialog, 1651, 1654, INT(1651 + (m <= 3 ? m : 0)));
  // In this state list 1684 replaces list 1680, and check box 1677 is disabled with its mark left
  // unchanged.
  bool link = m == 0 && k == 1;
  Enable(dialog, 1677, !link);
  Enable(dialog, 1680, !link);
  Enable(dialog, 1684, link);
  if (!link) Check(dialog, 1677, g_graphics[kSlotPreserveBlack] == 0);
  SendDlgItemMessageW(dialog, 1660, TBM_SETPOS, TRUE, LPARAM(g_graphics[kSlotColorMatch]));
  Check(dialog, 1676, g_graphics[kSlotPureBlack] == 0);
  for (const auto &l : kGraphicsLists)
    SendDlgItemMessageW(dialog, l.list, CB_SETCURSEL, WPARAM(g_graphics[l.slot]), 0);
  // EnableControlRange never enables a disabled control. This works because ShowControlRange has
  // already enabled 1663 and 1664 in this same pass when they are shown.
  EnableControlRange(dialog, 1663, 1664, g_graphics[kSlotOutProfile] != 0);
  if (NoPermission(c)) Enable(dialog, 10000, false);
}

INT_PTR CALLBACK GraphicsProDetailsDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  DocumentSheetContext *c = DialogContext(dialog);
  switch (msg) {
  case WM_INITDIALOG:
    c = StartDialog(dialog, lp);
    if (!c) return TRUE;
    InitGraphicsProDetails(dialog, *c);
    RefreshGraphicsProDetails(dialog, *c);
    Process().sheetFlags |= 2;
    return TRUE;
  case WM_ACTIVATE:
    if (c) RefreshGraphicsProDetails(dialog, *c);
    return FALSE;
  case WM_DRAWITEM:
    // A draw request for one of the four pictures redraws them all, since the refresh decides
    // which are visible.
    if (c && wp >= 1695 && wp <= 1698) RefreshGraphicsProDetails(dialog, *c);
    return TRUE;
  case WM_HSCROLL:
    // The position is taken over while the slider moves, because IDOK copies g_graphics without
    // reading the trackbar.
    g_graphics[kSlotColorMatch] = DWORD(SendDlgItemMessageW(dialog, 1660, TBM_GETPOS, 0, 0));
    return TRUE;
  case WM_COMMAND:
    if (c) GraphicsCommand(dialog, *c, LOWORD(wp), HIWORD(wp));
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  default: return FALSE;
  }
}

// ---- Others ----

void InitColorOthers(HWND dialog, DocumentSheetContext &c) {
  ShowControlRange(dialog, 1302, 1302, HasSlot(c, kSlotOverPrint));
  ShowControlRange(dialog, 1305, 1305, HasSlot(c, kSlotScreenObo));
  ShowControlRange(dialog, 1301, 1301, HasSlot(c, kSlotAlwaysPrintHalftone));
  if (!HasSlot(c, kSlotSeparationOrder)) {
    ShowControlRange(dialog, 1303, 1304, FALSE);
  } else {
    FillList(dialog, 1304, c, kSlotSeparationOrder);
    SendDlgItemMessageW(dialog, 1304, CB_SETCURSEL, WPARAM(c.value[kSlotSeparationOrder]), 0);
  }
  // Boxes 1301 and 1305 are checked for value 0, box 1302 for value 1. SaveColorOthers uses the
  // same mapping, so a change has to be made in both and in OthersDefault.
  Check(dialog, 1301, c.value[kSlotAlwaysPrintHalftone] == 0);
  Check(dialog, 1302, c.value[kSlotOverPrint] == 1);
  Check(dialog, 1305, c.value[kSlotScreenObo] == 0);
  // Comes after the list is filled, so in colour mode 4 the stored order is still shown but cannot
  // be changed.
  if (c.value[kSlotControl] == 4) EnableControlRange(dialog, 1303, 1304, FALSE);
}

void SaveColorOthers(HWND dialog, DocumentSheetContext &c) {
  // Controls hidden for a missing slot are not read, so their values stay untouched.
  if (HasSlot(c, kSlotAlwaysPrintHalftone)) c.value[kSlotAlwaysPrintHalftone] = Checked(dialog, 1301) ? 0 : 1;
  if (HasSlot(c, kSlotOverPrint)) c.value[kSlotOverPrint] = Checked(dialog, 1302) ? 1 : 0;
  if (HasSlot(c, kSlotScreenObo)) c.value[kSlotScreenObo] = Checked(dialog, 1305) ? 0 : 1;
  if (HasSlot(c, kSlotSeparationOrder)) c.value[kSlotSeparationOrder] = Selection(dialog, 1304);
}

INT_PTR CALLBACK ColorOthersDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  DocumentSheetContext *c = DialogContext(dialog);
  switch (msg) {
  case WM_INITDIALOG:
    c = StartDialog(dialog, lp);
    if (c) InitColorOthers(dialog, *c);
    return TRUE;
  case WM_COMMAND:
    if (!c) return TRUE;
    switch (LOWORD(wp)) {
    case IDOK:
      // The values must be in the context before the dialog ends, because the page reports the
      // change as soon as the result comes back.
      SaveColorOthers(dialog, *c);
      EndDialog(dialog, IDOK);
      break;
    case IDCANCEL: EndDialog(dialog, 0); break;
    case 10000: OthersDefault(dialog, *c); break;
    default: break;
    }
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU:
    HandleContextHelp(msg, wp, lp);
    return TRUE;
  default: return FALSE;
  }
}

} // namespace psui
