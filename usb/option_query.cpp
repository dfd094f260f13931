// ReadPrinterOptionUSB: claim the printer's port, pause the other queues on
// it, send the option query through the USB access library, parse the
// replies, write the option file and put everything back.
#include "option_query.h"
#include <cstdio>
#include <cstring>
#include <new>

namespace qxusbext {
namespace {

// Asks a printer which options it has and keeps the answers as an ini section named after the
// printer. Run drives one query from Reset to ReleaseClaimObjects, and each stage leaves its
// findings in a single OptionQueryContext for the next. AttachProcess creates that context and
// loads the USB library, DetachProcess frees both, and ReadPrinterOption lets one caller at a time
// use them. The undo steps look at what was really done, so a query that stops early goes through
// the same cleanup as a complete one.
constexpr char kDataFileName[] = "\\Qxusbext.dat";
constexpr char kClaimSection[] = "XUAC_SHEARD_MEM_";
constexpr char kClaimMutex[] = "XUAC_SHEARD__MUTEX_";
constexpr DWORD kReplyBufferSize = 10240;
constexpr DWORD kWriteTimeout = 5000;
// Milliseconds, compared only after a read has returned, so the whole exchange can last longer
// than this by the length of one read.
constexpr DWORD kReplyLimit = 45000;
// The claim mutex is held only while the flag is looked at or changed.
constexpr DWORD kClaimWait = 2000;

HGLOBAL g_context = nullptr;
CRITICAL_SECTION g_call; // calls of one process run one after the other

// Text that is too long is cut to MAX_PATH - 1 characters and still terminated; a null source
// gives an empty string.
void CopyText(CHAR (&to)[MAX_PATH], const char *from) {
  std::snprintf(to, sizeof to, "%s", from ? from : "");
}

// PRINTER_INFO_2A of an open printer, in its own buffer.
std::vector<BYTE> PrinterInfo(HANDLE printer) {
  // The first call only asks for the size. If the data grows before the second call, that call
  // fails and the result is empty.
  DWORD need = 0;
  GetPrinterA(printer, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  if (!need || !GetPrinterA(printer, 2, buf.data(), need, &need)) return {};
  return buf;
}

// The result and the strings it refers to lie inside the buffer, so they are valid only until the
// buffer is reassigned or destroyed.
const PRINTER_INFO_2A *Info2(const std::vector<BYTE> &buf) {
  return buf.size() >= sizeof(PRINTER_INFO_2A) ? reinterpret_cast<const PRINTER_INFO_2A *>(buf.data()) : nullptr;
}

// Pausing and resuming a queue need administrative access to it, which a default open does not ask
// for.
HANDLE OpenFull(const char *name) {
  PRINTER_DEFAULTSA full{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  return OpenPrinterA(const_cast<LPSTR>(name), &h, &full) ? h : nullptr;
}

// Port and driver of the printer, and its capability file among the driver's dependent files.
void DescribePrinter(OptionQueryContext &ctx) {
  HANDLE h = nullptr;
  // On failure the port and driver stay empty as Reset left them, and QueryMask then falls back to
  // 255.
  if (!OpenPrinterA(ctx.printerName, &h, nullptr)) return;
  std::vector<BYTE> info = PrinterInfo(h);
  if (const PRINTER_INFO_2A *p = Info2(info)) {
    CopyText(ctx.portName, p->pPortName);
    CopyText(ctx.driverName, p->pDriverName);
  }
  DWORD need = 0;
  GetPrinterDriverA(h, nullptr, 3, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  if (need && GetPrinterDriverA(h, nullptr, 3, buf.data(), need, &need)) {
    auto *d = reinterpret_cast<const DRIVER_INFO_3A *>(buf.data());
    // The dependent files form one block of terminated strings ending with an empty one, so each
    // step skips a string and its terminator. The first name containing .CAP in capitals wins.
    for (const char *f = d->pDependentFiles; f && *f; f += std::strlen(f) + 1) {
      if (!std::strstr(f, ".CAP")) continue;
      if (std::strchr(f, '\\') && std::strchr(f, ':')) {
        CopyText(ctx.capabilityFile, f);
      } else if (d->pDriverPath) {
        // A bare file name is looked for beside the driver: with driver path C:\drv\a.dll, the
        // name X.CAP becomes C:\drv\X.CAP.
        std::string folder = d->pDriverPath;
        folder.erase(folder.rfind('\\') == std::string::npos ? 0 : folder.rfind('\\'));
        const char *last = std::strrchr(f, '\\');
        CopyText(ctx.capabilityFile, (folder + "\\" + (last ? last + 1 : f)).c_str());
      }
      break;
    }
  }
  ClosePrinter(h);
}

// The query mask from USBAutoConfig of the model section named by the
// driver's key (exact case) in section Capability.
DWORD QueryMask(OptionQueryContext &ctx) {
  CopyText(ctx.autoConfig, "Default");
  if (!ctx.capabilityFile[0] || !ctx.driverName[0]) return 255;
  std::vector<char> keys(32768);
  // With a null key name the call returns all key names of the section. They are compared here
  // with strcmp because the profile functions ignore case and would accept a driver name that
  // differs in it.
  DWORD n = GetPrivateProfileStringA("Capability", nullptr, "", keys.data(), DWORD(keys.size()), ctx.capabilityFile);
  bool found = false;
  for (const char *k = keys.data(); k < keys.data() + n && *k; k += std::strlen(k) + 1)
    found |= std::strcmp(k, ctx.driverName) == 0;
  if (!found) return 255;
  char model[MAX_PATH] = {};
  GetPrivateProfileStringA("Capability", ctx.driverName, "", model, sizeof model, ctx.capabilityFile);
  GetPrivateProfileStringA(model, "USBAutoConfig", "Default", ctx.autoConfig, sizeof ctx.autoConfig,
                           ctx.capabilityFile);
  if (!ctx.autoConfig[0] || std::strcmp(ctx.autoConfig, "Default") == 0) return 255;
  DWORD value = 0;
  // Reading stops at the first character that is not a digit, and only the low byte is kept: 12abc
  // gives 12, and 300 gives 44.
  for (const char *c = ctx.autoConfig; *c >= '0' && *c <= '9'; ++c) value = value * 10 + DWORD(*c - '0');
  return value & 0xFF;
}

// The security of the claim objects: both belong to the system, the
// administrators and the user running the query, and to no one else.
struct ClaimSecurity {
  // Both descriptors point into the ACL arrays of the same object, so it must be neither copied
  // nor moved after Build, and must live until the claim objects are created.
  SECURITY_DESCRIPTOR section{};
  SECURITY_DESCRIPTOR mutex{};
  BYTE sectionAcl[256] = {};
  BYTE mutexAcl[256] = {};
  BYTE sids[3][SECURITY_MAX_SID_SIZE] = {};

  // The user of the process's token, into sids[2].
  bool ReadOwner() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD size = 0;
    bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
              CopySid(SECURITY_MAX_SID_SIZE, sids[2], reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid);
    CloseHandle(token);
    return ok;
  }
  // The 256 bytes hold the worst case: an 8-byte ACL header plus three entries of 8 bytes and a
  // SID of up to 68 make 236. A DACL that is present and not null denies everyone it does not
  // list.
  static bool Grant(SECURITY_DESCRIPTOR &sd, BYTE (&aclBytes)[256], DWORD rights, BYTE (&who)[3][SECURITY_MAX_SID_SIZE]) {
    auto *acl = reinterpret_cast<PACL>(aclBytes);
    if (!InitializeAcl(acl, sizeof aclBytes, ACL_REVISION)) return false;
    for (auto &sid : who)
      if (!AddAccessAllowedAce(acl, ACL_REVISION, rights, sid)) return false;
    return InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) && SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  }
  bool Build() {
    DWORD size = SECURITY_MAX_SID_SIZE;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, sids[0], &size)) return false;
    // The call replaces size with the length it used, so the full capacity has to be set again
    // before the next SID.
    size = SECURITY_MAX_SID_SIZE;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sids[1], &size)) return false;
    return ReadOwner() && Grant(section, sectionAcl, FILE_MAP_ALL_ACCESS, sids) &&
           Grant(mutex, mutexAcl, MUTEX_ALL_ACCESS, sids);
  }
};

// Whether the claim mutex was had within the bound: a process that holds it
// longer makes the call fail, as a silent printer does, without touching the
// option file.
bool TakeClaimMutex(HANDLE mutex) {
  DWORD r = WaitForSingleObject(mutex, kClaimWait);
  // An abandoned mutex also belongs to the waiter: its former owner ended without releasing it, so
  // it must be released here like any other.
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

// Creates or opens the port's claim objects and takes the claim when it is free.
bool Claim(OptionQueryContext &ctx, ClaimSecurity &security) {
  if (!security.Build()) return false;
  std::string section = std::string(kClaimSection) + ctx.portName;
  std::string mutexName = std::string(kClaimMutex) + ctx.portName;
  ctx.claimSecurity = {sizeof(SECURITY_ATTRIBUTES), &security.section, FALSE};
  ctx.claimMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &ctx.claimSecurity, PAGE_READWRITE, 0, sizeof(DWORD),
                                        section.c_str());
  if (!ctx.claimMapping) return false;
  // The error code tells a new section from an existing one and must be read before the next
  // system call overwrites it.
  bool fresh = GetLastError() != ERROR_ALREADY_EXISTS;
  ctx.claimView = MapViewOfFile(ctx.claimMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(DWORD));
  SECURITY_ATTRIBUTES mutexSecurity{sizeof(SECURITY_ATTRIBUTES), &security.mutex, FALSE};
  ctx.claimMutex = CreateMutexA(&mutexSecurity, FALSE, mutexName.c_str());
  if (!ctx.claimView || !ctx.claimMutex) return false;
  auto *flag = static_cast<volatile DWORD *>(ctx.claimView);
  if (!TakeClaimMutex(ctx.claimMutex)) return false;
  if (fresh) *flag = 0;
  // The flag, not the mutex, carries the claim through the long exchange. When another process has
  // set it, claimed stays FALSE and the caller gives up without waiting for it.
  if (*flag == 0) {
    *flag = 1;
    ctx.claimed = TRUE;
  }
  ReleaseMutex(ctx.claimMutex);
  return ctx.claimed != FALSE;
}

// The flag is cleared also when the mutex is not had in time: while this
// call holds the claim no other process changes it.
void GiveUpClaim(OptionQueryContext &ctx) {
  // Without this test, a call that lost the claim would clear the flag of the process that holds
  // it.
  if (!ctx.claimed) return;
  bool locked = TakeClaimMutex(ctx.claimMutex);
  *static_cast<volatile DWORD *>(ctx.claimView) = 0;
  if (locked) ReleaseMutex(ctx.claimMutex);
  ctx.claimed = FALSE;
}

// Runs after a failed Claim too, when some of the objects may be missing, hence the separate
// tests. GiveUpClaim has to come first because it uses the view and the mutex.
void ReleaseClaimObjects(OptionQueryContext &ctx) {
  if (ctx.claimView) UnmapViewOfFile(ctx.claimView);
  if (ctx.claimMapping) CloseHandle(ctx.claimMapping);
  if (ctx.claimMutex) CloseHandle(ctx.claimMutex);
  ctx.claimView = nullptr;
  ctx.claimMapping = ctx.claimMutex = nullptr;
}

std::vector<QueueNode> LocalQueues() {
  DWORD need = 0, count = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need);
  std::vector<QueueNode> list;
  if (!need || !EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), need, &need, &count)) return list;
  auto *p = reinterpret_cast<const PRINTER_INFO_2A *>(buf.data());
  // Names are copied into strings because the printer information points into a buffer that ends
  // with this function.
  for (DWORD i = 0; i < count; ++i)
    list.push_back({false, p[i].pPrinterName ? p[i].pPrinterName : "", p[i].pPortName ? p[i].pPortName : "",
                    p[i].Status});
  return list;
}

// Every queue on the printer's port: opened with full access, free of jobs,
// and paused unless it is the printer itself or paused already.
bool PrepareQueues(OptionQueryContext &ctx) {
  // A failure returns at once and leaves earlier queues paused; their pausedHere marks let
  // ResumeQueues, which Run calls in either case, find them.
  for (QueueNode &q : *ctx.queues) {
    if (q.port != ctx.portName) continue;
    HANDLE h = OpenFull(q.name.c_str());
    if (!h) return false;
    const PRINTER_INFO_2A *info;
    std::vector<BYTE> buf = PrinterInfo(h);
    bool ok = (info = Info2(buf)) && info->cJobs == 0;
    if (ok) {
      q.status = info->Status;
      if (q.name != ctx.printerName && !(q.status & PRINTER_STATUS_PAUSED)) {
        ok = SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE) != FALSE;
        q.pausedHere = ok;
        // A job may have arrived between the first count and the pause, so the count is read
        // again. The new buffer invalidates the old info pointer, which is why it is fetched anew.
        buf = PrinterInfo(h);
        ok = ok && (info = Info2(buf)) && info->cJobs == 0;
      }
    }
    ClosePrinter(h);
    if (!ok) return false;
  }
  return true;
}

void ResumeQueues(OptionQueryContext &ctx) {
  for (QueueNode &q : *ctx.queues) {
    if (!q.pausedHere) continue;
    if (HANDLE h = OpenFull(q.name.c_str())) {
      SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_RESUME);
      ClosePrinter(h);
    }
    q.pausedHere = false;
  }
}

// The printer's own queue is never paused, so a job may have entered it since PrepareQueues
// looked; this repeats the check just before sending.
bool OwnQueueIdle(const OptionQueryContext &ctx) {
  HANDLE h = nullptr;
  if (!OpenPrinterA(const_cast<LPSTR>(ctx.printerName), &h, nullptr)) return false;
  std::vector<BYTE> buf = PrinterInfo(h);
  const PRINTER_INFO_2A *info = Info2(buf);
  bool idle = info && info->cJobs == 0;
  ClosePrinter(h);
  return idle;
}

// Sends the query and reads until every line sent is echoed.
bool Exchange(OptionQueryContext &ctx, DWORD mask, const std::string &query, std::vector<char> &replies,
              DWORD *used) {
  PFN_USB_IO_IF io = ctx.usbIoIf;
  if (!io) return false; // the open fails as the binding's -120
  HGLOBAL device = nullptr;
  ULONG_PTR open[3] = {ULONG_PTR(ctx.printerName), ULONG_PTR(ctx.portName), 1};
  if (io(1, &device, open) != 0) return false;
  bool ok = false;
  DWORD count = 0;
  ULONG_PTR write[4] = {ULONG_PTR(query.data()), query.size(), ULONG_PTR(&count), kWriteTimeout};
  if (io(3, device, write) == 0) {
    Sleep(500);
    ULONGLONG start = GetTickCount64();
    for (;;) {
      // Each read appends behind the earlier bytes, so RepliesComplete judges all the text
      // received so far, even when an answer arrives in pieces.
      DWORD room = DWORD(replies.size()) - *used;
      if (room == 0) break; // full and still lacking answers
      DWORD n = 0;
      ULONG_PTR read[4] = {ULONG_PTR(replies.data() + *used), room, ULONG_PTR(&n), 0};
      if (io(4, device, read) != 0) break;
      *used += n < room ? n : room;
      if (RepliesComplete(mask, replies.data(), *used)) {
        ok = true;
        break;
      }
      // Tested after the completeness check, so an answer that arrives with the last read still
      // counts.
      if (GetTickCount64() - start >= kReplyLimit) break;
      Sleep(100);
    }
  }
  ULONG_PTR none[1] = {0};
  // Every path after a successful open ends here, so the device handle is closed after failed
  // writes and reads as well.
  io(2, device, none);
  return ok;
}

bool WriteDataFile(const OptionQueryContext &ctx) {
  std::string path = std::string(ctx.appDataFolder) + kDataFileName;
  // CREATE_ALWAYS empties the file, so no key of an earlier query survives. The handle is closed
  // at once because it shares nothing and would keep the profile functions out.
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  char text[32];
  auto put = [&](const char *key, const char *format, long value) {
    std::snprintf(text, sizeof text, format, value);
    return WritePrivateProfileStringA(ctx.printerName, key, text, path.c_str()) != FALSE;
  };
  bool ok = put("Installed", "%ld", long(ctx.installed));
  if (ctx.punchType) ok &= put("PunchType", "%ld", long(ctx.punchType));
  LONG megabytes = 0;
  // RAM is left out when the answer is empty, contains a question mark or cannot be parsed; a
  // parsed 512 is stored as 512MB.
  if (ctx.memory[0] && !std::strchr(ctx.memory, '?') && MemoryMegabytes(ctx.memory, &megabytes))
    ok &= put("RAM", "%ldMB", long(megabytes));
  // The -1 set by Reset means no answer, and the key is then omitted.
  if (ctx.jobLimitation == 0 || ctx.jobLimitation == 1) ok &= put("JobLimitationMode", "%ld", long(ctx.jobLimitation));
  return ok;
}

// The folders and the USB library entry set by AttachProcess are kept. Handles are only forgotten
// here, not closed, so the previous query must already have released them.
void Reset(OptionQueryContext &ctx, LPCSTR printerName) {
  CopyText(ctx.printerName, printerName);
  ctx.driverName[0] = ctx.portName[0] = ctx.capabilityFile[0] = ctx.autoConfig[0] = 0;
  ctx.installed = 0;
  ctx.punchType = 0;
  ctx.memory[0] = 0;
  ctx.jobLimitation = -1;
  ctx.queues = nullptr;
  ctx.claimView = nullptr;
  ctx.claimMapping = ctx.claimMutex = nullptr;
  ctx.claimed = FALSE;
  ctx.claimSecurity = {};
}

BOOL Run(OptionQueryContext &ctx, LPCSTR printerName) {
  Reset(ctx, printerName);
  DescribePrinter(ctx);
  DWORD mask = QueryMask(ctx);
  ClaimSecurity security;
  BOOL result = FALSE;
  if (Claim(ctx, security)) {
    std::vector<QueueNode> queues = LocalQueues();
    ctx.queues = &queues;
    if (!queues.empty() && PrepareQueues(ctx)) {
      std::string query = BuildQuery(mask);
      std::vector<char> replies(kReplyBufferSize);
      DWORD used = 0;
      bool answered = OwnQueueIdle(ctx) && Exchange(ctx, mask, query, replies, &used);
      if (answered) {
        OptionAnswers a = ParseReplies(mask, replies.data(), used);
        ctx.installed = a.installed;
        ctx.punchType = a.punchType;
        std::snprintf(ctx.memory, sizeof ctx.memory, "%s", a.memory.c_str());
        ctx.jobLimitation = a.jobLimitation;
      }
      // The file is written even without an answer: it then holds Installed as 0 and no optional
      // keys, and the call still returns FALSE.
      bool written = WriteDataFile(ctx);
      result = answered && written;
    }
    // Queues resume before the claim is given up; otherwise the next claimant could find them
    // paused, leave them so, and have them resumed in the middle of its own query.
    ResumeQueues(ctx);
    ctx.queues = nullptr;
    GiveUpClaim(ctx);
  }
  ReleaseClaimObjects(ctx);
  return result;
}

} // namespace

bool AttachProcess(LPCWSTR ownFolder) {
  // Initialized before anything can fail, so DetachProcess can delete it after a failed attach
  // too.
  InitializeCriticalSection(&g_call);
  g_context = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(OptionQueryContext));
  auto *ctx = g_context ? static_cast<OptionQueryContext *>(GlobalLock(g_context)) : nullptr;
  if (!ctx) return false;
  ctx->size = sizeof(OptionQueryContext);
  GetModuleFileNameA(nullptr, ctx->exeFolder, sizeof ctx->exeFolder);
  if (char *slash = std::strrchr(ctx->exeFolder, '\\')) *slash = 0;
  SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, ctx->appDataFolder);
  // The USB access library beside this one, where the package installs both.
  std::basic_string<WCHAR> path = std::basic_string<WCHAR>(ownFolder) + TEXT("\\QXEXTUAC.DLL");
  // A missing library does not fail the attach: usbIoIf stays null from the zeroed allocation, and
  // Exchange then reports failure.
  ctx->usbLibrary = LoadLibraryW(path.c_str());
  if (ctx->usbLibrary)
    ctx->usbIoIf = reinterpret_cast<PFN_USB_IO_IF>(reinterpret_cast<void *>(GetProcAddress(ctx->usbLibrary, "USB_IO_IF")));
  ctx->jobLimitation = -1;
  GlobalUnlock(g_context);
  return true;
}

// The library handle is stored in the context, so the library is freed before that memory. No
// query may be running at this point.
void DetachProcess() {
  if (g_context) {
    if (auto *ctx = static_cast<OptionQueryContext *>(GlobalLock(g_context))) {
      if (ctx->usbLibrary) FreeLibrary(ctx->usbLibrary);
      GlobalUnlock(g_context);
    }
    GlobalFree(g_context);
    g_context = nullptr;
  }
  DeleteCriticalSection(&g_call);
}

BOOL ReadPrinterOption(LPCSTR printerName) {
  if (!g_context) return FALSE;
  // Held for the whole query because all callers share one context, so a second caller may wait as
  // long as the first one's printer takes to answer.
  EnterCriticalSection(&g_call);
  BOOL result = FALSE;
  if (auto *ctx = static_cast<OptionQueryContext *>(GlobalLock(g_context))) {
    result = Run(*ctx, printerName);
    GlobalUnlock(g_context);
  }
  LeaveCriticalSection(&g_call);
  return result;
}

} // namespace qxusbext
