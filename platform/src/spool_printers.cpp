// Spooler client API: printers, drivers, printer data, DocumentProperties,
// printer events and the spooler's impersonation calls.
#include "spool_internal.h"
#include "paths.h"
#include <cstring>

using namespace plat;
using namespace plat::spool;

namespace plat {
// Broadcast of a message with a text lParam to every top-level window; the
// window layer provides it when present.
void BroadcastTextMessage(UINT message, LPCWSTR text) __attribute__((weak));
} // namespace plat

namespace {

// WM_DEVMODECHANGE, whose lParam is the text of the device name. DocumentPropertiesW broadcasts it
// after it has stored new per-user settings, so that running programs can read them again.
constexpr UINT kWmDevModeChange = 0x001B;

// Code that runs inside the spooler counts as an administrator whatever identity it has. The
// adding calls ask this directly; OpenPrinterW asks it once and records the outcome in the
// handle's access mask.
bool IsAdmin() {
  PlatIdentity id;
  PlatGetIdentity(&id);
  return id.isAdministrator || InSpooler();
}

// Turns generic rights into spooler rights and leaves specific bits alone. GENERIC_ALL becomes the
// full mask, which includes the administer right and so makes OpenPrinterW ask for an
// administrator. GENERIC_WRITE gives no more than use: on a printer it becomes READ_CONTROL |
// PRINTER_ACCESS_USE, on the server READ_CONTROL | SERVER_ACCESS_ENUMERATE.
ACCESS_MASK MapAccess(ACCESS_MASK a, bool server) {
  if (a & GENERIC_ALL) a = (a & ~GENERIC_ALL) | (server ? SERVER_ALL_ACCESS : PRINTER_ALL_ACCESS);
  if (a & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE))
    a = (a & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE)) | READ_CONTROL |
        (server ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE);
  return a;
}

// The whole name has to match, in any case: "raw" passes, "RAW2" does not. A datatype outside this
// list is refused by OpenPrinterW, SetPrinter and AddPrinterW alike, so a new one must be added
// here first.
bool ValidDatatype(std::u16string_view d) {
  return EqualNoCase(d, u"RAW") || EqualNoCase(d, u"NT EMF 1.008") || EqualNoCase(d, u"TEXT") ||
         EqualNoCase(d, u"RAW [FF appended]") || EqualNoCase(d, u"RAW [FF auto]");
}

// A client-side rendering name: "\\CSR|SERVER\Printer" in any case.
bool IsCsrName(std::u16string_view name) { return name.size() > 6 && EqualNoCase(name.substr(0, 6), u"\\\\CSR|"); }

// "\\COMPUTER\Printer" names the local printer "Printer", as do
// "\\SERVER\Printer" and "\\CSR|SERVER\Printer" for a print server some
// printer is reached through.
std::u16string LocalName(std::u16string_view name) {
  // A name without a leading double backslash is returned unchanged. An empty result means that
  // the server part is unknown or that no printer part follows it, and callers take empty as a
  // refusal.
  bool csr = IsCsrName(name);
  if (csr || (name.size() > 2 && name[0] == u'\\' && name[1] == u'\\')) {
    // The server part starts after the prefix, at 6 for the CSR form and at 2 otherwise. For
    // "\\PC\Laser" the next backslash is at 4, so the server is "PC" and the result "Laser".
    size_t start = csr ? 6 : 2;
    size_t slash = name.find(u'\\', start);
    if (slash == std::u16string_view::npos) return {};
    std::u16string_view server = name.substr(start, slash - start);
    WCHAR comp[64];
    DWORD n = 64;
    // On success GetComputerNameW sets n to the length without the terminator, which makes the
    // view exact. The CSR form skips this test, so there the server must be one that
    // IsPrinterServer knows.
    bool local = !csr && GetComputerNameW(comp, &n) && EqualNoCase(server, std::u16string_view(comp, n));
    if (!local && !IsPrinterServer(server)) return {};
    return std::u16string(name.substr(slash + 1));
  }
  return std::u16string(name);
}

// Key below HKEY_CURRENT_USER that holds one binary value for each printer, named after the
// printer. Reader and writer both take the path from here, so they cannot drift apart.
std::u16string PerUserKey() { return u"Printers\\DevModePerUser"; }

// Reads the current user's DEVMODE bytes of a printer. No key, no value, an empty value and a
// failed read all give an empty string, which PackPrinter takes as "no setting of the user's own"
// at level 2.
std::string PerUserDevMode(const std::u16string &printer) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, PerUserKey().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
  DWORD cb = 0, type = 0;
  std::string out;
  // The first query fetches the size alone and the second the bytes. If the second fails, the
  // buffer is emptied again, since otherwise its zero bytes would pass for a stored DEVMODE.
  if (RegQueryValueExW(k, printer.c_str(), nullptr, &type, nullptr, &cb) == ERROR_SUCCESS && cb) {
    out.resize(cb);
    if (RegQueryValueExW(k, printer.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(out.data()), &cb) != ERROR_SUCCESS)
      out.clear();
  }
  RegCloseKey(k);
  return out;
}

// The user's DEVMODE of a printer set ("" deletes it); false (last error
// set) when it could not be.
bool SetPerUserDevMode(const std::u16string &printer, const std::string &dm) {
  if (Injected("PerUserDevMode")) return false;
  HKEY k;
  if (!RegAnswer(RegCreateKeyExW(HKEY_CURRENT_USER, PerUserKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                 nullptr)))
    return false;
  // Placed right after the key was opened, so that each return below, including the one for a
  // deletion, closes it.
  AtScopeEnd close([k] { RegCloseKey(k); });
  if (dm.empty()) {
    LSTATUS e = RegDeleteValueW(k, printer.c_str());
    // Deleting a value that was not there counts as success. DeletePrinter relies on this, because
    // most users never store settings for a printer and the deletion must still go through.
    return e == ERROR_FILE_NOT_FOUND || RegAnswer(e);
  }
  return RegAnswer(
      RegSetValueExW(k, printer.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE *>(dm.data()), DWORD(dm.size())));
}

// Deletes the jobs of a printer: at once when nobody plays or writes them,
// else once they are done. Allocates nothing but the descriptions of the
// jobs kept, so that it follows a change already kept.
void DeleteJobsOf(const std::u16string &printer) {
  // The caller holds the spooler's lock, as SetPrinterImpl and DeletePrinter do, because the job
  // table is walked and changed here.
  for (auto it = Jobs().begin(); it != Jobs().end();) {
    // The successor is taken before the job is handled, because RemoveJobLocked takes the entry
    // out of the table and its iterator could not be advanced afterwards.
    auto next = std::next(it);
    Job &j = it->second;
    if (EqualNoCase(j.printer, printer)) {
      // A job being played or still written is in use elsewhere, so its entry stays in the table
      // and is marked instead of being pulled away from its user.
      if (j.playing || j.writerOpen) {
        MarkDeleting(j);
        // A deletion its description cannot keep takes the job's files at
        // once, so that no spooler taking the job up plays it; a play that
        // holds the spool file open reads on until it sees the mark.
        if (!ResaveJobLocked(j)) RemoveJobFiles(j);
      } else {
        RemoveJobLocked(it->first);
      }
    }
    it = next;
  }
}

// A handle holds the printer's name, not its record, so each call loads the record afresh and sees
// changes made through other handles. Once the printer is deleted, handles still open on it fail
// here with ERROR_INVALID_PRINTER_NAME.
bool LoadHandlePrinter(Handle *h, Printer &p) {
  if (!LoadPrinter(h->printer, p)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  return true;
}

// A port is a key below the Ports key of some monitor, so every monitor is searched until one has
// it. A port name therefore counts as known whichever monitor it belongs to.
bool PortExists(std::u16string_view port) {
  Key mons;
  if (!mons.Open(kMonitorsKey)) return false;
  for (auto &m : mons.SubKeys()) {
    Key k;
    if (k.Open(Join(Join(Join(kMonitorsKey, m), u"Ports"), port))) return true;
  }
  return false;
}

// The default processor exists without a registry key of its own. Any other name is checked by
// ValidName before it becomes part of a key path.
bool ProcessorExists(std::u16string_view name) {
  if (EqualNoCase(name, kDefaultProcessor)) return true;
  Key k;
  return ValidName(name) && k.Open(Join(kProcessorsKey, name));
}

// Returns 0 with ERROR_INVALID_LEVEL set for a level it does not know, so it doubles as the level
// check that must come before PackPrinter. Levels 8 and 9 share one record type, a single DEVMODE
// pointer.
size_t PrinterRecordSize(DWORD level) {
  switch (level) {
  case 1: return sizeof(PRINTER_INFO_1W);
  case 2: return sizeof(PRINTER_INFO_2W);
  case 5: return sizeof(PRINTER_INFO_5W);
  case 7: return sizeof(PRINTER_INFO_7W);
  case 8: case 9: return sizeof(PRINTER_INFO_8W);
  default: SetLastError(ERROR_INVALID_LEVEL); return 0;
  }
}

// Adds the printer's record of a level (checked by PrinterRecordSize) to pk.
// Attributes as a client sees them: a printer reached through a print server
// is a shared network printer there.
DWORD ShownAttributes(const Printer &p) {
  // The local bit is worked out here and not taken from the record, since the setting calls strip
  // it. A printer stored with attributes 0 is shown as PRINTER_ATTRIBUTE_LOCAL; with a server it
  // is shown as network and shared instead.
  if (p.server.empty()) return p.attributes | PRINTER_ATTRIBUTE_LOCAL;
  return (p.attributes & ~DWORD(PRINTER_ATTRIBUTE_LOCAL)) | PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_SHARED;
}

// Packs one record: the numbers go into a zeroed structure handed to Begin, then each text is
// added by the offset of its pointer member. The parameter user is the printer name under which
// the per-user DEVMODE is looked up, not an account name. A level that PrinterRecordSize refuses
// would add nothing.
void PackPrinter(const Printer &p, const std::u16string &user, DWORD level, Packer &pk,
                 const std::u16string &shownName = {}) {
  const std::u16string server = p.server.empty() ? std::u16string() : u"\\\\" + p.server;
  // The name the handle was opened with wins, then the server form, then the plain name. A printer
  // "Laser" reached through "SRV" is shown as "\\SRV\Laser" unless shownName says otherwise.
  // Levels 2 and 5 use this name; level 1 shows the plain one.
  const std::u16string name = !shownName.empty() ? shownName : server.empty() ? p.name : server + u"\\" + p.name;
  switch (level) {
  case 1: {
    PRINTER_INFO_1W r{};
    r.Flags = 0x00800000; // PRINTER_ENUM_ICON8
    pk.Begin(&r);
    pk.Str(offsetof(PRINTER_INFO_1W, pDescription), p.name + u"," + p.driver + u"," + p.location);
    pk.Str(offsetof(PRINTER_INFO_1W, pName), p.name);
    pk.Str(offsetof(PRINTER_INFO_1W, pComment), p.comment);
    return;
  }
  case 2: {
    PRINTER_INFO_2W r{};
    r.Attributes = ShownAttributes(p);
    r.Priority = p.priority;
    r.DefaultPriority = p.defaultPriority;
    r.StartTime = p.startTime;
    r.UntilTime = p.untilTime;
    r.Status = p.status;
    // The number of jobs is counted at the time of the call and is not part of the stored record.
    r.cJobs = CountJobs(p.name);
    pk.Begin(&r);
    if (!server.empty()) pk.Str(offsetof(PRINTER_INFO_2W, pServerName), server);
    pk.Str(offsetof(PRINTER_INFO_2W, pPrinterName), name);
    pk.Str(offsetof(PRINTER_INFO_2W, pShareName), p.share);
    pk.Str(offsetof(PRINTER_INFO_2W, pPortName), p.port);
    pk.Str(offsetof(PRINTER_INFO_2W, pDriverName), p.driver);
    pk.Str(offsetof(PRINTER_INFO_2W, pComment), p.comment);
    pk.Str(offsetof(PRINTER_INFO_2W, pLocation), p.location);
    // At level 2 the user's own settings stand in for the printer's defaults when there are any.
    // Levels 8 and 9 keep the two apart: 8 gives the printer's defaults, 9 the user's settings,
    // even when there are none.
    std::string dm = PerUserDevMode(user);
    pk.DevMode(offsetof(PRINTER_INFO_2W, pDevMode), dm.empty() ? p.devmode : dm);
    pk.Str(offsetof(PRINTER_INFO_2W, pSepFile), p.sepFile);
    pk.Str(offsetof(PRINTER_INFO_2W, pPrintProcessor), p.processor);
    pk.Str(offsetof(PRINTER_INFO_2W, pDatatype), p.datatype);
    pk.Str(offsetof(PRINTER_INFO_2W, pParameters), p.parameters);
    return;
  }
  case 5: {
    PRINTER_INFO_5W r{};
    r.Attributes = ShownAttributes(p);
    r.DeviceNotSelectedTimeout = p.dnsTimeout;
    r.TransmissionRetryTimeout = p.txTimeout;
    pk.Begin(&r);
    pk.Str(offsetof(PRINTER_INFO_5W, pPrinterName), name);
    pk.Str(offsetof(PRINTER_INFO_5W, pPortName), p.port);
    return;
  }
  case 7: {
    PRINTER_INFO_7W r{};
    r.dwAction = p.dsAction;
    pk.Begin(&r);
    return;
  }
  case 8:
  case 9: {
    PRINTER_INFO_8W r{};
    pk.Begin(&r);
    // Offset 0, because the DEVMODE pointer is the one member of this record.
    pk.DevMode(0, level == 8 ? p.devmode : PerUserDevMode(user));
    return;
  }
  }
}

BOOL GetPrinterImpl(const char *api, HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded,
                    bool ansi) {
  // The string api is the exported function's name, which lets the wide and ANSI entry points
  // share this body and still be told apart by Injected.
  if (Injected(api)) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Printer p;
  if (!LoadHandlePrinter(h, p)) return FALSE;
  // The size is asked for before the Packer is built, so an unknown level ends the call here with
  // its error already set.
  size_t size = PrinterRecordSize(Level);
  if (!size) return FALSE;
  Packer pk(size, ansi);
  PackPrinter(p, p.name, Level, pk, h->shownName);
  return pk.Emit(pPrinter, cbBuf, pcbNeeded);
}

// Fills pk with a driver record. The record size depends on the level, so the Packer handed in is
// replaced by one of the right size, and callers may pass an empty one. On a bad level pk stays as
// it was.
BOOL PackDriver(const Driver &d, DWORD level, bool ansi, Packer &pk) {
  if (level == 1) {
    DRIVER_INFO_1W r{};
    pk = Packer(sizeof r, ansi);
    pk.Begin(&r);
    pk.Str(0, d.name);
    return TRUE;
  }
  if (level != 2 && level != 3) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // One structure serves levels 2 and 3, because DRIVER_INFO_2W is the leading part of
  // DRIVER_INFO_3W with the same offsets. At level 2 the Packer gets the smaller size, so nothing
  // past pConfigFile may be added.
  DRIVER_INFO_3W r{};
  r.cVersion = d.version;
  pk = Packer(level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W), ansi);
  pk.Begin(&r);
  pk.Str(offsetof(DRIVER_INFO_3W, pName), d.name);
  pk.Str(offsetof(DRIVER_INFO_3W, pEnvironment), kEnvironment);
  pk.Str(offsetof(DRIVER_INFO_3W, pDriverPath), d.driverPath);
  pk.Str(offsetof(DRIVER_INFO_3W, pDataFile), d.dataFile);
  pk.Str(offsetof(DRIVER_INFO_3W, pConfigFile), d.configFile);
  if (level == 3) {
    pk.OptStr(offsetof(DRIVER_INFO_3W, pHelpFile), d.helpFile);
    // Without dependent files the pointer keeps the null it got from the zeroed record, so a
    // client does not see an empty list.
    if (!d.dependent.empty()) pk.Multi(offsetof(DRIVER_INFO_3W, pDependentFiles), d.dependent);
    pk.OptStr(offsetof(DRIVER_INFO_3W, pMonitorName), d.monitor);
    pk.OptStr(offsetof(DRIVER_INFO_3W, pDefaultDataType), d.datatype);
  }
  return TRUE;
}

BOOL GetPrinterDriverImpl(const char *api, HANDLE hPrinter, std::u16string env, DWORD Level, LPBYTE buf, DWORD cb,
                          LPDWORD pcbNeeded, bool ansi) {
  if (Injected(api)) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An empty environment stands for the spooler's own, and that is the one environment accepted
  // here.
  if (!env.empty() && !EqualNoCase(env, kEnvironment)) {
    SetLastError(ERROR_INVALID_ENVIRONMENT);
    return FALSE;
  }
  Printer p;
  if (!LoadHandlePrinter(h, p)) return FALSE;
  Driver d;
  // The handle leads to the printer and the printer's record names the driver, so a printer whose
  // driver entry is gone still opens but fails here.
  if (!LoadDriver(p.driver, d)) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return FALSE;
  }
  // Record size 0 is a placeholder; PackDriver puts in a Packer that suits the level. The level is
  // checked there too.
  Packer pk(0, ansi);
  if (!PackDriver(d, Level, ansi, pk)) return FALSE;
  return pk.Emit(buf, cb, pcbNeeded);
}

BOOL DriverDirectoryImpl(const char *api, std::u16string name, std::u16string env, DWORD Level, LPBYTE buf, DWORD cb,
                         LPDWORD pcbNeeded, bool ansi) {
  if (Injected(api)) return FALSE;
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The name is a bare server such as "\\PC", which LocalName would reject for want of a printer
  // part. With "\x" added it becomes "\\PC\x" and yields "x" for a known server, and stays empty
  // for an unknown one.
  if (!name.empty() && LocalName(name + u"\\x").empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (!env.empty() && !EqualNoCase(env, kEnvironment)) {
    SetLastError(ERROR_INVALID_ENVIRONMENT);
    return FALSE;
  }
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // The result is built in full before the buffer is looked at, so the size reported includes the
  // terminator. A wide path of 10 characters needs (10 + 1) * 2 = 22 bytes.
  std::string bytes;
  if (ansi) {
    bytes = AnsiFromWide(kDriverDir);
    bytes.push_back('\0');
  } else {
    std::u16string w(kDriverDir);
    bytes.assign(reinterpret_cast<const char *>(w.c_str()), (w.size() + 1) * 2);
  }
  *pcbNeeded = DWORD(bytes.size());
  // The needed size has been stored by now, so a caller may pass no buffer first, read the size
  // and call again.
  if (!buf || cb < bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buf, bytes.data(), bytes.size());
  return TRUE;
}

// Printer data of a handle: the printer's key below its PrinterDriverData
// (or the key named), or the server's settings for a server handle.
DWORD GetDataImpl(Handle *h, std::u16string_view keyName, std::u16string valueName, LPDWORD pType, LPBYTE pData,
                  DWORD nSize, LPDWORD pcbNeeded, bool ansi) {
  // This function returns its error code and leaves the last error alone, as the printer data
  // calls answer with a code and not with FALSE.
  if (!pcbNeeded) return ERROR_INVALID_PARAMETER;
  DWORD type = 0;
  std::string value;
  if (h->server) {
    // A server handle answers for the default spool directory and nothing else; the key name is
    // ignored for it.
    if (!EqualNoCase(valueName, SPLREG_DEFAULT_SPOOL_DIRECTORY)) return ERROR_INVALID_PARAMETER;
    Key k;
    // The outcome of opening the key does not matter: when no directory is found, the built-in one
    // is given.
    k.Open(kPrintersKey);
    std::u16string dir = k.Str(u"DefaultSpoolDirectory");
    if (dir.empty()) dir = kSpoolDir;
    // The terminator is counted in, as registry strings usually carry theirs.
    value.assign(reinterpret_cast<const char *>(dir.c_str()), (dir.size() + 1) * 2);
    type = REG_SZ;
  } else {
    if (keyName.empty()) return ERROR_INVALID_PARAMETER;
    Key k;
    if (!k.Open(Join(Join(kPrintersKey, h->printer), keyName))) return ERROR_FILE_NOT_FOUND;
    DWORD cb = 0;
    // This query gets the type and tells a missing value from an empty one; the bytes are read by
    // k.Binary below.
    if (RegQueryValueExW(k.get(), valueName.c_str(), nullptr, &type, nullptr, &cb) != ERROR_SUCCESS)
      return ERROR_FILE_NOT_FOUND;
    value = k.Binary(valueName.c_str());
  }
  // Text types are converted for the ANSI callers; binary data and numbers pass unchanged. The
  // size reported below is the one after conversion.
  if (ansi && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
    std::u16string w(value.size() / 2, u'\0');
    std::memcpy(w.data(), value.data(), w.size() * 2);
    std::string a;
    // Converting unit by unit keeps the embedded terminators that separate the strings of a
    // REG_MULTI_SZ. The 10 bytes of "a", NUL, "b", NUL, NUL become 5 ANSI bytes with the three
    // NULs in place.
    for (char16_t c : w) a += c ? AnsiFromWide(std::u16string(1, c)) : std::string(1, '\0');
    value = a;
  }
  if (pType) *pType = type;
  *pcbNeeded = DWORD(value.size());
  // Too small a buffer gives ERROR_MORE_DATA, not the ERROR_INSUFFICIENT_BUFFER of the BOOL calls.
  // Type and size are already filled in, so the caller can allocate and ask again.
  if (!pData || nSize < value.size()) return ERROR_MORE_DATA;
  std::memcpy(pData, value.data(), value.size());
  return ERROR_SUCCESS;
}

DWORD SetDataImpl(Handle *h, std::u16string_view keyName, LPCWSTR valueName, DWORD type, LPBYTE data, DWORD cb) {
  // Server settings can be read but not written through here. A null data pointer is accepted when
  // cb is 0, which stores an empty value.
  if (h->server || keyName.empty() || (!data && cb)) return ERROR_INVALID_PARAMETER;
  // The right was settled when the handle was opened. The handle's mask is checked, not the
  // caller's present identity.
  if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  RegistryBatch batch;
  if (!batch.ok()) return GetLastError();
  Key k;
  if (!k.Open(Join(Join(kPrintersKey, h->printer), keyName), true)) return ERROR_INVALID_PRINTER_NAME;
  // The write counts once batch.Keep has succeeded, so a failure of either step is reported as a
  // failure of the call.
  if (!RegAnswer(RegSetValueExW(k.get(), valueName, 0, type, data, cb)) || !batch.Keep()) return GetLastError();
  return ERROR_SUCCESS;
}

// The driver's user-interface library of a printer, or nullptr (last error
// set).
HMODULE LoadDriverUi(const std::u16string &printer) {
  Printer p;
  Driver d;
  // A missing printer and a missing driver give the same error, since in both cases there is no
  // driver library to speak of.
  if (!LoadPrinter(printer, p) || !LoadDriver(p.driver, d)) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return nullptr;
  }
  // The caller owns the module and has to free it. It must stay loaded as long as an entry point
  // taken from it may be called.
  return LoadLibraryW(d.configFile.c_str());
}

} // namespace

namespace plat::spool {

// The printer-event entry of a driver's library (nullptr for none).
PFN_DrvPrinterEvent PrinterEventEntry(HMODULE ui) {
  // The cast goes through void * because GetProcAddress returns a generic function pointer whose
  // signature is unrelated to the driver's entry. A library without the entry gives nullptr, which
  // CallPrinterEvent takes as nothing to do.
  return ui ? reinterpret_cast<PFN_DrvPrinterEvent>(reinterpret_cast<void *>(GetProcAddress(ui, "DrvPrinterEvent")))
            : nullptr;
}

// Tells the driver of a printer event; allocates nothing and lets no
// failure out, so that it may follow a change already kept.
void CallPrinterEvent(PFN_DrvPrinterEvent fn, std::u16string &name, INT event) {
  if (!fn) return;
  SpoolerScope scope;
  ForeignCall foreign;
  // The driver's answer does not change what the call did; a driver that
  // lets its own failure for memory out has failed the event alone.
  try {
    // The driver's entry takes a writable string, hence the non-const name. The copy is made by
    // the caller beforehand, because nothing may be allocated here.
    fn(name.data(), event, PRINTER_EVENT_FLAG_NO_UI, 0);
  } catch (const std::bad_alloc &) {
  }
}

// Loads the library, sends the event and unloads the library again. It finds the driver through
// the printer's record, so it must run while that record still exists. When the library cannot be
// loaded, the event is dropped.
void SendPrinterEvent(const std::u16string &printer, INT event) {
  HMODULE ui = LoadDriverUi(printer);
  AtScopeEnd release([ui] {
    if (ui) FreeLibrary(ui);
  });
  std::u16string name = printer;
  CallPrinterEvent(PrinterEventEntry(ui), name, event);
}

} // namespace plat::spool

extern "C" {

BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) try {
  PLAT_API_CALL;
  if (Injected("OpenPrinterW")) return FALSE;
  if (!phPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phPrinter = nullptr;
  // A server name that is not known leaves name empty here, while server below is judged from the
  // caller's own text. Such a name is therefore not mistaken for a request for the server.
  std::u16string name = pPrinterName ? LocalName(pPrinterName) : std::u16string();
  // No name, or an empty one, opens the print server itself. Such a handle has no printer name and
  // serves calls such as GetPrinterDataW.
  bool server = !pPrinterName || !*pPrinterName;
  // A desired access of 0 counts as none given and falls back to plain use of the printer, or
  // enumeration for the server.
  ACCESS_MASK access = MapAccess(pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess
                                                                     : (server ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE),
                                 server);
  Printer p;
  if (RootRefused()) return FALSE; // its printers are not the caller's to read
  if (!server && !LoadPrinter(name, p)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  // The administrator check happens here once. Later calls look at h->access alone, so this test
  // must stay ahead of the creation of the handle.
  if ((access & (server ? SERVER_ACCESS_ADMINISTER : PRINTER_ACCESS_ADMINISTER)) && !IsAdmin()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // For a server handle p was never loaded, so its datatype is empty and RAW is used. A datatype
  // in the caller's defaults replaces the printer's.
  std::u16string datatype = p.datatype.empty() ? u"RAW" : p.datatype;
  if (pDefault && pDefault->pDatatype) {
    if (!ValidDatatype(pDefault->pDatatype)) {
      SetLastError(ERROR_INVALID_DATATYPE);
      return FALSE;
    }
    datatype = pDefault->pDatatype;
  }
  // The handle is created after all the checks, so none of the refusals above has one to free.
  Handle *h = NewHandle();
  h->server = server;
  // The name as the record spells it is kept, not as the caller typed it or with its server part,
  // since registry paths are built from it.
  h->printer = p.name;
  // A client-side rendering name is remembered as given, so that GetPrinter answers with the name
  // the handle was opened by.
  if (!server && IsCsrName(pPrinterName)) h->shownName = pPrinterName;
  h->access = access;
  h->datatype = datatype;
  if (pDefault) h->devmode = DevModeBytes(pDefault->pDevMode);
  *phPrinter = h;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault) try {
  PLAT_API_CALL;
  std::u16string name = WideFromAnsi(pPrinterName);
  std::u16string type = pDefault && pDefault->pDatatype ? WideFromAnsi(pDefault->pDatatype) : std::u16string();
  std::string dm = pDefault ? DevModeFromAnsi(pDefault->pDevMode) : std::string();
  // The wide structure points into the locals name, type and dm, which have to live until
  // OpenPrinterW returns.
  PRINTER_DEFAULTSW d{};
  if (pDefault) {
    d.pDatatype = pDefault->pDatatype ? type.data() : nullptr;
    d.pDevMode = dm.empty() ? nullptr : reinterpret_cast<LPDEVMODEW>(dm.data());
    d.DesiredAccess = pDefault->DesiredAccess;
  }
  // A null name stays null and null defaults stay null, because OpenPrinterW gives both a meaning
  // of their own.
  return OpenPrinterW(pPrinterName ? name.data() : nullptr, phPrinter, pDefault ? &d : nullptr);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  if (Injected("ClosePrinter")) return FALSE;
  // HandleOf takes server handles as well, which must be closed here too, whereas calls that need
  // a printer use PrinterHandleOf.
  Handle *h = HandleOf(hPrinter);
  if (!h) return FALSE;
  // A document that cannot be ended goes with the handle: nobody could end
  // or abort it later.
  if (h->docJob && !EndDocPrinter(hPrinter)) {
    // RemoveJobLocked expects the spooler's lock to be held. Clearing docJob afterwards leaves the
    // handle without a reference to the removed job.
    std::lock_guard<std::recursive_mutex> g(Lock());
    RemoveJobLocked(h->docJob);
    h->docJob = 0;
  }
  FreeHandle(h);
  return TRUE;
}

BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  return GetPrinterImpl("GetPrinterW", hPrinter, Level, pPrinter, cbBuf, pcbNeeded, false);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  return GetPrinterImpl("GetPrinterA", hPrinter, Level, pPrinter, cbBuf, pcbNeeded, true);
} PLAT_OUT_OF_MEMORY(FALSE)

static BOOL SetPrinterImpl(const char *api, HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  if (Injected(api)) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  // Level 9 without a command touches nothing but the calling user's own settings, so it needs no
  // administer right. With a command it changes the printer and does.
  bool perUser = Level == 9 && !Command;
  if (!perUser && !(h->access & PRINTER_ACCESS_ADMINISTER)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  Printer p;
  // Carries the news of a resume out of the locked block, so that Despool can run after the lock
  // is released.
  bool resumed = false;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Changes are made to the local copy p and written at the end. Level 9 writes earlier, but
    // inside the batch, so a command refused afterwards returns without reaching batch.Keep.
    RegistryBatch batch;
    if (!batch.ok() || !LoadHandlePrinter(h, p)) return FALSE;
    switch (Level) {
    // Level 0 changes no field and is the way to send a command alone.
    case 0:
      break;
    case 2: {
      auto *r = reinterpret_cast<PRINTER_INFO_2W *>(pPrinter);
      if (!r) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      if (r->pPrinterName && !EqualNoCase(r->pPrinterName, p.name)) {
        // Renaming is not supported by this spooler.
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
      }
      Driver d;
      // A null text member means "leave as it is" and is not checked. Members that are given must
      // name something that exists: a driver, a port, a processor or a datatype.
      if (r->pDriverName && !LoadDriver(r->pDriverName, d)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
      }
      if (r->pPortName && !PortExists(r->pPortName)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
      }
      if (r->pPrintProcessor && !ProcessorExists(r->pPrintProcessor)) {
        SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
        return FALSE;
      }
      if (r->pDatatype && !ValidDatatype(r->pDatatype)) {
        SetLastError(ERROR_INVALID_DATATYPE);
        return FALSE;
      }
      if (r->Priority > MAX_PRIORITY) {
        SetLastError(ERROR_INVALID_PRIORITY);
        return FALSE;
      }
      // Null keeps the old text while an empty string replaces it, so a caller can clear a comment
      // by passing "".
      auto set = [](std::u16string &f, LPWSTR v) {
        if (v) f = v;
      };
      set(p.share, r->pShareName);
      set(p.port, r->pPortName);
      set(p.driver, r->pDriverName);
      set(p.comment, r->pComment);
      set(p.location, r->pLocation);
      set(p.sepFile, r->pSepFile);
      set(p.processor, r->pPrintProcessor);
      set(p.datatype, r->pDatatype);
      set(p.parameters, r->pParameters);
      if (r->pDevMode) p.devmode = DevModeBytes(r->pDevMode);
      // The local bit is taken out because ShownAttributes adds it on reading. A client that reads
      // the record, edits it and writes it back would otherwise store a bit that is meant to be
      // derived.
      p.attributes = r->Attributes & ~PRINTER_ATTRIBUTE_LOCAL;
      // Priority 0 keeps the present one. The default priority and the two times have no such
      // reserved value and are overwritten even by 0.
      p.priority = r->Priority ? r->Priority : p.priority;
      p.defaultPriority = r->DefaultPriority;
      p.startTime = r->StartTime;
      p.untilTime = r->UntilTime;
      break;
    }
    case 5: {
      auto *r = reinterpret_cast<PRINTER_INFO_5W *>(pPrinter);
      if (!r) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      p.attributes = r->Attributes & ~PRINTER_ATTRIBUTE_LOCAL;
      p.dnsTimeout = r->DeviceNotSelectedTimeout;
      p.txTimeout = r->TransmissionRetryTimeout;
      break;
    }
    case 7: {
      auto *r = reinterpret_cast<PRINTER_INFO_7W *>(pPrinter);
      if (!r) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      p.dsAction = r->dwAction;
      break;
    }
    case 8:
    case 9: {
      auto *r = reinterpret_cast<PRINTER_INFO_8W *>(pPrinter);
      if (!r) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      std::string dm = DevModeBytes(r->pDevMode);
      // DevModeBytes can come back empty for a pointer that was given, and that is an error. A
      // null pointer is a valid request: level 8 clears the printer's defaults and level 9 deletes
      // the user's settings.
      if (r->pDevMode && dm.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      if (Level == 8)
        p.devmode = dm;
      else if (!SetPerUserDevMode(p.name, dm))
        return FALSE;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    switch (Command) {
    case 0:
      break;
    case PRINTER_CONTROL_PAUSE:
      p.status |= PRINTER_STATUS_PAUSED;
      break;
    case PRINTER_CONTROL_RESUME:
      // Noted before the bit is cleared, so resuming a printer that was not paused starts no
      // despooling.
      resumed = (p.status & PRINTER_STATUS_PAUSED) != 0;
      p.status &= ~PRINTER_STATUS_PAUSED;
      break;
    case PRINTER_CONTROL_PURGE:
      Jobs(); // the queue is taken up before the record is kept
      break;
    case PRINTER_CONTROL_SET_STATUS:
      if (!pPrinter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // With this command pPrinter is read as a pointer to the new status, a 4-byte number that
      // replaces all the status bits. Copying it makes no demand on the alignment of the caller's
      // buffer.
      std::memcpy(&p.status, pPrinter, 4);
      break;
    default:
      SetLastError(ERROR_INVALID_PRINTER_COMMAND);
      return FALSE;
    }
    if (!SavePrinter(p) || !batch.Keep()) return FALSE;
    // The queue changes once the record is kept.
    if (Command == PRINTER_CONTROL_PURGE) DeleteJobsOf(p.name);
  }
  // Jobs that waited for the paused printer can go on now. The record without the paused bit has
  // been kept by this point, so the despooler finds the printer running.
  if (resumed) Despool();
  return TRUE;
}

static BOOL EnumPrintersImpl(const char *api, DWORD Flags, LPCWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned, bool ansi) {
  if (Injected(api)) return FALSE;
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcReturned = 0;
  // Name is a bare server name here, so the dummy printer part "\x" is added to let LocalName
  // judge it.
  if (Name && *Name && LocalName(std::u16string(Name) + u"\\x").empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (Level != 1 && Level != 2 && Level != 5) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (RootRefused()) return FALSE;
  Packer all(PrinterRecordSize(Level), ansi);
  // Any one of these flags brings in the whole list of printers. With none of them the call
  // succeeds with no records, not with an error.
  if (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_DEFAULT | PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_NAME)) {
    for (auto &n : PrinterNames()) {
      Printer p;
      // A printer whose record can no longer be loaded, for instance because it was deleted since
      // the names were listed, is left out and does not fail the call.
      if (LoadPrinter(n, p)) PackPrinter(p, p.name, Level, all);
    }
  }
  return all.Emit(pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}

BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) try {
  PLAT_API_CALL;
  return EnumPrintersImpl("EnumPrintersW", Flags, Name, Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned, false);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) try {
  PLAT_API_CALL;
  std::u16string name = WideFromAnsi(Name);
  // A null name is passed on as null and not as the empty string that the conversion holds.
  return EnumPrintersImpl("EnumPrintersA", Flags, Name ? name.c_str() : nullptr, Level, pPrinterEnum, cbBuf, pcbNeeded,
                          pcReturned, true);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) try {
  PLAT_API_CALL;
  return SetPrinterImpl("SetPrinterW", hPrinter, Level, pPrinter, Command);
} PLAT_OUT_OF_MEMORY(FALSE)

// The ANSI records of levels 2, 8 and 9 are carried over into their wide
// forms; the other levels hold no text.
BOOL WINAPI SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) try {
  PLAT_API_CALL;
  // A null buffer needs no conversion and is left for SetPrinterImpl to judge, since some commands
  // come without one.
  if (!pPrinter || (Level != 2 && Level != 8 && Level != 9))
    return SetPrinterImpl("SetPrinterA", hPrinter, Level, pPrinter, Command);
  if (Level == 8 || Level == 9) {
    auto *a = reinterpret_cast<PRINTER_INFO_8A *>(pPrinter);
    // The wide record points into dm, which must outlive the call below. An empty result becomes a
    // null pointer, so no pointer to an empty buffer is passed on.
    std::string dm = DevModeFromAnsi(a->pDevMode);
    PRINTER_INFO_8W w{dm.empty() ? nullptr : reinterpret_cast<LPDEVMODEW>(dm.data())};
    return SetPrinterImpl("SetPrinterA", hPrinter, Level, reinterpret_cast<LPBYTE>(&w), Command);
  }
  auto *a = reinterpret_cast<PRINTER_INFO_2A *>(pPrinter);
  std::vector<std::u16string> texts;
  // The record holds pointers into these strings, and a short string keeps its characters inside
  // the string object. A reallocation of the vector would move them and leave the pointers
  // dangling. Eleven texts are converted at most, so 12 places are enough; a further text member
  // must be counted in here.
  texts.reserve(12);
  auto wide = [&](LPSTR v) -> LPWSTR {
    // Null has to stay null, because SetPrinterImpl takes it as "leave this text as it is".
    if (!v) return nullptr;
    texts.push_back(WideFromAnsi(v));
    return texts.back().data();
  };
  std::string dm = DevModeFromAnsi(a->pDevMode);
  PRINTER_INFO_2W w{};
  w.pServerName = wide(a->pServerName);
  w.pPrinterName = wide(a->pPrinterName);
  w.pShareName = wide(a->pShareName);
  w.pPortName = wide(a->pPortName);
  w.pDriverName = wide(a->pDriverName);
  w.pComment = wide(a->pComment);
  w.pLocation = wide(a->pLocation);
  w.pDevMode = dm.empty() ? nullptr : reinterpret_cast<LPDEVMODEW>(dm.data());
  w.pSepFile = wide(a->pSepFile);
  w.pPrintProcessor = wide(a->pPrintProcessor);
  w.pDatatype = wide(a->pDatatype);
  w.pParameters = wide(a->pParameters);
  w.pSecurityDescriptor = a->pSecurityDescriptor;
  w.Attributes = a->Attributes;
  w.Priority = a->Priority;
  w.DefaultPriority = a->DefaultPriority;
  w.StartTime = a->StartTime;
  w.UntilTime = a->UntilTime;
  w.Status = a->Status;
  w.cJobs = a->cJobs;
  w.AveragePPM = a->AveragePPM;
  return SetPrinterImpl("SetPrinterA", hPrinter, Level, reinterpret_cast<LPBYTE>(&w), Command);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) try {
  PLAT_API_CALL;
  if (Injected("AddPrinterDriverW")) return FALSE;
  if (pName && *pName && LocalName(std::u16string(pName) + u"\\x").empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (Level != 2 && Level != 3) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // A level 2 record is read through the level 3 type, of which it is the leading part. Members
  // past pConfigFile may be touched at level 3 alone, as a level 2 buffer ends there.
  auto *r = reinterpret_cast<DRIVER_INFO_3W *>(pDriverInfo);
  if (!r || !r->pName || !ValidName(r->pName) || !r->pDriverPath || !r->pDataFile || !r->pConfigFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsAdmin()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (r->pEnvironment && *r->pEnvironment && !EqualNoCase(r->pEnvironment, kEnvironment)) {
    SetLastError(ERROR_INVALID_ENVIRONMENT);
    return FALSE;
  }
  // Files are kept by name when they are in the driver folder.
  std::u16string folder = std::u16string(kDriverDir) + u"\\3\\";
  // Checks that a file exists and works out the form in which it is recorded. A missing or empty
  // name succeeds and leaves out empty; a file that does not exist fails.
  auto stored = [&](LPCWSTR f, std::u16string &out) {
    if (!f || !*f) return true;
    std::u16string path = DriverFile(f);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    if (path.size() > folder.size() && EqualNoCase(path.substr(0, folder.size()), folder) &&
        path.find(u'\\', folder.size()) == std::u16string::npos)
      out = path.substr(folder.size());
    else
      out = path;
    return true;
  };
  std::u16string driver, data, config, help, monitor, datatype;
  std::vector<std::u16string> deps;
  bool ok = stored(r->pDriverPath, driver) && stored(r->pDataFile, data) && stored(r->pConfigFile, config);
  if (ok && Level == 3) {
    ok = stored(r->pHelpFile, help);
    // The list is a run of terminated strings closed by an empty one. For "a", NUL, "b", NUL, NUL,
    // the pointer advances by 1 + 1 to "b" and by 2 again to the final NUL, which ends the loop.
    for (LPCWSTR s = r->pDependentFiles; ok && s && *s; s += std::char_traits<char16_t>::length(s) + 1) {
      std::u16string f;
      ok = stored(s, f);
      deps.push_back(f);
    }
    if (r->pMonitorName && *r->pMonitorName) {
      Key m;
      // The monitor must already have its key, which is what PlatAddMonitor writes, so monitors
      // have to be added before the drivers that name them.
      if (!ValidName(r->pMonitorName) || !m.Open(Join(kMonitorsKey, r->pMonitorName))) {
        SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
        return FALSE;
      }
      monitor = r->pMonitorName;
    }
    if (r->pDefaultDataType) datatype = r->pDefaultDataType;
  }
  if (!ok) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  RegistryBatch batch;
  // The old entry goes as a whole before the new one is written, so adding a driver again replaces
  // it and no value of the former entry stays behind.
  if (!batch.ok() || !DeleteTree(Join(kDriversKey, r->pName))) return FALSE;
  Key k;
  if (!k.Open(Join(kDriversKey, r->pName), true)) {
    SetLastError(ERROR_CANTWRITE);
    return FALSE;
  }
  // The version is recorded as 3, matching the "\3\" folder above, whatever cVersion the caller
  // gave. batch.Keep stands last in the chain, so one failed write leaves the whole change unkept,
  // the deletion included.
  return k.SetDword(u"Version", 3) && k.SetStr(u"Driver", driver) && k.SetStr(u"Data File", data) &&
         k.SetStr(u"Configuration File", config) && k.SetStr(u"Help File", help) &&
         k.SetMulti(u"Dependent Files", deps) && k.SetStr(u"Monitor", monitor) && k.SetStr(u"Datatype", datatype) &&
         batch.Keep();
} PLAT_OUT_OF_MEMORY(FALSE)

HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) try {
  PLAT_API_CALL;
  if (Injected("AddPrinterW")) return nullptr;
  if (pName && *pName && LocalName(std::u16string(pName) + u"\\x").empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return nullptr;
  }
  auto *r = reinterpret_cast<PRINTER_INFO_2W *>(pPrinter);
  if (!r || !r->pPrinterName || !r->pDriverName || !r->pPortName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A comma is refused in a printer name. The level 1 description joins name, driver and location
  // with commas, so a name holding one could not be told apart there.
  if (!ValidName(r->pPrinterName) || std::u16string_view(r->pPrinterName).find(u',') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  if (!IsAdmin()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // What can fail for memory comes before the record is kept: the driver's
  // library for the printer's first event (loaded outside the spooler's
  // lock), and the handle.
  HMODULE ui = nullptr;
  // A driver that is not found is passed over here; it is looked up again under the lock, where
  // the proper error is set. A library that does not load leaves ui null and the printer is added
  // without the event.
  if (Driver d; LoadDriver(r->pDriverName, d)) ui = LoadLibraryW(d.configFile.c_str());
  AtScopeEnd release([ui] {
    if (ui) FreeLibrary(ui);
  });
  const PFN_DrvPrinterEvent initialize = PrinterEventEntry(ui);
  std::u16string eventName;
  Handle *h = nullptr;
  // Frees the handle on every way out that fails after it was made. The last line sets h to null
  // and so turns this off.
  AtScopeEnd unmade([&h] {
    if (h) FreeHandle(h);
  });
  Printer p;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // The test for an existing printer and the saving of the new one happen under the same hold of
    // the lock, so two callers cannot both add the same name.
    if (LoadPrinter(r->pPrinterName, p)) {
      SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
      return nullptr;
    }
    Driver d;
    if (!LoadDriver(r->pDriverName, d)) {
      SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
      return nullptr;
    }
    if (!PortExists(r->pPortName)) {
      SetLastError(ERROR_UNKNOWN_PORT);
      return nullptr;
    }
    // Null and empty both select the default here, unlike in SetPrinter, because a new printer has
    // no earlier value to keep.
    std::u16string processor = r->pPrintProcessor && *r->pPrintProcessor ? r->pPrintProcessor : kDefaultProcessor;
    if (!ProcessorExists(processor)) {
      SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
      return nullptr;
    }
    std::u16string datatype = r->pDatatype && *r->pDatatype ? r->pDatatype : u"RAW";
    if (!ValidDatatype(datatype)) {
      SetLastError(ERROR_INVALID_DATATYPE);
      return nullptr;
    }
    // p was passed to LoadPrinter above, so it is reset to make sure the new record starts from
    // the defaults.
    p = Printer();
    p.name = r->pPrinterName;
    // The name from the driver's own record is stored, so the printer carries the driver's
    // spelling and not the caller's.
    p.driver = d.name;
    p.port = r->pPortName;
    p.processor = processor;
    p.datatype = datatype;
    auto set = [](std::u16string &f, LPWSTR v) {
      if (v) f = v;
    };
    set(p.share, r->pShareName);
    set(p.comment, r->pComment);
    set(p.location, r->pLocation);
    set(p.sepFile, r->pSepFile);
    set(p.parameters, r->pParameters);
    p.devmode = DevModeBytes(r->pDevMode);
    p.attributes = r->Attributes & ~PRINTER_ATTRIBUTE_LOCAL;
    // A priority of 0 becomes 1, the lowest, as there is no earlier priority to fall back on.
    p.priority = r->Priority ? r->Priority : 1;
    p.defaultPriority = r->DefaultPriority;
    p.startTime = r->StartTime;
    p.untilTime = r->UntilTime;
    h = NewHandle();
    h->printer = p.name;
    // Full access without a further check, because an administrator was required above.
    h->access = PRINTER_ALL_ACCESS;
    h->datatype = p.datatype;
    // The copy for the driver's event is made now, since CallPrinterEvent runs after the record is
    // kept and must not need memory.
    eventName = p.name;
    RegistryBatch batch;
    Key root;
    // The default spool directory is written when the printers' key has none, so a directory set
    // earlier stays. It shares the batch with the printer's record, and both are kept or neither.
    if (!batch.ok() || !root.Open(kPrintersKey, true) ||
        (!root.Has(u"DefaultSpoolDirectory") && !root.SetStr(u"DefaultSpoolDirectory", kSpoolDir)) ||
        !SavePrinter(p) || !batch.Keep())
      return nullptr;
  }
  // Called after the block that holds the lock, so the driver's code does not run under the
  // spooler's lock, and at a time when the printer can already be opened.
  CallPrinterEvent(initialize, eventName, PRINTER_EVENT_INITIALIZE);
  return std::exchange(h, nullptr);
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

BOOL WINAPI DeletePrinter(HANDLE hPrinter) try {
  PLAT_API_CALL;
  if (Injected("DeletePrinter")) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  // Either right is enough: the right to administer the printer or the standard DELETE right.
  if (!(h->access & (PRINTER_ACCESS_ADMINISTER | DELETE))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The event has to come first, because the driver is found through the record that is about to
  // go. It is also sent before the lock is taken.
  SendPrinterEvent(h->printer, PRINTER_EVENT_DELETE);
  std::lock_guard<std::recursive_mutex> g(Lock());
  Jobs(); // the queue is taken up before the record goes
  {
    RegistryBatch batch;
    // The settings removed are those of the calling user, as SetPerUserDevMode works on
    // HKEY_CURRENT_USER. They share the batch with the printer's key, so a failure of either
    // leaves both.
    if (!batch.ok() || !DeleteTree(Join(kPrintersKey, h->printer)) || !SetPerUserDevMode(h->printer, {}) ||
        !batch.Keep())
      return FALSE;
  }
  // The jobs go after the record, so a failed deletion leaves the queue untouched. The handle
  // itself stays open and still needs ClosePrinter.
  DeleteJobsOf(h->printer);
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  return GetPrinterDriverImpl("GetPrinterDriverW", hPrinter, pEnvironment ? pEnvironment : u"", Level, pDriverInfo,
                              cbBuf, pcbNeeded, false);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  return GetPrinterDriverImpl("GetPrinterDriverA", hPrinter, WideFromAnsi(pEnvironment), Level, pDriverInfo, cbBuf,
                              pcbNeeded, true);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  return DriverDirectoryImpl("GetPrinterDriverDirectoryW", pName ? pName : u"", pEnvironment ? pEnvironment : u"",
                             Level, pDriverDirectory, cbBuf, pcbNeeded, false);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  return DriverDirectoryImpl("GetPrinterDriverDirectoryA", WideFromAnsi(pName), WideFromAnsi(pEnvironment), Level,
                             pDriverDirectory, cbBuf, pcbNeeded, true);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI EnumPrintProcessorsW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pPrintProcessorInfo,
                                 DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) try {
  PLAT_API_CALL;
  if (Injected("EnumPrintProcessorsW")) return FALSE;
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcReturned = 0;
  if (pName && *pName && LocalName(std::u16string(pName) + u"\\x").empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (pEnvironment && *pEnvironment && !EqualNoCase(pEnvironment, kEnvironment)) {
    SetLastError(ERROR_INVALID_ENVIRONMENT);
    return FALSE;
  }
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // The default processor comes first and is listed even when the registry has no key for it. The
  // loop below skips its key, so it does not appear twice.
  std::vector<std::u16string> names{kDefaultProcessor};
  Key k;
  if (k.Open(kProcessorsKey))
    for (auto &n : k.SubKeys())
      if (!EqualNoCase(n, kDefaultProcessor)) names.push_back(n);
  Packer pk(sizeof(PRINTPROCESSOR_INFO_1W), false);
  for (auto &n : names) {
    PRINTPROCESSOR_INFO_1W r{};
    pk.Begin(&r);
    pk.Str(0, n);
  }
  return pk.Emit(pPrintProcessorInfo, cbBuf, pcbNeeded, pcReturned);
} PLAT_OUT_OF_MEMORY(FALSE)

DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  if (DWORD e = InjectedError("GetPrinterDataW")) return e;
  // HandleOf and not PrinterHandleOf, because GetDataImpl also answers for server handles.
  Handle *h = HandleOf(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  // The calls without a key name work on the PrinterDriverData key. A null value name becomes
  // empty, which in the registry stands for the key's default value.
  return GetDataImpl(h, u"PrinterDriverData", pValueName ? pValueName : u"", pType, pData, nSize, pcbNeeded, false);
} PLAT_OUT_OF_MEMORY(DWORD(ERROR_NOT_ENOUGH_MEMORY))

DWORD WINAPI GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  if (DWORD e = InjectedError("GetPrinterDataA")) return e;
  Handle *h = HandleOf(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  return GetDataImpl(h, u"PrinterDriverData", WideFromAnsi(pValueName), pType, pData, nSize, pcbNeeded, true);
} PLAT_OUT_OF_MEMORY(DWORD(ERROR_NOT_ENOUGH_MEMORY))

DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                               DWORD nSize, LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  if (DWORD e = InjectedError("GetPrinterDataExW")) return e;
  Handle *h = HandleOf(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  return GetDataImpl(h, View(pKeyName), pValueName ? pValueName : u"", pType, pData, nSize, pcbNeeded, false);
} PLAT_OUT_OF_MEMORY(DWORD(ERROR_NOT_ENOUGH_MEMORY))

DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) try {
  PLAT_API_CALL;
  if (DWORD e = InjectedError("SetPrinterDataW")) return e;
  Handle *h = HandleOf(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  // Writes to the same key that GetPrinterDataW reads, so the two calls see each other's values;
  // SetPrinterDataExW reaches it too when given that key name.
  return SetDataImpl(h, u"PrinterDriverData", pValueName ? pValueName : u"", Type, pData, cbData);
} PLAT_OUT_OF_MEMORY(DWORD(ERROR_NOT_ENOUGH_MEMORY))

DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                               DWORD cbData) try {
  PLAT_API_CALL;
  if (DWORD e = InjectedError("SetPrinterDataExW")) return e;
  Handle *h = HandleOf(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  return SetDataImpl(h, View(pKeyName), pValueName ? pValueName : u"", Type, pData, cbData);
} PLAT_OUT_OF_MEMORY(DWORD(ERROR_NOT_ENOUGH_MEMORY))

LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                PDEVMODEW pDevModeInput, DWORD fMode) try {
  PLAT_API_CALL;
  if (Injected("DocumentPropertiesW")) return -1;
  // Set when this call opened the printer itself, so that the clean-up closes that handle and
  // leaves one passed by the caller open.
  HANDLE own = nullptr;
  if (!hPrinter) {
    if (!OpenPrinterW(pDeviceName, &own, nullptr)) return -1;
    hPrinter = own;
  }
  Handle *h = PrinterHandleOf(hPrinter);
  LONG result = -1;
  HMODULE ui = h ? LoadDriverUi(h->printer) : nullptr;
  // Runs on every return below, after the last call into the driver, so fn stays valid for the
  // whole body.
  AtScopeEnd release([&] {
    if (ui) FreeLibrary(ui);
    if (own) ClosePrinter(own);
  });
  auto fn = ui ? reinterpret_cast<PFN_DrvDocumentPropertySheets>(
                     reinterpret_cast<void *>(GetProcAddress(ui, "DrvDocumentPropertySheets")))
               : nullptr;
  if (fn) {
    std::u16string name = h->printer;
    DOCUMENTPROPERTYHEADER dph{};
    dph.cbSize = sizeof dph;
    dph.hPrinter = hPrinter;
    dph.pszPrinterName = name.data();
    // The size of the driver's DEVMODE first: the answer to mode 0, and
    // the room the output gets.
    LONG size;
    {
      ForeignCall foreign;
      // With no DEVMODE buffers and mode 0 in the header, the driver can do no more than report
      // its size.
      size = fn(nullptr, reinterpret_cast<LPARAM>(&dph));
    }
    // The size in cbOut goes before the return value. A driver that returns 1 and sets cbOut to
    // 300 gives 300; one that leaves cbOut at 0 has its return value taken as the size.
    if (size > 0 && dph.cbOut) size = LONG(dph.cbOut);
    if (fMode == 0 || size <= 0) {
      result = size > 0 ? size : -1;
    } else {
      dph.fMode = fMode;
      // A buffer reaches the driver only when its flag is set, so a pointer passed without the
      // flag is neither read nor written. The output buffer must have at least the size that mode
      // 0 reports.
      dph.pdmIn = (fMode & DM_IN_BUFFER) ? pDevModeInput : nullptr;
      dph.pdmOut = (fMode & DM_OUT_BUFFER) ? pDevModeOutput : nullptr;
      dph.cbOut = DWORD(size);
      if (fMode & DM_PROMPT) {
        // The driver's own sheet, shown by the property-sheet host.
        DWORD answer = CPSUI_CANCEL;
        ForeignCall foreign;
        LONG r = CommonPropertySheetUIW(hWnd, fn, reinterpret_cast<LPARAM>(&dph), &answer);
        // A negative result means the sheet could not be shown. Otherwise the user's answer
        // decides, and anything but OK counts as a cancel.
        result = r < 0 ? -1 : (answer == CPSUI_OK ? IDOK : IDCANCEL);
      } else {
        ForeignCall foreign;
        LONG r = fn(nullptr, reinterpret_cast<LPARAM>(&dph));
        // Without a prompt the driver's positive answer becomes IDOK and 0 becomes -1, so a caller
        // does not see 0. Negative answers pass through as they are.
        result = r > 0 ? IDOK : (r == 0 ? -1 : r);
      }
      if (result == IDOK && (fMode & DM_UPDATE) && dph.pdmOut) {
        // Settings asked to be kept and not stored fail the call.
        if (!SetPerUserDevMode(name, DevModeBytes(dph.pdmOut))) return -1;
        // The function is a weak symbol and null when no window layer is linked in, so it must be
        // tested before the call. The broadcast follows the storing, so programs that react to it
        // find the new settings.
        if (BroadcastTextMessage) BroadcastTextMessage(kWmDevModeChange, name.c_str());
      }
    }
  } else if (ui) {
    // The library loaded but lacks the entry. When it did not load, the error set on that way is
    // left standing.
    SetLastError(ERROR_PROC_NOT_FOUND);
  }
  return result;
} PLAT_OUT_OF_MEMORY(LONG(-1))

INT WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR, WORD fwCapability, LPWSTR pOutput, const DEVMODEW *pDevMode) try {
  PLAT_API_CALL;
  if (Injected("DeviceCapabilitiesW")) return -1;
  HANDLE printer = nullptr;
  // Opened with default access, which is enough to find the driver. The handle is closed again
  // below, so each call of this function opens the printer anew.
  if (!pDevice || !OpenPrinterW(const_cast<LPWSTR>(pDevice), &printer, nullptr)) return -1;
  Handle *h = PrinterHandleOf(printer);
  INT result = -1;
  HMODULE ui = h ? LoadDriverUi(h->printer) : nullptr;
  AtScopeEnd release([&] {
    if (ui) FreeLibrary(ui);
    ClosePrinter(printer);
  });
  auto fn = ui ? reinterpret_cast<PFN_DrvDeviceCapabilities>(
                     reinterpret_cast<void *>(GetProcAddress(ui, "DrvDeviceCapabilities")))
               : nullptr;
  if (fn) {
    std::u16string name = h->printer;
    ForeignCall foreign;
    // The driver's answer is passed on as it is, so its meaning depends on the capability asked
    // for. When no driver could be called, the result is -1.
    result = INT(fn(printer, name.data(), fwCapability, pOutput, const_cast<PDEVMODEW>(pDevMode)));
  } else if (ui) {
    SetLastError(ERROR_PROC_NOT_FOUND);
  }
  return result;
} PLAT_OUT_OF_MEMORY(INT(-1))

HANDLE WINAPI RevertToPrinterSelf(void) {
  // No identity is switched here: the caller gets a handle to the process token, which it owns
  // until it passes it to ImpersonatePrinterClient.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) return nullptr;
  return token;
}

BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken) {
  if (!hToken) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The counterpart of RevertToPrinterSelf closes the token handle and does nothing else, so the
  // handle must not be used or closed again afterwards.
  return CloseHandle(hToken);
}

// Registers a port monitor by writing its library name below the monitors' key. AddPrinterDriverW
// looks for that key when a driver names a monitor, and PortExists searches it for ports, though
// none are created here.
BOOL PlatAddMonitor(LPCWSTR monitorName, LPCWSTR dllFileName) try {
  PLAT_API_CALL;
  if (!monitorName || !ValidName(monitorName) || !dllFileName || !*dllFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RegistryBatch batch;
  Key k;
  return batch.ok() && k.Open(Join(kMonitorsKey, monitorName), true) && k.SetStr(u"Driver", dllFileName) &&
         batch.Keep();
} PLAT_OUT_OF_MEMORY(FALSE)

} // extern "C"
