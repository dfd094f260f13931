// Fuzz target of the profile functions: an input is an INI file (any
// encoding, any bytes), read back by section list, sections, key lists,
// values and numbers through buffers of several sizes, then edited; a key of
// another section written by the edit must read back unchanged.
#include <cstdlib>
#include <vector>
#include "fuzz_support.h"

namespace {

const WCHAR kFile[] = TEXT("C:\\ProgramData\\FUZZ.INI");

// The entries of a double-NUL-ended list.
std::vector<std::basic_string<WCHAR>> Entries(const WCHAR *list, DWORD n) {
  std::vector<std::basic_string<WCHAR>> out;
  for (DWORD i = 0; i < n && list[i];) {
    std::basic_string<WCHAR> e(list + i);
    i += DWORD(e.size()) + 1;
    out.push_back(e);
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  qxfuzz::Root().writeFile("ProgramData/FUZZ.INI", std::string(reinterpret_cast<const char *>(data), size));
  static WCHAR big[1 << 17];
  WCHAR small[5];
  GetPrivateProfileSectionNamesW(small, 5, kFile);
  DWORD n = GetPrivateProfileSectionNamesW(big, 1 << 17, kFile);
  std::vector<std::basic_string<WCHAR>> sections = Entries(big, n);
  if (sections.size() > 8) sections.resize(8);
  for (const auto &section : sections) {
    GetPrivateProfileSectionW(section.c_str(), small, 5, kFile);
    GetPrivateProfileSectionW(section.c_str(), big, 1 << 17, kFile);
    GetPrivateProfileStringW(section.c_str(), nullptr, TEXT(""), small, 5, kFile);
    n = GetPrivateProfileStringW(section.c_str(), nullptr, TEXT(""), big, 1 << 17, kFile);
    std::vector<std::basic_string<WCHAR>> keys = Entries(big, n);
    if (keys.size() > 8) keys.resize(8);
    for (const auto &key : keys) {
      GetPrivateProfileStringW(section.c_str(), key.c_str(), TEXT("?"), small, 5, kFile);
      GetPrivateProfileStringW(section.c_str(), key.c_str(), TEXT("?"), big, 1 << 17, kFile);
      GetPrivateProfileIntW(section.c_str(), key.c_str(), 7, kFile);
      char ansi[16];
      std::string narrowSection, narrowKey;
      for (WCHAR c : section) narrowSection += char(c < 0x80 ? c : '?');
      for (WCHAR c : key) narrowKey += char(c < 0x80 ? c : '?');
      GetPrivateProfileStringA(narrowSection.c_str(), narrowKey.c_str(), "", ansi, 16, "C:\\ProgramData\\FUZZ.INI");
    }
  }
  // An edit keeps what it does not touch.
  if (!sections.empty()) {
    WritePrivateProfileStringW(sections[0].c_str(), TEXT("FuzzKey"), TEXT("1"), kFile);
    WritePrivateProfileStringW(TEXT("FuzzSection"), TEXT("Kept"), TEXT("value;x"), kFile);
    WritePrivateProfileStringW(sections[0].c_str(), TEXT("FuzzKey"), nullptr, kFile);
    WCHAR kept[16];
    GetPrivateProfileStringW(TEXT("FuzzSection"), TEXT("Kept"), TEXT(""), kept, 16, kFile);
    if (std::basic_string<WCHAR>(kept) != TEXT("value;x")) std::abort();
  }
  return 0;
}
