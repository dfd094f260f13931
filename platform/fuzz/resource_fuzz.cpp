// Fuzz target of resource modules and version resources. The first part of
// an input is a resource table, placed as the resource section of a module
// file that is loaded as a data file and read through the resource calls;
// the second is a version resource queried straight from a buffer of exactly
// the size its root claims. The module's icons and cursors are drawn.
#include <cstring>
#include <memory>
#include "fuzz_support.h"
#include "resource_module.h"

namespace {

const WCHAR kModulePath[] = TEXT("C:\\Windows\\System32\\FUZZRES.DLL");

volatile unsigned gSink;

void Touch(const void *p, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<const uint8_t *>(p)[i];
  gSink = sum;
}

// The look-ups the job-information library and the language modules make.
void QueryVersion(void *block) {
  // Text values count characters, the others bytes.
  static const struct {
    const char *path;
    bool text;
  } kPaths[] = {{"\\", false},
                {"\\VarFileInfo\\Translation", false},
                {"\\StringFileInfo\\040904b0\\FileDescription", true},
                {"\\StringFileInfo\\040904E4\\ProductName", true},
                {"\\StringFileInfo\\041103a4\\FileVersion", true}};
  for (const auto &q : kPaths) {
    LPVOID value = nullptr;
    UINT len = 0;
    std::basic_string<WCHAR> wide = qxfuzz::Widen(q.path);
    if (VerQueryValueW(block, wide.c_str(), &value, &len) && value) Touch(value, q.text ? len * sizeof(WCHAR) : len);
    if (VerQueryValueA(block, q.path, &value, &len) && value) Touch(value, len);
  }
}

// Icons and cursors loaded and drawn as a dialog's icon control draws them.
void DrawIcons(HMODULE h) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP target = CreateBitmap(32, 32, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, target);
  for (UINT name : {1u, 2u, 3u}) {
    if (HICON icon = LoadIconW(h, MAKEINTRESOURCEW(name))) DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, 3);
    if (HCURSOR cursor = LoadCursorW(h, MAKEINTRESOURCEW(name))) DrawIconEx(dc, 0, 0, cursor, 32, 32, 0, nullptr, 3);
  }
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
}

void ReadModule() {
  HMODULE h = LoadLibraryExW(kModulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!h) return;
  for (UINT id : {0u, 1u, 2u, 15u, 16u, 17u, 100u, 0xFFFFu}) {
    WCHAR text[40];
    LoadStringW(h, id, text, 40);
    LPCWSTR direct = nullptr;
    int n = LoadStringW(h, id, reinterpret_cast<LPWSTR>(&direct), 0);
    if (n > 0 && direct) Touch(direct, size_t(n) * sizeof(WCHAR));
  }
  for (UINT type : {2u, 5u, 6u, 10u, 16u, 258u, 260u, 263u, 272u, 373u})
    for (UINT name : {1u, 2u, 3u}) {
      HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(name), MAKEINTRESOURCEW(type));
      if (!r) continue;
      HGLOBAL g = LoadResource(h, r);
      if (g) Touch(LockResource(g), SizeofResource(h, r));
    }
  if (HBITMAP bmp = LoadBitmapW(h, MAKEINTRESOURCEW(1))) DeleteObject(bmp);
  DrawIcons(h);
  if (HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16))) {
    // The version resource copied into a buffer of exactly its own size.
    DWORD exact = SizeofResource(h, r);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[exact ? exact : 1]);
    if (GetFileVersionInfoW(kModulePath, 0, exact, buf.get())) QueryVersion(buf.get());
  }
  FreeLibrary(h);
  if (DWORD size = GetFileVersionInfoSizeW(kModulePath, nullptr)) {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size]);
    if (GetFileVersionInfoW(kModulePath, 0, size, buf.get())) QueryVersion(buf.get());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<std::string> parts = qxfuzz::SplitParts(data, size, 2);
  qxfuzz::Root().writeFile("Windows/System32/FUZZRES.DLL", qxtest::ModuleFileWithResources(parts[0]));
  ReadModule();
  const std::string &version = parts[1];
  if (version.size() >= 2) {
    // A caller's copy holds as many bytes as the root claims.
    uint16_t claimed = uint16_t(uint8_t(version[0]) | uint8_t(version[1]) << 8);
    std::unique_ptr<uint8_t[]> block(new uint8_t[std::max<size_t>(claimed, 2)]);
    std::memset(block.get(), 0, std::max<size_t>(claimed, 2));
    std::memcpy(block.get(), version.data(), std::min<size_t>(version.size(), std::max<size_t>(claimed, 2)));
    QueryVersion(block.get());
  }
  return 0;
}
