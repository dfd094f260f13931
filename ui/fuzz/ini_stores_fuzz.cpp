// Fuzz target of the stores the PCL driver's preference pages keep in
// QXPT.INI, a file every user may write: the defined overlays, the
// watermark list and the colour dialog's custom colours, each read into a
// sheet, written back and read again. An input is the QXPT.INI file.
#include <cstdlib>
#include <string>
#include <vector>
#include "core_fuzz_support.h"
#include "library.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "overlay_dialogs.h"
#include "sheet_pages.h"
#include "sheet_state.h"
#include "watermark_store.h"

using namespace qxpt;

namespace {

using WString = std::basic_string<WCHAR>;


// A sheet of the first model as the property sheet makes it.
struct Sheet {
  SheetState s{};
  Sheet() {
    s.devMode = &s.workingDevMode;
    s.devModePrivate = &s.workingDevMode.priv;
    s.watermarks = &s.watermarkList.list;
    s.substitutions = &s.substitutionList.list;
    s.overlays = &s.overlayList.list;
    s.ownModule = GetModuleHandleW(nullptr);
    s.stringModule = s.dialogModule = s.ownModule;
    s.editable = s.valid = 1;
    CopyText(s.devModePrivate->modelName, 32, qxfuzz::kModelA);
    if (const ModelRecord *record = GetModelRecord(qxfuzz::kModelA)) s.model = *record;
  }
  ~Sheet() {
    for (NodeList *list : {s.watermarks, s.overlays})
      if (list->itemSize) NodeListClear(list);
  }
};

// The fields of each record of a list, as text.
template <class Record, class Fields> std::vector<WString> Records(NodeList *list, Fields fields) {
  std::vector<WString> out;
  if (!NodeListBeginWalk(list)) return out;
  while (BYTE *p = NodeListNext(list)) out.push_back(fields(*reinterpret_cast<Record *>(p)));
  return out;
}

std::vector<WString> Overlays(Sheet &sheet) {
  LoadDefinedOverlays(&sheet.s);
  return Records<OverlayRecord>(sheet.s.overlays, [](const OverlayRecord &r) {
    return qxfuzz::Widen(std::to_string(r.Id) + "|" + std::to_string(r.PageRule) + "|") + r.Name + TEXT("|") +
           r.Forms + TEXT("|") + r.Pages;
  });
}

std::vector<WString> Watermarks(Sheet &sheet) {
  LoadWatermarks(&sheet.s);
  return Records<WatermarkRecord>(sheet.s.watermarks, [](const WatermarkRecord &r) {
    WCHAR value[512];
    FormatWatermarkValue(r, value, 512);
    return WString(r.key) + TEXT("=") + value;
  });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  qxfuzz::SetUpCore();
  qxfuzz::WriteQxptIni(std::string(reinterpret_cast<const char *>(data), size));
  {
    Sheet sheet;
    qxfuzz::StoreSettles([&] { return Overlays(sheet); }, [&] { SaveDefinedOverlays(&sheet.s); });
    qxfuzz::StoreSettles([&] { return Watermarks(sheet); }, [&] { SaveWatermarks(&sheet.s); });
  }
  LoadCustomColors();
  std::vector<COLORREF> loaded(g_customColors, g_customColors + kCustomColorCount);
  SaveCustomColors();
  LoadCustomColors();
  if (!std::equal(loaded.begin(), loaded.end(), g_customColors)) std::abort();
  qxfuzz::WriteQxptIni("");
  return 0;
}
