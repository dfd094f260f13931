// Queries that derive DEVMODE values from the model: black finish, poster
// sheet direction and collation.
#include "driver_devmode.h"
#include "model_record_queries.h"

namespace qxpt {

void ResolveBlackFinish(DevModePrivate *p) {
  WORD f = p->blackFinishFlagWord;
  if (p->monochromeKind == 1 && p->halftone == 2) f |= 0x100;
  if ((f & 0x100) && (f & 0xF) == 1) f = WORD((f & 0xFFF2) | 2);
  p->automaticBlackFlag = 0;
  p->screenValue = SHORT((f >> 8) & 1);
  bool colour = p->colourPrintingOn == 1;
  if (colour && p->monochromeKind == 1) {
    if (f & 1) {
      p->trueBlackFlag = 1;
      p->blackGenerationMode = 1;
      if (p->colourTabMode == 1 && (f & 0x1000)) p->automaticBlackFlag = 1;
    } else if (f & 4) {
      p->trueBlackFlag = 0;
      p->blackGenerationMode = 3;
    } else {
      if (f & 2) p->trueBlackFlag = 1;
      p->blackGenerationMode = 0;
    }
  } else {
    WCHAR model[33];
    CopyText(model, 33, p->modelName);
    const DefaultSettings *d = FindModelDefaults(model);
    if (!d) {
      p->trueBlackFlag = 1;
      p->blackGenerationMode = 1;
    } else if (d->UDBlackFinish == 2) {
      p->trueBlackFlag = 0;
      p->blackGenerationMode = 3;
    } else if (d->UDBlackFinish == 1) {
      p->trueBlackFlag = 1;
      p->blackGenerationMode = 0;
    } else {
      p->trueBlackFlag = 1;
      p->blackGenerationMode = 1;
      if (colour && d->UDAutoColorBkMode == 1 && (f & 0x1000)) p->automaticBlackFlag = 1;
    }
  }
  if (colour && p->monochromeKind == 1 && p->colourTabMode == 2) p->trueBlackFlag = 1;
  if (f & 0x10) p->trueBlackFlag = 2;
  else if (f & 0x20) p->trueBlackFlag = 0;
}

namespace {

bool IsUserPaper(const ModelRecord *r, int id) {
  int row = FindPaperRow(r, id);
  return row == -2 || row == -3;
}

int TenthMmToDots(int v) { return (v * 3000 + 1270) / 2540; }

} // namespace

int ChooseNupOrientation(const DriverDevMode *dm, const ModelRecord *r) {
  const DevModePrivate &p = dm->priv;
  if (!(p.posterFlags & 1)) return (p.posterFlags & 2) ? 1 : 2;
  int paper = dm->pub.dmPaperSize;
  int orientation = dm->pub.dmOrientation;
  int w = 0, l = 0;
  if (paper == 256 || paper == 263 || paper == 264 || paper == 278 || IsUserPaper(r, paper)) {
    w = TenthMmToDots(dm->pub.dmPaperWidth);
    l = TenthMmToDots(dm->pub.dmPaperLength);
  } else {
    SHORT size[2];
    GetPaperPrintableSize(r, FindPaperRow(r, paper), orientation, size);
    w = size[0];
    l = size[1];
  }
  int P = orientation == 1 ? w : l;
  int Q = orientation == 1 ? l : w;
  int c = w, d = l;
  if (p.fitToPaperFlags & 1) {
    int out = p.fitToPaperOutput;
    if (out == 256 || out == 263 || out == 264 || paper == 278 || IsUserPaper(r, out)) {
      c = TenthMmToDots(p.fitToPaperWidth);
      d = TenthMmToDots(p.fitToPaperLength);
    } else {
      SHORT size[2];
      GetPaperPrintableSize(r, FindPaperRow(r, out), orientation, size);
      c = size[0];
      d = size[1];
    }
  }
  if (P <= 0 || Q <= 0) return 1;
  int g = p.customTilingColumns, h = p.customTilingRows;
  int o = TenthMmToDots(p.overlapWidth);
  auto least = [](long long x, long long y) { return x < y ? x : y; };
  long long A = least(100LL * (h * d - (h - 1) * o) / Q, 100LL * (g * c - (g - 1) * o) / P);
  long long B = least(100LL * (h * c - (h - 1) * o) / Q, 100LL * (g * d - (g - 1) * o) / P);
  return A < B ? 2 : 1;
}

void UpdateCollateField(DriverDevMode *dm) {
  WCHAR model[33];
  CopyText(model, 33, dm->priv.modelName);
  const DefaultSettings *d = FindModelDefaults(model);
  if (d && d->UDCollateStyle != 0 && dm->priv.collateDriver == 0 && (dm->priv.detailFlags & 0x10)) {
    dm->pub.dmFields &= ~DWORD(DM_COLLATE);
    dm->pub.dmCollate = 0;
  } else {
    dm->pub.dmFields |= DM_COLLATE;
  }
}

} // namespace qxpt
