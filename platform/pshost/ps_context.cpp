// The host's per-operation context: the printer, its plug-in files and PPD,
// the loaded user-interface plug-in, feature selections with constraints,
// and the helper interface the plug-in calls back.
#include "ps_host.h"
#include "platform_host.h"
#include "system_modules.h"
#include <algorithm>
#include <mutex>
#include <set>

namespace pshost {
namespace {

// Made when the module loads, so destroyed after every table of contexts
// made on first use (the module's DC table destroys its contexts at unload).
std::mutex g_lock;
std::set<Context *> g_live;

std::u16string Lower(std::u16string s) {
  for (auto &ch : s)
    if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch - u'A' + u'a');
  return s;
}

bool EndsWith(const std::u16string &s, const char16_t *ext) {
  std::u16string e(ext);
  return s.size() >= e.size() && Lower(s.substr(s.size() - e.size())) == e;
}

// A file's bytes, empty when it cannot be read; false only when memory ran
// out (last error ERROR_NOT_ENOUGH_MEMORY).
bool ReadHostFile(const std::u16string &path, std::string &out) {
  out.clear();
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return !qxpt::OutOfMemory();
  ScopedHandle file(f, CloseHandle);
  char buf[8192];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
  return true;
}

// The two-call protocol of the spooler's Get calls: the record in `out`, or
// false with the last error set (ERROR_NOT_ENOUGH_MEMORY told from absence).
template <class F> bool Query(F call, std::vector<BYTE> &out) {
  DWORD need = 0;
  if (!call(nullptr, 0, &need) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  out.assign(need ? need : 1, 0);
  return call(out.data(), need, &need);
}

bool OffOption(const std::string &o) { return o.empty() || o == "None" || o == "False" || o == "Off" || o == "OFF"; }

BOOL APIENTRY ProcGetDriverSetting(PVOID pci, PCSTR feature, PVOID out, DWORD cb, PDWORD needed, PDWORD returned) {
  Context *c = LiveContext(pci);
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return SUCCEEDED(c->helper.DrvGetDriverSetting(pci, feature, out, cb, needed, returned));
}

BOOL APIENTRY ProcUpdateUISetting(PVOID pci, PVOID item, DWORD previous, DWORD mode) {
  Context *c = LiveContext(pci);
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return SUCCEEDED(c->helper.DrvUpdateUISetting(pci, item, previous, mode));
}

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof known;
  return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

bool AdminsOrSystem(PSID sid) { return IsSid(sid, WinBuiltinAdministratorsSid) || IsSid(sid, WinLocalSystemSid); }

// Whether an allowed entry, of whichever allowed type, grants anyone but
// administrators and the system one of `writes`. The identifier follows the
// mask, and in object entries their flags and the object types they name; a
// compound entry or one too short for its identifier counts as granting.
bool GrantsOthers(const BYTE *ace, ACCESS_MASK writes) {
  auto *header = reinterpret_cast<const ACE_HEADER *>(ace);
  const size_t size = header->AceSize;
  DWORD mask = 0;
  size_t sidAt = 8;
  switch (header->AceType) {
  case ACCESS_ALLOWED_ACE_TYPE:
  case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: break;
  case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
  case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
    DWORD flags = 0;
    if (size >= 12) memcpy(&flags, ace + 8, sizeof flags);
    sidAt = 12 + ((flags & ACE_OBJECT_TYPE_PRESENT) ? sizeof(GUID) : 0) +
            ((flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) ? sizeof(GUID) : 0);
    break;
  }
  case ACCESS_ALLOWED_COMPOUND_ACE_TYPE: sidAt = size; break;
  default: return false;  // denials, audits and labels grant nothing
  }
  if (header->AceFlags & INHERIT_ONLY_ACE) return false;
  if (size >= 8) memcpy(&mask, ace + 4, sizeof mask);
  if (!(mask & writes)) return false;
  if (sidAt + 8 > size) return true;
  auto *sid = const_cast<BYTE *>(ace + sidAt);
  if (!IsValidSid(sid) || sidAt + GetLengthSid(sid) > size) return true;
  return !AdminsOrSystem(sid);
}

// Rights on a file, and on the folder it lies in, that let their holder
// change what is loaded from it.
constexpr ACCESS_MASK kFileWrites =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr ACCESS_MASK kFolderWrites = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

const char16_t kUnread[] = u"its security cannot be read";

// Why anyone but administrators and the system may change the file or
// folder: its owner, or an allowed entry granting another one of `writes`;
// kUnread (the error as the last error) when its security cannot be read.
// Null when no one else may.
const char16_t *OthersMayChange(const std::u16string &path, ACCESS_MASK writes) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (DWORD e = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &sd)) {
    SetLastError(e);
    return kUnread;
  }
  const char16_t *why = nullptr;
  ACL_SIZE_INFORMATION info{};
  if (!owner || !AdminsOrSystem(owner))
    why = u"its owner is neither the administrators nor the system";
  else if (!dacl || !GetAclInformation(dacl, &info, sizeof info, AclSizeInformation))
    why = u"it has no access list";
  for (DWORD i = 0; !why && i < info.AceCount; ++i) {
    LPVOID ace = nullptr;
    if (!GetAce(dacl, i, &ace) || GrantsOthers(static_cast<const BYTE *>(ace), writes))
      why = u"its access list lets others than the administrators and the system change it";
  }
  LocalFree(sd);
  return why;
}

std::u16string FolderOf(const std::u16string &path) {
  size_t slash = path.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// A plug-in refused for what others may do to it goes to the Application log
// once per file and process, so a job without it can be explained. The
// platform keeps the record: this module may be unloaded and loaded again.
void ReportRefused(const std::u16string &path, const std::u16string &why) {
  DWORD keep = GetLastError();
  LPCWSTR strings[2] = {path.c_str(), why.c_str()};
  PlatReportOncePerFile(path.c_str(), kEventSource, EVENTLOG_WARNING_TYPE, kEventPluginRefused, 2, strings);
  SetLastError(keep);
}

} // namespace

std::u16string PluginRefusal(const std::u16string &path, bool &unread) {
  SetLastError(ERROR_SUCCESS);
  const char16_t *why = OthersMayChange(path, kFileWrites);
  std::u16string refusal = why ? std::u16string(u"the file: ") + why : std::u16string();
  const std::u16string folder = FolderOf(path);
  if (!why && (why = OthersMayChange(folder, kFolderWrites))) refusal = u"its folder " + folder + u": " + why;
  unread = why == kUnread;
  return refusal;
}

Switches &Settings() {
  static Switches s;
  return s;
}

Context *LiveContext(PVOID pci) {
  std::lock_guard<std::mutex> g(g_lock);
  auto *c = static_cast<Context *>(pci);
  return g_live.count(c) ? c : nullptr;
}

Context::Context() {
  uiObj.cbSize = sizeof uiObj;
  uiObj.pOemUIProcs = &procs;
  procs.DrvGetDriverSetting = ProcGetDriverSetting;
  procs.DrvUpdateUISetting = ProcUpdateUISetting;
  std::lock_guard<std::mutex> g(g_lock);
  g_live.insert(this);
}

Context::~Context() {
  plugin.Unload();
  if (heap) HeapDestroy(heap);
  if (ownPrinter && printer) ClosePrinter(printer);
  std::lock_guard<std::mutex> g(g_lock);
  g_live.erase(this);
}

bool Context::Open(HANDLE callerHandle, LPCWSTR printerName, bool loadPlugin) {
  if (callerHandle) {
    printer = callerHandle;
  } else {
    PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!printerName || !OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, &use)) return false;
    ownPrinter = true;
  }
  // Each read below that runs out of memory fails the call: taken for
  // absence, it would go on without the driver's files or settings.
  std::vector<BYTE> pi;
  if (!Query([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(printer, 2, b, n, need); }, pi))
    return false;
  name = reinterpret_cast<PRINTER_INFO_2W *>(pi.data())->pPrinterName;
  WCHAR dir[MAX_PATH] = {};
  DWORD need = 0;
  if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &need))
    driverDir = std::u16string(dir) + u"\\3\\";
  else if (qxpt::OutOfMemory())
    return false;
  // Dependent files: the INI whose [OEMFiles] names a user-interface plug-in.
  std::vector<BYTE> di;
  if (Query([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverW(printer, nullptr, 3, b, n, need); },
            di)) {
    auto *d = reinterpret_cast<DRIVER_INFO_3W *>(di.data());
    for (LPCWSTR f = d->pDependentFiles; f && *f; f += std::u16string_view(f).size() + 1) {
      std::u16string path(f);
      if (path.find(u'\\') == std::u16string::npos) path = driverDir + path;
      dependentFiles.push_back(path);
    }
  } else if (qxpt::OutOfMemory()) {
    return false;
  }
  for (const std::u16string &path : dependentFiles) {
    if (!EndsWith(path, u".ini")) continue;
    WCHAR value[128] = {};
    SetLastError(ERROR_SUCCESS);
    if (GetPrivateProfileStringW(u"OEMFiles", u"OEMConfigFile1", u"", value, 128, path.c_str()) && *value) {
      pluginIni = path;
      pluginUi = PluginPath(value);
      if (loadPlugin && pluginUi.empty() && qxpt::OutOfMemory()) return false;
    } else if (qxpt::OutOfMemory()) {
      return false;
    }
  }
  if (!pluginIni.empty()) {
    size_t dot = pluginIni.find(u'.', pluginIni.find_last_of(u'\\') + 1);
    ppdPath = pluginIni.substr(0, dot + 1) + u"PPD";
    std::string ppdText;
    if (!ReadHostFile(ppdPath, ppdText)) return false;
    ppdLoaded = ParsePpd(ppdText, ppd);
  }
  if (!LoadInstalled(*this)) return false;
  // A plug-in that could not be loaded for lack of memory fails the call:
  // it would go on without the plug-in's settings and job lines.
  if (loadPlugin && !pluginUi.empty() && !plugin.Load(pluginUi, &helper) && plugin.noMemory) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

std::u16string Context::PluginPath(const std::u16string &file) const {
  SetLastError(ERROR_SUCCESS);
  if (driverDir.empty() || !qxpt::IsPlainFileName(file.c_str())) return {};
  const std::u16string path = driverDir + file;
  if (lstrcmpiW(path.c_str(), pluginIni.c_str()) == 0) return {};
  if (std::none_of(dependentFiles.begin(), dependentFiles.end(),
                   [&](const std::u16string &d) { return lstrcmpiW(d.c_str(), path.c_str()) == 0; }))
    return {};
  bool unread = false;
  std::u16string refusal = PluginRefusal(path, unread);
  if (refusal.empty()) return path;
  if (!unread) ReportRefused(path, refusal);
  return {};
}

DWORD Context::OemSize() const {
  if (devmode.size() < kPublicSize + sizeof(HostPrivate)) return 0;
  return DWORD(devmode.size() - kPublicSize - sizeof(HostPrivate));
}

std::string Context::Selection(int feature) const {
  if (feature < 0 || size_t(feature) >= ppd.features.size()) return {};
  const PpdFeature &f = ppd.features[size_t(feature)];
  if (f.installable) {
    auto it = installed.find(f.keyword);
    return it == installed.end() ? f.options.empty() ? std::string() : f.options[f.defaultIndex].keyword : it->second;
  }
  if (devmode.size() < kPublicSize + sizeof(HostPrivate) || size_t(feature) >= sizeof(HostPrivate::selections))
    return {};
  size_t sel = reinterpret_cast<const HostPrivate *>(devmode.data() + kPublicSize)->selections[feature];
  if (sel >= f.options.size()) sel = f.defaultIndex;
  return f.options.empty() ? std::string() : f.options[sel].keyword;
}

bool Context::Conflicts(int feature, int option) const {
  const PpdFeature &f = ppd.features[size_t(feature)];
  const std::string &opt = f.options[size_t(option)].keyword;
  auto matches = [&](const std::string &kw, const std::string &o, const std::string &value) {
    (void)kw;
    return o.empty() ? !OffOption(value) : o == value;
  };
  for (const PpdConstraint &k : ppd.constraints) {
    // Either side may be the feature being changed.
    for (int side = 0; side < 2; ++side) {
      const std::string &mine = side ? k.feature2 : k.feature1, &mineOpt = side ? k.option2 : k.option1;
      const std::string &other = side ? k.feature1 : k.feature2, &otherOpt = side ? k.option1 : k.option2;
      if (mine != f.keyword || !matches(mine, mineOpt, opt)) continue;
      int oi = ppd.Index(other);
      if (oi >= 0 && matches(other, otherOpt, Selection(oi))) return true;
    }
  }
  return false;
}

bool Context::Select(int feature, int option) {
  if (feature < 0 || size_t(feature) >= ppd.features.size()) return false;
  const PpdFeature &f = ppd.features[size_t(feature)];
  if (option < 0 || size_t(option) >= f.options.size() || Conflicts(feature, option)) return false;
  if (f.installable) {
    installed[f.keyword] = f.options[size_t(option)].keyword;
  } else {
    if (size_t(feature) >= sizeof(HostPrivate::selections)) return false;
    Private()->selections[feature] = BYTE(option);
  }
  return true;
}

// ---- the plug-in ---------------------------------------------------------------
void *CreatePluginObject(const std::u16string &path, REFCLSID clsid, REFIID newer, REFIID older, HMODULE &module,
                         bool &isNewer) {
  isNewer = false;
  SetLastError(ERROR_SUCCESS);
  module = LoadLibraryW(path.c_str());
  if (!module) return nullptr;
  auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void *>(GetProcAddress(module, "DllGetClassObject")));
  IClassFactory *factory = nullptr;
  void *obj = nullptr;
  HRESULT hr = get ? get(clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory)) : E_NOINTERFACE;
  if (SUCCEEDED(hr) && factory) {
    // The older interface is asked only when the newer one is not there, not
    // when memory ran out making it.
    hr = factory->CreateInstance(nullptr, newer, &obj);
    if (SUCCEEDED(hr) && obj)
      isNewer = true;
    else if (obj = nullptr; hr != E_OUTOFMEMORY && FAILED(hr = factory->CreateInstance(nullptr, older, &obj)))
      obj = nullptr;
    factory->Release();
  }
  if (!obj) {
    FreePluginModule(module);
    SetLastError(hr == E_OUTOFMEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS);
  }
  return obj;
}

void FreePluginModule(HMODULE &module) {
  if (module) {
    if (auto can = reinterpret_cast<LPFNCANUNLOADNOW>(reinterpret_cast<void *>(GetProcAddress(module, "DllCanUnloadNow"))))
      can();
    FreeLibrary(module);
  }
  module = nullptr;
}

bool UiPlugin::Load(const std::u16string &path, IUnknown *helper) {
  ui = static_cast<IPrintOemUI *>(CreatePluginObject(path, CLSID_OEMUI, IID_IPrintOemUI2, IID_IPrintOemUI, module, v2));
  noMemory = !ui && qxpt::OutOfMemory();
  if (!ui) return false;
  ui->PublishDriverInterface(helper);
  DWORD need = 0;
  if (FAILED(ui->GetInfo(OEMGI_GETSIGNATURE, &signature, sizeof signature, &need))) signature = 0;
  return true;
}

void UiPlugin::Unload() {
  if (ui) ui->Release();
  ui = nullptr;
  v2 = false;
  FreePluginModule(module);
}

// ---- the helper interface --------------------------------------------------------
HRESULT DriverUiHelper::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverUI)) {
    *ppv = static_cast<IPrintOemDriverUI *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
// The helper lives as long as its context; counts are kept for balance only.
ULONG DriverUiHelper::AddRef() { return ULONG(InterlockedIncrement(&refs_)); }
ULONG DriverUiHelper::Release() { return ULONG(InterlockedDecrement(&refs_)); }

HRESULT DriverUiHelper::DrvGetDriverSetting(PVOID pci, PCSTR feature, PVOID out, DWORD cb, PDWORD needed,
                                            PDWORD returned) {
  Context *c = LiveContext(pci);
  if (!c || !feature || !needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_INVALIDARG;
  }
  if (returned) *returned = 0;
  if (ULONG_PTR(feature) < 0x10000) {
    // Predefined settings of the private DEVMODE part.
    DWORD value;
    switch (ULONG_PTR(feature)) {
    case OEMGDS_PSDM_DIALECT: value = c->Private()->dwDialect; break;
    case OEMGDS_PSDM_NUP: value = c->Private()->dwNup; break;
    default: SetLastError(ERROR_NOT_SUPPORTED); return E_NOTIMPL;
    }
    *needed = sizeof value;
    if (!out || cb < sizeof value) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return E_OUTOFMEMORY;
    }
    memcpy(out, &value, sizeof value);
    if (returned) *returned = 1;
    return S_OK;
  }
  int fi = c->ppd.Index(feature);
  if (fi < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_INVALIDARG;
  }
  std::string option = c->Selection(fi);
  *needed = DWORD(option.size() + 1);
  if (!out || cb < *needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return E_OUTOFMEMORY;
  }
  memcpy(out, option.c_str(), option.size() + 1);
  if (returned) *returned = 1;
  return S_OK;
}

HRESULT DriverUiHelper::DrvUpgradeRegistrySetting(HANDLE, PCSTR, PCSTR) { return E_NOTIMPL; }

std::vector<std::string> &UpdateRecord() {
  static std::vector<std::string> r;  // gone with the module
  return r;
}

HRESULT DriverUiHelper::DrvUpdateUISetting(PVOID pci, PVOID pOptItem, DWORD previous, DWORD mode) {
  Context *c = LiveContext(pci);
  auto *item = static_cast<OPTITEM *>(pOptItem);
  if (!c || !item) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_INVALIDARG;
  }
  // The record: "<keyword or item id>=<selection> mode=<mode> ok|refused".
  auto *u = reinterpret_cast<USERDATA *>(item->UserData);
  std::string line = u && u->pKeyWordName ? std::string(u->pKeyWordName)
                                          : "item" + std::to_string(u ? u->dwItemID : 0);
  line += '=';
  line += std::to_string(item->Sel);
  line += " mode=";
  line += std::to_string(mode);
  bool ok = ApplyItem(*c, *item);
  {
    std::lock_guard<std::mutex> g(g_lock);
    UpdateRecord().push_back(line + (ok ? " ok" : " refused"));
  }
  if (!ok) {
    item->Sel = LONG(previous);
    return E_FAIL;
  }
  return S_OK;
}

std::string UpdateRecordLine(size_t i) {
  std::lock_guard<std::mutex> g(g_lock);
  return i < UpdateRecord().size() ? UpdateRecord()[i] : std::string();
}

void ClearUpdateRecord() {
  std::lock_guard<std::mutex> g(g_lock);
  UpdateRecord().clear();
}

} // namespace pshost
