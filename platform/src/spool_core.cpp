// Spooler internals: registry records of printers and drivers, handles,
// the spooler context, injected failures and the packing of records.
#include "spool_internal.h"
#include "paths.h"
#include "textfold.h"
#include <cstring>
#include <optional>
#include <set>

namespace plat::spool {

// Guards the handle set and the armed failures. It is recursive so that code already holding it
// can call HandleOf, NewHandle or InjectedError, which lock it again.
std::recursive_mutex &Lock() {
  static std::recursive_mutex m;
  return m;
}

namespace {
// Never destroyed, like the kernel's object table.
std::set<Handle *> &Handles() {
  static auto *set = new std::set<Handle *>;
  return *set;
}
bool g_spoolerProcess = false;
// A depth rather than a flag, so that leaving an inner SpoolerScope does not end the outer one on
// the same thread.
thread_local int t_spoolerDepth = 0;

struct Failure {
  DWORD count = 0, nth = 0, error = 0;
};
std::map<std::string, Failure> &Failures() {
  static std::map<std::string, Failure> m;
  return m;
}

ResetHook g_reset([] {
  ResetPlay();
  std::lock_guard<std::recursive_mutex> g(Lock());
  for (Handle *h : Handles()) delete h;
  Handles().clear();
  ResetJobs();
  Failures().clear();
  g_spoolerProcess = false;
  ResetPorts();
});
} // namespace

// Turns an out-of-memory status into an exception and other failures into the last error. Success
// leaves the last error alone, so it may hold an older code and means something only after false.
bool RegAnswer(LSTATUS e) {
  if (e == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
  if (e != ERROR_SUCCESS) SetLastError(DWORD(e));
  return e == ERROR_SUCCESS;
}

Key::~Key() {
  ForeignCall outermost; // a destructor: the close answers for itself
  if (h_) RegCloseKey(h_);
}

// A Key can be reused: the former handle is closed first. With create set, an existing key is
// opened and a missing one is made.
bool Key::Open(std::u16string_view path, bool create) {
  if (h_) RegCloseKey(h_);
  h_ = nullptr;
  std::u16string p(path);
  LSTATUS e = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h_, nullptr)
                     : RegOpenKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, KEY_ALL_ACCESS, &h_);
  // Cleared before RegAnswer, which may throw, so the destructor never closes a handle that was
  // not opened.
  if (e != ERROR_SUCCESS) h_ = nullptr;
  return RegAnswer(e);
}

// Asks for the size first, then the data. A missing value, a failed read and an empty value all
// return an empty string. The registry type is not checked, which lets Str, Dword and Multi all
// build on this.
std::string Key::Binary(const char16_t *name) const {
  DWORD type = 0, cb = 0;
  if (!h_ || !RegAnswer(RegQueryValueExW(h_, name, nullptr, &type, nullptr, &cb))) return {};
  std::string out(cb, '\0');
  if (!RegAnswer(RegQueryValueExW(h_, name, nullptr, &type, reinterpret_cast<LPBYTE>(out.data()), &cb))) return {};
  out.resize(cb);
  return out;
}

bool Key::Has(const char16_t *name) const {
  DWORD cb = 0;
  return h_ && RegAnswer(RegQueryValueExW(h_, name, nullptr, nullptr, nullptr, &cb));
}

std::u16string Key::Str(const char16_t *name) const {
  std::string b = Binary(name);
  // An odd trailing byte is dropped. All trailing nulls go too, but inner ones stay, because Multi
  // splits on them.
  std::u16string s(b.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
  while (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

DWORD Key::Dword(const char16_t *name, DWORD dflt) const {
  std::string b = Binary(name);
  if (b.size() != 4) return dflt;
  DWORD v;
  std::memcpy(&v, b.data(), 4);
  return v;
}

std::vector<std::u16string> Key::Multi(const char16_t *name) const {
  std::u16string all = Str(name);
  std::vector<std::u16string> out;
  size_t start = 0;
  // A stored a, null, b, null, null arrives from Str as a, null, b and yields two entries. Empty
  // entries are skipped.
  while (start < all.size()) {
    size_t end = all.find(u'\0', start);
    if (end == std::u16string::npos) end = all.size();
    if (end > start) out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool Key::SetStr(const char16_t *name, std::u16string_view v) {
  std::u16string s(v);
  return RegAnswer(RegSetValueExW(h_, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(s.c_str()), DWORD((s.size() + 1) * 2)));
}

bool Key::SetDword(const char16_t *name, DWORD v) {
  return RegAnswer(RegSetValueExW(h_, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), 4));
}

bool Key::SetBinary(const char16_t *name, const std::string &v) {
  return RegAnswer(RegSetValueExW(h_, name, 0, REG_BINARY, reinterpret_cast<const BYTE *>(v.data()), DWORD(v.size())));
}

bool Key::SetMulti(const char16_t *name, const std::vector<std::u16string> &v) {
  std::u16string all;
  for (auto &s : v) all += s + u'\0';
  all += u'\0';
  return RegAnswer(
      RegSetValueExW(h_, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(all.data()), DWORD(all.size() * 2)));
}

bool Key::Delete(const char16_t *name) {
  LSTATUS e = RegDeleteValueW(h_, name);
  return e == ERROR_FILE_NOT_FOUND || RegAnswer(e);
}

std::vector<std::u16string> Key::SubKeys() const {
  std::vector<std::u16string> out;
  for (DWORD i = 0; h_; ++i) {
    WCHAR buf[256];
    DWORD cch = 256;
    LSTATUS e = RegEnumKeyExW(h_, i, buf, &cch, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
    if (e != ERROR_SUCCESS) break;
    out.emplace_back(buf, cch);
  }
  return out;
}

// Deletes the children first, because RegDeleteKeyW refuses a key that still has subkeys. A
// missing key counts as success. The first failure stops the walk, and nothing here restores what
// was already deleted.
bool DeleteTree(std::u16string_view path) {
  std::vector<std::u16string> subs;
  {
    Key k;
    if (!k.Open(path)) return GetLastError() == ERROR_FILE_NOT_FOUND;
    subs = k.SubKeys();
  }
  for (auto &sub : subs)
    if (!DeleteTree(Join(path, sub))) return false;
  std::u16string p(path);
  return RegAnswer(RegDeleteKeyW(HKEY_LOCAL_MACHINE, p.c_str()));
}

std::u16string Join(std::u16string_view a, std::u16string_view b) {
  std::u16string s(a);
  s += u'\\';
  s += b;
  return s;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return FoldEqual(a, b); }

// Names become one registry path component: a backslash would make Join reach a deeper key, and a
// null would cut the path short at c_str().
bool ValidName(std::u16string_view name) {
  return !name.empty() && name.size() <= 220 && name.find(u'\\') == std::u16string_view::npos &&
         name.find(u'\0') == std::u16string_view::npos;
}

std::vector<std::u16string> PrinterNames() {
  Key k;
  if (!k.Open(kPrintersKey)) return {};
  return k.SubKeys();
}

namespace {
// Printer and driver records read from the registry, kept while it is
// unchanged; nullopt records a missing key.
struct RecordCache {
  std::mutex m;
  // Registry state both tables belong to; any other state empties them.
  RegistryStamp stamp;
  std::map<std::u16string, std::optional<Printer>> printers; // folded names
  std::map<std::u16string, std::optional<Driver>> drivers;
};
RecordCache &Records() {
  static RecordCache c;
  return c;
}

// The cached record of a name, or reads it with `load` and keeps it.
template <class T>
bool CachedLoad(std::map<std::u16string, std::optional<T>> RecordCache::*table, std::u16string_view name, T &out,
                bool (*load)(std::u16string_view, T &)) {
  // Taken before the read. If the registry changes during it, the record is filed under the old
  // stamp and the next call, seeing a newer one, drops it.
  RegistryStamp now = CurrentRegistryStamp();
  std::u16string key = Fold(name);
  RecordCache &c = Records();
  {
    std::lock_guard<std::mutex> g(c.m);
    if (!(c.stamp == now)) {
      c.printers.clear();
      c.drivers.clear();
      c.stamp = now;
    }
    auto it = (c.*table).find(key);
    if (it != (c.*table).end()) {
      if (it->second) out = *it->second;
      return it->second.has_value();
    }
  }
  // A read that failed (for memory, or the store's error) is not kept: it
  // fails its own call only. The entry goes in whole or not at all.
  std::optional<T> record;
  if (T r; load(name, r)) record = std::move(r);
  else if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  if (record) out = *record;
  const bool found = record.has_value();
  std::lock_guard<std::mutex> g(c.m);
  // Another thread may have moved the cache to a different stamp or loaded the same name
  // meanwhile. The first case discards this record, the second keeps the entry already there.
  if (c.stamp == now) (c.*table).try_emplace(std::move(key), std::move(record));
  return found;
}

// Only a key that cannot be opened fails. Missing values take defaults, for example priority 1 and
// dnsTimeout 15000. A field added here must also be written by SavePrinter, or changes to it are
// not stored.
bool ReadPrinter(std::u16string_view name, Printer &p) {
  Key k;
  if (!k.Open(Join(kPrintersKey, name))) return false;
  p = Printer();
  p.name = k.Str(u"Name");
  if (p.name.empty()) p.name = std::u16string(name);
  p.share = k.Str(u"Share Name");
  p.port = k.Str(u"Port");
  p.driver = k.Str(u"Printer Driver");
  p.comment = k.Str(u"Description");
  p.location = k.Str(u"Location");
  p.sepFile = k.Str(u"Separator File");
  p.processor = k.Str(u"Print Processor");
  p.datatype = k.Str(u"Datatype");
  p.parameters = k.Str(u"Parameters");
  p.attributes = k.Dword(u"Attributes");
  p.priority = k.Dword(u"Priority", 1);
  p.defaultPriority = k.Dword(u"Default Priority");
  p.startTime = k.Dword(u"StartTime");
  p.untilTime = k.Dword(u"UntilTime");
  p.status = k.Dword(u"Status");
  p.dnsTimeout = k.Dword(u"dnsTimeout", 15000);
  p.txTimeout = k.Dword(u"txTimeout", 90);
  p.dsAction = k.Dword(u"dsAction", DSPRINT_UNPUBLISH);
  p.devmode = k.Binary(u"Default DevMode");
  p.server = k.Str(u"Print Server");
  return true;
}

// Like ReadPrinter, tolerates missing values. File names pass through DriverFile, so a Driver
// holds paths even where the registry has bare names.
bool ReadDriver(std::u16string_view name, Driver &d) {
  Key k;
  if (!k.Open(Join(kDriversKey, name))) return false;
  d = Driver();
  d.name = std::u16string(name);
  d.driverPath = DriverFile(k.Str(u"Driver"));
  d.dataFile = DriverFile(k.Str(u"Data File"));
  d.configFile = DriverFile(k.Str(u"Configuration File"));
  d.helpFile = DriverFile(k.Str(u"Help File"));
  for (auto &f : k.Multi(u"Dependent Files")) d.dependent.push_back(DriverFile(f));
  d.monitor = k.Str(u"Monitor");
  d.datatype = k.Str(u"Datatype");
  d.version = k.Dword(u"Version", 3);
  return true;
}
} // namespace

bool LoadPrinter(std::u16string_view name, Printer &p) {
  return ValidName(name) && CachedLoad(&RecordCache::printers, name, p, ReadPrinter);
}

// Compares without leading backslashes, because PlatSetPrinterServer strips them before saving;
// the caller must do the same. Printers without a server are skipped.
bool IsPrinterServer(std::u16string_view server) {
  if (server.empty()) return false;
  for (const auto &name : PrinterNames()) {
    Printer p;
    if (LoadPrinter(name, p) && !p.server.empty() && EqualNoCase(p.server, server)) return true;
  }
  return false;
}

// Writing stops at the first failure and earlier values are not undone here, so
// PlatSetPrinterServer wraps the call in a RegistryBatch. An empty server or devmode deletes its
// value instead of storing an empty one.
bool SavePrinter(const Printer &p) {
  Key k, data;
  return k.Open(Join(kPrintersKey, p.name), true) && k.SetStr(u"Name", p.name) &&
         k.SetStr(u"Share Name", p.share) && k.SetStr(u"Port", p.port) && k.SetStr(u"Printer Driver", p.driver) &&
         k.SetStr(u"Description", p.comment) && k.SetStr(u"Location", p.location) &&
         k.SetStr(u"Separator File", p.sepFile) && k.SetStr(u"Print Processor", p.processor) &&
         k.SetStr(u"Datatype", p.datatype) && k.SetStr(u"Parameters", p.parameters) &&
         k.SetDword(u"Attributes", p.attributes) && k.SetDword(u"Priority", p.priority) &&
         k.SetDword(u"Default Priority", p.defaultPriority) && k.SetDword(u"StartTime", p.startTime) &&
         k.SetDword(u"UntilTime", p.untilTime) && k.SetDword(u"Status", p.status) &&
         k.SetDword(u"dnsTimeout", p.dnsTimeout) && k.SetDword(u"txTimeout", p.txTimeout) &&
         k.SetDword(u"dsAction", p.dsAction) &&
         (p.server.empty() ? k.Delete(u"Print Server") : k.SetStr(u"Print Server", p.server)) &&
         (p.devmode.empty() ? k.Delete(u"Default DevMode") : k.SetBinary(u"Default DevMode", p.devmode)) &&
         data.Open(Join(Join(kPrintersKey, p.name), u"PrinterDriverData"), true);
}

// A name with a backslash is taken as a path and returned unchanged; a bare unidrv.dll gets the
// driver directory and its subdirectory 3 in front. Empty stays empty.
std::u16string DriverFile(std::u16string_view file) {
  if (file.empty()) return {};
  if (file.find(u'\\') != std::u16string_view::npos) return std::u16string(file);
  return std::u16string(kDriverDir) + u"\\3\\" + std::u16string(file);
}

bool LoadDriver(std::u16string_view name, Driver &d) {
  return ValidName(name) && CachedLoad(&RecordCache::drivers, name, d, ReadDriver);
}

// dmSize must reach through dmFields and not exceed the structure. The driver's private
// dmDriverExtra bytes follow and must be readable: sizes 220 and 100 return 320 bytes.
std::string DevModeBytes(const DEVMODEW *dm) {
  if (!dm || dm->dmSize < offsetof(DEVMODEW, dmFields) + 4 || dm->dmSize > sizeof(DEVMODEW)) return {};
  return std::string(reinterpret_cast<const char *>(dm), size_t(dm->dmSize) + dm->dmDriverExtra);
}

// Converts the public part field by field and appends the private driver bytes unchanged. With
// dmSize 220 and 100 private bytes, the result is 220 - 64 + 100 = 256 bytes.
std::string DevModeToAnsi(const std::string &w) {
  if (w.size() < offsetof(DEVMODEW, dmFields) + 4) return {};
  DEVMODEW dw{};
  std::memcpy(&dw, w.data(), std::min(w.size(), sizeof dw));
  size_t pub = dw.dmSize, extra = w.size() - std::min<size_t>(w.size(), pub);
  DEVMODEA da{};
  size_t nameLen = 0;
  while (nameLen < CCHDEVICENAME && dw.dmDeviceName[nameLen]) ++nameLen;
  auto name = AnsiFromWide(std::u16string_view(dw.dmDeviceName, nameLen));
  std::memcpy(da.dmDeviceName, name.data(), std::min<size_t>(name.size(), CCHDEVICENAME - 1));
  // Fields between the names and after the form name keep their order; the
  // ANSI record is the wide one less 32 bytes for each name.
  size_t midW = offsetof(DEVMODEW, dmSpecVersion), midA = offsetof(DEVMODEA, dmSpecVersion);
  size_t midLen = offsetof(DEVMODEW, dmFormName) - midW;
  std::memcpy(reinterpret_cast<char *>(&da) + midA, reinterpret_cast<char *>(&dw) + midW, midLen);
  size_t form = 0;
  while (form < CCHFORMNAME && dw.dmFormName[form]) ++form;
  auto formA = AnsiFromWide(std::u16string_view(dw.dmFormName, form));
  std::memcpy(da.dmFormName, formA.data(), std::min<size_t>(formA.size(), CCHFORMNAME - 1));
  size_t tailW = offsetof(DEVMODEW, dmLogPixels), tailA = offsetof(DEVMODEA, dmLogPixels);
  std::memcpy(reinterpret_cast<char *>(&da) + tailA, reinterpret_cast<char *>(&dw) + tailW, sizeof(DEVMODEW) - tailW);
  size_t sizeA = pub >= 64 ? pub - 64 : 0;
  if (sizeA > sizeof(DEVMODEA)) sizeA = sizeof(DEVMODEA);
  da.dmSize = WORD(sizeA);
  std::string out(reinterpret_cast<char *>(&da), sizeA);
  out.append(w, w.size() - extra, extra);
  return out;
}

// Reverse of DevModeToAnsi, with the size limits of DevModeBytes applied to the ANSI layout. The
// private bytes must follow the structure.
std::string DevModeFromAnsi(const DEVMODEA *dm) {
  if (!dm || dm->dmSize < offsetof(DEVMODEA, dmFields) + 4 || dm->dmSize > sizeof(DEVMODEA)) return {};
  DEVMODEA da{};
  std::memcpy(&da, dm, dm->dmSize);
  DEVMODEW dw{};
  size_t n = 0;
  while (n < CCHDEVICENAME && da.dmDeviceName[n]) ++n;
  auto name = WideFromAnsi(std::string(reinterpret_cast<char *>(da.dmDeviceName), n).c_str());
  std::memcpy(dw.dmDeviceName, name.data(), std::min<size_t>(name.size(), CCHDEVICENAME - 1) * 2);
  std::memcpy(reinterpret_cast<char *>(&dw) + offsetof(DEVMODEW, dmSpecVersion),
              reinterpret_cast<char *>(&da) + offsetof(DEVMODEA, dmSpecVersion),
              offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmSpecVersion));
  n = 0;
  while (n < CCHFORMNAME && da.dmFormName[n]) ++n;
  auto form = WideFromAnsi(std::string(reinterpret_cast<char *>(da.dmFormName), n).c_str());
  std::memcpy(dw.dmFormName, form.data(), std::min<size_t>(form.size(), CCHFORMNAME - 1) * 2);
  std::memcpy(reinterpret_cast<char *>(&dw) + offsetof(DEVMODEW, dmLogPixels),
              reinterpret_cast<char *>(&da) + offsetof(DEVMODEA, dmLogPixels), sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
  // Each name grows by 32 bytes. The largest input, 156, gives 220, so the read below stays inside
  // dw.
  dw.dmSize = WORD(dm->dmSize + 64);
  std::string out(reinterpret_cast<char *>(&dw), dw.dmSize);
  out.append(reinterpret_cast<const char *>(dm) + dm->dmSize, dm->dmDriverExtra);
  return out;
}

Handle *HandleOf(HANDLE h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto *p = static_cast<Handle *>(h);
  // Membership is tested before magic is read, so a stale or made-up value is never dereferenced.
  // The lock ends on return; a caller must hold Lock() itself to keep another thread from freeing
  // the handle in use.
  if (!p || !Handles().count(p) || p->magic != Handle::kMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return p;
}

Handle *PrinterHandleOf(HANDLE h) {
  Handle *p = HandleOf(h);
  if (p && p->server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return p;
}

Handle *NewHandle() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // The unique_ptr owns the object until the insert has succeeded, so a throwing insert leaks
  // nothing. Afterwards it lives until FreeHandle or the reset hook.
  auto h = std::make_unique<Handle>();
  Handles().insert(h.get());
  return h.release();
}

void FreeHandle(Handle *h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (Handles().erase(h)) delete h;
}

bool InSpooler() { return g_spoolerProcess || t_spoolerDepth > 0; }
SpoolerScope::SpoolerScope() { ++t_spoolerDepth; }
SpoolerScope::~SpoolerScope() { --t_spoolerDepth; }

bool Injected(const char *api) {
  DWORD e = InjectedError(api);
  if (!e) return false;
  SetLastError(e);
  return true;
}

// Counts calls only while a failure is armed. Armed with nth 3, two calls return 0 and the third
// returns the error and disarms it, so each arming fires at most once.
DWORD InjectedError(const char *api) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = Failures().find(api);
  if (it == Failures().end()) return 0;
  if (++it->second.count != it->second.nth) return 0;
  DWORD e = it->second.error;
  Failures().erase(it);
  return e;
}

// Opens a record. Bytes, Str, Multi and DevMode attach to the latest one, so Begin must come
// first.
void Packer::Begin(const void *fixed) { records_.emplace_back(static_cast<const char *>(fixed), size_); }

// The offset is that of the pointer field in the fixed record; Emit places the data and then
// stores its address there.
void Packer::Bytes(size_t offset, const void *data, size_t n, size_t align) {
  blobs_.push_back({records_.size() - 1, offset, align, std::string(static_cast<const char *>(data), n)});
}

void Packer::Str(size_t offset, std::u16string_view s) {
  if (ansi_) {
    std::string a = AnsiFromWide(s);
    a.push_back('\0');
    Bytes(offset, a.data(), a.size(), 1);
  } else {
    std::u16string w(s);
    Bytes(offset, w.c_str(), (w.size() + 1) * 2, 2);
  }
}

void Packer::Multi(size_t offset, const std::vector<std::u16string> &list) {
  std::u16string all;
  for (auto &s : list) all += s + u'\0';
  all += u'\0';
  // An empty list still needs two nulls; with entries, {a, b} becomes a, null, b, null, null.
  if (list.empty()) all += u'\0';
  if (ansi_) {
    std::string a;
    for (auto &s : list) a += AnsiFromWide(s) + '\0';
    a += '\0';
    if (list.empty()) a += '\0';
    Bytes(offset, a.data(), a.size(), 1);
  } else {
    Bytes(offset, all.data(), all.size() * 2, 2);
  }
}

void Packer::DevMode(size_t offset, const std::string &devmodeW) {
  if (devmodeW.empty()) return;
  std::string dm = ansi_ ? DevModeToAnsi(devmodeW) : devmodeW;
  if (!dm.empty()) Bytes(offset, dm.data(), dm.size(), 8);
}

// Lays out all fixed records first, then the data they point to. needed is set either way, and
// nothing is written to buf unless everything fits. The stored pointers lead into buf, so the
// filled buffer cannot be moved.
BOOL Packer::Emit(LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned) const {
  size_t total = records_.size() * size_;
  std::vector<size_t> at;
  for (auto &b : blobs_) {
    // Rounds up to the alignment: an offset of 45 with alignment 2 becomes 46. This is relative to
    // buf, which must itself be suitably aligned.
    total = (total + b.align - 1) / b.align * b.align;
    at.push_back(total);
    total += b.bytes.size();
  }
  if (returned) *returned = 0;
  if (needed) *needed = DWORD(total);
  if (total && (!buf || cb < total)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  for (size_t i = 0; i < records_.size(); ++i) std::memcpy(buf + i * size_, records_[i].data(), size_);
  for (size_t i = 0; i < blobs_.size(); ++i) {
    auto &b = blobs_[i];
    std::memcpy(buf + at[i], b.bytes.data(), b.bytes.size());
    void *ptr = buf + at[i];
    // Must follow the copy of the fixed records, which would otherwise overwrite the pointer.
    std::memcpy(buf + b.record * size_ + b.offset, &ptr, sizeof ptr);
  }
  if (returned) *returned = DWORD(records_.size());
  return TRUE;
}

} // namespace plat::spool

using namespace plat::spool;

extern "C" {

void PlatSetSpoolerCaller(BOOL isSpooler) { g_spoolerProcess = isSpooler != FALSE; }
BOOL PlatIsSpoolerCaller(void) { return InSpooler(); }

// An empty or null server clears the setting and leaves the share name alone. Leading backslashes
// are stripped, so \\PRINT01 is stored as PRINT01; a remaining one, as in a share path, is
// rejected.
BOOL PlatSetPrinterServer(LPCWSTR printerName, LPCWSTR serverName, LPCWSTR shareName) try {
  PLAT_API_CALL;
  Printer p;
  if (!printerName || !LoadPrinter(printerName, p)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  std::u16string_view server = serverName ? std::u16string_view(serverName) : std::u16string_view();
  while (!server.empty() && server[0] == u'\\') server.remove_prefix(1);
  if (server.find(u'\\') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  p.server = std::u16string(server);
  if (!server.empty()) {
    if (shareName && *shareName) p.share = shareName;
    if (p.share.empty()) p.share = p.name;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Declared after the lock guard, so it is destroyed while the lock is still held. Keep runs only
  // once SavePrinter has written every value.
  plat::RegistryBatch batch;
  return batch.ok() && SavePrinter(p) && batch.Keep();
} PLAT_OUT_OF_MEMORY(FALSE)

void PlatFailSpoolCall(const char *api, DWORD nth, DWORD error) {
  if (!api) return;
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Zero disarms. Arming again replaces the entry and restarts its count.
  if (nth == 0)
    Failures().erase(api);
  else
    Failures()[api] = Failure{0, nth, error};
}

} // extern "C"
