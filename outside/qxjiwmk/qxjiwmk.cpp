// Stand-in for the watermark-protection library. Its answers come from the
// registry key SOFTWARE\Varnoth\qxjiwmk of HKEY_LOCAL_MACHINE:
//   "StampOn" (REG_DWORD, default 1): the answer of JobInfoWMK_IsJobInfoWMK_ONW;
//   "Protected" (REG_DWORD, default 0): whether a job is protected, the answer
//     of the size queries and whether a block is filled;
//   "StampText" (REG_SZ): the stamp text of the block (none: a block with a
//     null text pointer);
//   "FontSize" (24), "Angle" (45), "Density" (50), "Colour" (0x0000FF),
//     "Position" (3), "XOffset" (0), "YOffset" (0), "LinePitch" (0), all
//     REG_DWORD, the low 16 bits taken as a signed value where the block
//     holds one: the stamp's fields; the face is "QX Test Fixed";
//   "ReportedSize" (REG_DWORD, default 0: the real size): the size the size
//     query reports instead;
//   "RefuseFill" (REG_DWORD, default 0): the filling call answers 0;
//   "Fault" (REG_DWORD): a nonzero exception code is raised by
//     JobInfoWMK_IsJobInfoWMK_ONW, as a fault inside the library would be;
//   "SettingResult" (REG_DWORD, default 1): the answer of JobInfoWMK_SettingW.
// Each call adds one to "Calls" and writes its arguments to "LastCall".
#include "outside_job_libraries.h"
#include "../scripted_key.h"

#include <cstdio>
#include <cstring>
#include <string>
#include "qx_system.h"

namespace {

using qxpt::ProtectInfo;

HKEY OpenKey() { return OpenScriptKey("SOFTWARE\\Varnoth\\qxjiwmk"); }

DWORD ReadDword(const char *name, DWORD fallback) {
  HKEY key = OpenKey();
  DWORD value = ReadScriptDword(key, name, fallback);
  if (key) RegCloseKey(key);
  return value;
}

std::basic_string<WCHAR> ReadText(const WCHAR *name, bool *present) {
  HKEY key = OpenKey();
  WCHAR text[256] = {};
  DWORD type = 0, size = sizeof text - sizeof(WCHAR);
  *present = key && RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &size) == ERROR_SUCCESS &&
             type == REG_SZ;
  if (key) RegCloseKey(key);
  return *present ? std::basic_string<WCHAR>(text) : std::basic_string<WCHAR>();
}

void Note(const std::string &call) {
  HKEY key = OpenKey();
  if (!key) return;
  CountScriptCall(key, "Calls");
  RegSetValueExA(key, "LastCall", 0, REG_SZ, reinterpret_cast<const BYTE *>(call.c_str()), DWORD(call.size() + 1));
  RegCloseKey(key);
}

const WCHAR kFace[] = TEXT("QX Test Fixed");

// The block with its texts after the record.
DWORD BlockSize(const std::basic_string<WCHAR> &text) {
  return DWORD(sizeof(ProtectInfo) + (text.size() + 1) * sizeof(WCHAR) + sizeof kFace);
}

SHORT ReadShort(const char *name, DWORD fallback) { return SHORT(WORD(ReadDword(name, fallback))); }

BOOL Answer(BYTE *buffer, DWORD size, DWORD *needed) {
  if (!ReadDword("Protected", 0)) {
    if (needed) *needed = 0;
    return FALSE;
  }
  bool hasText = false;
  std::basic_string<WCHAR> text = ReadText(TEXT("StampText"), &hasText);
  const DWORD need = BlockSize(text);
  if (!buffer) {
    if (needed) *needed = ReadDword("ReportedSize", 0) ? ReadDword("ReportedSize", 0) : need;
    return TRUE;
  }
  if (size < need || ReadDword("RefuseFill", 0)) return FALSE;
  std::memset(buffer, 0, need);
  auto *info = reinterpret_cast<ProtectInfo *>(buffer);
  auto *texts = reinterpret_cast<WCHAR *>(buffer + sizeof(ProtectInfo));
  std::memcpy(texts, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  WCHAR *face = texts + text.size() + 1;
  std::memcpy(face, kFace, sizeof kFace);
  info->stampText = hasText ? texts : nullptr;
  info->fontFace = face;
  info->fontSize = ReadShort("FontSize", 24);
  info->angle = ReadShort("Angle", 45);
  info->weight = 400;
  info->density = ReadShort("Density", 50);
  info->colour = ReadDword("Colour", 0x000000FF);
  info->position = ReadShort("Position", 3);
  info->xOffset = ReadShort("XOffset", 0);
  info->yOffset = ReadShort("YOffset", 0);
  info->linePitch = ReadShort("LinePitch", 0);
  return TRUE;
}

std::string Narrow(LPCWSTR text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
  return out;
}

} // namespace

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT BOOL WINAPI JobInfoWMK_IsJobInfoWMK_ONW(LPCWSTR printerName) {
  Note("IsJobInfoWMK_ONW " + Narrow(printerName));
  if (DWORD code = ReadDword("Fault", 0)) RaiseException(code, 0, 0, nullptr);
  return ReadDword("StampOn", 1) != 0;
}

QX_EXPORT BOOL WINAPI JobInfoWMK_GetProtecInfoW(HANDLE, DWORD jobId, DWORD mode, BYTE *buffer, DWORD size,
                                                DWORD *needed) {
  char line[96];
  std::snprintf(line, sizeof line, "GetProtecInfoW job=%u mode=%u size=%u", jobId, mode, size);
  Note(line);
  return Answer(buffer, size, needed);
}

QX_EXPORT BOOL WINAPI JobInfoWMK_GetProtecInfo2W(const JOB_INFO_1W *job, LPCWSTR printerName, DWORD, BYTE *buffer,
                                                 DWORD size, DWORD *needed) {
  Note("GetProtecInfo2W " + Narrow(printerName) + " document=" + Narrow(job ? job->pDocument : nullptr));
  return Answer(buffer, size, needed);
}

// The settings dialog of the library: records the owner's presence and the printer name.
QX_EXPORT INT WINAPI JobInfoWMK_SettingW(HWND owner, LPCWSTR printerName) {
  Note(std::string("SettingW ") + (owner ? "window " : "none ") + Narrow(printerName));
  return INT(ReadDword("SettingResult", 1));
}
