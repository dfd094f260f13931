// Fuzz target of the installer's setup.ini model: the languages, the
// operating-system list, the models offered and their values, and the menu
// of every model with the names its entries take from the language
// library; then the message-insert formatter on the file's text. An input
// is setup.ini.
#include <filesystem>
#include "fuzz_support.h"
#include "setup_config.h"

namespace {

class FuzzApp : public CWinApp {};

// The program's folder with the English language library in Bin; once.
void SetUp() {
  static bool done = [] {
    static FuzzApp app;
    qxfuzz::Root();
    PlatSetProgramPath(TEXT("C:\\QXSetup\\SETUP.EXE"));
    PlatSetUserLocale(0x0409);
    std::filesystem::create_directories(qxfuzz::Root().host("QXSetup/Bin"));
    qxfuzz::Root().writeFile("QXSetup/Bin/setupENU.dll", qxfuzz::ReadHost(QX_SETUPENU_FILE));
    LoadLanguageLibrary(TEXT("ENU"));
    qxfuzz::KeepModulesLoaded();
    return true;
  }();
  (void)done;
}

void UseModel(CSetupConfig &config, INT model) {
  config.m_nModel = model;
  config.GetModelName();
  config.GetLicenseFile();
  config.GetRegisterUrl();
  config.GetPanelDown();
  config.GetAskUrl();
  config.GetWebDownloadMsg();
  for (INT k = 0; k < 4; ++k) {
    config.IsTabShown(k);
    config.GetTabCommand(k);
    for (INT m = 0; m < 4; ++m) config.IsItemShown(k, m), config.GetItemNumber(k, m);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 15) return 0;
  SetUp();
  const std::string text(reinterpret_cast<const char *>(data), size);
  qxfuzz::Root().writeFile("QXSetup/setup.ini", text);
  CSetupConfig config;
  if (!config.LocateIni()) return 0;
  config.ChooseLanguage(TEXT(""));
  CStringArray names, codes;
  config.GetLanguageList(names, codes);
  config.IsLanguageSelectable();
  config.GetFontFace();
  config.GetTitle();
  config.GetComment();
  config.GetProductType();
  config.IsLicenseShown();
  config.GetLicViewer();
  config.CheckOs();
  config.CountModels();
  CStringArray models;
  std::vector<INT> numbers;
  config.GetModelList(models, &numbers);
  config.ReadMenu();
  for (size_t i = 0; i < numbers.size() && i < 3; ++i) UseModel(config, numbers[i]);
  UseModel(config, 0);
  const std::basic_string<WCHAR> wide = qxfuzz::Widen(text.substr(0, 512));
  FormatInserts(wide.c_str(), TEXT("one"), TEXT("two"));
  return 0;
}
