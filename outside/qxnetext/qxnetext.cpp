// Stand-in for the network extension library, which reads a network printer's
// installed options into an option data file. Its answers come from the
// registry key SOFTWARE\Varnoth\qxnetext of HKEY_LOCAL_MACHINE:
//   "Ports" (REG_MULTI_SZ, default none): the port names the library serves,
//     compared without case; an entry "*" serves every port;
//   "Capability" (REG_DWORD, default 1): the answer of GetNetextCapability for
//     a printer on a served port (0 for any other printer);
//   "ReadFlagResult", "ReadResult" (REG_DWORD, default 1): the answers of
//     ReadPrinterOptionFlag32 and ReadPrinterOption32 for a printer on a served
//     port that is capable (0 for any other printer); an answer of 1 writes the
//     data file anew;
//   "Installed", "PunchType" (REG_DWORD, each written only when scripted) and
//     "Keys" (REG_MULTI_SZ of "name=value" entries, written in order after
//     them): the keys of the data file, in the section named by the printer;
//     the first key is always "Tavro Network Extension" with the version;
//   "DataFile" (REG_SZ, default "<roaming application data>\QXNETEXT.DAT"):
//     the data file's path.
// Each call adds one to a counter named by the export ("IsValidPort", ...),
// writes the printer name it was given to "LastPrinter" and the flags of
// ReadPrinterOptionFlag32 to "LastFlags".
#include "network_extension.h"
#include "../scripted_key.h"
#include "qx_system.h"

#include <string>
#include <vector>

namespace {

const char kKey[] = "SOFTWARE\\Varnoth\\qxnetext";

DWORD ReadDword(const char *name, DWORD fallback) {
  HKEY key = OpenScriptKey(kKey);
  DWORD value = ReadScriptDword(key, name, fallback);
  if (key) RegCloseKey(key);
  return value;
}

bool HasDword(const char *name) {
  return ReadDword(name, 0) == ReadDword(name, 1);
}

// A REG_MULTI_SZ or REG_SZ value as its strings; none when absent.
std::vector<std::string> ReadStrings(const char *name) {
  std::vector<std::string> out;
  HKEY key = OpenScriptKey(kKey);
  if (!key) return out;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_MULTI_SZ || type == REG_SZ) && size) {
    std::string data(size + 2, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size) == ERROR_SUCCESS) {
      for (size_t at = 0; at < size && data[at];) {
        std::string item(data.c_str() + at);
        at += item.size() + 1;
        out.push_back(item);
        if (type == REG_SZ) break;
      }
    }
  }
  RegCloseKey(key);
  return out;
}

void Note(const char *call, LPCSTR printerName) {
  HKEY key = OpenScriptKey(kKey);
  if (!key) return;
  CountScriptCall(key, call);
  std::string name = printerName ? printerName : "";
  RegSetValueExA(key, "LastPrinter", 0, REG_SZ, reinterpret_cast<const BYTE *>(name.c_str()), DWORD(name.size() + 1));
  RegCloseKey(key);
}

bool SameNoCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Whether the printer's port is one the library serves.
bool Serves(LPCSTR printerName) {
  HANDLE printer = nullptr;
  if (!printerName || !OpenPrinterA(const_cast<LPSTR>(printerName), &printer, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterA(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  BOOL ok = needed && GetPrinterA(printer, 2, info.data(), needed, &needed);
  ClosePrinter(printer);
  if (!ok) return false;
  LPCSTR port = reinterpret_cast<PRINTER_INFO_2A *>(info.data())->pPortName;
  if (!port) return false;
  for (const std::string &served : ReadStrings("Ports"))
    if (served == "*" || SameNoCase(served, port)) return true;
  return false;
}

bool Capable(LPCSTR printerName) { return Serves(printerName) && ReadDword("Capability", 1) != 0; }

std::string DataFilePath() {
  std::vector<std::string> scripted = ReadStrings("DataFile");
  if (!scripted.empty() && !scripted[0].empty()) return scripted[0];
  char folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, folder))) return std::string();
  return std::string(folder) + "\\QXNETEXT.DAT";
}

void WriteKey(const std::string &file, LPCSTR section, const std::string &name, const std::string &value) {
  WritePrivateProfileStringA(section, name.c_str(), value.c_str(), file.c_str());
}

// Writes the data file anew; false when it has no path.
bool WriteDataFile(LPCSTR printerName) {
  std::string file = DataFilePath();
  if (file.empty()) return false;
  DeleteFileA(file.c_str());
  WriteKey(file, printerName, "Tavro Network Extension", "1.00");
  if (HasDword("Installed")) WriteKey(file, printerName, "Installed", std::to_string(ReadDword("Installed", 0)));
  if (HasDword("PunchType")) WriteKey(file, printerName, "PunchType", std::to_string(ReadDword("PunchType", 0)));
  for (const std::string &entry : ReadStrings("Keys")) {
    size_t eq = entry.find('=');
    if (eq != std::string::npos && eq > 0) WriteKey(file, printerName, entry.substr(0, eq), entry.substr(eq + 1));
  }
  return true;
}

INT Read(LPCSTR printerName, const char *answer) {
  if (!Capable(printerName)) return 0;
  INT result = INT(ReadDword(answer, 1));
  if (result == 1 && !WriteDataFile(printerName)) return 0;
  return result;
}

} // namespace

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

#ifndef QXNETEXT_WITHOUT_ISVALIDPORT
QX_EXPORT BOOL WINAPI IsValidPort(LPCSTR printerName) {
  Note("IsValidPort", printerName);
  return Serves(printerName) ? TRUE : FALSE;
}
#endif

QX_EXPORT BOOL WINAPI GetNetextCapability(LPCSTR printerName) {
  Note("GetNetextCapability", printerName);
  return Capable(printerName) ? TRUE : FALSE;
}

QX_EXPORT INT WINAPI ReadPrinterOptionFlag32(LPCSTR printerName, HWND, DWORD, DWORD, DWORD flags) {
  Note("ReadPrinterOptionFlag32", printerName);
  if (HKEY key = OpenScriptKey(kKey)) {
    RegSetValueExA(key, "LastFlags", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&flags), sizeof flags);
    RegCloseKey(key);
  }
  return Read(printerName, "ReadFlagResult");
}

QX_EXPORT INT WINAPI ReadPrinterOption32(LPCSTR printerName, HWND, DWORD, DWORD) {
  Note("ReadPrinterOption32", printerName);
  return Read(printerName, "ReadResult");
}

QX_EXPORT BOOL WINAPI GetDataFileName(LPCSTR printerName, LPSTR buffer, DWORD size) {
  Note("GetDataFileName", printerName);
  std::string file = DataFilePath();
  if (!buffer || file.empty() || file.size() >= size) {
    if (buffer && size) buffer[0] = '\0';
    return FALSE;
  }
  lstrcpynA(buffer, file.c_str(), INT(size));
  return TRUE;
}
