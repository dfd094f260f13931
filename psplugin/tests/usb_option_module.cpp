// Test module standing under the USB option library's name: ReadPrinterOptionUSB
// answers the DWORD "Result" of HKLM\SOFTWARE\Varnoth\qxusbtest (0 when
// absent) and counts its calls in "Calls".
#include "../../outside/scripted_key.h"
#include "qx_system.h"

QX_EXPORT BOOL WINAPI ReadPrinterOptionUSB(LPCSTR printerName) {
  HKEY key = OpenScriptKey("SOFTWARE\\Varnoth\\qxusbtest");
  CountScriptCall(key, "Calls");
  DWORD result = ReadScriptDword(key, "Result", 0);
  if (key) RegCloseKey(key);
  return printerName && result ? TRUE : FALSE;
}
