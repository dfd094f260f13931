// DrvDeviceCapabilities: what the printer can do, from its model record and
// the DEVMODE it would print with; and the spooler's DEVMODE conversion and
// job-attribute queries.
#include <cstring>
#include <utility>
#include <memory>
#include "datafile.h"
#include "devmode.h"
#include "device_options.h"
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "printer_queries.h"
#include "sheet_entries.h"
#include "user_papers.h"

namespace qxpt {
namespace {

// Answers the spooler's questions about a printer. DeviceCapabilitiesBody builds the DEVMODE in
// force and a private copy of the model record, packs them into a Query, and Answer picks the
// reply by index. List queries run the same enumeration with or without an output buffer, so a
// call with null gives the count for which the caller then allocates. The two other entry points
// convert a DEVMODE and report job attributes, using the same default-and-merge helpers.
constexpr int kPaperNameChars = 64;
// Windows fixes the spacing of the names, so shorter ones still take a full slot: the third bin
// name starts at character 48.
constexpr int kBinNameChars = 24;
constexpr DWORD kNotSupported = DWORD(-1);

// Holds references, so it must not outlive the DEVMODE and record it was made from. strings may be
// null when no language module could be loaded.
struct Query {
  const DriverDevMode &dm;
  const ModelRecord &rec;
  HMODULE strings;
};

// One paper entry written in the form the index asks for.
struct PaperWriter {
  WORD index;
  void *output;
  // Entries completed so far, and the position of the next one. The write methods leave it alone;
  // PaperList advances it once per paper, even when there is no output.
  DWORD count = 0;
  void Id(int id) {
    if (output) static_cast<WORD *>(output)[count] = WORD(id);
  }
  void Size(int width, int length) {
    if (!output) return;
    POINT p{width, length};
    std::memcpy(static_cast<BYTE *>(output) + size_t(count) * sizeof(POINT), &p, sizeof p);
  }
  LPWSTR Name() { return output ? static_cast<WCHAR *>(output) + size_t(count) * kPaperNameChars : nullptr; }
};

// The special names of a paper on EnvMode and ShortMenu models; 0 for none.
UINT SpecialPaperName(const ModelRecord &rec, int id) {
  // The ids tested here and under ShortMenu do not overlap, so a model with both flags can get
  // names from both sets.
  if (rec.flags & kFlagEnvMode) {
    switch (id) {
    case 73: return 336;
    case 74: return 337;
    case 91: return 338;
    case 271: return 339;
    }
  }
  if ((rec.flags & kFlagShortMenu) && rec.modelId == 1) {
    switch (id) {
    case 9: return 346;
    case 13: return 348;
    case 1: return 347;
    }
  }
  return 0;
}

// Papers, sizes and names are asked for in separate calls, and callers match them by position. Any
// rule that skips a row must therefore apply whatever the index, or the three lists drift apart.
DWORD PaperList(const Query &q, WORD index, void *output) {
  const ModelRecord &rec = q.rec;
  const DevModePrivate &p = q.dm.priv;
  PaperWriter w{index, output};
  int rows = rec.paper.count < kPaperListCapacity ? rec.paper.count : kPaperListCapacity;
  bool finisher = (rec.finisherType & 0x8000) != 0;
  for (int i = 0; i < rows; ++i) {
    int id = GetPaperIdOfRow(&rec, i);
    if (id == 264) continue;
    // With a finisher installed, a row is listed when at least one of the top three capability
    // bits is set.
    if (finisher && !(GetPaperCapability(&rec, i) & 0xE000)) continue;
    int flags = GetPaperRowFlags(&rec, i);
    if (index == DC_PAPERS) {
      w.Id(id);
    } else if (index == DC_PAPERSIZE) {
      SHORT width = 0, length = 0;
      // Custom and long papers have no fixed size in the table; theirs comes from the DEVMODE
      // being asked about.
      if (flags & 0x1) {
        width = p.customPaperWidth;
        length = p.customPaperLength;
      } else if (flags & 0x10) {
        width = p.longPaperWidth;
        length = p.longPaperLength;
      } else {
        GetPaperRowSize(&rec, i, &width, &length);
        // Id 82 is the double Japanese postcard, which Windows defines as wider than long. A row
        // of 1480 by 2000 is reported as 2000 by 1480.
        if (id == 82 && length > width) std::swap(width, length);
      }
      w.Size(width, length);
    } else if (LPWSTR name = w.Name()) {
      UINT special = SpecialPaperName(rec, id);
      // Falls back to the row's ordinary label when there is no special name, no module or no such
      // string. LoadLangString takes its limit in characters, GetPaperRowLabel in bytes.
      if (!special || !q.strings || LoadLangString(q.strings, special, name, kPaperNameChars) == 0)
        GetPaperRowLabel(&rec, i, name, kPaperNameChars * sizeof(WCHAR), p.customPaperWidth, p.customPaperLength,
                         p.unitCustomSizesShown, q.strings);
    }
    ++w.count;
  }
  RefreshUserPaperCache();
  RefreshUserLongPaperCache();
  WORD users = 0, longs = 0;
  // A failed count is treated as no user papers, so that the model's own papers are still
  // reported.
  if (QueryUserPapers(&rec, 15, &users, 0, q.strings) == -1) users = 0;
  if (QueryUserLongPapers(&rec, 15, &longs, 0) == -1) longs = 0;
  if (output) {
    int mode = index == DC_PAPERS ? 2 : index == DC_PAPERSIZE ? 12 : 3;
    size_t entry = index == DC_PAPERS ? sizeof(WORD) : index == DC_PAPERSIZE ? sizeof(POINT) : kPaperNameChars * 2;
    // User papers follow the model's rows, and long papers follow those. For DC_PAPERSIZE an entry
    // is 8 bytes, so with 20 rows and 3 user papers they start at bytes 160 and 184.
    auto *at = reinterpret_cast<WORD *>(static_cast<BYTE *>(output) + entry * w.count);
    if (users) QueryUserPapers(&rec, mode, at, 0, q.strings);
    at = reinterpret_cast<WORD *>(reinterpret_cast<BYTE *>(at) + entry * users);
    if (longs) QueryUserLongPapers(&rec, mode, at, 0);
  }
  return w.count + users + longs;
}

DWORD SourceList(const Query &q, WORD index, void *output) {
  const ModelRecord &rec = q.rec;
  // The low byte counts optional trays and bit 0x100 stands for source 258. With 0x102, sources
  // 258, 259 and 260 are listed, while 261 and 262 are left out.
  int n = q.dm.priv.sourceOption & 0xFF;
  bool b = (q.dm.priv.sourceOption & 0x100) != 0;
  DWORD count = 0;
  auto put = [&](int id, auto name) {
    if (output) {
      if (index == DC_BINS) static_cast<WORD *>(output)[count] = WORD(id);
      else name(static_cast<WCHAR *>(output) + size_t(count) * kBinNameChars);
    }
    ++count;
  };
  int sources = rec.sourceCount < kShortListCapacity ? rec.sourceCount : kShortListCapacity;
  // Two passes put automatic selection (id 7) ahead of the other sources, which keep their order.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < sources; ++i) {
      int id = GetSourceIdAt(&rec, i);
      if ((id == 7) != (pass == 0)) continue;
      if ((id == 258 && !b) || (id == 259 && n == 0) || (id == 260 && n < 2) || (id == 261 && n < 3) ||
          (id == 262 && n < 4))
        continue;
      put(id, [&](LPWSTR name) { GetSourceName(&rec, i, name, kBinNameChars * sizeof(WCHAR)); });
    }
  int types = rec.paperTypeCount < kShortListCapacity ? rec.paperTypeCount : kShortListCapacity;
  // Paper types are offered as further bins after the real sources. The id lookup takes i + 256,
  // the name lookup the bare i.
  for (int i = 0; i < types; ++i)
    put(GetPaperTypeIdAt(&rec, i + 256),
        [&](LPWSTR name) { GetPaperTypeName(&rec, i, name, kBinNameChars * sizeof(WCHAR)); });
  return count;
}

// Gives the distinct resolutions of the four quality slots, or -1 when the model has no default
// resolution. Slots resolving to 600, 300, 600 and 1200 give 300, 600, 1200 and a count of 3.
DWORD Resolutions(const ModelRecord &rec, void *output) {
  if (GetModelDefaultResolution(&rec) < 0) return kNotSupported;
  int found[4];
  int count = 0;
  for (int slot = 0; slot < 4; ++slot) {
    if (rec.qualityTypes[slot] == -1) continue;
    // Slots 0 to 3 become -4 to -1, the DEVMODE quality codes from high to draft. The variable is
    // set anew each turn because ResolveResolution receives its address.
    int quality = slot - 4;
    int dpi = ResolveResolution(&rec, &quality);
    // Kept in ascending order without repeats.
    int at = 0;
    while (at < count && found[at] < dpi) ++at;
    if (at < count && found[at] == dpi) continue;
    for (int i = count; i > at; --i) found[i] = found[i - 1];
    found[at] = dpi;
    ++count;
  }
  if (output)
    for (int i = 0; i < count; ++i) {
      LONG pair[2] = {found[i], found[i]};
      std::memcpy(static_cast<BYTE *>(output) + size_t(i) * sizeof pair, pair, sizeof pair);
    }
  return DWORD(count);
}

// Indexes without a case return -1, while 0 is a real answer such as "no duplex unit" or "no size
// limits".
DWORD Answer(const Query &q, WORD index, void *output) {
  const DriverDevMode &dm = q.dm;
  const ModelRecord &rec = q.rec;
  switch (index) {
  case DC_FIELDS: return dm.pub.dmFields;
  case DC_PAPERS:
  case DC_PAPERSIZE:
  case DC_PAPERNAMES: return PaperList(q, index, output);
  case DC_MINEXTENT:
  case DC_MAXEXTENT: {
    const SizeLimitRecord *limits = GetPaperSizeLimits(&rec);
    if (!limits) return 0;
    return index == DC_MINEXTENT ? MAKELONG(WORD(limits->minWidthMm), WORD(limits->minLengthMm))
                                 : MAKELONG(WORD(limits->maxWidthMm), WORD(limits->maxLengthMm));
  }
  case DC_BINS:
  case DC_BINNAMES: return SourceList(q, index, output);
  case DC_DUPLEX: return (dm.priv.installedOptions & 8) ? 1 : 0;
  case DC_SIZE: return dm.pub.dmSize;
  case DC_EXTRA: return dm.pub.dmDriverExtra;
  case DC_VERSION: return dm.pub.dmSpecVersion;
  case DC_DRIVER: return dm.pub.dmDriverVersion;
  case DC_ENUMRESOLUTIONS: return Resolutions(rec, output);
  case DC_FILEDEPENDENCIES:
    if (output) *static_cast<WCHAR *>(output) = 0;
    return 0;
  case DC_TRUETYPE:
    return (rec.flags & kFlagResidentFont) ? DCTT_BITMAP | DCTT_DOWNLOAD | DCTT_SUBDEV | DCTT_DOWNLOAD_OUTLINE : 1;
  case DC_ORIENTATION: return dm.priv.landscapeDirectionFlag ? 90 : 270;
  case DC_COPIES: return 999;
  case DC_EMF_COMPLIANT: {
    // GetVersion holds the major number in the low byte and the minor in the next. Version 3.51
    // gives -1; 4.0 and later give 1.
    DWORD v = GetVersion();
    int major = int(v & 0xFF), minor = int((v >> 8) & 0xFF);
    return (major > 3 || (major == 3 && minor >= 95)) ? 1 : kNotSupported;
  }
  case DC_COLLATE: return (GetVersion() & 0xFF) == 4 ? kNotSupported : 1;
  case DC_PRINTRATE:
  case DC_PRINTRATEPPM: return DWORD(rec.ppm);
  case DC_PRINTRATEUNIT: return 1;
  case DC_MEDIAREADY:
    if (output) lstrcpyW(static_cast<WCHAR *>(output), IsLetterCountry() ? TEXT("Letter") : TEXT("A4"));
    return 1;
  case DC_STAPLE: return dm.priv.installedOptions & 1;
  case DC_COLORDEVICE: return 1;
  case DC_NUP: return 0;
  }
  return kNotSupported;
}

} // namespace

// Settings are layered: the driver's default, then source if given, else the printer's stored
// DEVMODE, then the device options. Failures before the answer return 0.
DWORD DeviceCapabilitiesBody(HANDLE printer, LPCWSTR deviceName, WORD index, void *output, const DEVMODEW *source) {
  PRINTER_INFO_2W *pi = GetPrinterInfo2(printer);
  if (!pi) return 0;
  WCHAR model[kModelNameChars + 1];
  ModelOfPrinter(pi, model, kModelNameChars + 1);
  SHORT stamps[6] = {};
  // Without the versions the printer's stored settings would be taken for stale.
  if (LoadModelData(model, stamps, FALSE) < 0) {
    GlobalFree(pi);
    return 0;
  }
  auto dm = std::make_unique<DriverDevMode>();
  if (!BuildDefaultDevMode(dm.get(), deviceName ? deviceName : pi->pPrinterName, printer)) {
    GlobalFree(pi);
    return 0;
  }
  const DEVMODEW *stored = pi->pDevMode;
  // A merge (or the installed options) without memory would answer for the
  // default in place of the settings asked about.
  bool merged = true;
  if (source) merged = MergeDevMode(dm.get(), source);
  else if (stored && DWORD(stored->dmSize) + stored->dmDriverExtra == kDriverDevModeSize && StampsMatch(stored, stamps))
    merged = MergeDevMode(dm.get(), stored);
  // Freed only now, because stored points into this block.
  GlobalFree(pi);
  // Applied after the merge so that merged settings cannot overwrite what it sets.
  if (!merged || !ApplyDeviceOptions(printer, dm.get())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }

  HMODULE strings = LoadSheetLangModule(11, model);
  // The names and the finisher bit go into a copy: the cached record is
  // shared with every other caller of the process.
  auto rec = std::make_unique<ModelRecord>();
  {
    // The lock is held until the copy is complete. If no record is cached, rec stays zeroed.
    LibLock lock;
    WCHAR name[kModelNameChars + 1];
    CopyText(name, kModelNameChars + 1, dm->priv.modelName);
    const ModelRecord *cached = GetModelRecord(name);
    if (cached) *rec = *cached;
  }
  if (strings) LoadNamesFrom(strings);
  // PaperList reads this bit to filter papers; the other bits of finisherType are kept.
  if (dm->priv.installedOptions & 1) rec->finisherType |= SHORT(0x8000);
  else rec->finisherType &= SHORT(0x7FFF);
  DWORD answer = Answer(Query{*dm, *rec, strings}, index, output);
  // The module has to stay loaded until Answer returns, as names are read from it.
  if (strings) FreeLangModule(strings);
  return answer;
}

// For CDM_CONVERT between differing sizes or stamps, only the device name is carried over: out
// keeps its other contents, needed is not written and the result is TRUE. Other requests go to
// ConvertDevModeBody.
BOOL ConvertDevModeEntry(LPCWSTR printerName, const DEVMODEW *in, DEVMODEW *out, LONG *needed, DWORD mode) {
  if (mode == CDM_CONVERT && in && out) {
    bool sizesDiffer = DWORD(in->dmSize) + in->dmDriverExtra != DWORD(out->dmSize) + out->dmDriverExtra;
    // The stamps start 852 bytes into the private part, so both sides must reach 860 bytes before
    // they are compared.
    bool bothStamped = in->dmDriverExtra >= 860 && out->dmDriverExtra >= 860;
    bool stampsDiffer = false;
    if (!sizesDiffer && bothStamped) {
      SHORT stamps[kStampCount];
      std::memcpy(stamps, reinterpret_cast<const BYTE *>(out) + out->dmSize + 852, sizeof stamps);
      stampsDiffer = !StampsMatch(in, stamps);
    }
    if (sizesDiffer || stampsDiffer) {
      std::memcpy(out->dmDeviceName, in->dmDeviceName, sizeof out->dmDeviceName);
      return TRUE;
    }
  }
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD count = DWORD(*needed);
  int answer = ConvertDevModeBody(in, out, &count, mode);
  *needed = LONG(count);
  if (answer == 2) {
    if (mode != CDM_DRIVER_DEFAULT) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Reset so that a failure to open the printer, read its driver or build the default ends in
    // FALSE.
    answer = 0;
    HANDLE printer = nullptr;
    if (OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) {
      if (auto *info = static_cast<DRIVER_INFO_2W *>(GetDriverInfo(printer, 2))) {
        // Loads the model's data before the default DEVMODE is built.
        LoadModelData(info->pName, nullptr, FALSE);
        GlobalFree(info);
        if (BuildDefaultDevMode(reinterpret_cast<DriverDevMode *>(out), printerName, printer)) answer = 1;
      }
      ClosePrinter(printer);
    }
  }
  return answer == 1 ? TRUE : FALSE;
}

BOOL QueryJobAttributesBody(HANDLE printer, const DEVMODEW *devMode, DWORD level, LPBYTE info) {
  if (!printer || !devMode || !info || level < 1 || level > 3) return FALSE;
  PRINTER_INFO_2W *pi = GetPrinterInfo2(printer);
  if (!pi) return FALSE;
  auto dm = std::make_unique<DriverDevMode>();
  bool built = BuildDefaultDevMode(dm.get(), pi->pPrinterName, printer) != 0;
  GlobalFree(pi);
  if (!built) return FALSE;
  MergeDevMode(dm.get(), devMode);
  ATTRIBUTE_INFO_3 a{};
  a.dwJobNumberOfPagesPerSide = DWORD(dm->priv.pagesPerSheet);
  a.dwDrvNumberOfPagesPerSide = DWORD(dm->priv.pagesPerSheet);
  a.dwJobNumberOfCopies = DWORD(dm->pub.dmCopies);
  a.dwDrvNumberOfCopies = 999;
  a.dmPrintQuality = dm->pub.dmPrintQuality;
  a.dmYResolution = dm->pub.dmYResolution;
  // The three structures share their leading fields, so the largest is filled and a prefix copied:
  // 16, 20 or 24 bytes. info must have room for the level asked for.
  size_t size = level == 1 ? sizeof(ATTRIBUTE_INFO_1) : level == 2 ? sizeof(ATTRIBUTE_INFO_2) : sizeof(ATTRIBUTE_INFO_3);
  std::memcpy(info, &a, size);
  return TRUE;
}

} // namespace qxpt
