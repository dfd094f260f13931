// The document events: settings of each device context, the document's name
// and job parameters, and the marks at every page end.
#include "document_events.h"
#include <cstring>
#include "capfile.h"
#include "device_options.h"
#include "devmode.h"
#include "jobinfo_api.h"
#include "model_record_queries.h"
#include "outside_job_libraries.h"
#include "print_time.h"
#include "printer_queries.h"
#include "private_escapes.h"
#include "user_papers.h"

namespace qxpt {

ProtectInfo *g_currentProtectInfo = nullptr;

namespace {

constexpr int kParameterChars = 1024;
WCHAR g_lastRepairedPrinter[kPathChars];

bool BeginsNoCase(LPCWSTR text, LPCWSTR prefix) {
  if (!text) return false;
  for (; *prefix; ++text, ++prefix) {
    WCHAR a = *text, b = *prefix;
    if (a >= 'a' && a <= 'z') a = WCHAR(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = WCHAR(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// ---- settings of a device context ----

bool StampsCurrent(const DEVMODEW *stored, const SHORT *stamps) {
  if (DWORD(stored->dmSize) + stored->dmDriverExtra != kDriverDevModeSize) return false;
  const auto *priv = reinterpret_cast<const DevModePrivate *>(reinterpret_cast<const BYTE *>(stored) + stored->dmSize);
  return priv->verInitData2 == stamps[0] && priv->verInitData3 == stamps[1] && priv->verDefaultFile == stamps[2] &&
         priv->verCustomFile == stamps[3];
}

// Rewrites a stale stored DEVMODE of the printer (and its global one) with
// the model default, once per printer and process.
void RepairStoredDevMode(const EventContext &ctx, DriverDevMode *d0) {
  const DEVMODEW *stored = ctx.info->pDevMode;
  if (!stored || StampsCurrent(stored, ctx.stamps)) return;
  LPWSTR name = ctx.info->pPrinterName;
  {
    LibLock lock;
    if (CompareNoCase(name, g_lastRepairedPrinter)) return;
  }
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name, &printer, &access)) return;
  {
    LibLock lock;
    CopyText(g_lastRepairedPrinter, kPathChars, name);
  }
  PRINTER_INFO_2W level2 = *ctx.info;
  level2.pDevMode = &d0->pub;
  if (SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&level2), 0)) {
    DWORD needed = 0;
    GetPrinterW(printer, 8, nullptr, 0, &needed);
    BYTE *buffer = needed ? static_cast<BYTE *>(GlobalAlloc(GPTR, needed)) : nullptr;
    bool current = false;
    if (buffer && GetPrinterW(printer, 8, buffer, needed, &needed)) {
      const DEVMODEW *global = reinterpret_cast<PRINTER_INFO_8W *>(buffer)->pDevMode;
      current = global && StampsCurrent(global, ctx.stamps);
    }
    if (buffer) GlobalFree(buffer);
    if (!current) {
      PRINTER_INFO_8W level8{&d0->pub};
      SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&level8), 0);
    }
  }
  ClosePrinter(printer);
}

// A ResetDC during a job keeps what the job started with: print quality,
// duplex and the page layout.
void CarryJobSettings(DriverDevMode *d1, const DriverDevMode &started) {
  DevModePrivate &p = d1->priv;
  const DevModePrivate &s = started.priv;
  d1->pub.dmPrintQuality = started.pub.dmPrintQuality;
  d1->pub.dmDuplex = started.pub.dmDuplex;
  p.printQualityShown = s.printQualityShown;
  const DWORD bit30 = p.bookletNupFlags & 0x40000000u;
  const INT pageCount = p.bookletPageCount;
  const SHORT copies = p.copiesSetDefaults, manual = p.manualDuplex, bin = p.outputBinCopy;
  const INT jobPages = p.jobPageCount;
  BYTE tail[4];
  std::memcpy(tail, p.reserved196, sizeof tail);
  std::memcpy(&p, &s, 200);
  p.bookletNupFlags = (p.bookletNupFlags & ~0x40000000u) | bit30;
  p.bookletPageCount = pageCount;
  p.copiesSetDefaults = copies;
  p.jobPageCount = jobPages;
  p.manualDuplex = manual;
  p.outputBinCopy = bin;
  std::memcpy(p.reserved196, tail, sizeof tail);
  if (DWORD(p.pagesPerSheet) > 1) d1->pub.dmDefaultSource = started.pub.dmDefaultSource;
  p.detailFlags = WORD((p.detailFlags & 0x7FFF) | (s.detailFlags & 0x8000));
}

// The record's new settings: D0 (the model default), D1 (the caller's
// DEVMODE merged into it) and D0 with D1 merged, in one block. 1 when
// built; 0 when the driver cannot be read; -1 when memory ran out on the way
// (the device context would otherwise print the default in place of what
// the caller asked for).
int BuildSettings(EventContext &ctx, int esc, const DEVMODEW *caller, DriverDevMode *d) {
  DocumentRecord *r = ctx.record;
  DriverDevMode *d0 = d, *d1 = d + 1, *next = d + 2;
  SetLastError(ERROR_SUCCESS);
  if (!BuildDefaultDevMode(d0, ctx.info->pPrinterName, ctx.printer))
    return GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? -1 : 0;
  if (!ApplyDeviceOptions(ctx.printer, d0)) return -1;
  *d1 = *d0;
  if (caller && (!MergeDevMode(d1, caller) || !ApplyDeviceOptions(ctx.printer, d1))) return -1;
  RepairStoredDevMode(ctx, d0);
  if (esc == DOCUMENTEVENT_RESETDCPRE) {
    DcDevmodeNode *node = FindDcDevmode(ctx.hdc);
    if (node && ExtEscape(ctx.hdc, DRVESC_ISJOBOPEN, 0, nullptr, 0, nullptr) > 0) CarryJobSettings(d1, node->devMode);
  }
  if (r->appNameKept == 1)
    std::memcpy(d1->priv.printingApplicationName, r->devMode.priv.printingApplicationName,
                sizeof d1->priv.printingApplicationName);
  if (r->carryJobName == 1) {
    std::memcpy(d1->priv.jobNameEnteredPrint, r->devMode.priv.jobNameEnteredPrint, 40);
    std::memcpy(d1->priv.jobNameSavedFirst, r->devMode.priv.jobNameSavedFirst, 40);
  }
  *next = *d0;
  RefreshUserPaperCache();
  RefreshUserLongPaperCache();
  if (!MergeDevMode(next, &d1->pub) || !ApplyDeviceOptions(ctx.printer, next)) return -1;
  DEVMODEW &pub = next->pub;
  if (pub.dmPaperSize == 82 && pub.dmPaperLength > pub.dmPaperWidth) {
    SHORT length = pub.dmPaperLength;
    pub.dmPaperLength = pub.dmPaperWidth;
    pub.dmPaperWidth = length;
  }
  return 1;
}

// -1 when memory ran out (the record as it was), else 1.
int PreEvent(EventContext &ctx, int esc, PVOID pvIn, ULONG cbOut, PVOID pvOut) {
  DocumentRecord *r = ctx.record;
  const DEVMODEW *caller = nullptr;
  if (pvIn)
    caller = esc == DOCUMENTEVENT_CREATEDCPRE ? static_cast<DOCEVENT_CREATEDCPRE *>(pvIn)->pdm
                                              : *static_cast<DEVMODEW **>(pvIn);
  LPWSTR name = ctx.info->pPrinterName;
  DriverDevMode *d = nullptr;
  int built = 0;
  if (name && *name) {
    d = static_cast<DriverDevMode *>(GlobalAlloc(GPTR, 3 * sizeof(DriverDevMode)));
    built = d ? BuildSettings(ctx, esc, caller, d) : -1;
  }
  if (built < 0) {
    if (d) GlobalFree(d);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  if (built) {
    const DriverDevMode &d1 = d[1];
    r->promptAtResetPost = 0;
    if (r->carryJobName != 1 && r->promptShown == 1) r->promptShown = 0;
    if (esc == DOCUMENTEVENT_RESETDCPRE && (r->promptFlags & 1) && !(r->promptFlags & 6) &&
        d1.pub.dmCopies != r->devMode.pub.dmCopies && d1.priv.jobType == 1 && (d1.pub.dmFields & DM_COLLATE) &&
        (d1.priv.printTimePrompt & 1))
      r->promptAtResetPost = 1;
    r->devMode = d[2];
    if (ctx.info->pPrintProcessor && *ctx.info->pPrintProcessor) SetPrintProcessor(ctx.info);
  }
  if (d) GlobalFree(d);
  HoldActiveCall(); // taken back by the POST event
  if (pvOut && cbOut >= sizeof(void *)) *static_cast<DEVMODEW **>(pvOut) = &r->devMode.pub;
  return 1;
}

// The print-time job prompt and the ResetDC that hands its answer to the
// renderer.
void PromptForJob(EventContext &ctx, DWORD flag) {
  DocumentRecord *r = ctx.record;
  if (IsInteractiveProcess()) ShowPrintTimeJobDialog(ctx.hdc, &r->devMode, r->promptShown);
  ResetDCW(ctx.hdc, &r->devMode.pub);
  r->promptFlags |= flag;
  r->carryJobName = 1;
  r->promptShown = 1;
}

void PostEvent(EventContext &ctx, int esc, PVOID pvIn) {
  DocumentRecord *r = ctx.record;
  DropActiveCall();
  const DEVMODEW *dm = pvIn ? *static_cast<DEVMODEW **>(pvIn) : nullptr;
  if (dm) {
    if (dm != &r->devMode.pub) MergeDevMode(&r->devMode, dm);
    ApplyDeviceOptions(ctx.printer, &r->devMode);
  }
  if (esc == DOCUMENTEVENT_CREATEDCPOST) {
    if (ctx.hdc && !FindDcDevmode(ctx.hdc)) AddDcDevmode(ctx.hdc, &r->devMode);
  } else {
    UpdateDcDevmode(ctx.hdc, &r->devMode);
    if (r->promptAtResetPost == 1) {
      r->promptAtResetPost = 0;
      PromptForJob(ctx, 4);
    }
  }
  r->pagesSinceReset = 0;
}

// ---- documents ----

// -1 when memory ran out before the device context's settings were filed or
// the document's name was settled.
int StartDoc(EventContext &ctx, PVOID pvIn) {
  DocumentRecord *r = ctx.record;
  // Settings CREATEDCPOST had no memory to file are filed now: a ResetDC in
  // the job's middle carries the job's settings from them.
  if (ctx.hdc && !AddDcDevmode(ctx.hdc, &r->devMode)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  r->pageCounter = r->pagesStarted = r->printToFileDone = r->pagesSinceReset = 0;
  r->targetState = -1;
  r->targetPage = 0;
  DOCINFOW *doc = pvIn ? *static_cast<DOCINFOW **>(pvIn) : nullptr;
  if (!doc) return 1;
  CopyText(r->documentName, 256, doc->lpszDocName);
  HMODULE wmk = LoadCapLibrary(ctx.printer, ctx.model, GetJobInfoWmkDllPath);
  if (!wmk && OutOfMemory()) return -1;
  auto isOn = Export<PFN_JobInfoWMK_IsJobInfoWMK_ONW>(wmk, "JobInfoWMK_IsJobInfoWMK_ONW");
  if (isOn) {
    if (!isOn(ctx.info->pPrinterName)) {
      // The spooler files the job under the marked name until STARTDOCPOST.
      static const WCHAR kPrefix[] = TEXT("WMオフ/");
      const int prefix = lstrlenW(kPrefix), length = lstrlenW(r->documentName);
      HGLOBAL block = GlobalAlloc(GHND, SIZE_T(prefix + length + 1) * sizeof(WCHAR));
      auto *text = block ? static_cast<LPWSTR>(GlobalLock(block)) : nullptr;
      if (!text) {
        if (block) GlobalFree(block);
        FreeLibrary(wmk);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
      }
      lstrcpyW(text, kPrefix);
      lstrcatW(text, r->documentName);
      GlobalUnlock(block);
      TakeDocumentRename(ctx.printer, ctx.hdc, doc, block);
      INT off = 0;
      SendEscape(ctx.hdc, DRVESC_SETJOBINFOSTAMPON, sizeof off, &off);
    }
    if (isOn(ctx.info->pPrinterName)) {
      INT on = 1;
      SendEscape(ctx.hdc, DRVESC_SETJOBINFOSTAMPON, sizeof on, &on);
    }
  }
  if (wmk) FreeLibrary(wmk);
  return 1;
}

// Parameters of a job as a bounded text.
struct Parameters {
  WCHAR text[kParameterChars] = {};
  int length = 0;
  void Append(LPCWSTR piece) {
    int n = lstrlenW(piece);
    if (n >= kParameterChars - length) return;
    std::memcpy(text + length, piece, size_t(n) * sizeof(WCHAR));
    length += n;
    text[length] = 0;
  }
};

// Gives the job its new parameters. False only when the spooler ran out of
// memory: the job would go on without them. Another refusal (the job gone,
// no access) leaves the job as it is.
bool StoreParameters(HANDLE printer, DWORD jobId, JOB_INFO_2W *job, LPWSTR parameters) {
  job->pParameters = parameters;
  job->Position = JOB_POSITION_UNSPECIFIED;
  return SetJobW(printer, jobId, 2, reinterpret_cast<LPBYTE>(job), 0) || !OutOfMemory();
}

// The application's name can only be one parameter value: separators and
// control characters become blanks.
void MakeParameterValue(LPWSTR name) {
  for (; *name; ++name)
    if (*name == ';' || *name == '=' || *name < 32 || *name == 127) *name = ' ';
}

// 1 for an Internet port, 0 for another, -1 when memory ran out.
int InternetPort(LPCWSTR port) {
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  BYTE *buffer = needed ? static_cast<BYTE *>(GlobalAlloc(GPTR, needed)) : nullptr;
  if (needed && !buffer) return -1;
  bool internet = false;
  if (buffer && EnumPortsW(nullptr, 2, buffer, needed, &needed, &count)) {
    auto *ports = reinterpret_cast<PORT_INFO_2W *>(buffer);
    for (DWORD i = 0; i < count && !internet; ++i)
      internet = ports[i].pPortName && port && lstrcmpiW(ports[i].pPortName, port) == 0 && ports[i].pMonitorName &&
                 lstrcmpW(ports[i].pMonitorName, TEXT("Internet Port")) == 0;
  }
  if (buffer) GlobalFree(buffer);
  return internet ? 1 : 0;
}

// The printing application's name from the job-information library, empty
// when it cannot be had; false when memory ran out on the way.
bool GetApplicationName(EventContext &ctx, LPWSTR out, int cch) {
  out[0] = 0;
  HMODULE jobinfo = LoadCapLibrary(ctx.printer, ctx.model, GetJobInfoDllPath);
  if (!jobinfo) return !OutOfMemory();
  auto get = Export<PFN_GetPrintingApplication>(jobinfo, "GetPrintingApplication");
  PrintingApplicationInfo info{};
  DWORD size = sizeof info;
  const DWORD answer = get ? get(0, reinterpret_cast<char *>(&info), &size) : JIR_OK;
  if (get && answer == JIR_OK) {
    info.Description[PRINTING_APP_FIELD - 1] = info.Module[PRINTING_APP_FIELD - 1] = 0;
    const char *name = info.Description[0] ? info.Description : info.Module;
    int n = MultiByteToWideChar(CP_ACP, 0, name, -1, out, cch);
    if (n <= 0) out[0] = 0;
    out[cch - 1] = 0;
  }
  FreeLibrary(jobinfo);
  return answer != JIR_NO_MEMORY;
}

// The application's name for the job: a parameter of an "NT EMF" job, kept
// in the settings for a "RAW" job or one on an Internet port. -1 when memory
// ran out on the way.
int TakeApplicationName(EventContext &ctx, DWORD jobId) {
  DocumentRecord *r = ctx.record;
  DevModePrivate &p = r->devMode.priv;
  std::memset(p.printingApplicationName, 0, sizeof p.printingApplicationName);
  auto *job = static_cast<JOB_INFO_2W *>(ReadJob(ctx.printer, jobId, 2));
  if (!job) return OutOfMemory() ? -1 : 1;
  WCHAR name[64];
  int result = 1;
  if (!GetApplicationName(ctx, name, 64)) {
    result = -1;
  } else if (job->pDatatype && *job->pDatatype) {
    if (name[0] && BeginsNoCase(job->pDatatype, TEXT("NT EMF"))) {
      MakeParameterValue(name);
      Parameters params;
      params.Append(TEXT("APPNAME="));
      params.Append(name);
      params.Append(TEXT(";"));
      params.Append(job->pParameters ? job->pParameters : TEXT(""));
      if (!StoreParameters(ctx.printer, jobId, job, params.text)) result = -1;
    } else if (BeginsNoCase(job->pDatatype, TEXT("RAW"))) {
      CopyText(p.printingApplicationName, 64, name);
      r->appNameKept = 1;
    }
  } else {
    const int internet = InternetPort(ctx.info->pPortName);
    if (internet > 0) {
      CopyText(p.printingApplicationName, 64, name);
      r->appNameKept = 1;
    }
    if (internet < 0) result = -1;
  }
  GlobalFree(job);
  if (result < 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return result;
}

// -1 when memory ran out before the job's parameters and application name
// were settled.
int StartDocPost(EventContext &ctx, PVOID pvIn) {
  DocumentRecord *r = ctx.record;
  DevModePrivate &p = r->devMode.priv;
  ReleaseDocumentRename(ctx.printer, ctx.hdc, 0);
  const DWORD jobId = pvIn ? *static_cast<DWORD *>(pvIn) : 0;

  auto *job = static_cast<JOB_INFO_2W *>(ReadJob(ctx.printer, jobId, 2));
  if (!job && OutOfMemory()) return -1;
  if (job && !(job->pDatatype && lstrcmpiW(job->pDatatype, TEXT("RAW")) == 0)) {
    HMODULE wmk = LoadCapLibrary(ctx.printer, ctx.model, GetJobInfoWmkDllPath);
    if (!wmk && OutOfMemory()) {
      GlobalFree(job);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return -1;
    }
    bool stored = true;
    if (auto protect = Export<PFN_JobInfoWMK_GetProtecInfoW>(wmk, "JobInfoWMK_GetProtecInfoW")) {
      Parameters params;
      params.Append(job->pParameters ? job->pParameters : TEXT(""));
      params.Append(protect(ctx.printer, jobId, 1, nullptr, 0, nullptr) ? TEXT("JOBINFOWMK=1;") : TEXT("JOBINFOWMK=0;"));
      stored = StoreParameters(ctx.printer, jobId, job, params.text);
    }
    if (wmk) FreeLibrary(wmk);
    if (!stored) {
      GlobalFree(job);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return -1;
    }
  }
  if (job) GlobalFree(job);

  if (DcDevmodeNode *node = FindDcDevmode(ctx.hdc)) r->devMode = node->devMode;
  const SHORT jobType = p.jobType;
  if ((jobType == 2 || (jobType == 1 && (r->devMode.pub.dmFields & DM_COLLATE) && r->devMode.pub.dmCopies > 1)) &&
      (p.printTimePrompt & 1))
    PromptForJob(ctx, 2);
  r->promptFlags |= 1;
  if (TakeApplicationName(ctx, jobId) < 0) return -1;

  INT value = 0;
  if (r->devMode.pub.dmPaperSize == 256) {
    value = p.unitCustomSizesShown;
  } else {
    WORD unit = 0;
    if (QueryUserPapers(GetModelRecord(ctx.model), 16, &unit, r->devMode.pub.dmPaperSize, nullptr) != -1)
      value = SHORT(unit);
  }
  ExtEscape(ctx.hdc, DRVESC_SETPAPERVALUE, value, nullptr, 0, nullptr);
  return 1;
}

// ---- page end ----

void CopyField(LPWSTR out, int cch, const WCHAR *in, int inCch) {
  int i = 0;
  for (; i < cch - 1 && i < inCch && in[i]; ++i) out[i] = in[i];
  out[i] = 0;
}

void RefreshWatermarkSettings(EventContext &ctx) {
  DevModePrivate &p = ctx.record->devMode.priv;
  JobInfoStampSettings s{};
  int flags = ExtEscape(ctx.hdc, DRVESC_JOBINFOSTAMP, 0, nullptr, sizeof s, reinterpret_cast<LPSTR>(&s));
  if (flags < 0) return;
  p.watermarkFlagWord = WORD(flags);
  p.stampFontSize = SHORT(s.fontSize);
  p.stampAngle = SHORT(s.angle);
  p.stampColour = s.colour;
  p.stampXOffset = SHORT(s.xOffset);
  p.stampYOffset = SHORT(s.yOffset);
  CopyField(p.watermarkName, 20, s.watermarkText, 64);
  CopyField(p.stampFontFace, 32, s.fontFace, 32);
  CopyField(p.stampFontFace2, 32, s.fontFace2, 32);
  CopyField(p.stampText, 64, s.stampText, 64);
  p.stampWeight = INT(s.weight);
  p.stampItalic = s.italic;
  p.stampCharSet = s.charSet;
  p.watermarkPosition = SHORT(s.position);
  p.watermarkFrame = SHORT(s.trim);
  p.jobInformationStampItems = s.stampItems;
}

void FixedWatermarkSettings(EventContext &ctx, const DefaultSettings &d) {
  DevModePrivate &p = ctx.record->devMode.priv;
  p.watermarkFlagWord = 1;
  p.stampFontSize = d.UDwFontSize;
  p.stampAngle = d.UDwAngle;
  p.stampColour = DWORD(d.UDdwColor);
  p.stampXOffset = SHORT(d.UDxOffset);
  p.stampYOffset = SHORT(d.UDyOffset);
  p.watermarkName[0] = 0;
  CopyText(p.stampFontFace, 32, d.UDszFont);
  p.stampFontFace2[0] = 0;
  p.stampWeight = d.UDlfWeight;
  p.stampCharSet = 128;
  p.stampItalic = d.UDlfItalic;
  p.watermarkPosition = d.UDBasePos;
  p.watermarkFrame = d.UDTrim;
  p.jobInformationStampItems = 0;
  SYSTEMTIME now{};
  GetSystemTime(&now);
  WCHAR user[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(user, &size)) user[0] = 0;
  WCHAR text[128];
  wsprintfW(text, TEXT("%04d年%02d月%02d日 "), now.wYear, now.wMonth, now.wDay);
  lstrcatW(text, user);
  CopyText(p.stampText, 64, text);
}

// Whether this page carries a first-page-only watermark.
int TargetPage(DocumentRecord *r) {
  const DevModePrivate &p = r->devMode.priv;
  if ((p.watermarkFlagWord & 3) != 3) return 0;
  int target = 0;
  if (p.pageLayoutMode != 1) {
    r->targetState = 0;
    if (p.pageLayoutMode == 2) {
      int sheets = p.posterSheetCount == -1 ? p.customTilingColumns * p.customTilingRows : p.posterSheetCount;
      if (sheets == 0) sheets = 1;
      target = r->pageCounter / sheets == r->targetPage;
    } else {
      target = r->pageCounter == r->targetPage;
    }
  }
  ++r->pageCounter;
  return target;
}

void EndPage(EventContext &ctx) {
  DocumentRecord *r = ctx.record;
  DevModePrivate &p = r->devMode.priv;
  RefreshWatermarkSettings(ctx);
  const DefaultSettings *defaults = FindModelDefaults(ctx.model);
  if (p.fixedWatermark && defaults) FixedWatermarkSettings(ctx, *defaults);
  const int target = TargetPage(r);
  const ModelRecord *record = GetModelRecord(ctx.model);
  int quality = p.printQualityShown;
  const int resolution = record ? ResolveResolution(record, &quality) : 0;
  const SHORT marginX = defaults ? defaults->UDWM_XOffset : 0, marginY = defaults ? defaults->UDWM_YOffset : 0;
  if (p.watermarkFlagWord & 1) {
    int drawing = GetDeviceCaps(ctx.hdc, LOGPIXELSX);
    if (p.zoomChoice != -1 && r->devMode.pub.dmScale) drawing = drawing * 100 / r->devMode.pub.dmScale;
    BYTE copy[kDevModePrivateSize];
    std::memcpy(copy, &p, sizeof copy);
    DrawPageWatermark(ctx.hdc, p.watermarkName, &p.watermarkFlagWord, target, drawing, resolution, marginX, marginY,
                      p.stampText, copy);
  }
  if (g_currentProtectInfo && g_currentProtectInfo->stampText)
    DrawProtectStamp(ctx.hdc, resolution, marginX, marginY);
}

void EndDoc(DocumentRecord *r) {
  r->targetState = -1;
  r->pageCounter = r->pagesStarted = r->printToFileDone = r->pagesSinceReset = 0;
  r->targetPage = r->appNameKept = r->carryJobName = 0;
  if (g_currentProtectInfo) GlobalFree(g_currentProtectInfo);
  g_currentProtectInfo = nullptr;
}

void DeleteDc(EventContext &ctx) {
  ReleaseDocumentRename(ctx.printer, ctx.hdc, 1);
  ctx.record->appNameKept = ctx.record->carryJobName = 0;
  ctx.record->promptFlags = 0;
  RemoveDcDevmode(ctx.hdc);
  ClearDocumentRecord(ctx.hdc);
}

// The events that work with the printer's information (its name, driver,
// port and print processor).
bool NeedsPrinterInfo(int esc) {
  switch (esc) {
  case DOCUMENTEVENT_CREATEDCPRE:
  case DOCUMENTEVENT_RESETDCPRE:
  case DOCUMENTEVENT_STARTDOC:
  case DOCUMENTEVENT_STARTDOCPOST:
  case DOCUMENTEVENT_STARTPAGE:
  case DOCUMENTEVENT_ENDPAGE: return true;
  default: return false;
  }
}

} // namespace

bool IsInteractiveProcess() {
  DWORD session = 0;
  return ProcessIdToSessionId(GetCurrentProcessId(), &session) && session != 0;
}

int SendEscape(HDC hdc, int code, int size, const void *data) {
  return ExtEscape(hdc, code, size, static_cast<LPCSTR>(data), 0, nullptr);
}

HMODULE LoadCapLibrary(HANDLE printer, LPCWSTR model, int (*path)(HANDLE, LPCWSTR, LPWSTR, int)) {
  WCHAR file[kPathChars];
  SetLastError(ERROR_SUCCESS);
  if (!path(printer, model, file, kPathChars) || !file[0] || !FileExists(file)) return nullptr;
  return LoadLibraryW(file);
}

void *ReadJob(HANDLE printer, DWORD jobId, DWORD level) {
  DWORD needed = 0;
  GetJobW(printer, jobId, level, nullptr, 0, &needed);
  if (!needed) return nullptr;
  void *job = GlobalAlloc(GPTR, needed);
  if (job && !GetJobW(printer, jobId, level, static_cast<LPBYTE>(job), needed, &needed)) {
    GlobalFree(job);
    job = nullptr;
  }
  return job;
}

int DocumentEventBody(HANDLE hPrinter, HDC hdc, int iEsc, ULONG, PVOID pvIn, ULONG cbOut, PVOID pvOut) {
  const int esc = iEsc & 0xFFFF;
  EventContext ctx{};
  ctx.printer = hPrinter;
  ctx.hdc = hdc;
  SetLastError(ERROR_SUCCESS);
  ctx.record = FindDocumentRecord(hdc, esc, pvIn);
  // Every call ends its hold on the record, also when it is left by an
  // exception for the guard.
  struct CallEnd {
    EventContext &ctx;
    ~CallEnd() {
      if (ctx.info) GlobalFree(ctx.info);
      ReleaseDocumentRecord(ctx.record);
    }
  } end{ctx};
  if (!ctx.record) {
    // A device context never works on another's settings: an event that
    // makes or uses them fails when memory for its record ran out.
    if (OutOfMemory() && NeedsPrinterInfo(esc)) return -1;
    ctx.record = FallbackDocumentRecord();
  }
  ctx.info = GetPrinterInfo2(hPrinter);
  if (ctx.info) {
    CopyText(ctx.model, 32, ctx.info->pDriverName);
    // Without the model's entry the stamps would call every stored DEVMODE
    // stale (and have it rewritten with the default).
    if (LoadModelData(ctx.model, ctx.stamps, FALSE) < 0 && NeedsPrinterInfo(esc)) return -1;
  } else if (NeedsPrinterInfo(esc)) {
    // Out of memory the event fails rather than make the device context's
    // settings or the job without the printer; otherwise it does nothing
    // (a PRE event's POST still takes back its hold on the active calls).
    if (OutOfMemory()) return -1;
    if (esc == DOCUMENTEVENT_CREATEDCPRE || esc == DOCUMENTEVENT_RESETDCPRE) HoldActiveCall();
    return 1;
  }
  // The other events end what earlier ones began and need no printer
  // information: a device context's entries never outlive it.
  switch (esc) {
  case DOCUMENTEVENT_CREATEDCPRE:
  case DOCUMENTEVENT_RESETDCPRE: return PreEvent(ctx, esc, pvIn, cbOut, pvOut);
  case DOCUMENTEVENT_CREATEDCPOST:
  case DOCUMENTEVENT_RESETDCPOST: PostEvent(ctx, esc, pvIn); break;
  case DOCUMENTEVENT_STARTDOC: return StartDoc(ctx, pvIn);
  case DOCUMENTEVENT_STARTDOCPOST: return StartDocPost(ctx, pvIn);
  case DOCUMENTEVENT_STARTPAGE: return PageStartWork(ctx);
  case DOCUMENTEVENT_ENDPAGE: EndPage(ctx); break;
  case DOCUMENTEVENT_ABORTDOC:
    // An abort inside StartDoc gives the caller's DOCINFOW its name back.
    ReleaseDocumentRename(hPrinter, hdc, 0);
    EndDoc(ctx.record);
    break;
  case DOCUMENTEVENT_ENDDOC: EndDoc(ctx.record); break;
  case DOCUMENTEVENT_DELETEDC: DeleteDc(ctx); break;
  default: break;
  }
  return 1;
}

} // namespace qxpt
