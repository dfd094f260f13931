// PJL and PCL framing of a raster-mode job. Each piece is assembled in the
// block buffer and then written through the spool buffer; the colour set-up
// and the abort reset go to the spool buffer directly.
#include "raster_framing.h"

#include <cstring>

#include "job_header.h"
#include "job_paper_table.h"
#include "page_placement.h"
#include "palettes.h"
#include "pcl_writer.h"

namespace {

using qxpt::DevModePrivate;

constexpr DWORD kDetailTiffRuns = 0x80;
constexpr SHORT kRowFedTurned = 0x2;
constexpr INT kMediaTransparency = 6;


// ---- the block buffer -------------------------------------------------------------------

void PutBytes(BufferRecord &block, const char *bytes, size_t length) {
  std::memcpy(block.cursor, bytes, length);
  block.cursor += length;
  block.count += static_cast<DWORD>(length);
}

void PutText(BufferRecord &block, const char *text) { PutBytes(block, text, std::strlen(text)); }

// key + value + LF.
void PutLine(BufferRecord &block, const char *key, const char *value = nullptr) {
  PutText(block, key);
  if (value) PutText(block, value);
  PutText(block, "\n");
}

// One parameter of an escape; a value that the short form cannot carry
// (negative, or above 16 bits) is written as signed decimal.
void PutEscape(BufferRecord &block, const char *prefix, INT value, char letter, BOOL final) {
  if (value >= 0 && value <= 0xFFFF) {
    AppendShortEscape(&block, prefix, static_cast<WORD>(value), letter, final);
    return;
  }
  char text[24];
  FormatText(text, sizeof text, "%s%d%c", prefix ? prefix : "", value, final ? letter - 32 : letter);
  PutText(block, text);
}

void PutUel(BufferRecord &block) { PutText(block, "\x1b%-12345X"); }

// Sends what the block holds and empties it. The block is emptied after a
// failed write too, so the lost piece never goes out ahead of a later one.
BOOL SendBlock(PDEV *pdev) {
  BufferRecord &block = pdev->block;
  BOOL ok = SpoolRaw(pdev, block.base, block.count);
  std::memset(block.base, 0, block.count);
  block.cursor = block.base;
  block.count = 0;
  return ok;
}

// ---- job header pieces ------------------------------------------------------------------

const char *DensityText(INT density) {
  switch (density) {
  case 0: return "1";
  case 1: return "2";
  case 3: return "4";
  case 4: return "5";
  default: return "3";
  }
}

const char *MediaWeight(INT code) {
  switch (code) {
  case 1: return "LIGHT";
  case 3: return "MEDIUM";
  case 4: return "MEDIUMHEAVY";
  case 5: return "HEAVY";
  case kMediaTransparency: return "TRANSPARENCY";
  default: return "MEDIUMLIGHT";
  }
}

const char *ResolutionText(const PDEV *pdev) {
  const DEVMODEW &pub = Pub(pdev);
  if (!(pub.dmFields & DM_YRESOLUTION)) return "600";
  if (pub.dmYResolution == 300) return "300";
  if (pub.dmYResolution == 600) return "600";
  return (pdev->qualityCode & 0x1) ? "V1200" : "1200";
}

// The resolution of the PCL page: 300 or 600 as asked, 1200 for any other.
INT PageResolution(const PDEV *pdev) {
  const DEVMODEW &pub = Pub(pdev);
  if (!(pub.dmFields & DM_YRESOLUTION)) return 600;
  return pub.dmYResolution == 300 || pub.dmYResolution == 600 ? pub.dmYResolution : 1200;
}

// ---- PCL job set-up ---------------------------------------------------------------------

// Esc&l#O value: logical orientation of the job, with the turned envelopes
// of an envelope-mode model mapped onto their feed.
INT JobOrientation(const PDEV *pdev) {
  bool turnedRow = pdev->paper.rowFlags & kRowFedTurned;
  INT o;
  if (pdev->landscape) o = turnedRow || Priv(pdev).landscapeDirectionFlag == 0 ? 3 : 1;
  else o = turnedRow ? 2 : 0;
  if (IsFrontTrayEnvelope(pdev)) {
    static const INT kEnvelope7[] = {3, 0, 1, 2};
    static const INT kEnvelope56[] = {2, 3, 0, 1};
    o = Pub(pdev).dmPaperSize == 274 ? kEnvelope7[o] : kEnvelope56[o];
  }
  return o;
}

// Esc&l#H value.
INT JobSource(const PDEV *pdev) {
  if (IsFrontTrayEnvelope(pdev)) return 4;
  if (!(Pub(pdev).dmFields & DM_DEFAULTSOURCE)) return 1;
  switch (Pub(pdev).dmDefaultSource) {
  case 4: return 2;
  case 7: return 7;
  case 257: return 4;
  case 258: return 6;
  case 259: return 5;
  case 260: return 9;
  default: return 1;
  }
}

// Three-plane CMY raster colour: palette, driver configuration, render
// algorithm, and entries 0 (white) and 1 (black) written whatever the caches
// hold. FALSE when a spool write failed on the way.
BOOL WriteRasterColourSetup(PDEV *pdev) {
  const DWORD abortBefore = pdev->flags & kPdevAbort;
  SetHpglMode(pdev, 0);
  PclNumber(pdev, "\x1b*r", 'u', -3, TRUE);
  pdev->commands.paletteFormat = 7;
  PclNumber(pdev, "\x1b*o", 'w', 3, TRUE);
  static const BYTE kConfiguration[] = {0x06, 0x04, 0x00};
  BOOL ok = SpoolRaw(pdev, kConfiguration, sizeof kConfiguration);
  PclNumber(pdev, "\x1b*t", 'j', 3, TRUE);
  SetPclPaletteEntry(pdev, 0xFFFFFF, 0, FALSE);
  SetPclPaletteEntry(pdev, 0x000000, 1, FALSE);
  SelectForegroundForced(pdev);
  return ok && (abortBefore || !(pdev->flags & kPdevAbort));
}

} // namespace

DWORD BuildRasterJobHeader(PDEV *pdev) {
  BufferRecord &block = pdev->block;
  if (!block.base) return 0;
  const DEVMODEW &pub = Pub(pdev);
  const DevModePrivate &priv = Priv(pdev);
  const DWORD start = block.count;

  PutUel(block);
  const char *key = priv.jobType == 1 ? "@PJL QELPROOF PASSWORD=" : priv.jobType == 2 ? "@PJL QELSECURE PASSWORD=" : nullptr;
  char text[32];
  if (key) {
    FormatText(text, sizeof text, "%4d", priv.jobNumberEnteredPrint);
    PutLine(block, key, text);
  }
  // The job name comes from the application: quoted so that it cannot end
  // the value or start a command.
  char name[520];
  QuotedPjlText(name, sizeof name, pdev->jobName, pdev->jobName ? pdev->jobNameSize : 0);
  PutText(block, "@PJL JOB NAME = \"");
  PutText(block, name);
  PutText(block, "\"\n");
  PutLine(block, "GOOD");
  PutLine(block, "@PJL SET QELPAPERSIZECHECK=ENABLE");
  PutLine(block, pub.dmDefaultSource == 4 ? "@PJL SET MANUALFEED=ON" : "@PJL SET MANUALFEED=OFF");
  PutLine(block, "@PJL SET DENSITY=", DensityText(priv.rasterDensity));
  const INT trays = priv.mediaTypeCode == kMediaTransparency ? 4 : 5;
  for (INT tray = 1; tray <= trays; ++tray) {
    FormatText(text, sizeof text, "@PJL SET QELMEDIAINTRAY%d=", tray);
    PutLine(block, text, MediaWeight(priv.mediaTypeCode));
  }
  PutLine(block, priv.automaticTraySelection ? "@PJL SET QELAUTOTRAYSWITCH=ON" : "@PJL SET QELAUTOTRAYSWITCH=OFF");
  PutLine(block, "@PJL SET RESOLUTION=", ResolutionText(pdev));
  PutText(block, "\n");
  FormatText(text, sizeof text, "%u", pdev->copies);
  PutLine(block, "@PJL SET COPIES=", text);
  PutLine(block, priv.trueBlackFlag == 1 ? "@PJL SET LPARM:PCL QELTRUEBLACK=OFF" : "@PJL SET LPARM:PCL QELTRUEBLACK=ON");
  PutLine(block, "@PJL ENTER LANGUAGE=PCL");
  return block.count - start;
}

BOOL WriteRasterJobStart(PDEV *pdev) {
  BufferRecord &block = pdev->block;
  if (!block.base) return FALSE;
  const DEVMODEW &pub = Pub(pdev);
  BuildRasterJobHeader(pdev);
  PutText(block, "\x1b" "E");
  PutEscape(block, "\x1b*r", 0, 'f', TRUE);
  PutEscape(block, "\x1b&l", (pub.dmFields & DM_COPIES) ? pub.dmCopies & 0xFFF : 1, 'x', TRUE);
  const INT orientation = JobOrientation(pdev);
  PutEscape(block, "\x1b&l", orientation, 'o', TRUE);
  PutEscape(block, "\x1b&l", JobSource(pdev), 'h', TRUE);
  const JobPaperRow &row = FindJobPaperRow(pub.dmPaperSize);
  PutEscape(block, "\x1b&l", row.pageSizeCode, 'a', FALSE);
  PutEscape(block, nullptr, 4, 'd', FALSE);
  PutEscape(block, nullptr, 1, 'e', FALSE);
  PutEscape(block, nullptr, row.textLength, 'f', TRUE);
  if (IsFrontTrayEnvelope(pdev) && pub.dmPaperSize == 274 && (orientation == 1 || orientation == 2))
    PutEscape(block, "\x1b&l", -226, 'z', TRUE);
  PutEscape(block, "\x1b&l", pub.dmDuplex == DMDUP_VERTICAL ? 1 : pub.dmDuplex == DMDUP_HORIZONTAL ? 2 : 0, 's', TRUE);
  if (!SendBlock(pdev)) return FALSE;
  return WriteRasterColourSetup(pdev);
}

BOOL WriteRasterPageStart(PDEV *pdev) {
  BufferRecord &block = pdev->block;
  if (!block.base) return FALSE;
  const INT r = PageResolution(pdev);
  PutEscape(block, "\x1b&u", r, 'd', TRUE);
  PutEscape(block, "\x1b*t", r, 'r', TRUE);
  if (Pub(pdev).dmDuplex != DMDUP_SIMPLEX) {
    INT side = 0;
    if (pdev->pageCounter <= 1) side = (Priv(pdev).backSideFirst & 0x1) ? 2 : 1;
    PutEscape(block, "\x1b&a", side, 'g', TRUE);
  }
  return SendBlock(pdev);
}

BOOL WriteRasterBandStart(PDEV *pdev) {
  BufferRecord &block = pdev->block;
  if (!block.base) return FALSE;
  const DEVMODEW &pub = Pub(pdev);
  SetPageOrigin(pdev, pdev->pageCounter ? static_cast<INT>(pdev->pageCounter) : 1);
  INT x = pdev->placement.pageOrigin.x, y = pdev->placement.pageOrigin.y;
  const INT done = static_cast<INT>(pdev->raster.rowsDone) * 8;
  if (pdev->landscape) x += done;
  else y += done;
  // A custom paper's row is the model's largest size, fed centred: the band
  // moves right by half of what the paper is narrower than the row (the
  // geometry keeps the DEVMODE's printable width less the row's).
  if (pub.dmPaperSize == 256 || pub.dmPaperSize == 263 || pub.dmPaperSize == 264)
    x += pdev->resolution * -pdev->longPaperDeltaWidth / 300 / 2;
  const INT rows = pdev->landscape ? pdev->band.height : static_cast<INT>(pdev->raster.rowsPending) * 8;
  PutEscape(block, "\x1b*p", x, 'x', FALSE);
  PutEscape(block, nullptr, y, 'y', TRUE);
  PutEscape(block, "\x1b*r", rows, 't', FALSE);
  PutEscape(block, nullptr, pdev->band.width, 's', FALSE);
  PutEscape(block, nullptr, 1, 'a', TRUE);
  PutEscape(block, (Priv(pdev).detailFlags & kDetailTiffRuns) ? "\x1b/b" : "\x1b*b", 5, 'm', TRUE);
  return SendBlock(pdev);
}

BOOL WriteRasterPageEnd(PDEV *pdev) {
  BufferRecord &block = pdev->block;
  if (!block.base) return FALSE;
  PutEscape(block, "\x1b*r", 0, 'c', TRUE);
  PutEscape(block, "\x1b*v", 0, 'o', TRUE);
  PutText(block, "\f");
  return SendBlock(pdev);
}

BOOL WriteRasterJobEnd(PDEV *pdev) {
  BufferRecord &block = pdev->block;
  if (!block.base) return FALSE;
  PutText(block, "\x1b" "E");
  PutUel(block);
  PutLine(block, "@PJL EOJ NAME = \"End \"");
  PutUel(block);
  return SendBlock(pdev);
}

BOOL WriteAbortReset(PDEV *pdev) { return SpoolRaw(pdev, "\x1b" "E", 2); }
