// The PJL sections inside a vector job and the job end.
#include "command_layer.h"
#include "job_framing.h"
#include "job_header.h"
#include "palettes.h"
#include "pcl_writer.h"
#include "renderer.h"

namespace {

INT ColourMode(const PDEV *pdev) { return pdev->devmode.priv.colourPrintingOn; }

// The PJL resolution of a section: by resolution and quality code (-1 has
// every bit set).
const char *SectionResolution(const PDEV *pdev) {
  SHORT code = pdev->qualityCode;
  switch (pdev->resolution) {
  case 300: return (code & 0x10) ? "600" : "300";
  case 600:
    if (code & 0x20) return "FAST1200";
    if (code & 0x40) return "FAST1200X2400";
    if (code & 0x02) return "X600Y2400";
    if (code & 0x01) return "X600Y1200";
    return "600";
  default:
    if (code & 0x02) return "X1200Y2400";
    if (code & 0x01) return "X600Y1200";
    return "1200";
  }
}

} // namespace

BOOL WriteVectorJobEnd(PDEV *pdev) {
  SetHpglMode(pdev, 1);
  SetSoftClipWindow(pdev, nullptr);
  SetHpglMode(pdev, 0);
  PclEscape(pdev, "\x1b", 'e', nullptr, TRUE);
  WriteUel(pdev);
  PjlLine(pdev, "@PJL RDYMSG DISPLAY = \"\"");
  PjlLine(pdev, "@PJL EOJ NAME = \"End \"");
  // The one line that ends with CR LF.
  if (pdev->jobItems.accessControl.data && pdev->jobItems.accessControl.size) PjlLine(pdev, "@PJL EOJ\r");
  WriteUel(pdev);
  return TRUE;
}

BOOL StartResolutionSection(PDEV *pdev) {
  if (!(pdev->flags & kPdevQualityChanged)) return TRUE;
  pdev->pageSetup.orientationSent = 0;
  SetHpglMode(pdev, 0);
  WriteUel(pdev);
  PjlLine(pdev, "@PJL SET QELRESOLUTION=", SectionResolution(pdev));
  PjlLine(pdev, "@PJL ENTER LANGUAGE=PCL");
  if (ColourMode(pdev) != 1) PclNumber(pdev, "\x1b&b", 'm', 1, TRUE);
  PclEscape(pdev, "\x1b", 'e', nullptr, TRUE);
  PclNumber(pdev, "\x1b*r", 'f', 0, TRUE);
  InitHpgl(pdev);
  SetHpglMode(pdev, 0);
  if (ColourMode(pdev)) InitColorPalettes(pdev);
  MediaSelection selection = PageMediaSelection(pdev);
  INT source = IsFrontTrayEnvelope(pdev) ? 4 : selection.pclSource;
  pdev->pageSetup.currentSource = source;
  PclNumber(pdev, "\x1b&l", 'h', source, TRUE);
  INT dpi = pdev->devmode.pub.dmYResolution;
  PclNumber(pdev, "\x1b&u", 'd', dpi, TRUE);
  PclNumber(pdev, "\x1b*t", 'r', dpi, TRUE);
  WriteCopiesAndDuplex(pdev);
  return TRUE;
}

void ResetPclJobState(PDEV *pdev) {
  SetHpglMode(pdev, 0);
  if (ColourMode(pdev) != 1) PclNumber(pdev, "\x1b&b", 'm', 1, TRUE);
  PclNumber(pdev, "\x1b*r", 'f', 0, TRUE);
  // The command caches start again: font id unknown, no label font, label
  // mode unknown; fonts are downloaded again when next used.
  FreeDownloadedFonts(pdev);
  ResetCommandCaches(pdev);
  InitHpgl(pdev);
  SetHpglMode(pdev, 0);
  SelectForegroundForced(pdev);
  if (ColourMode(pdev)) InitColorPalettes(pdev);
  INT dpi = pdev->devmode.pub.dmYResolution;
  PclNumber(pdev, "\x1b&u", 'd', dpi, TRUE);
  PclNumber(pdev, dpi == 1200 ? "\x1b/t" : "\x1b*t", 'r', dpi, TRUE);
  if (ModelHas(pdev, qxpt::kFlagShortMenu) && pdev->devmode.priv.monochromeKind != 0)
    PclEscape(pdev, "\x1b*t", 'i', "1.000", TRUE);
  PclNumber(pdev, "\x1b&u", 'd', dpi, TRUE);
  WriteCopiesAndDuplex(pdev);
}
