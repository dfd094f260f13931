// Factory lists of InitDataFile3 merged into QXPT.INI: user papers, long
// papers, watermarks and the value-code path.
#include "datafile.h"
#include "string_ids.h"
#include <string>

namespace qxpt {
namespace {

// Limits the ids taken from the machine's list in one merge; later ones are left out of the merged
// list.
constexpr int kMaxMachineIds = 128;

// Each id and text pair goes to OwnString for a name used in QXPT.INI. InitDataFile3 is read with
// factorySection and fixed key names instead.
struct ListNames {
  LPCWSTR factorySection; // section name in InitDataFile3
  UINT sectionId, countId, entryId, paperId;
  LPCWSTR sectionText, countText, entryText, paperText;
  int factoryChars; // PaperEntry buffer of InitDataFile3
};

// Puts the factory ids first and the machine's other ids behind them. With numDefine 2, factory
// list "5,7" and machine list "7,9", papers 5 and 7 get the factory definitions, the list becomes
// "5,7,9," and the count 2 + 1 = 3.
void MergeFactoryList(const ListNames &n) {
  WCHAR init3[kPathChars];
  ResolveDataFile(TEXT("Common"), TEXT("InitDataFile3"), init3, kPathChars);
  if (!init3[0]) return;
  // A missing or zero numDefine leaves QXPT.INI untouched.
  UINT factoryCount = GetPrivateProfileIntW(n.factorySection, TEXT("numDefine"), 0, init3);
  if (factoryCount == 0) return;

  WCHAR section[64], countKey[64], entryKey[64], paperFormat[64];
  OwnString(n.sectionId, n.sectionText, section, 64);
  OwnString(n.countId, n.countText, countKey, 64);
  OwnString(n.entryId, n.entryText, entryKey, 64);
  OwnString(n.paperId, n.paperText, paperFormat, 64);

  std::basic_string<WCHAR> factory(size_t(n.factoryChars), 0);
  GetPrivateProfileStringW(n.factorySection, TEXT("PaperEntry"), TEXT(""), factory.data(), DWORD(n.factoryChars),
                           init3);
  // Cuts the string from buffer size to text length; otherwise back() and += below would work
  // behind the padding of nulls.
  factory.resize(size_t(lstrlenW(factory.c_str())));
  WCHAR machine[512];
  // The machine's list is read now because the merged list is later written to the same key.
  GetPrivateProfileStringW(section, entryKey, TEXT(""), machine, 512, g_iniPath);

  // Copy each factory paper's definition, overwriting the machine's.
  std::basic_string<WCHAR> factoryIds; // ids seen, as ",id," markers
  const WCHAR *p = factory.c_str();
  for (UINT i = 0; i < factoryCount; ++i) {
    DWORD id = 0;
    int digits = ParseDigits(p, &id);
    // The list ends at the first entry without digits, or after a number not followed by a comma,
    // even if numDefine is larger.
    if (digits == 0) break;
    WCHAR key[32], value[256];
    wsprintfW(key, TEXT("Paper%d"), INT(id));
    GetPrivateProfileStringW(n.factorySection, key, TEXT(""), value, 256, init3);
    // The buffer now takes the key name for QXPT.INI, whose format is chosen separately from the
    // factory's.
    wsprintfW(key, paperFormat, INT(id));
    WritePrivateProfileStringW(section, key, value, g_iniPath);
    WCHAR marker[16];
    // The commas on both sides keep id 1 from being found inside ",11,".
    wsprintfW(marker, TEXT(",%u,"), id);
    factoryIds += marker;
    p += digits;
    if (*p != ',') break;
    ++p;
  }

  std::basic_string<WCHAR> merged = factory;
  // The appended items each bring their own trailing comma, so the factory part must end in one as
  // well.
  if (!merged.empty() && merged.back() != ',') merged += ',';
  int appended = 0;
  const WCHAR *m = machine;
  for (int taken = 0; taken < kMaxMachineIds; ++taken) {
    DWORD id = 0;
    int digits = ParseDigits(m, &id);
    if (digits == 0) break;
    WCHAR marker[16];
    wsprintfW(marker, TEXT(",%u,"), id);
    if (factoryIds.find(marker) == std::basic_string<WCHAR>::npos) {
      WCHAR item[16];
      wsprintfW(item, TEXT("%u,"), id);
      merged += item;
      factoryIds += marker; // each id once
      ++appended;
    }
    m += digits;
    if (*m != ',') break;
    ++m;
  }
  WritePrivateProfileStringW(section, entryKey, merged.c_str(), g_iniPath);
  WCHAR number[16];
  wsprintfW(number, TEXT("%u"), factoryCount + UINT(appended));
  WritePrivateProfileStringW(section, countKey, number, g_iniPath);
}

} // namespace

// The last value is the room for the PaperEntry text, 2048 characters here and 512 for long
// papers; GetPrivateProfileString cuts longer text to fit.
void MergeFactoryUserPapers() {
  MergeFactoryList({TEXT("UserDefPaper"), kIdsUserDefPaper, kIdsNumDefine, kIdsPaperEntry, kIdsPaperFormat,
                    TEXT("UserDefPaper"), TEXT("numDefine"), TEXT("PaperEntry"), TEXT("Paper%d"), 2048});
}

void MergeFactoryLongPapers() {
  MergeFactoryList({TEXT("UserDefLong"), kIdsUserDefLong, kIdsLongNumDefine, kIdsLongPaperEntry,
                    kIdsLongPaperFormat, TEXT("UserDefLong"), TEXT("numDefine"), TEXT("PaperEntry"),
                    TEXT("Paper%d"), 512});
}

// Orders the section by deleting and rewriting keys, since a new key goes to the section's end.
// From A, W0000001, B with factory id 1, the first loop gives A, B, W0000001 and the second
// W0000001, A, B.
void MergeFactoryWatermarks(LPCWSTR initData3, int count) {
  if (!initData3 || !*initData3) return;
  WCHAR section[64];
  OwnString(kIdsWatermarkSection, TEXT("Watermark"), section, 64);
  WCHAR entries[512];
  GetPrivateProfileStringW(TEXT("WatermarkList"), TEXT("WatermarkEntry"), TEXT(""), entries, 512, initData3);
  std::basic_string<WCHAR> factoryKeys; // "|W0000001|..."
  const WCHAR *p = entries;
  for (int i = 0; i < count; ++i) {
    DWORD id = 0;
    int digits = ParseDigits(p, &id);
    if (digits == 0) break;
    WCHAR key[32], value[256];
    wsprintfW(key, TEXT("WMK%d"), INT(id));
    GetPrivateProfileStringW(TEXT("WatermarkList"), key, TEXT(""), value, 256, initData3);
    // Pads the id with zeros to seven digits: 12 becomes W0000012.
    wsprintfW(key, TEXT("W%07lu"), id);
    // Writing a null value deletes the key. Without this, the next write would change an existing
    // key in place and keep its old position.
    WritePrivateProfileStringW(section, key, nullptr, g_iniPath);
    WritePrivateProfileStringW(section, key, value, g_iniPath);
    factoryKeys += '|';
    factoryKeys += key;
    factoryKeys += '|';
    p += digits;
    if (*p != ',') break;
    ++p;
  }
  // Every other watermark moves behind the factory ones.
  WCHAR keys[512];
  // A null key name returns the section's key names, each ended by a null. This copy is complete
  // before the loop moves keys, so the moves do not disturb the walk.
  DWORD len = GetPrivateProfileStringW(section, nullptr, TEXT(""), keys, 512, g_iniPath);
  for (const WCHAR *k = keys; k < keys + len && *k; k += lstrlenW(k) + 1) {
    std::basic_string<WCHAR> marker = TEXT("|");
    marker += k;
    marker += '|';
    // Factory keys already stand in order; moving them too would put them behind the others again.
    if (factoryKeys.find(marker) != std::basic_string<WCHAR>::npos) continue;
    WCHAR value[256];
    // The value must be read before the key is deleted.
    GetPrivateProfileStringW(section, k, TEXT(""), value, 256, g_iniPath);
    WritePrivateProfileStringW(section, k, nullptr, g_iniPath);
    WritePrivateProfileStringW(section, k, value, g_iniPath);
  }
}

void WriteValCodePath() {
  WCHAR init3[kPathChars];
  ResolveDataFile(TEXT("Common"), TEXT("InitDataFile3"), init3, kPathChars);
  WCHAR path[kPathChars];
  // Without a configured path the feature has no file: no default folder.
  if (ReadProfileString(TEXT("ValCode"), TEXT("Path"), TEXT(""), path, kPathChars, init3) == 0) return;
  // Reached only with a nonempty path; otherwise a PATH already in QXPT.INI stays as it is.
  WritePrivateProfileStringW(TEXT("VALCODE"), TEXT("PATH"), path, g_iniPath);
}

} // namespace qxpt
