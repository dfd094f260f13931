// The PJL job header at the stream's start and the job end at its end.
#include "job_header.h"
#include "driver_files.h"
#include "injections.h"
#include "job_info.h"
#include <string>

namespace psrender {
namespace {

// Writes the PJL that surrounds the PostScript and routes the core's injection points. Inject
// sends the start of the stream to WriteJobHeader, the prolog and set-up points to the injections,
// and ends the stream with the job end line. WriteJobHeader combines driver settings, the private
// section and the gathered job data into lines whose last one switches the printer to PostScript.
// CopyDependentFile streams a file named in the plug-in INI into the job; the colour appearance
// here and the prolog injection both rely on it.
const char kNtLine[] = "@PJL QELWRITE LOCATE:COLORAPPEARANCENT DATA=H000000E4\r\n";
const char kNvLine[] = "@PJL QELWRITE LOCATE:COLORAPPEARANCENV DATA=H000000E4\r\n";

// The job's section: the device object's, or a default one to read.
struct Section {
  OemPrivateDevMode copy;
  OemPrivateDevMode *dm;
  // dm points into the device's section when there is one, so changes made through it last;
  // otherwise they go to copy and end with this object. As dm may point at its own copy member, a
  // Section must not be copied.
  explicit Section(PDEVOBJ dev) : copy(PrivateSection(dev)), dm(MutablePrivateSection(dev)) {
    if (!dm) dm = &copy;
  }
};

// A text field as 8-bit text; only printable ASCII without double quotes
// can reach a PJL line.
template <size_t N> std::string PjlText(const WCHAR (&field)[N]) {
  std::string s;
  // Other characters are left out and the rest is kept. A quote would end the quoted job name
  // early, and a line break would end the PJL line.
  for (size_t i = 0; i < N && field[i]; ++i)
    if (field[i] >= 0x20 && field[i] <= 0x7E && field[i] != '"') s.push_back(char(field[i]));
  return s;
}

String DependentFileName(RenderDevice &d, LPCWSTR key) {
  WCHAR name[MAX_PATH] = {};
  // Without an INI path there is nothing to look up, and callers take the empty name as "no such
  // file".
  if (d.pluginIni.empty()) return {};
  GetPrivateProfileStringW(TEXT("DependentFiles"), key, TEXT(""), name, MAX_PATH, d.pluginIni.c_str());
  return name;
}

// One half of the colour appearance: its header line, its data, the UEL.
template <class Data> BOOL AppearanceHalf(PDEVOBJ dev, IPrintOemDriverPS *driver, const char *line, Data data) {
  BOOL ok = WriteSpool(driver, dev, line);
  // Collected with &= and not &&, so the closing UEL is written even after the data failed and the
  // printer does not take the following lines as data.
  ok &= data();
  ok &= WriteSpool(driver, dev, kUel);
  return ok;
}

BOOL WriteColorAppearance(PDEVOBJ dev, IPrintOemDriverPS *driver, const OemPrivateDevMode &dm) {
  // The upper half of the setting chooses the source: 0x10000 and above send the data stored in
  // the section, lower values go by the driver's style setting.
  if (dm.ColorSetting >> 16) {
    // The stored data; the result is the second half's.
    WORD nt = dm.AppearanceNTLength, nv = dm.AppearanceNVLength;
    AppearanceHalf(dev, driver, kNtLine, [&] { return WriteSpool(driver, dev, dm.AppearanceNTData, nt); });
    return AppearanceHalf(dev, driver, kNvLine, [&] { return WriteSpool(driver, dev, dm.AppearanceNVData, nv); });
  }
  struct Style {
    const char *value;
    LPCWSTR nt, nv;
  };
  // Each style names one INI key per half; DigCam is the row whose two keys differ.
  static const Style kStyles[] = {
      {"Natural", TEXT("CMM_NATURAL"), TEXT("CMM_NATURAL")}, {"Vivid", TEXT("CMM_VIVID"), TEXT("CMM_VIVID")},
      {"DigCam", TEXT("CMM_DIGICAM"), TEXT("CMM_LIGHT")},    {"sRGB", TEXT("CMM_SRGB"), TEXT("CMM_SRGB")},
      {"HighBrightness", TEXT("CMM_LIGHT"), TEXT("CMM_LIGHT")},
  };
  std::string style = DriverSetting(driver, dev, "QEColorRenderStyle");
  // Auto adds nothing to the header and counts as success.
  if (style == "Auto") return TRUE;
  for (const Style &s : kStyles) {
    if (style != s.value) continue;
    RenderDevice *d = DeviceOf(dev);
    // Both names are checked before the first write, so a style with only one file configured does
    // not send half an appearance.
    if (!d || DependentFileName(*d, s.nt).empty() || DependentFileName(*d, s.nv).empty()) return TRUE;
    AppearanceHalf(dev, driver, kNtLine, [&] { return CopyDependentFile(dev, driver, s.nt); });
    return AppearanceHalf(dev, driver, kNvLine, [&] { return CopyDependentFile(dev, driver, s.nv); });
  }
  // A style outside the table, an empty one included, fails, and WriteJobHeader hands that result
  // on.
  return FALSE;
}

} // namespace

BOOL Inject(PDEVOBJ dev, DWORD point, IPrintOemDriverPS *driver) {
  switch (point) {
  case PSINJECT_BEGINSTREAM:
    // The next job's first DrvStartDoc gathers its information afresh.
    if (RenderDevice *d = DeviceOf(dev)) d->firstStartDoc = TRUE;
    // The flag above is set before this test, so it is raised for EPS streams too, although they
    // get no PJL.
    return IsEpsDialect(driver, dev) ? TRUE : WriteJobHeader(dev, driver);
  case PSINJECT_BEGINPROLOG: return IsEpsDialect(driver, dev) ? TRUE : InjectPrologStart(dev, driver);
  case PSINJECT_BEGINSETUP: return IsEpsDialect(driver, dev) ? TRUE : InjectSetupStart(dev, driver);
  case PSINJECT_ENDSTREAM:
    // The UEL leaves PostScript first; without it the job end line would be read as program text.
    return IsEpsDialect(driver, dev) ? TRUE : WriteSpool(driver, dev, std::string(kUel) + "@PJL EOJ\r\n");
  case PSINJECT_ENDPAGESETUP: return InjectPageSetupEnd(dev, driver);
  default: return TRUE;
  }
}

BOOL WriteJobHeader(PDEVOBJ dev, IPrintOemDriverPS *driver) {
  Section section(dev);
  OemPrivateDevMode &dm = *section.dm;
  RenderDevice *d = DeviceOf(dev);
  // Later results are joined with &=, so a failed line does not keep the following ones from being
  // written.
  BOOL ok = WriteSpool(driver, dev, kUel);
  std::string type = DriverSetting(driver, dev, "QEJob_Type");
  if (type == "Normal" && DriverSetting(driver, dev, "QEHDDSpool") == "True")
    ok &= WriteSpool(driver, dev, "@PJL QELSPOOL MODE=ALL\r\n");
  std::string line;
  if (type == "Secure" || type == "Spool") {
    // Has to come before the line is built, so that whatever AskJobName puts into dm is in it. It
    // is skipped for a shared or network printer.
    if (dm.AskJobName && !psfiles::IsPrinterSharedOrNetwork(dev->hPrinter)) AskJobName(dm);
    line = "@PJL QELSECURE PASSWORD=" + PjlText(dm.JobPassword) + (type == "Spool" ? " PERMANENT=ON" : "") +
           "\r\n@PJL JOB NAME=\"" + PjlText(dm.JobName) + "\"\r\n";
  } else {
    line = "@PJL JOB NAME=\"" + (d ? d->job.documentName : std::string()) + "\"\r\n";
  }
  ok &= WriteSpool(driver, dev, line);
  ok &= WriteJobInformation(dev, driver);
  std::string drum = DriverSetting(driver, dev, "QEDrumClean");
  // Any other setting writes no line, which leaves the printer's own mode alone.
  if (drum == "OFF" || drum == "ON") ok &= WriteSpool(driver, dev, "@PJL SET QELDRUMCLEANINGMODE = " + drum + "\r\n");
  if (DriverSetting(driver, dev, "QEControl") == "Office") ok &= WriteColorAppearance(dev, driver, dm);
  static const char kLevels[4] = {0, '1', '6', '9'};
  // The range test keeps out index 0, whose entry is a zero byte and not a digit; level 2 writes
  // "LEVEL:6".
  if (dm.CompressionLevel >= 1 && dm.CompressionLevel <= 3)
    ok &= WriteSpool(driver, dev, std::string("@PJL COMMENT COMPRESSION:FLATE LEVEL:") + kLevels[dm.CompressionLevel] +
                                      "\r\n");
  // Has to stay last: what follows it is read as PostScript, no longer as PJL.
  ok &= WriteSpool(driver, dev, "@PJL ENTER LANGUAGE=POSTSCRIPT\n");
  return ok;
}

BOOL CopyDependentFile(PDEVOBJ dev, IPrintOemDriverPS *driver, LPCWSTR key) {
  RenderDevice *d = DeviceOf(dev);
  if (!d || !key) return FALSE;
  // The INI path is looked up on first need.
  if (d->pluginIni.empty()) FindDataFiles(dev, *d);
  String name = DependentFileName(*d, key);
  WCHAR path[MAX_PATH] = {};
  DWORD size = sizeof path;
  if (name.empty() || !psfiles::BuildDriverFilePath(path, &size, name.c_str())) return FALSE;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  BYTE buffer[1024];
  BOOL ok = TRUE;
  for (;;) {
    DWORD got = 0;
    // A failed read is told apart from the end of the file, which is a successful read of 0 bytes:
    // 2500 bytes arrive as 1024, 1024, 452 and then 0.
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      ok = FALSE;
      break;
    }
    if (!got) break;
    // Leaves the loop instead of returning, so the file is still closed; the parts already written
    // stay in the job.
    if (!WriteSpool(driver, dev, buffer, got)) {
      ok = FALSE;
      break;
    }
  }
  CloseHandle(file);
  return ok;
}

} // namespace psrender
