// User-interface library of the recording test printer driver: its
// DrvDocumentEvent logs every event it receives (into the sink the test
// names, the driver's log) and, when asked, answers -1, renames the document
// or calls back into GDI from inside an event.
#include "ddidriver.h"
#include "winapi.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Logs the document events it receives and can fail one, rename the document or re-enter GDI from
// inside an event. DrvDocumentEvent handles the event's own data first, logs one line, then
// applies the failure, reset, abort and drawing settings in that order. Its state is shared by the
// whole library and unlocked: CREATEDCPOST stores the DC that later events are compared with, and
// STARTDOC stores what STARTDOCPOST puts back.
TestUiConfig g_cfg;
void (*g_sink)(const char *) = nullptr;
// Callers get pointers to these, not copies, so they must outlive the event; their addresses also
// identify them in WhichDevmode.
DEVMODEW g_created{}, g_reset{};
HDC g_hdc = nullptr;
bool g_resetDone = false;
DOCINFOW *g_renamed = nullptr;
LPCWSTR g_ownName = nullptr;

void Log(const std::string &line) {
  if (g_sink) g_sink(line.c_str());
}

// Keeps the low byte of each unit, so U+0141 and U+0041 both come out as A; null gives an empty
// string.
std::string Narrow(LPCWSTR s) {
  std::string out;
  for (; s && *s; ++s) out += char(*s);
  return out;
}

// Event codes index the table directly, 5 giving STARTDOC, so its order must not change.
const char *Name(int esc) {
  static const char *const names[] = {"?",        "CREATEDCPRE", "CREATEDCPOST", "RESETDCPRE", "RESETDCPOST",
                                      "STARTDOC", "STARTPAGE",   "ENDPAGE",      "ENDDOC",     "ABORTDOC",
                                      "DELETEDC", "ESCAPE",      "ENDDOCPOST",   "STARTDOCPOST"};
  return esc > 0 && esc <= 13 ? names[esc] : "?";
}

std::string WhichDevmode(const DEVMODEW *dm) {
  if (!dm) return "null";
  if (dm == &g_created) return "created";
  if (dm == &g_reset) return "reset";
  return "other";
}

void SetName(DEVMODEW &dm, const char *name) {
  dm = DEVMODEW{};
  // Stops after 31 characters so that the last of the 32 keeps the zero set above.
  for (int i = 0; name[i] && i < 31; ++i) dm.dmDeviceName[i] = WCHAR(name[i]);
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmSpecVersion = 0x401;
}

} // namespace

extern "C" DECLSPEC_EXPORT int WINAPI DrvDocumentEvent(HANDLE, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut) {
  int esc = iEsc & 0xFFFF;
  std::string line = std::string("DocumentEvent ") + Name(esc);
  switch (esc) {
  case DOCUMENTEVENT_CREATEDCPRE: {
    auto *pre = static_cast<DOCEVENT_CREATEDCPRE *>(pvIn);
    line += " device=" + Narrow(pre->pszDevice) + " dm=" + (pre->pdm ? "caller" : "null") + " ic=" +
            std::to_string(pre->bIC) + (hdc ? " hdc" : "");
    SetName(g_created, "UI CREATED");
    if (g_cfg.giveDevmode && cbOut >= sizeof(void *)) *static_cast<DEVMODEW **>(pvOut) = &g_created;
    break;
  }
  case DOCUMENTEVENT_CREATEDCPOST:
    line += " dm=" + WhichDevmode(*static_cast<DEVMODEW **>(pvIn));
    g_hdc = hdc;
    break;
  case DOCUMENTEVENT_RESETDCPRE:
    line += " dm=" + WhichDevmode(*static_cast<DEVMODEW **>(pvIn));
    SetName(g_reset, "UI RESET");
    if (g_cfg.giveDevmode && cbOut >= sizeof(void *)) *static_cast<DEVMODEW **>(pvOut) = &g_reset;
    break;
  case DOCUMENTEVENT_RESETDCPOST: line += " dm=" + WhichDevmode(*static_cast<DEVMODEW **>(pvIn)); break;
  case DOCUMENTEVENT_STARTDOC: {
    DOCINFOW *di = *static_cast<DOCINFOW **>(pvIn);
    line += " name=" + Narrow(di->lpszDocName);
    if (g_cfg.rename) {
      g_renamed = di;
      g_ownName = di->lpszDocName;
      di->lpszDocName = g_cfg.rename;
    }
    break;
  }
  case DOCUMENTEVENT_STARTDOCPOST:
    line += " job=" + std::to_string(*static_cast<DWORD *>(pvIn));
    // Puts back the caller's own pointer; its DOCINFOW must still be alive here.
    if (g_renamed) g_renamed->lpszDocName = g_ownName;
    g_renamed = nullptr;
    break;
  case DOCUMENTEVENT_ESCAPE: {
    auto *e = static_cast<DOCEVENT_ESCAPE *>(pvIn);
    line += " code=" + std::to_string(e->iEscape) + " in=" + std::to_string(e->cjInput) +
            " out=" + std::to_string(cbOut);
    break;
  }
  default: break;
  }
  if (esc != DOCUMENTEVENT_CREATEDCPRE && esc != DOCUMENTEVENT_CREATEDCPOST && hdc != g_hdc) line += " other-hdc";
  (void)cbIn;
  // Logged before the nested GDI calls below, so this line precedes those of events they raise.
  Log(line);
  if (esc == g_cfg.failEvent) {
    // Set after logging, so that the sink cannot overwrite the error.
    if (g_cfg.failError) SetLastError(g_cfg.failError);
    return DOCUMENTEVENT_FAILURE;
  }
  if (esc == g_cfg.resetAt && !g_resetDone) {
    // Set before ResetDCW, which can raise further events and would otherwise reset again from
    // inside itself.
    g_resetDone = true;
    Log(ResetDCW(hdc, &g_reset) == hdc ? "ResetDCW ok" : "ResetDCW failed");
  }
  if (esc == g_cfg.abortAt) Log(AbortDoc(hdc) > 0 ? "AbortDoc ok" : "AbortDoc failed");
  if (esc == DOCUMENTEVENT_ENDPAGE && g_cfg.drawAtEndPage) {
    HGDIOBJ old = SelectObject(hdc, GetStockObject(NULL_PEN));
    Log(Rectangle(hdc, 1, 1, 6, 6) ? "Rectangle ok" : "Rectangle failed");
    SelectObject(hdc, old);
    DWORD value = 7;
    Log(ExtEscape(hdc, 11045, sizeof value, reinterpret_cast<LPCSTR>(&value), 0, nullptr) > 0 ? "ExtEscape ok"
                                                                                              : "ExtEscape failed");
  }
  return DOCUMENTEVENT_SUCCESS;
}

// Copies the struct but not the string behind rename, which must live through STARTDOCPOST.
// Clearing g_hdc makes later events log other-hdc until the next CREATEDCPOST, so configure before
// creating the DC.
extern "C" DECLSPEC_EXPORT void TestUiConfigure(const TestUiConfig *cfg) {
  g_cfg = cfg ? *cfg : TestUiConfig{};
  g_resetDone = false;
  g_hdc = nullptr;
}
extern "C" DECLSPEC_EXPORT void TestUiSink(void (*sink)(const char *)) { g_sink = sink; }
