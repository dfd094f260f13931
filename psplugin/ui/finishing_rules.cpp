// Finishing selections of the Job Options page brought in line with paper,
// orientation, layout, duplex and punch unit at page set-up.
#include "job_options.h"
#include <cstring>
#include <string>

namespace psui {
namespace {

constexpr size_t kLayoutByte = 356;  // the PostScript driver's layout flags in its DEVMODE

// dmSize plus dmDriverExtra is the whole length of the DEVMODE, so it must be at least 357 bytes
// for offset 356 to exist. A shorter one gives 0, the same as a stored 0.
BYTE LayoutByte(const DocumentSheetContext &c) {
  const DEVMODEW *dm = c.cuipParam ? c.cuipParam->pPublicDM : nullptr;
  if (!dm || size_t(dm->dmSize) + dm->dmDriverExtra <= kLayoutByte) return 0;
  return reinterpret_cast<const BYTE *>(dm)[kLayoutByte];
}

bool Portrait(const DocumentSheetContext &c) {
  const DEVMODEW *dm = c.cuipParam ? c.cuipParam->pPublicDM : nullptr;
  return dm && dm->dmOrientation == DMORIENT_PORTRAIT;
}

// The current selection of the driver's orientation item: the user may have
// changed it on the driver's page since the slots were taken.
DWORD OrientationChoice(const DocumentSheetContext &c) {
  // Without the item the result is 0, which adds no orientation bit in ApplyFinishingRules.
  POPTITEM item = SlotItem(c, kSlotOrientation);
  return item ? DWORD(item->Sel) : 0;
}

bool OneOf(const std::string &s, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (s == n) return true;
  return false;
}

void ResetFinishing(DocumentSheetContext &c) {
  c.value[kSlotBindPosition] = 2;
  c.value[kSlotStaple] = 0;
  c.value[kSlotPunch] = 0;
}

} // namespace

// With a finisher selection 1 falls back to 0; without one 2 and 3 do. Other selections stay.
void ApplyOutputBinRule(DocumentSheetContext &c) {
  if (!HasSlot(c, kSlotOutputBin)) return;
  DWORD &bin = c.value[kSlotOutputBin];
  if (DriverFeature(c, "QEFinisher") == "True") {
    if (bin == 1) bin = 0;
  } else if (bin == 2 || bin == 3) {
    bin = 0;
  }
}

DWORD GetPunchUnitType(const DocumentSheetContext &c) {
  std::string unit = DriverFeature(c, "QEPunchUnit");
  const char *types[] = {"Type1", "Type2", "Type3", "Type4"};
  for (DWORD i = 0; i < 4; ++i)
    if (unit == types[i]) return i + 1;
  return 0;
}

// Sorts size, layout and orientation into classes 0 to 7; an unlisted size gives 0. Layouts 1 and
// 3 swap the two orientations: A3 portrait is 6 with layout 0, 7 with layout 1, and 4 with layout
// 6.
DWORD GetPaperClass(const DocumentSheetContext &c) {
  std::string size = DriverFeature(c, "PageSize");
  BYTE layout = LayoutByte(c);
  bool portrait = Portrait(c);
  bool l13 = layout == 1 || layout == 3, l6 = layout == 6;
  if (OneOf(size, {"Letter", "A4"})) return l6 ? 4 : 5;
  if (size == "B5") return l6 ? 0 : 1;
  if (OneOf(size, {"A3", "B4", "Tabloid"})) return l6 ? 4 : l13 ? (portrait ? 7 : 6) : (!portrait ? 7 : 6);
  if (OneOf(size, {"FanFoldGermanLegal", "QELegal", "Legal", "Executive"}))
    return l6 ? 0 : l13 ? (portrait ? 3 : 2) : (!portrait ? 3 : 2);
  return 0;
}

DWORD GetDuplexPaperClass(const DocumentSheetContext &c) {
  DWORD p = GetPaperClass(c);
  // Without duplex the upper classes fold onto the lower ones: 6 becomes 2, and 4 becomes 0, which
  // clears staple and punch in ApplyFinishingRules.
  if (p >= 4 && p <= 7 && DriverFeature(c, "Duplex") == "None") p -= 4;
  return p;
}

BOOL IsPunchPossible(const DocumentSheetContext &c) {
  BYTE layout = LayoutByte(c);
  DWORD t = GetPunchUnitType(c);
  if (layout == 6 || t == 0) return FALSE;
  std::string size = DriverFeature(c, "PageSize");
  if (t == 2 || t == 4)
    return OneOf(size, {"A3", "A4", "B5", "B4", "Letter", "FanFoldGermanLegal", "QELegal", "Legal", "Executive",
                        "Tabloid"});
  if (t == 1 && OneOf(size, {"A3", "Tabloid", "Letter", "FanFoldGermanLegal", "QELegal", "Legal"})) return TRUE;
  if (t == 3 && size == "A3") return TRUE;
  if (size == "A4") {
    bool e = Portrait(c);
    // Layouts 1 and 3 turn the orientation for A4 on unit types 1 and 3. Portrait with layout 0
    // allows bind position 2 but not 0; with layout 1 it is the other way round.
    if (layout == 1 || layout == 3) e = !e;
    DWORD b = c.value[kSlotBindPosition];
    return e ? (b != 0 && b != 1) : (b == 0 || b == 1);
  }
  return FALSE;
}

void ApplyFinishingRules(HWND, DocumentSheetContext &c) {
  OemPrivateDevMode *dm = SheetPrivateDevMode(c);
  const DEVMODEW *pub = c.cuipParam ? c.cuipParam->pPublicDM : nullptr;
  if (!dm || !pub) return;
  // The private DEVMODE remembers the paper size last handled, so the selections are reset once
  // per change and the user's choices survive further page set-ups.
  if (DWORD(pub->dmPaperSize) != dm->FinishingPaperSize) {
    dm->FinishingPaperSize = DWORD(pub->dmPaperSize);
    ResetFinishing(c);
  }
  BYTE f = LayoutByte(c);
  DWORD orientation = OrientationChoice(c);
  if (orientation == 1) f |= 0x80;
  if (orientation == 2) f |= 0x40;
  // Packs layout, orientation and punch type into one byte to compare with the last one: layout 1,
  // orientation 1 and type 2 give 0x01 | 0x80 | 0x10 = 0x91.
  f = BYTE(f | (GetPunchUnitType(c) << 3));
  if (f != dm->FinishingLayout) {
    dm->FinishingLayout = f;
    ResetFinishing(c);
  }
  DWORD d = GetDuplexPaperClass(c);
  if (HasSlot(c, kSlotBindPosition)) {
    DWORD &b = c.value[kSlotBindPosition];
    // Replaces only positions that do not suit the class: class 2 turns 2, 3 and 4 into 0 but
    // keeps 1. Class 5 changes nothing.
    switch (d) {
    case 0: b = f == 6 ? 4 : 2; break;
    case 1: if (b == 4) b = 2; break;
    case 2: if (b == 4 || b == 3 || b == 2) b = 0; break;
    case 3: if (b == 4 || b == 1 || b == 0) b = 2; break;
    case 4: b = 4; break;
    case 6: if (b == 3 || b == 2) b = 0; break;
    case 7: if (b == 1 || b == 0) b = 2; break;
    default: break;
    }
  }
  if (HasSlot(c, kSlotStaple) && d == 0) c.value[kSlotStaple] = 0;
  // Must follow the bind position's correction, because IsPunchPossible reads that value for A4.
  if (HasSlot(c, kSlotPunch) && (d == 0 || c.value[kSlotBindPosition] == 4 || !IsPunchPossible(c)))
    c.value[kSlotPunch] = 0;
}

} // namespace psui
