// Test module standing in for the USB option library ("QXUSBEXT.DLL"):
// ReadPrinterOptionUSB with the answers scripted in HKEY_LOCAL_MACHINE
// SOFTWARE\Varnoth\usbtestmod: "Answer" (REG_DWORD, default 1), and the
// "Installed" and "PunchType" values written to the option file when the
// answer is nonzero ("PunchType" only when nonzero). The file is
// "Qxusbext.dat" of the user's roaming folder, written anew, with the
// section named by the printer name it was given. Each call adds one to
// "Calls" and writes the name to "LastPrinter".
#include <string>
#include "../../outside/scripted_key.h"
#include "qx_system.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT BOOL WINAPI ReadPrinterOptionUSB(LPCSTR printerName) {
  HKEY key = OpenScriptKey("SOFTWARE\\Varnoth\\usbtestmod");
  if (!key || !printerName) {
    if (key) RegCloseKey(key);
    return FALSE;
  }
  CountScriptCall(key, "Calls");
  RegSetValueExA(key, "LastPrinter", 0, REG_SZ, reinterpret_cast<const BYTE *>(printerName),
                 DWORD(lstrlenA(printerName) + 1));
  const DWORD answer = ReadScriptDword(key, "Answer", 1);
  const DWORD installed = ReadScriptDword(key, "Installed", 0);
  const DWORD punchType = ReadScriptDword(key, "PunchType", 0);
  RegCloseKey(key);
  if (!answer) return FALSE;
  char folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, folder))) return FALSE;
  const std::string file = std::string(folder) + "\\Qxusbext.dat";
  DeleteFileA(file.c_str());
  WritePrivateProfileStringA(printerName, "Installed", std::to_string(installed).c_str(), file.c_str());
  if (punchType) WritePrivateProfileStringA(printerName, "PunchType", std::to_string(punchType).c_str(), file.c_str());
  return TRUE;
}
