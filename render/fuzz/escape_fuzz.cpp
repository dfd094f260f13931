// Fuzz target of the renderer's escapes: a PDEV enabled for a fixture
// printer takes a run of DrvEscape and DrvDrawEscape calls whose codes,
// payloads and answer sizes come from the input. Each payload and answer
// buffer is a block of exactly the size the call names.
#include <cstring>
#include <filesystem>
#include <memory>
#include "entries.h"
#include "fuzz_support.h"
#include "library.h"
#include "renderer.h"
#include "renderer_model.h"
#include "test_printer.h"

namespace qxpt {
int LoadModelData(LPCWSTR model, SHORT *stamps, BOOL force);
}

namespace {

const WCHAR *const kModels[] = {TEXT("Varnoth QX-C3500 PCL"), TEXT("Varnoth QX-R2200 PCL"),
                                TEXT("Varnoth QX-J5100 PCL")};
// The private and standard codes the renderer answers.
constexpr ULONG kCodes[] = {8,     17,    19,    10000, 10001, 10100, 10200, 11000, 11001, 11010, 11011,
                            11012, 11023, 11024, 11029, 11030, 11032, 11033, 11034, 11035, 11036, 11037,
                            11038, 11039, 11040, 11041, 11042, 11043, 11044, 11045, 11046, 11047, 11050,
                            11051, 11052, 11053, 11054, 11055, 11100, 11200, 11201, 4115, 4116, 4118};

// The family installed, its caches written and a printer of each model; once.
HANDLE Printer(int model) {
  static std::vector<HANDLE> printers = [] {
    qxtest::MachineRoot &root = qxfuzz::Root();
    qxtest::BecomeAdministrator();
    const std::string dir = "Windows/System32/spool/drivers/x64/3/";
    for (const char *f : {"QXPT.DAT", "QXPAPER.INI", "QXFACT.INI", "QXC3500.INI", "QXC3500C.INI", "QXR2200.INI",
                          "QXJ5100.INI"})
      root.writeFile(dir + f, qxfuzz::ReadHost(std::string(QX_DATA_DIR) + "/" + f));
    root.writeFile(dir + "QXHTONE.DLL", qxfuzz::ReadHost(QX_HTONE_FILE));
    root.writeFile(dir + "QXPT_UM.DLL", qxfuzz::ReadHost(QX_QXPT_UM_FILE));
    root.writeFile(dir + "QXPT_F00.DLL", qxfuzz::ReadHost(QX_QXPT_F00_FILE));
    std::filesystem::create_directories(root.host("ProgramData/QXPT"));
    PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn"));
    PlatSetProgramPath(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\escape_fuzz.exe"));
    qxpt::LibraryAttach(GetModuleHandleW(nullptr));
    SetRendererModule(GetModuleHandleW(nullptr));
    SetRendererDriverPath(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UM.DLL"));
    std::vector<HANDLE> out;
    for (const WCHAR *model : kModels) {
      qxpt::LoadModelData(model, nullptr, TRUE);
      std::basic_string<WCHAR> name = TEXT("Printer of ");
      name += model;
      qxtest::TestPrinter t;
      t.printerName = name.c_str();
      t.driverName = model;
      t.dataFile = TEXT("QXPT_F00.DLL");
      out.push_back(qxtest::AddTestPrinter(root, t));
    }
    qxfuzz::KeepModulesLoaded();
    return out;
  }();
  return printers[model];
}

// A block of exactly n bytes (or none) filled from the input.
std::unique_ptr<uint8_t[]> Block(qxfuzz::Reader &in, size_t n) {
  if (!n) return nullptr;
  std::unique_ptr<uint8_t[]> b(new uint8_t[n]);
  std::string bytes = in.Take(n);
  std::memset(b.get(), 0, n);
  std::memcpy(b.get(), bytes.data(), bytes.size());
  return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  qxfuzz::Reader in(data, size);
  const int model = in.Byte() % 3;
  HANDLE printer = Printer(model);
  GDIINFO gdi{};
  DEVINFO info{};
  HSURF patterns[3] = {HSURF(1), HSURF(2), HSURF(3)};
  WCHAR device[] = TEXT("Printer");
  DHPDEV dhpdev = DrvEnablePDEV(nullptr, device, 3, patterns, sizeof gdi, reinterpret_cast<ULONG *>(&gdi), sizeof info,
                                &info, reinterpret_cast<HDEV>(0x10), device, printer);
  if (!dhpdev) return 0;
  SURFOBJ so{};
  so.dhpdev = dhpdev;
  for (int call = 0; call < 16 && in.left() > 0; ++call) {
    const uint8_t pick = in.Byte();
    const ULONG code = pick < sizeof kCodes / sizeof kCodes[0] ? kCodes[pick] : in.Dword();
    const ULONG inSize = in.Word() % 8192;
    const ULONG outSize = ULONG(in.Byte()) * 4;
    std::unique_ptr<uint8_t[]> payload = Block(in, inSize);
    std::unique_ptr<uint8_t[]> answer(outSize ? new uint8_t[outSize] : nullptr);
    if (pick & 0x80) {
      RECTL bounds{0, 0, 100, 100};
      DrvDrawEscape(&so, code, nullptr, &bounds, inSize, payload.get());
    } else {
      DrvEscape(&so, code, inSize, payload.get(), outSize, answer.get());
    }
  }
  DrvDisablePDEV(dhpdev);
  return 0;
}
