// The paper, cover-source and settings summaries of the Setup page.
#include <string>
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "page_framework.h"
#include "user_papers.h"

namespace qxpt {
namespace {

using Text = std::basic_string<WCHAR>;
// Counts the terminating zero, so a paper text has at most 63 characters.
constexpr int kPaperChars = 64;
constexpr int kSummaryChars = 384;

Text LangText(const SheetState *sheet, UINT id) {
  WCHAR text[256];
  LoadLangString(sheet->stringModule, id, text, 256);
  return text;
}

Text Cut(Text text, size_t chars) {
  if (text.size() > chars) text.resize(chars);
  return text;
}

// The model's own label and name string ids of a paper, or 0.
void SubstituteIds(const ModelRecord &model, INT paperId, UINT *label, UINT *name) {
  *label = *name = 0;
  // The position in the list gives both ids: paper 91 is at index 2 and gets label 338 and name
  // 9038.
  if (model.flags & kFlagEnvMode) {
    static const INT kPapers[4] = {73, 74, 91, 271};
    for (int i = 0; i < 4; ++i)
      if (paperId == kPapers[i]) *label = 336 + UINT(i), *name = 9036 + UINT(i);
  }
  // These papers do not occur in the list above, so the two blocks cannot overwrite each other's
  // result. Here the ids do not follow the order of the paper numbers and are written out.
  if ((model.flags & kFlagShortMenu) && model.modelId == 1) {
    if (paperId == 9) *label = 346, *name = 9046;
    else if (paperId == 13) *label = 348, *name = 9048;
    else if (paperId == 1) *label = 347, *name = 9047;
  }
}

// The name of a user paper or user long paper, empty when the lists lack it.
Text UserPaperName(const SheetState *sheet, INT paperId, bool longPaper) {
  WORD out[kPaperChars] = {};
  SHORT r = longPaper ? QueryUserLongPapers(&sheet->model, 0x100 | 14, out, paperId)
                      : QueryUserPapers(&sheet->model, 0x100 | 14, out, paperId, sheet->stringModule);
  // The query answers -1 for a paper it does not find; the summary then shows no name.
  if (r == -1) return Text();
  out[kPaperChars - 1] = 0;
  return Cut(reinterpret_cast<const WCHAR *>(out), kPaperChars - 1);
}

INT DefaultRow(const ModelRecord &model) { return model.paper.defaultIndex; }

// The paper text of the summaries; with percent the fit-to-paper ratio.
Text PaperText(const SheetState *sheet, bool percent) {
  // Gives the paper's label alone or, when the page is fitted, "name -> output name", optionally
  // with the ratio. UpdatePaperSummary asks for the ratio, UpdateSettingsSummary leaves it out.
  const DEVMODEW &dm = sheet->devMode->pub;
  const DevModePrivate *p = sheet->devModePrivate;
  const ModelRecord &model = sheet->model;
  // A row of 0 or more is a paper of the model. -1 is replaced by row 0, and the other negative
  // results stand for user papers, with -3 for the long ones.
  INT row = FindPaperRow(&model, dm.dmPaperSize);
  if (row == -1) row = 0;
  INT capabilityRow = row;
  if (row < 0) {
    // A user paper has no row of its own, so its capability bits come from the row of paper 256 or
    // 278, and from the default row if the model lacks that one.
    capabilityRow = FindPaperRow(&model, row == -2 ? 256 : 278);
    if (capabilityRow < 0) capabilityRow = DefaultRow(model);
  }
  WCHAR buffer[kPaperChars];
  const bool user = row < 0;
  // Either the user's fit flag or capability bit 0x200 of the paper is enough to show the output
  // paper too.
  const bool fit = (p->fitToPaperFlags & 1) || (GetPaperCapability(&model, capabilityRow) & 0x200);
  if (!fit) {
    if (user) return UserPaperName(sheet, dm.dmPaperSize, row == -3);
    PaperRowText(sheet, row, FALSE, buffer, kPaperChars);
    return buffer;
  }
  Text text;
  if (user) {
    text = UserPaperName(sheet, dm.dmPaperSize, row == -3);
  } else {
    PaperRowText(sheet, row, TRUE, buffer, kPaperChars);
    text = buffer;
  }
  INT outputRow = FindPaperRow(&model, p->fitToPaperOutput);
  // Every negative result, user papers included, falls back to the default row, because
  // PaperRowText needs a real row.
  if (outputRow < 0) outputRow = DefaultRow(model);
  PaperRowText(sheet, outputRow, TRUE, buffer, kPaperChars);
  text += TEXT(" -> ");
  text += buffer;
  if (percent) {
    // A zero paper dimension gives no ratio of its own.
    const DWORD length = WORD(dm.dmPaperLength), width = WORD(dm.dmPaperWidth);
    // The smaller of the two ratios wins, so that the page fits both ways: 2970 by 2100 onto 2100
    // by 1400 gives 70 and 66, hence 66%. If one dimension is zero the other decides, and if both
    // are zero 100 stays. The WORD casts keep sizes above 32767 positive, since the DEVMODE fields
    // are signed.
    DWORD ratio = 100;
    bool any = false;
    if (length) ratio = DWORD(WORD(p->fitToPaperLength)) * 100 / length, any = true;
    if (width) {
      DWORD byWidth = DWORD(WORD(p->fitToPaperWidth)) * 100 / width;
      ratio = any && ratio < byWidth ? ratio : byWidth;
    }
    WCHAR number[32];
    wsprintfW(number, TEXT("%d%%"), INT(ratio));
    text += TEXT(" ( ");
    text += number;
    text += TEXT(" ) ");
  }
  // The limit covers the whole text, so with very long names the output name or the ratio at the
  // end is what gets lost.
  return Cut(text, kPaperChars - 1);
}

// Not interchangeable with SourceName: sources 4 and 258 give 2108 here but 2105 there. Sources
// 512 to 519 map in order, so 514 gives 9802.
UINT CoverSourceString(const SheetState *sheet, INT source) {
  if (source >= 512 && source <= 519) return 9800 + UINT(source - 512);
  switch (source) {
  case 1: return sheet->model.flags & kFlagDuplex ? 206 : 2103;
  case 4: case 257: case 258: return 2108;
  case 259: return 2104;
  case 260: return 2107;
  case 261: return 2110;
  case 262: return 2111;
  case 528: return 9814;
  default: return 2112;
  }
}

Text SourceName(const SheetState *sheet, INT source) {
  UINT id = 0;
  switch (source) {
  case 1: id = sheet->model.flags & kFlagDuplex ? 206 : 2103; break;
  case 4: case 258: id = 2105; break;
  case 7: id = 2112; break;
  case 257: id = 2108; break;
  case 259: id = 2104; break;
  case 260: id = 2107; break;
  case 261: id = 2110; break;
  case 262: id = 2111; break;
  case 528: id = 9814; break;
  default:
    // Unlisted sources below 512 share one string, and 521 to 525 map in order, so 523 gives 9811.
    // For the rest, such as 520 or 526, id stays 0 and the paper type's name is used.
    if (source < 512) id = 2103;
    else if (source <= 519) id = 9800 + UINT(source - 512);
    else if (source >= 521 && source <= 525) id = 9809 + UINT(source - 521);
  }
  if (id) return LangText(sheet, id);
  // Paper types without a string of their own: their name in the model's list.
  WCHAR name[64] = {};
  INT row = FindPaperTypeRow(&sheet->model, source);
  // The size passed is in bytes, 128 for 64 characters, whereas LoadLangString takes characters.
  // An unknown type leaves the name empty.
  if (row >= 0) GetPaperTypeName(&sheet->model, row, name, int(sizeof name));
  return name;
}

UINT QualityString(const SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  // ResolveResolution gets the address of this copy, so the DEVMODE keeps its value; the mode
  // query below uses the original one.
  INT quality = p->printQualityShown;
  const INT dpi = ResolveResolution(&sheet->model, &quality);
  INT mode = GetResolutionMode(&sheet->model, p->printQualityShown, p->screenValue);
  // A negative mode would have its high bits set and match the tests below, so it is turned into
  // "no bits".
  if (mode < 0) mode = 0;
  // Several mode bits can be set at once and the first match decides: at 600 dpi a mode of 0x60
  // gives 8300, not 8001.
  switch (dpi) {
  case 300: return (sheet->model.flags & kFlagFast600) && (mode & 0x20) ? 8007 : 2402;
  case 600:
    if (mode & 0x40) return 8300;
    if (mode & 0x20) return 8001;
    if (mode & 0x2) return 8302;
    if (mode & 0x1) return 8002;
    return 2404;
  case 1200:
    if (mode & 0x2) return 8301;
    if (mode & 0x1) return 8002;
    return 8000;
  default: return 2404;
  }
}

UINT ColorString(const SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  // With colour printing off the monochrome kind no longer matters.
  if (p->colourPrintingOn == 0) return 5901;
  switch (p->monochromeKind) {
  case 1: return 5900;
  case 98: return 5902;
  case 99: return 5903;
  default: return 5904;
  }
}

} // namespace

// Writes the long name or the short label of a row and returns its paper id. A string that
// SubstituteIds finds for the model takes precedence over the model's paper list.
INT PaperRowText(const SheetState *sheet, INT row, BOOL name, LPWSTR out, INT cch) {
  const ModelRecord &model = sheet->model;
  const DevModePrivate *p = sheet->devModePrivate;
  const INT paperId = GetPaperIdOfRow(&model, row);
  UINT labelId, nameId;
  SubstituteIds(model, paperId, &labelId, &nameId);
  WCHAR text[kPaperChars] = {};
  if (name ? nameId : labelId) {
    LoadLangString(sheet->stringModule, name ? nameId : labelId, text, kPaperChars);
  } else if (name) {
    GetPaperItemName(sheet->stringModule, &model, row, text, int(sizeof text));
  } else {
    GetPaperRowLabel(&model, row, text, int(sizeof text), p->customPaperWidth, p->customPaperLength,
                     p->unitCustomSizesShown != 0, sheet->stringModule);
  }
  CopyText(out, cch, text);
  return paperId;
}

void UpdatePaperSummary(HWND page, SheetState *sheet) { SetDlgItemTextW(page, 31, PaperText(sheet, true).c_str()); }

void UpdateSourceSummary(HWND page, SheetState *sheet) {
  Text text;
  const DevModePrivate *p = sheet->devModePrivate;
  // Without a cover page the text stays empty, which clears what the control showed before.
  if (p->coverPagePrinting) text = LangText(sheet, 4400) + TEXT(" : ") + LangText(sheet, CoverSourceString(sheet, p->binIdCoverPage));
  SetDlgItemTextW(page, 33, text.c_str());
}

// Control 32 is rewritten as a whole, so parts that are not asked for disappear from it. Paper
// adds three lines, colour and quality one each, which fills lines exactly; a further line needs a
// larger array.
void UpdateSettingsSummary(HWND page, SheetState *sheet, INT parts) {
  std::basic_string<WCHAR> lines[5];
  int count = 0;
  if (parts & kSummaryPaper) {
    lines[count++] = LangText(sheet, 9100) + PaperText(sheet, false);
    lines[count++] = LangText(sheet, 9101) + SourceName(sheet, sheet->devMode->pub.dmDefaultSource);
    WCHAR media[256] = {};
    INT row = FindMediaTypeRow(&sheet->model, sheet->devModePrivate->mediaTypeCode);
    LoadLangString(sheet->stringModule, UINT(GetMediaTypeNameId(&sheet->model, row)), media, 256);
    lines[count++] = LangText(sheet, 9102) + media;
  }
  if (parts & kSummaryColor) lines[count++] = LangText(sheet, 9103) + LangText(sheet, ColorString(sheet));
  if (parts & kSummaryQuality) lines[count++] = LangText(sheet, 9104) + LangText(sheet, QualityString(sheet));
  Text text;
  // The line end goes in front of every line but the first, so the text does not end with an empty
  // line.
  for (int i = 0; i < count; ++i) text += (i ? TEXT("\r\n") : TEXT("")) + lines[i];
  SetDlgItemTextW(page, 32, Cut(text, kSummaryChars - 1).c_str());
}

} // namespace qxpt
