// Colour-matching blocks of the private DEVMODE: from table files beside the
// driver (named by the model's data files) or from hexadecimal text of the
// colour-matching settings file.
#include "capfile.h"
#include "color_block.h"
#include "datafile.h"
#include "device_options.h"

namespace qxpt {
namespace {

constexpr int kModelChars = 32;

// The model name of a DEVMODE, terminated even when the record is not.
void DevModeModel(const DevModePrivate &p, WCHAR (&model)[kModelChars + 1]) {
  for (int i = 0; i < kModelChars; ++i) model[i] = p.modelName[i];
  model[kModelChars] = 0;
}

WCHAR Fold(WCHAR c) { return c >= 'A' && c <= 'Z' ? WCHAR(c - 'A' + 'a') : c; }

bool ContainsNoCase(LPCWSTR text, LPCWSTR word) {
  for (; *text; ++text) {
    int i = 0;
    while (word[i] && Fold(text[i]) == Fold(word[i])) ++i;
    if (!word[i]) return true;
  }
  return false;
}

// The file of a table named by a [COLORMATCHING] key: the first known word in
// the value looked up in [COLORMATCHING_FILE]; empty unless a bare file name.
void TableFileName(LPCWSTR key, LPCWSTR defaultFile, LPCWSTR customFile, LPWSTR out, int cch) {
  static const LPCWSTR kWords[] = {TEXT("DigitalCamera"), TEXT("Light"), TEXT("Natural"), TEXT("sRGB"),
                                   TEXT("Vivid")};
  out[0] = 0;
  WCHAR value[256];
  ReadModelText(TEXT("COLORMATCHING"), key, TEXT(""), defaultFile, customFile, value, 256);
  for (LPCWSTR word : kWords) {
    if (!ContainsNoCase(value, word)) continue;
    ReadModelText(TEXT("COLORMATCHING_FILE"), word, TEXT(""), defaultFile, customFile, out, cch);
    TrimBlanks(out);
    // The name is read beside the driver: anything reaching elsewhere is no table.
    if (!IsBareFileName(out)) out[0] = 0;
    return;
  }
}

// Reads at most 256 bytes of a table file into a block; false when the file
// cannot be opened or read.
bool LoadBlockFromFile(LPCWSTR name, BYTE (&block)[kColorBlockSize], SHORT *length) {
  *length = 0;
  if (!name[0]) return false;
  WCHAR path[kPathChars];
  if (!DriverFolderFile(name, path, kPathChars)) return false;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BYTE data[kColorBlockSize];
  DWORD read = 0;
  BOOL ok = ReadFile(h, data, kColorBlockSize, &read, nullptr);
  CloseHandle(h);
  if (!ok) return false;
  *length = SetColorBlock(block, data, int(read));
  return true;
}

// A block from a key's text of whole pairs of hexadecimal digits; false (and
// length 0) for an empty text, an odd length or any other character.
bool LoadBlockFromHex(LPCWSTR path, LPCWSTR section, LPCWSTR key, BYTE (&block)[kColorBlockSize], SHORT *length) {
  *length = 0;
  WCHAR text[1024];
  int len = int(GetPrivateProfileStringW(section, key, TEXT(""), text, 1024, path));
  if (len == 0 || len % 2) return false;
  BYTE data[kColorBlockSize];
  int count = 0;
  for (int i = 0; i < len; i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    if (count < kColorBlockSize) data[count++] = BYTE(hi * 16 + lo);
  }
  *length = SetColorBlock(block, data, count);
  return true;
}

} // namespace

void GetColorMatchingFileNames(LPCWSTR model, int option, LPWSTR first, LPWSTR second, int cch) {
  static const LPCWSTR kKeys[6][2] = {
      {TEXT("Auto_NT"), TEXT("Auto_NV")},
      {TEXT("StdMonitor_NT"), TEXT("StdMonitor_NV")},
      {TEXT("Vivid_NT"), TEXT("Vivid_NV")},
      {TEXT("HighBrightness_NT"), TEXT("HighBrightness_NV")},
      {TEXT("DigitalCamera_NT"), TEXT("DigitalCamera_NV")},
      {TEXT("sRGB_NT"), TEXT("sRGB_NV")},
  };
  if (option < 0 || option > 5 || !first || !second || cch <= 0) return;
  WCHAR def[kPathChars] = {}, custom[kPathChars] = {};
  if (model && *model) {
    ResolveDataFile(model, TEXT("DefaultFile"), def, kPathChars);
    ResolveDataFile(model, TEXT("CustomFile"), custom, kPathChars);
  }
  TableFileName(kKeys[option][0], def, custom, first, cch);
  TableFileName(kKeys[option][1], def, custom, second, cch);
}

// Each block is loaded on its own, so a block that cannot be loaded never
// leaves the other one holding a table of an earlier choice.
int LoadColorTablesFromFiles(DevModePrivate *p) {
  if (!p) return 0;
  WCHAR model[kModelChars + 1];
  DevModeModel(*p, model);
  WCHAR first[kPathChars] = {}, second[kPathChars] = {};
  GetColorMatchingFileNames(model, p->colourAdjustmentOption, first, second, kPathChars);
  bool one = LoadBlockFromFile(first, p->colourMatchingBlock1, &p->colourBlock1Length);
  bool two = LoadBlockFromFile(second, p->colourMatchingBlock2, &p->colourBlock2Length);
  return one && two ? 1 : 0;
}

int LoadColorTablesFromCcmFile(DevModePrivate *p) {
  if (!p) return 0;
  WCHAR model[kModelChars + 1];
  DevModeModel(*p, model);
  WCHAR path[kPathChars];
  if (!GetCcmInfoFilePathByDriver(model, path, kPathChars)) {
    p->colourBlock1Length = p->colourBlock2Length = 0;
    return 0;
  }
  LPCWSTR section = p->colourMatchingSettingsSection == 1 ? TEXT("Gamma") : TEXT("Color");
  WCHAR keyT[32], keyV[32];
  wsprintfW(keyT, TEXT("CCMNT%d"), INT(p->colourMatchingSettingNumber));
  wsprintfW(keyV, TEXT("CCMNV%d"), INT(p->colourMatchingSettingNumber));
  bool one = LoadBlockFromHex(path, section, keyT, p->colourMatchingBlock1, &p->colourBlock1Length);
  bool two = LoadBlockFromHex(path, section, keyV, p->colourMatchingBlock2, &p->colourBlock2Length);
  return one && two ? 1 : 0;
}

} // namespace qxpt
