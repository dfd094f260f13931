// The renderer's DEVMODE: the model's default record built from the cached
// default settings, and the caller's record merged into it.
#include <algorithm>
#include <cstring>

#include "devmode_rules.h"
#include "renderer_model.h"

using qxpt::DefaultSettings;
using qxpt::DevModePrivate;

namespace {

// Copies at most cch - 1 characters and zeroes the rest, so the result is terminated and a null
// name gives an all-zero field.
void CopyName(WCHAR *out, int cch, LPCWSTR in) {
  int i = 0;
  for (; in && in[i] && i < cch - 1; ++i) out[i] = in[i];
  for (; i < cch; ++i) out[i] = 0;
}

// Paper size in 0.1 mm of a working-list index.
void PaperRowSize(const ModelRecord *r, int index, SHORT *width, SHORT *length) {
  const PaperRow *p = RendererPaperRowAt(r, index);
  *width = *length = 0;
  if (!p) return;
  // One non-zero exact value is enough to take both. Otherwise the row's size is scaled by 254/300
  // and rounded: 2480 gives (2480 * 127 + 75) / 150 = 2100.
  if (p->exactWidth || p->exactLength) {
    *width = p->exactWidth;
    *length = p->exactLength;
  } else {
    *width = SHORT((p->width * 127 + 75) / 150);
    *length = SHORT((p->length * 127 + 75) / 150);
  }
}

int DefaultPaperId(const ModelRecord *r) {
  const PaperRow *p = RendererPaperRowAt(r, r->paper.defaultIndex);
  return p ? p->paperId : 0;
}

// A negative v is a quality slot, looked up at index v + 4; any other v is a dpi value and counts
// as valid when one of the four slots resolves to it.
bool IsSlotValid(const ModelRecord *r, int v) {
  if (v < 0) return v >= -4 && r->qualityTypes[v + 4] != -1;
  for (int slot = -4; slot <= -1; ++slot) {
    // ResolveResolution takes the slot by address, so it gets a copy and the loop counter stays
    // its own.
    int s = slot;
    if (ResolveResolution(r, &s) == v) return true;
  }
  return false;
}

// The sign of the result tells its kind: -4..-1 is a slot, 300, 600 or 1200 is dpi. Other negative
// defaults become -3, other values 600, and a model without defaults gets 600.
int ModelDefaultResolution(const ModelRecord *r) {
  const DefaultSettings *d = FindRendererModelDefaults(r->modelName);
  if (!d) return 600;
  int v = d->UDPrintQuality;
  if ((v >= -4 && v <= -1) || v == 300 || v == 600 || v == 1200) return v;
  return v < 0 ? -3 : 600;
}

// Paper types are reached through the same lookup as the trays, at indexes from 256 up.
bool SourceListed(const ModelRecord *r, int id) {
  for (int i = 0; i < r->sourceCount && i < qxpt::kShortListCapacity; ++i)
    if (GetSourceIdAt(r, i) == id) return true;
  for (int i = 0; i < r->paperTypeCount && i < qxpt::kShortListCapacity; ++i)
    if (GetSourceIdAt(r, 256 + i) == id) return true;
  return false;
}

// The index of a scale in this table is what MergeRendererDevMode stores as zoomChoice, so the
// order matters.
constexpr SHORT kZoomTable[] = {100, 141, 115, 86, 81, 70};

void PrintableSize(const ModelRecord *r, int index, int orientation, SHORT *out) {
  const PaperRow *p = RendererPaperRowAt(r, index);
  out[0] = out[1] = 0;
  if (!p) return;
  const SHORT *v = orientation == 1 ? p->portrait : p->landscape;
  out[0] = v[0];
  out[1] = v[1];
}

// The model queries of the renderer's cache for the shared DEVMODE rules:
// long papers are the rows of flags 16, and the kept long-paper values are
// not refreshed.
qxpt::DevModeModel RendererDevModeModel(const ModelRecord *r) {
  return {r, FindRendererModelDefaults(r->modelName), FindPaperRow, GetPaperCapability, PrintableSize,
          MediaTypeTrayMask, IsModelLongPaper, nullptr};
}


bool IsLongPaperId(int id) { return id == 278 || (id >= 617 && id <= 655); }

// dmPrintQuality and the quality choice +712 from the caller's print quality m
// (a resolution slot -4..-1 or a dpi value) and the model's defaults.
void MergePrintQuality(const ModelRecord *r, DEVMODEW &T, DevModePrivate &p, int m, int callersChoice) {
  // The default n and the request m may each be a slot or a dpi value, which gives the four
  // branches below. The kind of n decides the kind stored in dmPrintQuality; printQualityShown is
  // meant to hold a slot that agrees with it.
  const int n = ModelDefaultResolution(r);
  const DefaultSettings *d = FindRendererModelDefaults(r->modelName);
  const int ui = d ? d->UDUiQuality : -3;
  const int q = ui >= -4 && ui <= -1 ? ui : -3;
  auto dpiOf = [&](int slot) { return ResolveResolution(r, &slot); };
  auto valid = [&](int v) { return IsSlotValid(r, v); };
  int result;
  if (n < 0 && m < 0) {
    result = -4;
    if (m >= -4 && m <= -1) {
      // Walks down from the requested slot to the first one the model has: a request for -2 on a
      // model without it tries -3 next, and -4 is what remains when none fits.
      for (int v = m; v >= -3; --v)
        if (valid(v)) {
          result = v;
          break;
        }
    } else {
      result = n;
    }
    // Such a model yields -4 only when the caller's own private record chose -4, even if the walk
    // above ended there.
    if (r->uiResHighOnly == 1 && result == -4 && callersChoice != -4) result = -3;
    T.dmPrintQuality = SHORT(result);
    p.printQualityShown = SHORT(result);
  } else if (n < 0) {
    const bool ok = valid(m);
    const int a = ok ? FindResolutionSlot(r, m) : n;
    int b = ok ? p.printQualityShown : n;
    if (!valid(b)) b = q;
    // Several slots can resolve to the same dpi. If the shown slot b already gives the dpi of a,
    // it is kept, so the user's choice survives; otherwise the default slot wins when it resolves
    // to m, and the slot found for m when it does not.
    result = dpiOf(a) != dpiOf(b) ? (m == dpiOf(n) ? n : a) : b;
    T.dmPrintQuality = SHORT(result);
    p.printQualityShown = SHORT(result);
  } else if (m < 0) {
    // The default is dpi, so the slot is kept only in printQualityShown and dmPrintQuality
    // receives what it resolves to. A request below -4 falls back to the default on both sides.
    int slot;
    if (m >= -4 && m <= -1) {
      slot = m;
      while (!valid(slot) && slot > -4) --slot;
      p.printQualityShown = SHORT(slot);
    } else {
      p.printQualityShown = SHORT(q);
      slot = FindResolutionSlot(r, n);
    }
    T.dmPrintQuality = SHORT(dpiOf(slot));
  } else {
    int candidate;
    if (!valid(m)) {
      m = n;
      candidate = q;
    } else {
      candidate = p.printQualityShown;
    }
    if (!valid(candidate)) candidate = q;
    // The shown slot stays if it resolves to m. If not, a dpi other than the default gets its own
    // slot, and the default dpi gets q, the model's preferred slot.
    p.printQualityShown = SHORT(dpiOf(candidate) == m ? candidate : m != n ? FindResolutionSlot(r, m) : q);
    T.dmPrintQuality = SHORT(m);
  }
}

} // namespace

// The model record is found by the printer's driver name; the model argument only becomes the
// device name. FALSE means the printer query failed or no record matched.
BOOL BuildRendererDevMode(DriverDevMode *out, LPCWSTR model, HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return FALSE;
  auto *info = static_cast<PRINTER_INFO_2W *>(GlobalAlloc(GPTR, needed));
  if (!info) return FALSE;
  BOOL ok = GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(info), needed, &needed);
  ModelRecord *record = ok && info->pDriverName ? FindModelRecord(info->pDriverName) : nullptr;
  if (record) FillRendererDevMode(out, record, model, info->pDriverName);
  // pDriverName points into this block, so it can be freed only after the DEVMODE has been filled.
  GlobalFree(info);
  return record != nullptr;
}

void FillRendererDevMode(DriverDevMode *out, ModelRecord *r, LPCWSTR model, LPCWSTR driverName) {
  std::memset(out, 0, sizeof *out);
  DEVMODEW &d = out->pub;
  DevModePrivate &p = out->priv;
  const DefaultSettings *ds = FindRendererModelDefaults(r->modelName);
  static const DefaultSettings kEmpty{};
  // Without cached defaults the settings are read from the empty record, so nothing below has to
  // test for null.
  const DefaultSettings &D = ds ? *ds : kEmpty;
  CopyName(d.dmDeviceName, 32, model);
  CopyName(p.modelName, 32, driverName);
  // MergeRendererDevMode accepts a caller's private part only if its versions and public size
  // equal the ones written here.
  d.dmSpecVersion = qxpt::kDevModeSpecVersion;
  d.dmDriverVersion = qxpt::kDevModeDriverVersion;
  d.dmSize = sizeof(DEVMODEW);
  d.dmDriverExtra = qxpt::kDevModePrivateSize;
  d.dmPrintQuality = SHORT(ModelDefaultResolution(r));
  d.dmPaperSize = SHORT(DefaultPaperId(r));
  DWORD flags = r->flags;

  // Colour mode derived from the colour tab position.
  int t = D.UDColorTabPosition, c = 0, tab = 0;
  // The same tab position means different things in the two menus: position 3 gives c = 2 in the
  // short menu but c = 1 in the full one, where 4 gives 2. With c = 2, dmColor is 1 whatever
  // UDfColor says.
  if (flags & qxpt::kFlagShortMenu) {
    if (t == 1) c = 1, tab = 1;
    else if (t == 2) c = 1;
    else if (t == 3) c = 2;
  } else {
    if (t == 1) c = 1, tab = 1;
    else if (t == 2) c = 1, tab = 2;
    else if (t == 3) c = 1;
    else if (t == 4) c = 2;
  }
  p.colourTabMode = SHORT(tab);
  p.colourPrintingRequested = D.UDfColor == 1 ? 1 : 0;
  d.dmColor = D.UDfColor == 1 && c != 2 ? 2 : 1;

  p.pageLayoutMode = D.UDdwFinishingMode;
  // Layout 1 needs both a model that can do duplex and the duplex setting; it also selects the
  // booklet binding values further down.
  if (p.pageLayoutMode == 1 && !((flags & qxpt::kFlagDuplex) && D.UDDuplex)) p.pageLayoutMode = 0;
  if (flags & qxpt::kFlagDuplex) {
    d.dmDuplex = D.UDdmDuplex;
    p.bindingEdgeWordBooklets = D.UDBandArea_BookLet;
  }
  p.bindingEdgeWordNup = D.UDBandArea_Nup;
  p.bindingWidthNupNormal = D.UDBandWidth_Nup;
  p.bindingWidthBooklets = D.UDBandWidth_BookLet;
  p.bindingEdgeUse = p.pageLayoutMode == 1 ? p.bindingEdgeWordBooklets : p.bindingEdgeWordNup;
  p.bindingWidthUse = p.pageLayoutMode == 1 ? p.bindingWidthBooklets : p.bindingWidthNupNormal;
  // One bit per order, in the low word for UDmultiPort and the high word for UDmultiLand: 2 and 2
  // give 0x40004. The range checks keep each shift inside its four bits.
  if (D.UDmultiPort >= 0 && D.UDmultiPort <= 3) p.nupPageOrder |= 1u << D.UDmultiPort;
  if (D.UDmultiLand >= 0 && D.UDmultiLand <= 3) p.nupPageOrder |= 0x10000u << D.UDmultiLand;
  p.pageBorderKind = D.UDdwPageBorder;
  p.nupChoice = D.UDmultipage;
  qxpt::SetNupChoice(&p, p.nupChoice);
  p.bookletSignature = D.UDdwSignature;
  p.bookletNupFlags = (D.UDRightToLeft ? 2u : 0u) | (D.UD2UP ? 0x20u : 0u) | (D.UDSyncOrderBooklet ? 0x40u : 0u) |
                      (D.UDReverseBooklet ? 0x80u : 0u);
  p.fitToPaperOutput = d.dmPaperSize;
  p.fitToPaperFlags = D.UDfitpage ? 1 : 0;
  p.posterEnlargement = D.UDEnlarge;
  // -1 marks custom tiling, where the sheet count comes from the columns and rows stored next.
  p.posterSheetCount = D.UDEnlarge == 1 ? 4 : D.UDEnlarge == 2 ? 9 : D.UDEnlarge == 3 ? -1 : 2;
  p.customTilingColumns = D.UDCstmX;
  p.customTilingRows = D.UDCstmY;
  p.posterFlags = (D.UDDirectionAuto ? 1u : 0u) | (D.UDDirectionPort ? 2u : 0u) | (D.UDRegistMarks ? 4u : 0u) |
                  (D.UDOverlap ? 8u : 0u);
  p.registrationColour = DWORD(D.UDdwRegistColor);
  p.overlapWidth = D.UDOverlapWidth;
  p.copiesSetDefaults = D.UDCopies;
  p.halftoneSelectionWord = 1;
  p.darkness = D.UDDarkness;
  p.contrast = D.UDContrast;
  p.rasterSetting = 1;
  p.zoomChoice = -1;
  p.one228 = 1;
  p.rasterDensity = 2;
  p.landscapeDirectionFlag = D.UDLandDirect == 0 ? 1 : 0;
  p.one586 = 1;
  p.portraitDirectionFlag = D.UDPortDirect ? 1 : 0;
  bool resident = flags & qxpt::kFlagResidentFont;
  if (resident) {
    p.outputMode = 0;
    p.outputModeChoiceModel = 2;
    if (flags & qxpt::kFlagMonochrome) c = 2;
    p.colourPrintingOn = c != 2 ? 1 : 0;
  } else {
    p.outputMode = 1;
    p.outputModeChoiceModel = 1;
  }
  p.monochromeKind = c ? 1 : 0;
  d.dmTTOption = D.UDOUTorBIT ? 2 : 4;
  p.truetypeFontSubstitutionActive = (flags & qxpt::kFlagFontSubstitution) ? 1 : 0;
  p.trueBlackFlag = D.UDBlackFinish == 2 ? 0 : 1;
  p.halftone = D.UDhalftone;
  p.jobType = D.UDwJobType;
  p.outputBin = D.UDOutputBin;
  p.outputBinCopy = D.UDOutputBin;
  // The merge reads these bits back: 1 selects the finisher's paper size limits and 8 allows
  // dmDuplex.
  p.installedOptions = WORD((D.UDFinisher ? 1 : 0) | (D.UDHdd ? 2 : 0) | (D.UDDuplex ? 8 : 0));
  p.sourceOption = WORD(D.UDSouceOption);
  p.printTimePrompt = D.UDdwJobTypeOption ? 3 : 2;
  p.colourProcessMode = D.UDColorProcessMode;
  p.detailFlags = WORD((D.UDfDriverExpand ? 1 : 0) | (D.UDAdjLine ? 8 : 0) | (D.UDAP_Collate ? 0x10 : 0) |
                       (D.UDMaintenanceCycle ? 0x20 : 0) | (D.UDJobSpool ? 0x40 : 0) | (D.UDTIFF ? 0x80 : 0) |
                       (D.UDSpoolEMF ? 0x8000 : 0));
  if (IsLongPaperId(d.dmPaperSize)) p.longPaperFlags |= 1;

  d.dmFields = 0x40F03;
  if (p.installedOptions & 8) d.dmFields |= DM_DUPLEX;
  if (D.UDScaleField) d.dmFields |= DM_SCALE;
  // Out-of-range defaults are replaced, not clamped: 1200 copies become 1 here, while the merge
  // clamps a caller's 1200 to 999.
  d.dmOrientation = D.UDOrientation == 1 || D.UDOrientation == 2 ? D.UDOrientation : 1;
  d.dmCopies = D.UDCopies >= 1 && D.UDCopies <= 999 ? D.UDCopies : 1;
  d.dmScale = D.UDdmScale >= 1 && D.UDdmScale <= 400 ? D.UDdmScale : 100;
  d.dmCollate = D.UDdmCollate;
  d.dmBitsPerPel = DWORD(D.UDDepth);

  // A slot default is also the shown choice; a dpi default has no slot of its own, so the shown
  // one comes from UDUiQuality.
  if (d.dmPrintQuality < 0) {
    if (d.dmPrintQuality < -4) d.dmPrintQuality = SHORT(ModelDefaultResolution(r));
    p.printQualityShown = d.dmPrintQuality;
  } else {
    if (d.dmPrintQuality < 300 || d.dmPrintQuality > 1200) d.dmPrintQuality = SHORT(ModelDefaultResolution(r));
    p.printQualityShown = D.UDUiQuality;
  }
  int quality = d.dmPrintQuality;
  int dpi = ResolveResolution(r, &quality);
  // The base depends on resident fonts and the deduction on the resolution: with them at 600 dpi
  // the figure is 3316 - 320 = 2996.
  p.memoryFigurePage = (resident ? 3316 : 3496) - (dpi == 300 ? 160 : dpi == 600 ? 320 : 480);

  // The model's own papers only: the default paper is always one of them.
  int row = FindPaperRow(r, d.dmPaperSize);
  if (row < 0) {
    d.dmPaperSize = SHORT(DefaultPaperId(r));
    row = r->paper.defaultIndex;
  }
  // The custom and fit-to-paper sizes start as the default paper's size, so they hold a usable
  // size before the user enters one.
  SHORT w = 0, l = 0;
  PaperRowSize(r, r->paper.defaultIndex, &w, &l);
  p.customPaperWidth = p.fitToPaperWidth = w;
  p.customPaperLength = p.fitToPaperLength = l;
  PaperRowSize(r, row, &d.dmPaperWidth, &d.dmPaperLength);

  d.dmDefaultSource = SHORT(GetDefaultSourceId(r));
}

// The target must already hold the model's defaults, since its modelName selects the model and its
// values stay wherever the caller's are not taken. Order matters: the private part comes first
// because the later steps read and correct it, then the public fields, the shared repairs, the
// 1200-dpi limit and the final validation.
void MergeRendererDevMode(DriverDevMode *target, const DEVMODEW *input) {
  if (!input) return;
  DEVMODEW &T = target->pub;
  DevModePrivate &p = target->priv;
  // The caller's record as far as it reaches, in a zeroed record of our size.
  DriverDevMode work{};
  // The copy is cut at our own size, and whatever a shorter record lacks reads as zero.
  size_t length = size_t(input->dmSize) + input->dmDriverExtra;
  std::memcpy(&work, input, std::min(length, sizeof work));
  const DEVMODEW &I = work.pub;
  // The name comes from the caller and may fill the array without a terminator, which the
  // comparison below needs.
  work.priv.modelName[31] = 0;
  // dmSize must match exactly, because only then do the caller's private bytes land on work.priv.
  // A private part of at least 660 bytes is accepted even if it is shorter than ours; the fields
  // past its end keep the target's values.
  if (I.dmSize == sizeof(DEVMODEW) && I.dmDriverExtra >= 660 && I.dmSpecVersion == qxpt::kDevModeSpecVersion &&
      I.dmDriverVersion == qxpt::kDevModeDriverVersion && CompareNoCase(work.priv.modelName, p.modelName)) {
    // The target's own model name is put back, because the model lookups below depend on it.
    WCHAR name[32];
    std::memcpy(name, p.modelName, sizeof name);
    std::memcpy(&p, &work.priv, std::min<size_t>(I.dmDriverExtra, sizeof p));
    std::memcpy(p.modelName, name, sizeof name);
  }
  std::memcpy(T.dmFormName, I.dmFormName, 32);
  T.dmLogPixels = I.dmLogPixels;
  T.dmBitsPerPel = I.dmBitsPerPel;
  T.dmPelsWidth = I.dmPelsWidth;
  T.dmPelsHeight = I.dmPelsHeight;
  T.dmDisplayFlags = I.dmDisplayFlags;
  T.dmDisplayFrequency = I.dmDisplayFrequency;
  DWORD F = I.dmFields;
  ModelRecord *r = FindModelRecord(p.modelName);
  if (!r) return;
  // The limits of this DEVMODE's own finisher choice, not of the last PDEV's.
  const qxpt::SizeLimitRecord *L = PaperSizeLimitsWith(r, (p.installedOptions & 1) != 0);

  if (p.pageLayoutMode < 0 || p.pageLayoutMode > 2) p.pageLayoutMode = 0;
  // One bit outside 0x13 clears the whole field, so 0x05 becomes 0, whereas installedOptions
  // merely loses its extra bits.
  if (p.fitToPaperFlags & ~0x13u) p.fitToPaperFlags = 0;
  if (p.installedOptions > 15) p.installedOptions &= 15;

  // Without the duplex option the field bit is cleared and dmDuplex is 1, except that manualDuplex
  // lets the caller's value through.
  if (p.installedOptions & 8) {
    T.dmFields |= DM_DUPLEX;
    T.dmDuplex = I.dmDuplex >= 1 && I.dmDuplex <= 3 ? I.dmDuplex : 1;
  } else {
    T.dmFields &= ~DWORD(DM_DUPLEX);
    T.dmDuplex = p.manualDuplex ? I.dmDuplex : 1;
  }
  if (F & DM_ORIENTATION) T.dmOrientation = I.dmOrientation == 1 || I.dmOrientation == 2 ? I.dmOrientation : 1;
  if (F & DM_COPIES) T.dmCopies = SHORT(std::clamp<int>(I.dmCopies, 1, 999));

  // Runs whether or not dmFields names the quality. The caller's shown choice is passed from work,
  // since p holds the target's own when the private part was refused.
  MergePrintQuality(r, T, p, I.dmPrintQuality, work.priv.printQualityShown);

  if (F & DM_PAPERSIZE) {
    int paper = I.dmPaperSize;
    int row = FindPaperRow(r, paper);
    if (row >= 0) {
      T.dmPaperSize = SHORT(paper);
      // These ids have no fixed size, so the caller's is used. All but 278 also update the
      // remembered custom size.
      if (paper == 256 || paper == 263 || paper == 264 || paper == 278) {
        T.dmPaperWidth = I.dmPaperWidth;
        T.dmPaperLength = I.dmPaperLength;
        if (paper != 278) p.customPaperWidth = I.dmPaperWidth, p.customPaperLength = I.dmPaperLength;
      } else {
        PaperRowSize(r, row, &T.dmPaperWidth, &T.dmPaperLength);
      }
      // Listed paper: fit to paper where the tray needs it.
      if (!(r->flags & qxpt::kFlagA3Printer) && !(p.fitToPaperFlags & 1) && (GetPaperCapability(r, row) & 0x200))
        p.fitToPaperFlags |= 1;
    } else if (paper >= 356) {
      // A user paper of the UI library: kept with the caller's size.
      T.dmPaperSize = SHORT(paper);
      // Stored with the short side as width unless the model takes wide user papers: 3000 x 2000
      // becomes 2000 x 3000.
      SHORT w = I.dmPaperWidth, l = I.dmPaperLength;
      if (l < w && !(r->flags & qxpt::kFlagWideUserDefinePaper)) std::swap(w, l);
      T.dmPaperWidth = w;
      T.dmPaperLength = l;
    } else {
      // An id below 356 that the model does not list is replaced by the default paper and its
      // size.
      T.dmPaperSize = SHORT(DefaultPaperId(r));
      PaperRowSize(r, r->paper.defaultIndex, &T.dmPaperWidth, &T.dmPaperLength);
    }
  }
  // Done even when the caller set no paper, so the two field bits always agree with the paper id
  // at this point.
  if (T.dmPaperSize == 256) T.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  else T.dmFields &= ~DWORD(DM_PAPERWIDTH | DM_PAPERLENGTH);
  if (T.dmPaperSize == 256 && L) {
    // std::clamp requires a lower bound no greater than the upper one; the inner max ensures that
    // when a limit record has its maximum below its minimum.
    T.dmPaperWidth = SHORT(std::clamp<int>(T.dmPaperWidth, L->minWidthMm, std::max(L->minWidthMm, L->maxWidthMm)));
    T.dmPaperLength =
        SHORT(std::clamp<int>(T.dmPaperLength, L->minLengthMm, std::max(L->minLengthMm, L->maxLengthMm)));
  }

  if (F & DM_DEFAULTSOURCE) {
    int s = I.dmDefaultSource;
    // An unlisted source 4 becomes 257 where the model lists that; other unlisted sources become
    // the default one.
    if (!SourceListed(r, s)) s = s == 4 && SourceListed(r, 257) ? 257 : GetDefaultSourceId(r);
    T.dmDefaultSource = SHORT(s);
  }
  if (F & DM_SCALE) {
    // 500 becomes 400 and a negative scale 1, while 0 leaves the target's scale as it was.
    if (I.dmScale > 0) T.dmScale = SHORT(std::min<int>(I.dmScale, 400));
    else if (I.dmScale < 0) T.dmScale = 1;
    T.dmFields |= DM_SCALE;
  } else {
    T.dmFields &= ~DWORD(DM_SCALE);
  }
  // 6 stands for a scale outside the table: 81 gives choice 4, 90 gives 6.
  p.zoomChoice = 6;
  for (int i = 0; i < 6; ++i)
    if (T.dmScale == kZoomTable[i]) {
      p.zoomChoice = SHORT(i);
      break;
    }
  T.dmTTOption = I.dmTTOption >= 1 && I.dmTTOption <= 4 ? I.dmTTOption : 2;
  if ((F & DM_COLOR) && (I.dmColor == 1 || I.dmColor == 2)) {
    T.dmColor = I.dmColor;
    // colourPrintingOn and monochromeKind change together, and a monochrome model is not switched
    // to colour here.
    if (p.colourPrintingOn == 0 && I.dmColor == 2 && !(r->flags & qxpt::kFlagMonochrome))
      p.colourPrintingOn = 1, p.monochromeKind = 0;
    else if (p.colourPrintingOn == 1 && I.dmColor == 1)
      p.colourPrintingOn = 0, p.monochromeKind = 1;
  }
  T.dmCollate = I.dmCollate == 1 ? 1 : 0;
  if (F & DM_YRESOLUTION) T.dmYResolution = I.dmYResolution;

  // Taken before the repairs, so RepairFinal is given the dpi of the merged quality; it is read
  // again afterwards for the length check.
  int quality = T.dmPrintQuality;
  const qxpt::DevModeModel model = RendererDevModeModel(r);
  qxpt::RepairGeneral(*target, model);
  qxpt::RepairLayout(*target, model);
  qxpt::RepairColour(p);
  // The colour-matching blocks stay as the caller's private part carried them.
  qxpt::RepairFinal(*target, model, ResolveResolution(r, &quality));

  // A 1200-dpi page longer than the model's limit prints at 600 dpi.
  quality = T.dmPrintQuality;
  int dpi = ResolveResolution(r, &quality);
  ModelCacheEntry *e = FindRendererModelEntry(p.modelName);
  if (dpi == 1200 && e) {
    int limit = e->sizeLimits[qxpt::kLimitDpiChangePortrait].maxLengthMm;
    int length = (p.fitToPaperFlags & 1) ? p.fitToPaperLength : T.dmPaperLength;
    // A poster is measured over all its sheets in the length direction: a count of 4 is two sheets
    // long, so 2970 is checked as 5940.
    if (p.pageLayoutMode == 2) {
      int sheets = p.posterSheetCount == -1 ? p.customTilingRows
                   : p.posterSheetCount == 4 ? 2
                   : p.posterSheetCount == 9 ? 3
                   : T.dmOrientation == 2    ? 2
                                             : 1;
      length *= sheets;
    }
    // A page fitted to its output paper is exempt unless it is a poster.
    if (length > limit && ((p.fitToPaperFlags & 1) == 0 || p.pageLayoutMode == 2)) {
      int slot = FindResolutionSlot(r, 600);
      p.printQualityShown = SHORT(slot);
      // Keeps the kind of value already stored: a slot is replaced by the 600-dpi slot, a dpi
      // value by 600.
      T.dmPrintQuality = SHORT(T.dmPrintQuality < 0 ? slot : 600);
    }
  }
  // Comes last so that it checks the values the steps above have settled.
  ValidateRendererDevMode(target);
}

// The model is found by the name in the private part; with an unknown name the record is left
// untouched.
void ValidateRendererDevMode(DriverDevMode *devMode) {
  ModelRecord *r = FindModelRecord(devMode->priv.modelName);
  if (r) qxpt::ValidateDevModeWith(*devMode, RendererDevModeModel(r));
}
