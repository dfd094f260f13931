// Fuzz target of the capability file and of QXPT.INI as the driver core
// reads them: capability values, compression and colour settings; user and
// long papers, TrueType substitutions and watermarks. An input's parts: the
// capability file, then QXPT.INI.
#include <vector>
#include "capfile.h"
#include "core_fuzz_support.h"
#include "font_list.h"
#include "font_substitutions.h"
#include "model_data.h"
#include "node_list.h"
#include "number_text.h"
#include "user_papers.h"

using namespace qxpt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  qxfuzz::SetUpCore();
  std::vector<std::string> parts = qxfuzz::SplitParts(data, size, 2);

  qxfuzz::WriteDriverFile("QXPT.CAP", parts[0]);
  WCHAR out[512];
  for (const WCHAR *model : qxfuzz::kModels) {
    for (const WCHAR *key : {TEXT("Compression"), TEXT("JobInfoDll"), TEXT("CCMInfoFile"), TEXT("UA_DLL")})
      ReadCapValueByDriver(model, key, out, 512);
    GetCapCompression(model);
    GetCcmInfoFilePathByDriver(model, out, 512);
    GetJobInfoDllPath(nullptr, model, out, 512);
    for (int n = 0; n < 3; ++n) {
      ReadColorSetting(nullptr, model, n, out, 512);
      ReadGammaSetting(nullptr, model, n, out, 512);
    }
  }

  qxfuzz::WriteQxptIni(parts[1]);
  qxfuzz::Reattach(); // reads the user and long papers
  RefreshUserPaperCache();
  RefreshUserLongPaperCache();
  // The font list refers to the model's entry, loaded again after the attach.
  LoadModelData(qxfuzz::kModelA, nullptr, FALSE);
  ResidentFontList *fonts = LoadResidentFontListFrom(
      TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_F00.DLL"), FindModelEntry(qxfuzz::kModelA));
  NodeList items;
  NodeListInit(&items, sizeof(SubstitutionItem));
  LoadFontSubstitutions(fonts, &items, qxfuzz::kModelA);
  NodeListClear(&items);
  if (fonts) FreeResidentFontList(fonts);
  static WCHAR keys[1 << 15];
  DWORD n = GetPrivateProfileStringW(TEXT("Watermark"), nullptr, TEXT(""), keys, 1 << 15, g_iniPath);
  int count = 0;
  for (const WCHAR *k = keys; k < keys + n && *k && count < 16; k += lstrlenW(k) + 1, ++count) {
    WatermarkDefinition wm{};
    ReadWatermarkDefinition(&wm, k);
  }

  qxfuzz::WriteDriverFile("QXPT.CAP", qxfuzz::DataFile("QXPT.CAP"));
  qxfuzz::WriteQxptIni("");
  return 0;
}
