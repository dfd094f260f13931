// Fuzz target of the rendering plug-in's handling of the private DEVMODE
// section it is given: the section validated over a default one, then the
// job header and the prolog, set-up and page injections written from it
// (watermark set-up through the module's templates, the overlay form
// dictionary from the plug-in INI); and the template formatter, page lists
// and form names on their own. An input's parts: a choice byte and the
// section's bytes, a template, the plug-in INI, a page list or form name.
#include <algorithm>
#include <cstring>
#include "fake_driver.h"
#include "devmode_validate.h"
#include "fuzz_support.h"
#include "injections.h"
#include "job_header.h"

using namespace psrender;

namespace {

constexpr WCHAR kPluginIni[] = TEXT("C:\\ProgramData\\QXPSFUZZ.INI");

std::basic_string<WCHAR> Text(const WCHAR *field, size_t n) { return std::basic_string<WCHAR>(field, n).c_str(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 15) return 0;
  qxfuzz::Root();
  std::vector<std::string> parts = qxfuzz::SplitParts(data, size, 4);
  qxfuzz::Reader in(reinterpret_cast<const uint8_t *>(parts[0].data()), parts[0].size());
  const uint8_t choice = in.Byte();
  std::string record = in.Rest();

  // A section of the pair (signature restored unless the choice says not),
  // whatever its size field says, validated over the device's default one.
  OemPrivateDevMode given{};
  std::memcpy(&given, record.data(), std::min(record.size(), sizeof given));
  if (!(choice & 1)) given.dmExtra.dwSignature = kPrivateDevModeSignature;
  psrendertest::FakeDevice device;
  ValidateMerge(&given, &device.section);
  device.section.AskJobName = 0;  // the job-name dialog is not under test
  DEVMODEW pub{};
  pub.dmSize = sizeof pub;
  pub.dmColor = DMCOLOR_COLOR;
  device.dev.pPublicDM = &pub;

  qxfuzz::Root().writeFile("ProgramData/QXPSFUZZ.INI", parts[2]);
  psrendertest::FakeDriver driver;
  static const char *const kJobTypes[] = {"Normal", "Secure", "Spool", "Proof"};
  driver.settings["QEJob_Type"] = kJobTypes[(choice >> 1) & 3];
  driver.settings["QEOverlay"] = "Use";
  driver.settings["QEControl"] = (choice & 8) ? "Office" : "Graphics";
  WriteJobHeader(&device.dev, &driver);
  InjectionSources sources;
  sources.module = GetModuleHandleW(nullptr);
  sources.pluginIni = kPluginIni;
  InjectPrologStart(&device.dev, &driver, sources);
  InjectSetupStart(&device.dev, &driver, sources);
  InjectPageSetupEnd(&device.dev, &driver, sources);

  const OemPrivateDevMode &dm = device.section;
  const std::string &tmpl = parts[1];
  FormatTemplate(tmpl.data(), tmpl.size(), Text(dm.WatermarkText, 513).c_str(), Text(dm.WatermarkFace, 33).c_str(),
                 WatermarkSetupArgs(dm));
  std::basic_string<WCHAR> list = qxfuzz::Widen(parts[3]);
  PageItems(list.c_str());
  FormName(list.c_str());
  return 0;
}
