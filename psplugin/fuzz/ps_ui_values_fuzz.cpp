// Fuzz target of the values the PostScript user-interface plug-in reads from
// files users may write: the watermark list and overlay definitions of the
// plug-in INI (each read, written back and read again), a watermark value
// on its own, the comma lists of the watermark font file, the custom-page
// list and form names of the Define Overlays dialog, the colour appearance's
// hexadecimal text, and the FeatureKeyword printer data with the installed
// options of QELOPT.DAT written into it. An input's parts: the plug-in INI,
// a watermark value, a list text, FeatureKeyword, the installed options.
#include <cstdlib>
#include <cstring>
#include <vector>
#include "color_page.h"
#include "fuzz_support.h"
#include "overlay_records.h"
#include "printer_init.h"
#include "watermark.h"

using namespace psui;

namespace {

using WString = std::basic_string<WCHAR>;

constexpr WCHAR kPluginIni[] = TEXT("C:\\ProgramData\\QXPSFUZZ.INI");

bool SameEntry(const WatermarkEntry &a, const WatermarkEntry &b) {
  return a.size == b.size && a.printerFont == b.printerFont && a.angle == b.angle && a.x == b.x && a.y == b.y &&
         a.color == b.color && WString(a.text) == WString(b.text) && WString(a.face) == WString(b.face) &&
         a.weight == b.weight && a.italic == b.italic && a.charSet == b.charSet && a.position == b.position &&
         a.trim == b.trim && a.background == b.background && a.firstPageOnly == b.firstPageOnly &&
         a.styleCode == b.styleCode;
}

// A watermark read from its value reads back the same from the value written for it.
void WatermarkValue(const WString &value) {
  std::vector<WCHAR> buf(value.begin(), value.end());
  buf.push_back(0);
  WatermarkEntry first{};
  ParseWatermarkValue(buf.data(), first);
  WString written = FormatWatermarkValue(first);
  std::vector<WCHAR> again(written.begin(), written.end());
  again.push_back(0);
  WatermarkEntry second{};
  ParseWatermarkValue(again.data(), second);
  if (!SameEntry(first, second)) std::abort();
}

// The sheet's lists as read from the plug-in INI.
std::vector<WString> Watermarks(DocumentSheetContext &c) {
  FreeWatermarkList(c);
  c.watermarkListLoaded = FALSE;
  LoadWatermarkList(nullptr, nullptr, c);
  std::vector<WString> out;
  for (DWORD i = 1; i <= c.watermarkCount; ++i) out.push_back(FormatWatermarkValue(*c.watermarks[i]));
  return out;
}

std::vector<WString> Overlays(DocumentSheetContext &c) {
  LoadOverlaySections(c);
  const OverlayDirectory &d = *c.overlayDirectory;
  std::vector<WString> out;
  for (WORD i = 0; i < d.historyCount; ++i) out.push_back(d.history[i]);
  for (WORD i = 0; i < d.definedCount; ++i) {
    const OverlayRecord &r = *c.overlays[i];
    WString line = qxfuzz::Widen(std::to_string(r.pageMode) + "|" + std::to_string(r.formCount) + "|") + r.name +
                   TEXT("|") + r.customPages;
    for (WORD f = 0; f < r.formCount; ++f) {
      line += TEXT("|");
      line += r.forms[f];
    }
    out.push_back(line);
  }
  return out;
}

void PluginIni(const std::string &bytes) {
  qxfuzz::Root().writeFile("ProgramData/QXPSFUZZ.INI", bytes);
  DocumentSheetContext c{};
  lstrcpyW(c.pluginIni, kPluginIni);
  qxfuzz::StoreSettles([&] { return Watermarks(c); }, [&] { SaveWatermarkSection(c); });
  qxfuzz::StoreSettles([&] { return Overlays(c); }, [&] { SaveOverlaySections(c); });
  FreeWatermarkList(c);
  FreeOverlayData(c);
}

void ListText(const WString &text) {
  LPCWSTR cursor = text.c_str();
  WCHAR item[16];
  for (int i = 0; i < 64 && *cursor; ++i) {
    NextListItem(cursor, item, i % 2 ? 16 : 1);
    if (*cursor) ++cursor;
  }
  cursor = text.c_str();
  NextListItemStatic(cursor);
  // The filters write no more than they are given.
  std::vector<WCHAR> out(text.size() + 1);
  FilterPageList(text.c_str(), out.data());
  FilterFormName(text.c_str(), out.data());
  // Into the colour appearance fields of the private DEVMODE section.
  BYTE nt[253], nv[255];
  HexTextToBytes(text.c_str(), nt, sizeof nt);
  HexTextToBytes(text.c_str(), nv, sizeof nv);
}

void FeatureKeyword(const std::string &bytes, qxfuzz::Reader options) {
  std::vector<BYTE> data(bytes.begin(), bytes.end());
  if (data.size() > kFeatureKeywordMax) data.resize(kFeatureKeywordMax);
  InstalledOptions o{};
  o.installed = options.Byte();
  o.memory = options.Dword();
  o.hardDisk = options.Byte();
  o.punchType = options.Byte();
  o.jobLimitation = options.Byte();
  const BOOL vista = options.Byte() & 1;
  RewriteInstalledOptions(data, o, vista);
  if (data.size() > kFeatureKeywordMax) std::abort();
  std::string option = options.Rest();
  RewriteFeatureKeyword(data, "QEOptionTray", option);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 14) return 0;
  qxfuzz::Root();
  std::vector<std::string> parts = qxfuzz::SplitParts(data, size, 5);
  PluginIni(parts[0]);
  WatermarkValue(qxfuzz::Widen(parts[1]));
  WatermarkValue(qxfuzz::Utf16(parts[1]));
  ListText(qxfuzz::Widen(parts[2]));
  FeatureKeyword(parts[3], qxfuzz::Reader(reinterpret_cast<const uint8_t *>(parts[4].data()), parts[4].size()));
  return 0;
}
