// Stand-ins placed in the driver folder by the monitor's tests: the
// job-information library ("qxjobinf.dll", GetJobInfoCmd) and the
// job-accounting library ("qxlogext.dll", ReadJobAccountID). They are
// steered by values under HKLM "SOFTWARE\QXTest\LangMon" and record each
// request there, so a test needs no reference on the module.
#include "winapi.h"
#include "qx_system.h"
#include "jobinfo_api.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr WCHAR kKey[] = TEXT("SOFTWARE\\QXTest\\LangMon");

std::string ReadBytes(LPCWSTR name, bool *found = nullptr) {
  HKEY key = nullptr;
  std::string value;
  bool ok = false;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD size = 0, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      value.resize(size);
      ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
  }
  if (found) *found = ok;
  return value;
}

DWORD ReadDword(LPCWSTR name, DWORD fallback) {
  bool found = false;
  std::string v = ReadBytes(name, &found);
  if (!found || v.size() != 4) return fallback;
  DWORD d;
  std::memcpy(&d, v.data(), 4);
  return d;
}

void Record(LPCWSTR name, const std::string &text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE *>(text.data()), DWORD(text.size()));
  RegCloseKey(key);
}

} // namespace

// Answers as the job-information library does: 1 and the size needed for a
// missing or small buffer, else the text and 0. "JobInfoFirst" and
// "JobInfoSecond" replace the answers of the two calls.
QX_EXPORT DWORD WINAPI GetJobInfoCmd(INT type, void *request, LPSTR buffer, DWORD *size) {
  auto *r = static_cast<JobInfoParam0 *>(request);
  if (!r || !size) return 4;
  char line[512];
  std::snprintf(line, sizeof line, "type=%d printer=%s cap=%s job=%u multipage=%d flags=0x%X", type,
                r->PrinterName ? r->PrinterName : "(null)", r->CapabilityFilePath ? r->CapabilityFilePath : "(null)", r->JobId,
                r->MultiPage, unsigned(r->Flags));
  Record(TEXT("LastJobInfoRequest"), line);
  std::string text = ReadBytes(TEXT("JobInfoText"));
  DWORD calls = ReadDword(TEXT("JobInfoCalls"), 0) + 1;
  Record(TEXT("JobInfoCalls"), std::string(reinterpret_cast<const char *>(&calls), 4));
  if (!buffer || *size < text.size() + 1) {
    *size = DWORD(text.size() + 1);
    return ReadDword(TEXT("JobInfoFirst"), 1);
  }
  DWORD answer = ReadDword(TEXT("JobInfoSecond"), 0);
  if (answer != 0) return answer;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *size = DWORD(text.size());
  return 0;
}

// Fills the record from "AccountRecord" (raw bytes, at most 260) and answers
// "AccountResult" (default 1).
QX_EXPORT BOOL WINAPI ReadJobAccountID(LPSTR printerName, DWORD reserved, BYTE *record) {
  Record(TEXT("LastAccountRequest"), std::string(printerName ? printerName : "(null)") + " " + std::to_string(reserved));
  std::string raw = ReadBytes(TEXT("AccountRecord"));
  if (record) std::memcpy(record, raw.data(), std::min<size_t>(raw.size(), 260));
  return BOOL(ReadDword(TEXT("AccountResult"), 1));
}
