// The PJL job header of a vector job and the PCL job set-up after it.
#include "job_header.h"

#include <cstring>

#include "command_layer.h"
#include "job_framing.h"
#include "job_paper_table.h"
#include "palettes.h"
#include "pcl_writer.h"
#include "renderer_model.h"
#include "value_codes.h"

namespace {

using qxpt::DevModePrivate;

// The four kDetail values are single bits of detailFlags, so they are tested with & and can be set
// together.
constexpr DWORD kDetailLineAdjust = 0x8;
constexpr DWORD kDetailPrinterCollate = 0x10;
constexpr DWORD kDetailMaintenance = 0x20;
constexpr DWORD kDetailJobSpooling = 0x40;
// Bit of installedOptions. The QELSPOOL line needs it together with kDetailJobSpooling.
constexpr WORD kInstalledHardDisk = 0x2;
// Value of outputBin, not a bit. Stapling and punching are switched on only with this value; 17
// selects the same bin with the inverter off.
constexpr INT kOptionalBinInverterOn = 18;
// colourPrintingOn holds a mode number rather than a yes or no: 8 is grey, and 1 is tested as full
// colour.
constexpr INT kColourModeGrey = 8;

bool Landscape(const PDEV *pdev) { return Pub(pdev).dmOrientation == DMORIENT_LANDSCAPE; }
INT ColourMode(const PDEV *pdev) { return Priv(pdev).colourPrintingOn; }

// Bytes of a kept payload up to its first zero byte.
size_t KeptLength(const KeptPayload &p) {
  // The payload may have no terminator, so the scan stops at p.size. NULL data counts as length 0,
  // which callers use as the test for an absent item.
  return p.data ? strnlen(reinterpret_cast<const char *>(p.data), p.size) : 0;
}
// The text is not guaranteed to end with a zero byte; pass the payload's size along with it, as
// the calls to QuotedPjlText do.
const char *KeptText(const KeptPayload &p) { return reinterpret_cast<const char *>(p.data); }

// Sends the bytes unchanged, zero bytes included. NULL or an empty payload sends nothing, so
// callers need no test of their own.
void SpoolBytes(PDEV *pdev, const void *bytes, DWORD length) {
  if (bytes && length) SpoolRaw(pdev, bytes, length);
}

// ---- media ------------------------------------------------------------------------------

struct TrayMedia {
  // A NULL type or weight means that the matching PJL line is left out; the name is an empty
  // string rather than NULL.
  const char *type;
  const char *weight;
  const char *name;
};

// Translates a media code into PJL words. An unknown code gives NULL for type and weight, so
// WriteTrayMediaSettings then leaves the tray's media lines out and the printer keeps its own
// setting.
TrayMedia TrayMediaOf(INT code) {
  static const char *const kUserTypes[] = {"USERTYPE1", "USERTYPE2", "USERTYPE3", "USERTYPE4", "USERTYPE5",
                                           "USERTYPE6", "USERTYPE7", "USERTYPE8", "USERTYPE9", "USERTYPE10"};
  switch (code) {
  case 1: return {"PLAIN", "LIGHT", "Plain"};
  case 2: return {"PLAIN", "MEDIUMLIGHT", "Plain"};
  case 3: return {"PLAIN", "MEDIUM", "Plain"};
  case 4: return {"PLAIN", "MEDIUMHEAVY", "Plain"};
  case 5: return {"PLAIN", "HEAVY", "Plain"};
  case 6: return {"TRANSPARENCY", nullptr, "Transparency"};
  case 7: return {"PLAIN", "ULTRAHEAVY", "Plain"};
  case 12: return {"PLAIN", "ULTRAHEAVY2", "Plain"};
  case 13: return {"PLAIN", "ULTRAHEAVY3", "Plain"};
  case 27: return {"PLAIN", "ULTRAHEAVY4", "Plain"};
  case 9: return {"LABELS", "HEAVY", "Labels"};
  case 10: return {"LABELS", "ULTRAHEAVY", "Labels"};
  case 11: return {"GLOSSY", nullptr, "Glossy"};
  case 24: return {"GLOSSY1", "MEDIUM", "Glossy"};
  case 25: return {"GLOSSY1", "ULTRAHEAVY", "Glossy"};
  case 26: return {"GLOSSY1", "HEAVY", "Glossy"};
  default: break;
  }
  // The ten user types lie in two separate code ranges. Codes 19 to 23 give indexes 0 to 4, so 19
  // is USERTYPE1; codes 28 to 32 give indexes 5 to 9, so 28 - 23 = 5 is USERTYPE6.
  if (code >= 19 && code <= 23) return {kUserTypes[code - 19], nullptr, ""};
  if (code >= 28 && code <= 32) return {kUserTypes[code - 23], nullptr, ""};
  return {nullptr, nullptr, ""};
}

// Tray digit of the QELMEDIAINTRAYn lines for a selection kind, or NULL.
const char *MediaTrayDigit(INT kind) {
  // Kinds 4, 257 and 258 share tray 1. NULL, for instance for the paper type kind 7, tells the
  // caller that no tray line can be written.
  switch (kind) {
  case 1: return "2";
  case 4: case 257: case 258: return "1";
  case 259: return "3";
  case 260: return "5";
  case 261: return "6";
  case 262: return "7";
  default: return nullptr;
  }
}

// ---- header pieces ----------------------------------------------------------------------

void WriteJobTypeLine(PDEV *pdev) {
  // Job types 1 and 2 need a password line ahead of the JOB NAME line. The spool line is
  // considered just for the other types, so a job gets at most one of the three.
  const DevModePrivate &priv = Priv(pdev);
  const char *key = priv.jobType == 1 ? "@PJL QELPROOF PASSWORD=" : priv.jobType == 2 ? "@PJL QELSECURE PASSWORD=" : nullptr;
  if (key) {
    char value[64];
    // %4d pads with blanks, not zeros: 42 is sent as two blanks and 42.
    FormatText(value, sizeof value, "%4d PERMANENT=%s", priv.jobNumberEnteredPrint,
               (priv.printTimePrompt & 0x4) ? "ON" : "ONCE");
    PjlLine(pdev, key, value);
  } else if ((priv.installedOptions & kInstalledHardDisk) && (priv.detailFlags & kDetailJobSpooling)) {
    PjlLine(pdev, "@PJL QELSPOOL MODE=", "ALL");
  }
}

// key + DQ + value + DQ + LF.
void WriteQuotedValue(PDEV *pdev, const char *key, const char *value) {
  // WritePjlStrings sends its last argument before the one in front of it, so this gives key,
  // quote, value. The value must have been through QuotedPjlText already, because a quote inside
  // it would end the string early.
  WritePjlStrings(pdev, key, value, "\"");
  WritePjlStrings(pdev, "\"\n", nullptr, nullptr);
}

// Settings for long paper. perSheet comes from LongPaperPagesPerSheet and must be the number that
// WriteDimensions also gets, since the sheet length there is computed from it.
void WriteLongPaperLines(PDEV *pdev, INT perSheet) {
  const DevModePrivate &priv = Priv(pdev);
  PjlLine(pdev, "@PJL SET QELSUPERLONGPRINT=",
          priv.keptPrintMode == 0 ? "DISKONTHEFLY" : priv.keptPrintMode == 1 ? "RIP" : "OFF");
  PjlLine(pdev, "@PJL SET QELSUPERLONGMODE=",
          priv.keptAdjustmentMode == 1 ? "NOADJUST" : priv.keptAdjustmentMode == 2 ? "ADJUSTABLE" : "NORMAL");
  // Outside adjustment mode 1 the kept position includes an offset of 1193 that is taken off here:
  // 1200 is sent as 7, and a kept value below 1193 gives a negative number.
  INT start = priv.keptStartPosition - (priv.keptAdjustmentMode == 1 ? 0 : 1193);
  PjlNumberLine(pdev, "@PJL SET QELSUPERLONGPRINTSTARTPOSITION=", start);
  PjlNumberLine(pdev, "@PJL SET QELSUPERLONGCUTPOSITION=", priv.keptCutLength);
  PjlNumberLine(pdev, "@PJL SET QELPAGEENDWHITEMARGIN=", priv.keptMargin);
  PjlNumberLine(pdev, "@PJL SET QELSUPERLONGNUMCONNECTEDPAGE=", perSheet);
  PjlLine(pdev, "@PJL SET QELPAGECUT=", priv.keptLongPaperCut == 1 || priv.keptCutOnFly == 1 ? "ON" : "OFF");
  PjlNumberLine(pdev, "@PJL SET QELPAGECUTEVERYNPAGES=", priv.keptCutOnFly);
}

void WriteComments(PDEV *pdev) {
  const OSVERSIONINFOA &os = pdev->jobItems.osVersion;
  // One byte longer than the field and zero filled, so the text is terminated even when
  // szCSDVersion is full.
  char servicePack[sizeof os.szCSDVersion + 1] = {};
  std::memcpy(servicePack, os.szCSDVersion, sizeof os.szCSDVersion);
  char text[300];
  FormatText(text, sizeof text, "Windows NT %d.%d Build %d %s", static_cast<INT>(os.dwMajorVersion),
             static_cast<INT>(os.dwMinorVersion), static_cast<INT>(os.dwBuildNumber), servicePack);
  PjlLine(pdev, "@PJL COMMENT OS Version   : ", text);
  PjlLine(pdev, "@PJL COMMENT Product Name : ", "QEL PCL5c Printer Driver");
  const WCHAR *model = Priv(pdev).modelName;
  // modelName may fill its field without a terminator, so the scan ends after 32 characters.
  int chars = 0;
  while (chars < 32 && model[chars]) ++chars;
  // With an explicit character count WideCharToMultiByte adds no terminator. The zero fill
  // supplies it, and the limit of 256 leaves the last byte free. An empty name skips the call,
  // which rejects a count of 0, and sends an empty value.
  char device[257] = {};
  if (chars) WideCharToMultiByte(CP_ACP, 0, model, chars, device, 256, nullptr, nullptr);
  PjlLine(pdev, "@PJL COMMENT Device Name  : ", device);
  PjlLine(pdev, "@PJL COMMENT Version      : ", "1.0.7");
  PjlLine(pdev, "@PJL COMMENT Build Date   : ", "2008/11/07 (Fri) 16:45:11");
}

// Which lines are written depends on the model. Envelope models get one line, forced to DISABLE
// for the listed papers; short menu models get one line that follows the flag; the others get a
// second line as well, which a custom size from kind 257 or 4 also disables.
void WritePaperSizeCheck(PDEV *pdev, INT mainKind, bool custom) {
  INT paper = Pub(pdev).dmPaperSize;
  bool check = Priv(pdev).paperCheckFlags & 0x1;
  if (ModelHas(pdev, qxpt::kFlagEnvMode)) {
    bool envelope = PaperIn(paper, {73, 74, 91, 271, 272, 273, 274});
    PjlLine(pdev, "@PJL SET QELPAPERSIZECHECK=", !envelope && check ? "ENABLE" : "DISABLE");
    return;
  }
  bool shortMenu = ModelHas(pdev, qxpt::kFlagShortMenu);
  PjlLine(pdev, "@PJL SET QELPAPERSIZECHECK=", check ? "ENABLE" : "DISABLE");
  if (shortMenu) return;
  bool off = !check || ((mainKind == 257 || mainKind == 4) && custom);
  PjlLine(pdev, "@PJL SET QELCUPAPERSIZECHECK=", off ? "DISABLE" : "ENABLE");
}

// Writes a line only if both the source and the paper are in the lists; either default leaves
// without output. It reads dmDefaultSource directly, so the bin of a cover page plays no part.
void WriteTrayPaperName(PDEV *pdev) {
  char tray;
  switch (Pub(pdev).dmDefaultSource) {
  case 1: tray = '2'; break;
  case 259: tray = '3'; break;
  case 260: tray = '5'; break;
  case 261: tray = '6'; break;
  case 262: tray = '7'; break;
  default: return;
  }
  const char *name, *value;
  // Related papers share one key and differ in the value. Source 259 with paper 267 gives
  // QELA3NOBIINTRAY3=A3WIDE.
  switch (Pub(pdev).dmPaperSize) {
  case 5: name = "LEGAL14"; value = "LEGAL14"; break;
  case 11: case 70: name = "A5A6"; value = "A5A6"; break;
  case 43: case 82: name = "A5A6"; value = "POSTCARD"; break;
  case 266: name = "A3NOBI"; value = "A3NOBI"; break;
  case 267: name = "A3NOBI"; value = "A3WIDE"; break;
  case 268: name = "LEGAL14"; value = "LEGAL135"; break;
  case 269: name = "A3NOBI"; value = "TABLOIDEXTRA"; break;
  default: return;
  }
  char key[64];
  FormatText(key, sizeof key, "@PJL SET QEL%sINTRAY%c=", name, tray);
  PjlLine(pdev, key, value);
}

// Writes the sheet size in one of four forms: custom in inches, custom in millimetres, long paper,
// or a plain size in millimetres. The custom test comes first and so wins over longPaper. The
// DEVMODE sizes are in tenths of a millimetre.
void WriteDimensions(PDEV *pdev, bool custom, bool longPaper, INT perSheet) {
  const DEVMODEW &pub = Pub(pdev);
  const DevModePrivate &priv = Priv(pdev);
  INT paper = pub.dmPaperSize;
  bool env = ModelHas(pdev, qxpt::kFlagEnvMode);
  bool upright = !Landscape(pdev);
  // The two != form an exclusive or: the axes swap when just one of the feed bit and
  // envelopeTurned is set, and two turns cancel out. This affects X and Y of the custom forms; L
  // and W follow the orientation alone.
  if (env && ((priv.envelopeFeed & 0x2) != 0) != (pdev->envelopeTurned != 0)) upright = !upright;
  INT X = upright ? pub.dmPaperWidth : pub.dmPaperLength;
  INT Y = upright ? pub.dmPaperLength : pub.dmPaperWidth;
  INT L = Landscape(pdev) ? pub.dmPaperWidth : pub.dmPaperLength;
  INT W = Landscape(pdev) ? pub.dmPaperLength : pub.dmPaperWidth;
  char text[32];
  if (custom && pdev->jobItems.paperValue) {
    PjlLine(pdev, "@PJL SET QELUNITOFMEASURE=", "INCH");
    // Rounds twice, first to hundredths of an inch and then to tenths. A width of 2159 gives 850,
    // then 85, which is printed as 8.5.
    FormatInchTenths(text, sizeof text, ((X * 1000 + 1270) / 2540 + 5) / 10);
    PjlLine(pdev, "@PJL SET QELXDIMENSIONINCH=", text);
    FormatInchTenths(text, sizeof text, ((Y * 1000 + 1270) / 2540 + 5) / 10);
    PjlLine(pdev, "@PJL SET QELYDIMENSIONINCH=", text);
  } else if (custom) {
    PjlLine(pdev, "@PJL SET QELUNITOFMEASURE=", "MILLIMETER");
    // Millimetres are rounded up so that the stated sheet is not smaller than the real one: 2100
    // gives 210 and 2101 gives 211.
    PjlNumberLine(pdev, "@PJL SET QELXDIMENSIONMILLIMETER=", (X + 9) / 10);
    PjlNumberLine(pdev, "@PJL SET QELYDIMENSIONMILLIMETER=", (Y + 9) / 10);
  } else if (longPaper) {
    INT margin = priv.keptMargin;
    // The margin is in 1/600 inch. m is the same length in tenths of a millimetre and h in 1/300
    // inch, so a margin of 600 gives m = 254 and h = 300.
    INT m = (margin * 2540 + 3000) / 6000, h = margin / 2;
    // The cast reads the length as an unsigned 16-bit number, so lengths above 32767 stay
    // positive. The unit is 1/1000 inch, as 3 * P / 10 gives dots at 300 per inch.
    INT P = static_cast<WORD>(priv.keptLongPaperLength);
    INT ymm, ydots;
    // The pages of a sheet are joined with one margin fewer than there are pages. With two pages,
    // L = 2000, margin = 600 and P = 7874, ymm is 400 + 26 = 426 and ydots is 4724 + 300 = 5024.
    // The cases must match the values LongPaperPagesPerSheet can return; 1 takes the default.
    switch (perSheet) {
    case 20: ymm = (20 * L + 9) / 10 + (19 * m + 9) / 10; ydots = 6 * P + 19 * h; break;
    case 5: ymm = (5 * L + 9) / 10 + (4 * m + 9) / 10; ydots = 15 * P / 10 + 4 * h; break;
    case 2: ymm = (2 * L + 9) / 10 + (m + 9) / 10; ydots = 6 * P / 10 + h; break;
    default: ymm = (L + 9) / 10; ydots = 3 * P / 10; break;
    }
    PjlLine(pdev, "@PJL SET QELUNITOFMEASURE=", "INCH");
    // W is in tenths of a millimetre and the result in tenths of an inch: 2970 gives 117, printed
    // as 11.7. The Y value below multiplies by 1000 instead because ymm is in whole millimetres.
    FormatInchTenths(text, sizeof text, (W * 100 + 1270) / 2540);
    PjlLine(pdev, "@PJL SET QELXDIMENSIONINCH=", text);
    FormatInchTenths(text, sizeof text, (ymm * 1000 + 1270) / 2540);
    PjlLine(pdev, "@PJL SET QELYDIMENSIONINCH=", text);
    // Despite the key's name this is a count of dots at 300 per inch: W = 2970 gives 3508.
    PjlNumberLine(pdev, "@PJL SET QELXDIMENSIONDPI=", (W * 3000 + 1270) / 2540);
    PjlNumberLine(pdev, "@PJL SET QELYDIMENSIONDPI=", ydots);
  } else {
    PjlNumberLine(pdev, "@PJL SET QELXDIMENSIONMILLIMETER=", paper == 258 ? 77 : (W + 9) / 10);
    bool acrossForY = env && PaperIn(paper, {73, 74, 91, 259, 271, 274});
    PjlNumberLine(pdev, "@PJL SET QELYDIMENSIONMILLIMETER=", ((acrossForY ? W : L) + 9) / 10);
  }
}

// Four papers have a shift on A3 models, and paper 258 has one on every model. For other papers no
// line is sent at all, rather than a shift of zero.
void WriteImageShift(PDEV *pdev) {
  INT paper = Pub(pdev).dmPaperSize;
  const char *shift = nullptr;
  if (ModelHas(pdev, qxpt::kFlagA3Printer)) {
    switch (paper) {
    case 73: shift = "-13.00"; break;
    case 74: shift = "-9.00"; break;
    case 273: shift = "-17.00"; break;
    case 274: shift = "-14.00"; break;
    default: break;
    }
  }
  if (paper == 258) shift = "6.50";
  if (shift) PjlLine(pdev, "@PJL SET QELXIMAGESHIFT=", shift);
}

// Tray 1 can be named more than once, as CUSTOM, as CONTINUOUSFORM and by the table row, in that
// order; the order of the lines therefore matters when a paper meets several conditions.
void WriteTraySizes(PDEV *pdev, INT mainKind, bool longPaper) {
  INT paper = Pub(pdev).dmPaperSize;
  if (ModelHas(pdev, qxpt::kFlagEnvMode) && PaperIn(paper, {73, 74, 91, 259, 263, 271, 272, 273, 274}))
    PjlLine(pdev, "@PJL SET INTRAY1SIZE=", "CUSTOM");
  if (longPaper && (Pub(pdev).dmFields & DM_DEFAULTSOURCE) && PaperIn(Pub(pdev).dmDefaultSource, {4, 257}))
    PjlLine(pdev, "@PJL SET INTRAY1SIZE=", "CONTINUOUSFORM");
  // Without a model the mask is 0, so the table loop and the tray 4 line write nothing.
  DWORD mask = pdev->model ? pdev->model->intrayType : 0;
  const char *name = FindJobPaperRow(paper).pjlName;
  struct Tray {
    const char *key;
    DWORD bit;
    // Two kinds per row because tray 1 can be selected as 257 or as 4; the other rows repeat their
    // one kind.
    INT kind1, kind2;
  };
  static const Tray kTrays[] = {
      {"@PJL SET INTRAY2SIZE=", 0x01, 1, 1},     {"@PJL SET INTRAY3SIZE=", 0x02, 259, 259},
      {"@PJL SET INTRAY5SIZE=", 0x04, 260, 260}, {"@PJL SET INTRAY6SIZE=", 0x08, 261, 261},
      {"@PJL SET INTRAY7SIZE=", 0x10, 262, 262}, {"@PJL SET INTRAY1SIZE=", 0x20, 257, 4},
  };
  // A tray is named if its own bit is set, or, with bit 0x8000, if the job prints from it. A mask
  // of 0x8003 with kind 260 names trays 2 and 3 by their bits and tray 5 by its kind.
  for (const Tray &t : kTrays)
    if ((mask & t.bit) || ((mask & 0x8000) && (mainKind == t.kind1 || mainKind == t.kind2)))
      PjlLine(pdev, t.key, name);
  if (mask & 0x40) PjlLine(pdev, "@PJL SET INTRAY4SIZE=", name);
}

// Tells the printer which PCL source number stands for which tray. The numbers must agree with
// pclSource in MapMediaSelection: kind 259, for example, is tray 3 here and source 5 in both
// places.
void WriteSourceMap(PDEV *pdev) {
  static const char *const kLines[] = {
      "@PJL SET MEDIASRCMANUAL=2",   "@PJL SET MEDIASRCINTRAY1=4",  "@PJL SET MEDIASRCINTRAY2=1",
      "@PJL SET MEDIASRCINTRAY3=5",  "@PJL SET MEDIASRCINTRAY4=6",  "@PJL SET MEDIASRCINTRAY5=20",
      "@PJL SET MEDIASRCINTRAY6=21", "@PJL SET MEDIASRCINTRAY7=22",
  };
  for (const char *line : kLines) PjlLine(pdev, line);
}

// The detail flag decides whether the DEVMODE's dmCollate or the driver's own setting counts.
// WriteCopies and WriteCopiesAndDuplex both ask here, so the PJL and PCL copy counts follow the
// same choice.
INT Collation(const PDEV *pdev) {
  return (Priv(pdev).detailFlags & kDetailPrinterCollate) ? Pub(pdev).dmCollate : Priv(pdev).collateDriver;
}

void WriteCopies(PDEV *pdev, bool longPaper) {
  const DevModePrivate &priv = Priv(pdev);
  INT n = static_cast<INT>(pdev->copies);
  // A single long sheet sends no counts at all.
  if (longPaper && n <= 1 && priv.copiesSetDefaults <= 1) return;
  INT q, c;
  if (priv.jobType == 1) {
    // Job type 1 asks for one set fewer than the user chose, but 1 stays 1: five copies give
    // QTY=4.
    q = n - 1 == 0 ? 1 : n - 1;
    c = 1;
  } else if (priv.jobType == 2 && !longPaper) {
    // Job type 2 sends a single copy whatever the user chose. On long paper this branch is passed
    // over and the count follows collation as usual.
    q = c = 1;
  } else if (Collation(pdev) == 1 && n > 1) {
    // Collated copies repeat the whole job, uncollated ones each page: three copies give QTY=3 and
    // COPIES=1, or QTY=1 and COPIES=3.
    q = n;
    c = 1;
  } else {
    q = 1;
    c = n;
  }
  PjlNumberLine(pdev, "@PJL SET QTY=", q);
  PjlNumberLine(pdev, "@PJL SET COPIES=", c);
}

// The order of the tests matters. On short menu models 1200 dpi wins over the bit depth, and on
// the others a resolution other than 600 does. The fine bit counts only when none of the earlier
// tests matched.
void WriteResolution(PDEV *pdev) {
  const DEVMODEW &pub = Pub(pdev);
  bool fine = pdev->qualityCode & 0x01;
  const char *mode;
  if (ModelHas(pdev, qxpt::kFlagShortMenu) && pub.dmYResolution == 1200) mode = "X1200Y1200LEVEL2";
  else if (ModelHas(pdev, qxpt::kFlagShortMenu) && pub.dmBitsPerPel == 4) mode = "X1200Y600LEVEL16";
  else if (ModelHas(pdev, qxpt::kFlagShortMenu) && pub.dmBitsPerPel == 5) mode = "X600Y600LEVEL32";
  else if (!ModelHas(pdev, qxpt::kFlagShortMenu) && pub.dmYResolution != 600) mode = "X600Y600LEVEL2";
  else if (!ModelHas(pdev, qxpt::kFlagShortMenu) && pub.dmBitsPerPel == 5) mode = "X600Y600LEVEL4";
  else mode = fine ? "X600Y1200LEVEL2" : "X600Y600LEVEL2";
  PjlLine(pdev, "@PJL SET QELRESOLUTION=", mode);
}

// Values 17 and 18 mean one bin and differ in the inverter line. A value outside the list sends
// nothing and leaves the bin to the printer.
void WriteOutputBin(PDEV *pdev) {
  switch (Priv(pdev).outputBin) {
  case 0: PjlLine(pdev, "@PJL SET OUTBIN=", "UPPER"); break;
  case 1: PjlLine(pdev, "@PJL SET OUTBIN=", "LOWER"); break;
  case 17:
  case kOptionalBinInverterOn:
    PjlLine(pdev, "@PJL SET OUTBIN=", "OPTIONALOUTBIN1");
    PjlLine(pdev, "@PJL SET QELPAPERINVERTER=", Priv(pdev).outputBin == 17 ? "OFF" : "ON");
    break;
  default: break;
  }
}

// A job-information text of the DEVMODE as a quoted controller value.
void WriteControllerText(PDEV *pdev, const char *key, const WCHAR *text, int fieldChars) {
  // The field may be full and unterminated, so fieldChars bounds the scan. An empty field sends no
  // line.
  int chars = 0;
  while (chars < fieldChars && text[chars]) ++chars;
  if (!chars) return;
  // Room for 128 characters, the longest field passed in, at two bytes each; the zero fill
  // provides the terminator that the conversion does not add.
  char ansi[261] = {};
  WideCharToMultiByte(CP_ACP, 0, text, chars, ansi, 260, nullptr, nullptr);
  char safe[261];
  QuotedPjlText(safe, sizeof safe, ansi, std::strlen(ansi));
  WriteQuotedValue(pdev, key, safe);
}

// Used in place of WriteColourLines on short menu models. Apart from RENDERMODE the settings
// travel inside PJL COMMENT lines.
void WriteShortMenuColour(PDEV *pdev) {
  DevModePrivate &priv = pdev->devmode.priv;
  PjlLine(pdev, "@PJL SET RENDERMODE=", ColourMode(pdev) == kColourModeGrey ? "GRAYSCALE" : "COLOR");
  if (priv.monochromeKind == 1 && priv.colourTabMode == 1)
    PjlLine(pdev, "@PJL COMMENT EFIPJL SET TONERREDUCTION=", (priv.blackFinishFlagWord & 0x4) ? "GENERICON" : "GENERICOFF");
  WriteControllerText(pdev, "@PJL COMMENT EFIPJL SET CUSTOM1=", priv.jobInformationText1, 128);
  WriteControllerText(pdev, "@PJL COMMENT EFIPJL SET CUSTOM2=", priv.jobInformationText2, 32);
  WriteControllerText(pdev, "@PJL COMMENT EFIPJL SET DEPTPASSWORD=", priv.jobInformationText3, 32);
  WriteControllerText(pdev, "@PJL COMMENT EFIPJL SET CUSTOM3=", priv.jobInformationText4, 128);
  const JobItems &items = pdev->jobItems;
  if (items.userAuthTag.data && items.userAuthTag.size) {
    // The missing second argument leaves the line open after the quote. The tag follows with its
    // own byte count, so zero bytes do not end it, and the PjlLine after it adds the closing quote
    // and the line feed.
    WritePjlStrings(pdev, "@PJL COMMENT EFIPJL SET EFIUATAG=", nullptr, "\"");
    SpoolBytes(pdev, items.userAuthTag.data, items.userAuthTag.size);
    PjlLine(pdev, "\"");
  }
  if (items.userAuthName.data && items.userAuthName.size) {
    char safe[520];
    QuotedPjlText(safe, sizeof safe, KeptText(items.userAuthName), items.userAuthName.size);
    WriteQuotedValue(pdev, "@PJL COMMENT EFIPJL SET EFFOR=", safe);
  }
}

// Black generation of the ASIC colour route; g out of range writes nothing.
void WriteAsicBlackGeneration(PDEV *pdev) {
  // Not const, because case 3 below changes trueBlackFlag.
  DevModePrivate &priv = pdev->devmode.priv;
  // The user's own mode applies only if both fields are set; otherwise the automatic one is taken.
  bool fromKind = priv.monochromeKind != 0 && priv.colourTabMode != 0;
  INT g = fromKind ? priv.blackGenerationMode : priv.automaticColourBlackMode;
  bool autoBlack = priv.automaticBlackFlag != 0;
  const char *mode;
  const char *text = "AUTO";
  switch (g) {
  case 0: mode = "IMAGE1GRAPHIC1"; break;
  case 1:
    mode = autoBlack ? "IMAGE1GRAPHIC1" : "IMAGE1GRAPHIC2";
    if (autoBlack) text = "MODE2";
    break;
  case 2: mode = "IMAGE2GRAPHIC1"; break;
  case 3:
    mode = "IMAGE2GRAPHIC2";
    // WriteColourLines tests this flag after the call, so clearing it makes the true black lines
    // come out as ON. The change stays in the PDEV's DEVMODE.
    if (!fromKind) priv.trueBlackFlag = 0;
    break;
  default: return;
  }
  PjlLine(pdev, "@PJL SET QELBKGENERATEMODE=", mode);
  PjlLine(pdev, "@PJL SET QELTEXTBKGENERATEMODE=", text);
}

// Writes render mode, colour route and true black, in that order. The route may clear
// trueBlackFlag on the way, so the true black part must stay behind it.
void WriteColourLines(PDEV *pdev) {
  DevModePrivate &priv = pdev->devmode.priv;
  bool colour = ColourMode(pdev) == 1;
  if (ColourMode(pdev) == kColourModeGrey) {
    PjlLine(pdev, "@PJL SET RENDERMODE=GRAYSCALE");
  } else {
    PjlLine(pdev, "@PJL SET RENDERMODE=COLOR");
    bool fine = priv.screenValue != 0 || Pub(pdev).dmBitsPerPel == 5;
    PjlLine(pdev, "@PJL SET LPARM:PCL QELCOLORSCREEN=", fine ? "FINESCREEN" : "NORMAL");
    // In tab mode 2 the first choice selects the route: 0 or 1 is CUSTOM with its settings, 2 a
    // fixed set of four lines. A higher value falls through to the ASIC route, as do the other tab
    // modes.
    BYTE matching = priv.colourMatchingChoices[0];
    if (priv.colourTabMode == 2 && matching <= 1) {
      PjlLine(pdev, "@PJL SET QELCOLORROUTE=CUSTOM");
      WriteColorMatchingSettings(pdev);
    } else if (priv.colourTabMode == 2 && matching == 2) {
      PjlLine(pdev, "@PJL SET QELBKGENERATEMODE=", "IMAGE1GRAPHIC1");
      PjlLine(pdev, "@PJL SET QELTEXTBKGENERATEMODE=AUTO");
      PjlLine(pdev, "@PJL SET QELCOLOROPERATIONTYPE=", "QUALITY");
      PjlLine(pdev, "@PJL SET QELBKPRESERVATIONMODE=", "DISABLE");
    } else {
      PjlLine(pdev, "@PJL SET QELCOLORROUTE=ASIC");
      WriteAsicBlackGeneration(pdev);
    }
  }
  // Flag value 1 turns the general setting off and controls graphics and text separately. Those
  // two extra lines are sent in full colour mode only, so a grey job gets just the general one.
  if (priv.trueBlackFlag == 1) {
    PjlLine(pdev, "@PJL SET LPARM:PCL QELTRUEBLACK=OFF");
    if (colour) {
      PjlLine(pdev, priv.automaticBlackFlag ? "@PJL SET LPARM:PCL QELGRAPHICTRUEBLACK=OFF"
                                            : "@PJL SET LPARM:PCL QELGRAPHICTRUEBLACK=ON");
      PjlLine(pdev, "@PJL SET LPARM:PCL QELTEXTTRUEBLACK=ON");
    }
  } else {
    PjlLine(pdev, "@PJL SET LPARM:PCL QELTRUEBLACK=ON");
    if (colour) {
      PjlLine(pdev, "@PJL SET LPARM:PCL QELGRAPHICTRUEBLACK=ON");
      PjlLine(pdev, "@PJL SET LPARM:PCL QELTEXTTRUEBLACK=ON");
    }
  }
  PjlLine(pdev, "@PJL SET LPARM:PCL QELPENWIDTHADJUST=", (priv.detailFlags & kDetailLineAdjust) ? "ON" : "OFF");
}

// A colour-appearance block is sent only with its check byte right.
void WriteColourAppearance(PDEV *pdev, const BYTE *block, SHORT length, const char *line) {
  // Valid lengths are 1 to 254. The check byte lies directly behind the data, so the block must
  // hold length + 1 bytes.
  if (length <= 0 || length >= 255) return;
  BYTE sum = 0;
  for (SHORT i = 0; i < length; ++i) sum = static_cast<BYTE>(sum + block[i]);
  // Data and check byte together must add up to 0x55 modulo 256: for the bytes 0x10 and 0x20 the
  // sum is 0x30 and the check byte 0x25. The check byte itself is not sent.
  if (block[length] != static_cast<BYTE>(0x55 - sum)) return;
  PjlLine(pdev, line);
  SpoolBytes(pdev, block, static_cast<DWORD>(length));
  // The UEL ends the raw data and brings the printer back to PJL for the lines that follow.
  WriteUel(pdev);
}

// First PCL output of the job, sent after ENTER LANGUAGE. ResetPclJobState takes most of the same
// steps inside a job but without the ESC E reset, so a change to one may concern the other.
void WritePclJobSetup(PDEV *pdev) {
  PclEscape(pdev, "\x1b", 'e', nullptr, TRUE);
  if (ColourMode(pdev) != 1) PclNumber(pdev, "\x1b&b", 'm', 1, TRUE);
  PclNumber(pdev, "\x1b*r", 'f', 0, TRUE);
  // ESC E has put the printer back to its defaults, so remembered state no longer matches it. The
  // caches must be reset before anything below relies on them.
  ResetCommandCaches(pdev);
  InitHpgl(pdev);
  // InitHpgl is followed by a return to PCL mode, since the escapes below are PCL commands.
  SetHpglMode(pdev, 0);
  SelectForegroundForced(pdev);
  InitColorPalettes(pdev);
  if (ModelHas(pdev, qxpt::kFlagShortMenu) && Priv(pdev).monochromeKind != 0)
    PclEscape(pdev, "\x1b*t", 'i', "1.000", TRUE);
  // Unit of measure and raster resolution get the same number, so one PCL unit equals one raster
  // dot.
  PclNumber(pdev, "\x1b&u", 'd', Pub(pdev).dmYResolution, TRUE);
  PclNumber(pdev, "\x1b*t", 'r', Pub(pdev).dmYResolution, TRUE);
  WriteCopiesAndDuplex(pdev);
}

} // namespace

// ---- shared helpers -------------------------------------------------------------------

bool ModelHas(const PDEV *pdev, DWORD flag) { return pdev->model && (pdev->model->flags & flag); }

bool PaperIn(INT paper, std::initializer_list<INT> ids) {
  for (INT id : ids)
    if (id == paper) return true;
  return false;
}

// Papers 275, 276, 277 and 279 are not included. WriteVectorJobHeader treats them as custom for
// its own lines, while the duplex choice in WriteCopiesAndDuplex does not.
bool IsCustomPaperId(INT paper) { return paper == 256 || paper == 263 || paper == 264 || paper >= 356; }

// False without a model, through ModelHas. These envelopes get a fixed media type in
// WriteTrayMediaSettings and source 4 in StartResolutionSection.
bool IsFrontTrayEnvelope(const PDEV *pdev) {
  return ModelHas(pdev, qxpt::kFlagEnvMode) && PaperIn(Pub(pdev).dmPaperSize, {272, 273, 274});
}

// The line feed is the second argument but goes out last, behind the value. The key must bring its
// own equals sign, and without a value the key alone forms the line.
void PjlLine(PDEV *pdev, const char *key, const char *value) { WritePjlStrings(pdev, key, "\n", value); }

void PjlNumberLine(PDEV *pdev, const char *key, INT value) {
  char text[16];
  FormatText(text, sizeof text, "%d", value);
  PjlLine(pdev, key, text);
}

// Nine bytes: ESC and the eight characters after it, without the terminator.
void WriteUel(PDEV *pdev) { SpoolRaw(pdev, "\x1b%-12345X", 9); }

// Makes text fit between PJL quotes: a double quote becomes a single one and control characters
// become blanks, so the value cannot end its string or line early. It stops at a zero byte, at
// length or at capacity - 1, whichever comes first. NULL text gives an empty string.
void QuotedPjlText(char *out, size_t capacity, const char *text, size_t length) {
  if (!capacity) return;
  size_t n = 0;
  for (size_t i = 0; text && i < length && text[i] && n + 1 < capacity; ++i) {
    char c = text[i];
    if (c == '"') c = '\'';
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    out[n++] = c;
  }
  out[n] = '\0';
}

// The value is in tenths of an inch: 85 gives 8.5. Negative values are printed as 0.0.
void FormatInchTenths(char *buffer, size_t capacity, INT value) {
  if (value < 0) value = 0;
  FormatText(buffer, capacity, "%d.%d", value / 10, value % 10);
}

// The feed length is in tenths of a millimetre, so the limits are 2, 5 and 10 inches. The shorter
// the page, the more are joined: 1000 gives five, and exactly 2540 gives one.
INT LongPaperPagesPerSheet(INT feedLength) {
  if (feedLength < 508) return 20;
  if (feedLength < 1270) return 5;
  if (feedLength < 2540) return 2;
  return 1;
}

// Turns a DEVMODE source and media code into the tray kind, the PCL source number and the PJL
// media words. It reads no PDEV, so the header can call it for the body pages while
// PageMediaSelection calls it for the current page.
MediaSelection MapMediaSelection(INT source, INT mediaCode, BOOL manualFeeder, BOOL envelopeModel) {
  static const char *const kPaperTypeNames[] = {"Plain",    "Letterhead", "Transparency", "Labels", "Bond",
                                                "Recycled", "Card Stock", "Rough",        "Glossy"};
  MediaSelection m{};
  m.mediaCode = mediaCode;
  // Paper types chosen as a source are folded into kind 7, which has no tray digit. Envelope
  // models have three more of them, 521 to 523; these get an empty name because the name table
  // ends at 520.
  bool paperType = (source >= 512 && source <= 520) || (envelopeModel && source >= 521 && source <= 523);
  m.kind = paperType ? 7 : source;
  switch (m.kind) {
  case 1: m.pclSource = 1; break;
  case 4: m.pclSource = manualFeeder ? 2 : 4; break;
  case 257: case 258: m.pclSource = 4; break;
  // With a manual feeder kind 4 uses PCL source 2, the number WriteSourceMap gives to MANUAL.
  case 259: m.pclSource = 5; break;
  case 260: m.pclSource = 20; break;
  case 261: m.pclSource = 21; break;
  case 262: m.pclSource = 22; break;
  default: m.pclSource = 7; break;
  }
  m.paperTypeName = "";
  // The media code counts for real trays only. For other sources type and weight stay NULL from
  // the initialisation; 512 to 520 take a name from the table, so 514 is Transparency.
  if (source == 1 || source == 4 || (source >= 257 && source <= 262)) {
    TrayMedia t = TrayMediaOf(mediaCode);
    m.mediaType = t.type;
    m.weight = t.weight;
    m.paperTypeName = t.name;
  } else if (source >= 512 && source <= 520) {
    m.paperTypeName = kPaperTypeNames[source - 512];
  }
  return m;
}

MediaSelection PageMediaSelection(PDEV *pdev) {
  const DevModePrivate &priv = Priv(pdev);
  bool cover = IsCoverPage(pdev);
  INT source = cover ? priv.binIdCoverPage : Pub(pdev).dmDefaultSource;
  INT code = cover ? priv.coverPaperMediaType : priv.mediaTypeCode;
  // These two papers are fed from source 4 whatever bin was chosen, on cover pages too; the media
  // code is kept.
  if (PaperIn(Pub(pdev).dmPaperSize, {257, 258})) source = 4;
  return MapMediaSelection(source, code, priv.multiPurposeTrayManual != 0, ModelHas(pdev, qxpt::kFlagEnvMode));
}

// Decides from the zero-based page counter whether the current page belongs to the cover. Without
// duplex or booklet that is page 0 alone, otherwise usually the first two sides.
BOOL IsCoverPage(PDEV *pdev) {
  const DevModePrivate &priv = Priv(pdev);
  if (!priv.coverPagePrinting) return FALSE;
  INT page = static_cast<INT>(pdev->pageCounter);
  if (priv.pageLayoutMode == 1) {
    if (priv.bookletSignature >= 1 && priv.bookletSignature <= 4) {
      INT n = priv.bookletPageCount & 0xFFFF;
      // s is the number of sheet sides, made even because a sheet has two. Here the cover is the
      // last sheet, not the first: 10 pages give 6 sides and a cover on 5 and 4; with flag 0x20
      // they give 4 sides and a cover on 3 and 2.
      INT s = (priv.bookletNupFlags & 0x20) ? ((n + 7) / 4) & ~1 : ((n + 3) / 2) & ~1;
      return page == s - 1 || page == s - 2;
    }
    return page <= 1;
  }
  if (Pub(pdev).dmDuplex != DMDUP_SIMPLEX) return page <= 1;
  return page == 0;
}

// Front tray envelopes get a fixed type and no weight. For other media a line is left out if its
// word or the tray digit is missing.
void WriteTrayMediaSettings(PDEV *pdev, INT kind, const char *mediaType, const char *weight) {
  bool frontEnvelope = IsFrontTrayEnvelope(pdev);
  const char *tray = MediaTrayDigit(kind);
  char key[48];
  if (!frontEnvelope && weight && tray) {
    FormatText(key, sizeof key, "@PJL SET QELMEDIAINTRAY%s=", tray);
    PjlLine(pdev, key, weight);
  }
  // Source 528 lies outside the paper type ranges and arrives unchanged as the kind.
  // MediaTrayDigit knows no digit for it, so these lines name tray 1 themselves.
  if (kind == 528) {
    PjlLine(pdev, "@PJL SET QELMEDIATYPEINTRAY1=", "ENVELOPE");
    PjlLine(pdev, "@PJL SET QELPAPERFEED=", "FRONTTRAY");
  }
  if (frontEnvelope) {
    PjlLine(pdev, "@PJL SET QELMEDIATYPEINTRAY1=", "USERTYPE2");
  } else if (mediaType && tray) {
    FormatText(key, sizeof key, "@PJL SET QELMEDIATYPEINTRAY%s=", tray);
    PjlLine(pdev, key, mediaType);
  }
}

// Writes the staple and punch lines and returns a two-bit code for the finishing edge, which the
// header stores in pageSetup.finishingEdge. The code stays 0 without finishing.
INT WriteFinishingSettings(PDEV *pdev) {
  const DevModePrivate &priv = Priv(pdev);
  bool turnedLayout = PaperIn(priv.pagesPerSheet, {2, 6, 8});
  // True for portrait with an ordinary layout and for landscape with 2, 6 or 8 pages per sheet, as
  // those layouts turn the page once more.
  bool F = Landscape(pdev) ? turnedLayout : !turnedLayout;
  DWORD mask = priv.finishingWord;
  // The low half of the word holds staple bits, here bits 4 to 10 and 12, and the high half the
  // punch bits.
  DWORD staple = mask & 0x17F0, punch = mask >> 16;
  bool bin = priv.outputBin == kOptionalBinInverterOn;
  INT code = 0;
  if (staple && bin) {
    PjlLine(pdev, "@PJL SET QELSTAPLER=ON");
    const char *position = nullptr;
    // The cases expect a single staple bit. Several bits at once match none, so no position is
    // sent and the code stays 0.
    switch (staple) {
    case 0x10: position = "REARCORNER"; code = F ? 2 : 1; break;
    case 0x20: position = "FRONTCORNER"; code = F ? 0 : 2; break;
    case 0x40: position = "FRONTCORNER"; code = F ? 3 : 0; break;
    case 0x80: position = "REARCORNER"; code = F ? 0 : 2; break;
    case 0x100: position = "MIDDLE"; code = F ? 0 : 2; break;
    case 0x200: position = "MIDDLE"; code = F ? 3 : 0; break;
    case 0x400: position = "MIDDLE"; code = F ? 2 : 1; break;
    case 0x1000: position = "MIDDLE"; break;
    default: break;
    }
    if (position) {
      PjlLine(pdev, "@PJL SET QELSTAPLERPOSITION=", position);
      PjlLine(pdev, "@PJL SET QELSADDLESTITCH=", staple == 0x1000 ? "ON" : "OFF");
    }
  } else {
    PjlLine(pdev, "@PJL SET QELSTAPLER=OFF");
    PjlLine(pdev, "@PJL SET QELSADDLESTITCH=OFF");
  }
  if (punch && bin) {
    PjlLine(pdev, "@PJL SET QELPUNCH=ON");
    if ((priv.punchUnit & 0x1F) == 6) PjlLine(pdev, "@PJL SET QELPUNCHHOLES=", (mask & (1u << 17)) ? "3" : "2");
    bool b20 = mask & (1u << 20), b21 = mask & (1u << 21), b22 = mask & (1u << 22);
    // Bits 20, 21 and 22 yield the same codes as the staple positions of the same edge, so joining
    // them by OR changes nothing when both finishings agree. With F set, bit 21 gives 2 and bit 22
    // gives 3; without it they give 1 and 0, and bit 20 gives 2.
    if (F) code |= (b22 ? 1 : 0) | (b21 || b22 ? 2 : 0);
    else code |= (b21 ? 1 : 0) | (b20 ? 2 : 0);
  } else {
    PjlLine(pdev, "@PJL SET QELPUNCH=OFF");
  }
  return code;
}

void WriteColorMatchingSettings(PDEV *pdev) {
  DevModePrivate &priv = pdev->devmode.priv;
  const BYTE *c = priv.colourMatchingChoices;
  PjlNumberLine(pdev, "@PJL SET QELRGBPROFILENUM=", c[1]);
  // Values 0 to 3 choose a simulation and send profile 0; higher ones are profile numbers shifted
  // by 3, so 5 selects profile 2.
  if (c[2] <= 3) {
    static const char *const kSimulation[] = {"OFF", "SWOP", "EUROSCALE", "JAPAN"};
    PjlLine(pdev, "@PJL SET QELCMYKPROFILENUM=", "0");
    PjlLine(pdev, "@PJL SET QELINKSIMULATIONMODE=", kSimulation[c[2]]);
  } else {
    PjlNumberLine(pdev, "@PJL SET QELCMYKPROFILENUM=", c[2] - 3);
  }
  PjlLine(pdev, "@PJL SET QELRGBTOCMYKSIMULATIONMODE=", c[0] == 1 ? "ENABLE" : "DISABLE");
  PjlNumberLine(pdev, "@PJL SET QELPRINTPROFILENUM=", c[3]);
  static const char *const kIntents[] = {"PERCEPTUAL", "SATURATION", "RELATIVECOLORIMETRIC", "ABSOLUTECOLORIMETRIC"};
  // The upper limits here and for c[5] keep the index inside its table; a larger value sends no
  // line. The intent is also left out when the print profile is 0.
  if (c[3] != 0 && c[4] <= 3) PjlLine(pdev, "@PJL SET QELRENDERINGINTENT=", kIntents[c[4]]);
  static const char *const kPrecision[] = {"FAST", "NORMAL2", "QUALITY"};
  if (c[5] <= 2) PjlLine(pdev, "@PJL SET QELCOLOROPERATIONTYPE=", kPrecision[c[5]]);
  if (c[6] & 1) {
    PjlLine(pdev, "@PJL SET QELBKGENERATEMODE=", "IMAGE2GRAPHIC2");
    // As in WriteAsicBlackGeneration, clearing the flag makes WriteColourLines report true black
    // as ON afterwards.
    priv.trueBlackFlag = 0;
  } else {
    PjlLine(pdev, "@PJL SET QELBKGENERATEMODE=", "IMAGE1GRAPHIC1");
  }
  PjlLine(pdev, "@PJL SET QELTEXTBKGENERATEMODE=AUTO");
  PjlLine(pdev, "@PJL SET QELBKPRESERVATIONMODE=", priv.colourMatchingBlackText ? "ENABLE" : "DISABLE");
}

void SelectForegroundForced(PDEV *pdev) {
  // The old value is put back rather than 0, so a caller that is already forcing commands keeps
  // doing so.
  INT force = pdev->commands.forceResend;
  pdev->commands.forceResend = 1;
  SelectForegroundColor(pdev);
  pdev->commands.forceResend = force;
}

void WriteCopiesAndDuplex(PDEV *pdev) {
  const DEVMODEW &pub = Pub(pdev);
  const DevModePrivate &priv = Priv(pdev);
  // The PCL count is sent only for normal, uncollated jobs. In the other cases it would multiply
  // with the QTY of the header.
  if (priv.jobType == 0 && Collation(pdev) != 1)
    PclNumber(pdev, "\x1b&l", 'x', static_cast<INT>(pdev->copies), FALSE);
  INT v = pub.dmDuplex;
  // 1 is DMDUP_SIMPLEX: when the driver handles the second side itself, the printer must not
  // duplex as well.
  if (priv.manualDuplex || priv.pageLayoutMode == 2) v = 1;
  v = v == DMDUP_VERTICAL ? 1 : v == DMDUP_HORIZONTAL ? 2 : 0;
  // On a custom sheet wider than it is long the long and short edges change places, so 1 and 2 are
  // exchanged. Simplex is left out, as 3 - 0 would not be a valid value.
  if (v && IsCustomPaperId(pub.dmPaperSize) && pub.dmPaperWidth > pub.dmPaperLength) v = 3 - v;
  PclNumber(pdev, "\x1b&l", 's', v, TRUE);
}

// ---- the header ---------------------------------------------------------------------

BOOL WriteVectorJobHeader(PDEV *pdev) {
  // Builds the header in a fixed order: job identity, paper, trays, copies, quality and colour as
  // PJL, then the PCL set-up. The DEVMODE is not const because the colour steps may clear
  // trueBlackFlag.
  DEVMODEW &pub = pdev->devmode.pub;
  DevModePrivate &priv = pdev->devmode.priv;
  JobItems &items = pdev->jobItems;
  const INT paper = pub.dmPaperSize;

  // The page set-up caches start unknown for the job.
  pdev->pageSetup.currentSource = -1;
  pdev->pageSetup.currentMediaType = -1;
  pdev->pageSetup.orientationSent = 0;
  pdev->placement.currentOrientationCode = 0xFF;

  // Filled only if the job starts on a cover page. main then describes the cover's tray, and body
  // the tray of the remaining pages, so that both can be declared below.
  MediaSelection body{};
  bool cover = IsCoverPage(pdev);
  if (cover)
    body = MapMediaSelection(pub.dmDefaultSource, priv.mediaTypeCode, priv.multiPurposeTrayManual != 0,
                             ModelHas(pdev, qxpt::kFlagEnvMode));
  MediaSelection main = PageMediaSelection(pdev);

  // Zero filled and copied up to 511 bytes, so a long or unterminated name is cut but still ends
  // with a zero byte.
  char documentName[512] = {};
  size_t nameLength = KeptLength(items.documentName);
  if (nameLength) std::memcpy(documentName, items.documentName.data, nameLength < 511 ? nameLength : 511);

  // These bytes go out before the UEL that opens the PJL section.
  SpoolBytes(pdev, items.accessControl.data, items.accessControl.size);
  WriteUel(pdev);
  WriteJobTypeLine(pdev);

  char safe[520];
  if (priv.jobType == 1 || priv.jobType == 2)
    QuotedPjlText(safe, sizeof safe, pdev->jobName, pdev->jobName ? pdev->jobNameSize : 0);
  else
    QuotedPjlText(safe, sizeof safe, documentName, sizeof documentName);
  WriteQuotedValue(pdev, "@PJL JOB NAME = ", safe);

  SpoolBytes(pdev, items.jobInfoCommand.data, items.jobInfoCommand.size);
  // Holds the longest prefix together with the at most 519 characters that safe can contain.
  char value[600];
  if (ModelHas(pdev, qxpt::kFlagValCode) && KeptLength(items.macAddress)) {
    QuotedPjlText(safe, sizeof safe, KeptText(items.macAddress), items.macAddress.size);
    FormatText(value, sizeof value, "NetAddress=%s", safe);
    WriteQuotedValue(pdev, "@PJL QELAUXJOBINFO DATA=", value);
  }
  if (KeptLength(items.appName)) {
    QuotedPjlText(safe, sizeof safe, KeptText(items.appName), items.appName.size);
    FormatText(value, sizeof value, "ApplicationName=%s", safe);
    WriteQuotedValue(pdev, "@PJL QELAUXJOBINFO DATA=", value);
  }
  PjlLine(pdev, "@PJL RDYMSG DISPLAY = \"\"");

  bool longPaper = pdev->model && IsModelLongPaper(pdev->model, paper);
  // The feed length is the side that WriteDimensions calls L, so both work from the same measure.
  INT perSheet = LongPaperPagesPerSheet(Landscape(pdev) ? pub.dmPaperWidth : pub.dmPaperLength);
  if (longPaper) WriteLongPaperLines(pdev, perSheet);
  WriteComments(pdev);

  bool custom = IsCustomPaperId(paper);
  // These papers are sent as custom sizes in inches: paperValue selects the inch form in
  // WriteDimensions. This must happen before the size check and the dimensions are written.
  if (PaperIn(paper, {275, 276, 277, 279})) {
    custom = true;
    items.paperValue = 1;
  }
  WritePaperSizeCheck(pdev, main.kind, custom);
  WriteTrayPaperName(pdev);
  PjlLine(pdev, "@PJL SET MANUALFEED=OFF");
  WriteDimensions(pdev, custom, longPaper, perSheet);
  WriteImageShift(pdev);
  WriteTraySizes(pdev, main.kind, longPaper);
  // The body's tray is declared before the cover's; if both use one tray, the cover's lines come
  // last.
  if (cover) WriteTrayMediaSettings(pdev, body.kind, body.mediaType, body.weight);
  WriteTrayMediaSettings(pdev, main.kind, main.mediaType, main.weight);
  WriteSourceMap(pdev);
  WriteCopies(pdev, longPaper);
  WriteResolution(pdev);
  if (pub.dmPrintQuality == -4)
    PjlLine(pdev, "@PJL SET QELTRAP=", priv.trapping == 1 ? "NARROW" : priv.trapping == 2 ? "WIDE" : "OFF");
  PjlLine(pdev, longPaper ? "@PJL SET LPARM:PCL QELPRINTMARGIN=INCH1D8" : "@PJL SET LPARM:PCL QELPRINTMARGIN=INCH1D6");
  if (priv.colourProcessMode == 1) PjlLine(pdev, "@PJL SET QELCOLORPROCESSMODE=TYPE1");
  if (priv.colourProcessMode == 2) PjlLine(pdev, "@PJL SET QELCOLORPROCESSMODE=TYPE2");
  // Models 0 to 5 know only on and off, and a grey job is sent OFF; the other models also have
  // LIGHT.
  if (pdev->model && pdev->model->modelId >= 0 && pdev->model->modelId <= 5)
    PjlLine(pdev, "@PJL SET QELTONERSAVEMODE=", ColourMode(pdev) != kColourModeGrey && priv.tonerSave == 1 ? "ON" : "OFF");
  else
    PjlLine(pdev, "@PJL SET ECONOMODE=", priv.tonerSave == 1 ? "ON" : priv.tonerSave == 2 ? "LIGHT" : "OFF");
  WriteOutputBin(pdev);
  pdev->pageSetup.finishingEdge = WriteFinishingSettings(pdev);
  PjlLine(pdev, priv.automaticTraySelection ? "@PJL SET QELAUTOTRAYSWITCH=ON" : "@PJL SET QELAUTOTRAYSWITCH=OFF");
  if (ColourMode(pdev) == kColourModeGrey) PjlLine(pdev, "@PJL SET QELMONOPRINTSPEED=FASTMONO");
  if (ModelHas(pdev, qxpt::kFlagShortMenu)) {
    WriteShortMenuColour(pdev);
  } else {
    WriteColourLines(pdev);
    if (priv.monochromeKind == 1 && priv.colourTabMode == 1) {
      WriteColourAppearance(pdev, priv.colourMatchingBlock1, priv.colourBlock1Length,
                            "@PJL QELWRITE LOCATE:COLORAPPEARANCENT DATA=H000000E4");
      WriteColourAppearance(pdev, priv.colourMatchingBlock2, priv.colourBlock2Length,
                            "@PJL QELWRITE LOCATE:COLORAPPEARANCENV DATA=H000000E4");
    }
  }
  PjlLine(pdev, "@PJL SET QELDRUMCLEANINGMODE=", (priv.detailFlags & kDetailMaintenance) ? "ON" : "OFF");
  if (priv.cmyDensity == 17) PjlLine(pdev, "@PJL SET QELCMY100PERCENTDENSITY=ENABLE");
  if (priv.cmyDensity == 18) PjlLine(pdev, "@PJL SET QELCMY100PERCENTDENSITY=DISABLE");
  WriteValueCodes(pdev);
  if (priv.jobCompressionClass == 1 && priv.secondCompressionValue != 0)
    PjlNumberLine(pdev, "@PJL COMMENT COMPRESSION:FLATE LEVEL:", priv.secondCompressionValue);
  // Sent just once, at the first page, and only if there is a second page to print on the back.
  if (priv.manualDuplex && priv.jobPageCount > 1 && pdev->pageCounter == 0) {
    PjlLine(pdev, "@PJL SET QELMANUALDUPLEX=", "ON");
    PjlLine(pdev, "@PJL SET QELNOTIFYPAPERSIDE=", "OFF");
  }
  // From here on the printer reads PCL, so new PJL settings must be added above this line.
  PjlLine(pdev, "@PJL ENTER LANGUAGE=PCL");
  WritePclJobSetup(pdev);
  return TRUE;
}
