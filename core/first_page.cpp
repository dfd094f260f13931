// Page starts of a document: the job's information for the renderer's job
// header at the first page, the TrueType substitution table after a reset,
// and the print-to-file path.
#include <cstring>
#include <utility>
#include <vector>
#include "capfile.h"
#include "datafile.h"
#include "devmode.h"
#include "document_events.h"
#include "font_substitutions.h"
#include "job_strings.h"
#include "jobinfo_api.h"
#include "model_record_queries.h"
#include "number_text.h"
#include "print_time.h"
#include "private_escapes.h"
#include "string_ids.h"

namespace qxpt {
namespace {

// Prepares the renderer's job data at the start of a page: PageStartWork runs the steps, and they
// hand their results over as escapes through SendItem. While no page has been counted it sends the
// system version, job-information lines, protection and stamp, files, job texts, value code and
// user authentication, in that order; the substitution table goes out after a reset and the output
// path when printing to file. The steps share the EventContext, whose noMemory flag is set on a
// shortage and not cleared here. PageStartWork tests that flag between steps and fails with -1,
// leaving both page counters as they were.
constexpr int kAuthTextBytes = 64;

// Wipes a buffer that held a secret before it goes.
struct Wiped {
  // Declare a Wiped after the buffer it covers: locals are destroyed in reverse order, so the
  // bytes are cleared while the buffer still exists.
  void *data;
  size_t size;
  // SecureZeroMemory is used because a plain memset just before the buffer dies may be optimised
  // away.
  ~Wiped() { SecureZeroMemory(data, size); }
};

// What a step holds, given back on every way out (an exception for the
// guard included).
struct HeldLibrary {
  // Null when the load failed. The holder must not be copied, since two holders would free the
  // same module twice.
  HMODULE module;
  ~HeldLibrary() {
    if (module) FreeLibrary(module);
  }
};
struct HeldBlock {
  void *block;
  ~HeldBlock() {
    if (block) GlobalFree(block);
  }
};

// A whole file; false when it does not open or cannot be read. Out of memory
// is reported in *noMemory.
bool ReadWholeFile(LPCWSTR path, std::vector<BYTE> &out, bool *noMemory) {
  // Sharing for reading only makes the open fail while another process has the file open for
  // writing; the caller then treats the file as absent.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(file, nullptr);
  bool ok = size != INVALID_FILE_SIZE;
  if (ok) {
    try {
      // An empty file succeeds with an empty vector, so callers still send its item, with size 0.
      out.assign(size, 0);
    } catch (const std::bad_alloc &) {
      *noMemory = true;
      ok = false;
    }
  }
  DWORD read = 0;
  // A short read counts as failure, so a partly filled buffer is not handed on.
  if (ok && size) ok = ReadFile(file, out.data(), size, &read, nullptr) && read == size;
  CloseHandle(file);
  return ok;
}

void SystemFile(LPCWSTR name, LPWSTR out, int cch) {
  WCHAR folder[kPathChars];
  UINT n = GetSystemDirectoryW(folder, kPathChars);
  // GetSystemDirectoryW returns the size it needs when the buffer is too small, so a count of
  // kPathChars or more means that folder was not filled.
  if (n == 0 || n >= UINT(kPathChars)) folder[0] = 0;
  wsprintfW(out, TEXT("%s\\%s"), folder, name);
  out[cch - 1] = 0;
}

// Whether the call that just failed ran out of memory; the page start then
// fails rather than let the job header go out without what it carries.
bool ShortOfMemory(EventContext &ctx) {
  // Relies on the last error, so callers clear it before the call they test. The answer is the
  // accumulated flag: it is also true when an earlier step ran short.
  if (OutOfMemory()) ctx.noMemory = true;
  return ctx.noMemory;
}

// Hands one item of the job to the renderer; a payload it had no memory to
// keep leaves the page start short of memory.
void SendItem(EventContext &ctx, int code, int size, const void *data) {
  // Clears any older error code, which ShortOfMemory would otherwise take for the result of this
  // escape.
  SetLastError(ERROR_SUCCESS);
  // Only a refused item that had a payload is checked for lack of memory; other refusals are
  // ignored and the page start goes on.
  if (SendEscape(ctx.hdc, code, size, data) <= 0 && size > 0 && data) ShortOfMemory(ctx);
}

void SendBytes(EventContext &ctx, int code, const std::vector<BYTE> &bytes) {
  SendItem(ctx, code, int(bytes.size()), bytes.empty() ? nullptr : bytes.data());
}

// Wide text in the ANSI code page, at most max bytes and terminated; the
// length written. A conversion that ran out of memory leaves the text empty
// and the page start short of memory.
int ToAnsi(EventContext &ctx, LPCWSTR text, char *out, int max) {
  // The result is terminated from here on, so every early return leaves a valid string.
  out[0] = 0;
  if (!text || !*text) return 0;
  SetLastError(ERROR_SUCCESS);
  // The count of -1 converts the NUL too, while the returned length leaves it out.
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, max, nullptr, nullptr) > 0) return lstrlenA(out);
  out[0] = 0;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    ShortOfMemory(ctx);
    return 0;
  }
  // Too long for the buffer: convert whole and cut.
  const int need = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::vector<char> whole;
  try {
    if (need > 0) whole.assign(size_t(need), 0);
  } catch (const std::bad_alloc &) {
    ctx.noMemory = true;
    return 0;
  }
  // Passwords pass through this function as well, so the full-length copy is wiped before the
  // vector frees it.
  Wiped wipe{whole.data(), whole.size()};
  if (need <= 0 || WideCharToMultiByte(CP_ACP, 0, text, -1, whole.data(), need, nullptr, nullptr) <= 0) {
    ShortOfMemory(ctx);
    return 0;
  }
  // Both need and max count the NUL. With need 101 and max 64, cut is 63: 63 bytes are copied and
  // out[63] gets the NUL.
  const int cut = (need < max ? need : max) - 1;
  std::memcpy(out, whole.data(), size_t(cut));
  out[cut] = 0;
  return cut;
}

// ---- job-information lines ----

void SendJobInformation(EventContext &ctx, DWORD jobId) {
  // Builds the request from the devmode and lets the job-information library format it. A cap file
  // that is not found becomes an empty name, whereas a lack of memory ends the step.
  const DevModePrivate &p = ctx.record->devMode.priv;
  WCHAR capFile[kPathChars], uaDll[kPathChars];
  SetLastError(ERROR_SUCCESS);
  if (!FindCapFile(ctx.printer, ctx.model, capFile, kPathChars)) {
    if (ShortOfMemory(ctx)) return;
    capFile[0] = 0;
  }
  SetLastError(ERROR_SUCCESS);
  const bool uaNamed = GetUaDllPath(ctx.printer, ctx.model, uaDll, kPathChars);
  if (!uaNamed && ShortOfMemory(ctx)) return;
  // The access-control form is chosen only when the model names a UA library and that file exists;
  // otherwise the plain job-information command is used.
  const bool accessControl = uaNamed && FileExists(uaDll);
  // Held until the function returns, because the function pointers taken from the library are
  // valid only while it is loaded.
  const HeldLibrary library{LoadCapLibrary(ctx.printer, ctx.model, GetJobInfoDllPath)};
  if (!library.module) {
    ShortOfMemory(ctx);
    return;
  }
  // The library's own answer for lack of memory.
  auto answered = [&ctx](DWORD answer) {
    if (answer == JIR_NO_MEMORY) ctx.noMemory = true;
    return answer;
  };
  char printer[kPathChars * 2], cap[kPathChars * 2], app[kAuthTextBytes + 1];
  ToAnsi(ctx, ctx.info->pPrinterName, printer, sizeof printer);
  ToAnsi(ctx, capFile, cap, sizeof cap);
  ToAnsi(ctx, p.printingApplicationName, app, kAuthTextBytes);
  // A conversion that ran short leaves an empty text, so stop before the library sees it.
  if (ctx.noMemory) return;
  JobInfoParam request{};
  if (accessControl) {
    // One byte longer than the devmode fields and zeroed, so a field filled to its last byte still
    // ends with a NUL.
    char account[sizeof p.accountText + 1] = {}, password[sizeof p.passwordText + 1] = {};
    Wiped wipe{password, sizeof password};
    std::memcpy(account, p.accountText, sizeof p.accountText);
    std::memcpy(password, p.passwordText, sizeof p.passwordText);
    // The request stores pointers to these local buffers, so it must not outlive this block.
    request.Type4 = JobInfoParam4{printer, cap, jobId, p.pagesPerSheet, app, p.userAuthBlock ? DWORD(JIA_ACCOUNT) : 0,
                                  account, password, 0};
    auto get = Export<PFN_GetJobInfoAccessCtrlCmd>(library.module, "GetJobInfoAccessCtrlCmd");
    DWORD size1 = 0, size2 = 0;
    // The first call passes no buffers and only asks for sizes; JIR_MORE_DATA with both sizes
    // non-zero is the answer that leads to the second call. A missing export sends nothing.
    if (get && answered(get(JOBINFO_TYPE_ACCESS_CONTROL, &request, nullptr, &size1, nullptr, &size2)) == JIR_MORE_DATA &&
        size1 && size2) {
      std::vector<char> lines(size1, 0), command(size2, 0);
      Wiped wipeCommand{command.data(), command.size()};
      DWORD written1 = size1, written2 = size2;
      if (answered(get(JOBINFO_TYPE_ACCESS_CONTROL, &request, lines.data(), &written1, command.data(), &written2)) ==
          JIR_OK) {
        // The reported length is capped at the buffer: with size2 200 and written2 260, 200 bytes
        // are sent.
        SendItem(ctx, DRVESC_SETACCESSCONTROL, int(written2 < size2 ? written2 : size2), command.data());
        SendItem(ctx, DRVESC_SETJOBINFOCMD, int(written1 < size1 ? written1 : size1), lines.data());
      }
    }
  } else {
    auto get = Export<PFN_GetJobInfoCmd>(library.module, "GetJobInfoCmd");
    // An application name selects the request type that carries it; without one the shorter form
    // is asked for.
    const bool named = app[0] != 0;
    if (named) request.Type2 = JobInfoParam2{printer, cap, jobId, p.pagesPerSheet, app, 0};
    else request.Type0 = JobInfoParam0{printer, cap, jobId, p.pagesPerSheet, 0};
    const int type = named ? JOBINFO_TYPE_JOB_APP : JOBINFO_TYPE_JOB;
    DWORD size = 0;
    if (get && answered(get(type, &request, nullptr, &size)) == JIR_MORE_DATA && size) {
      // The named form gets one byte more than the library asked for: a size of 40 gives a buffer
      // of 41, and 41 is also the length passed in.
      const DWORD capacity = named ? size + 1 : size;
      std::vector<char> lines(capacity, 0);
      DWORD written = capacity;
      if (answered(get(type, &request, lines.data(), &written)) == JIR_OK)
        SendItem(ctx, DRVESC_SETJOBINFOCMD, int(written < capacity ? written : capacity), lines.data());
    }
  }
}

// ---- the protection block and the stamp text ----

void FetchProtection(EventContext &ctx, DWORD jobId, WORD flags) {
  // Gathers the job's level 1 data, fills its gaps from the local session, and uses it for both
  // the protection block and the stamp text. A job that cannot be read for reasons other than
  // memory counts as one with every field missing.
  auto *job = static_cast<JOB_INFO_1W *>(ReadJob(ctx.printer, jobId, 1));
  if (!job && ShortOfMemory(ctx)) return;
  const HeldBlock held{job};
  JOB_INFO_1W info{};
  // A shallow copy: its strings still point into the job block, so held must live as long as info
  // is used.
  if (job) info = *job;
  // These buffers back pointers placed in info below, so they stay at function scope.
  WCHAR computer[17] = {}, user[257] = {};
  bool filled = false;
  if (!info.pPrinterName) {
    info.pPrinterName = ctx.info->pPrinterName;
    filled = true;
  }
  if (!info.pMachineName) {
    DWORD n = 17;
    if (!GetComputerNameW(computer, &n)) computer[0] = 0;
    info.pMachineName = computer;
    filled = true;
  }
  if (!info.pUserName) {
    DWORD n = 257;
    if (!GetUserNameW(user, &n)) user[0] = 0;
    info.pUserName = user;
    filled = true;
  }
  if (!info.pDocument) {
    info.pDocument = ctx.record->documentName;
    filled = true;
  }
  static const SYSTEMTIME kZero{};
  // An all-zero time means that no submission time is known. GetSystemTime fills in UTC, the same
  // base the spooler uses for Submitted.
  if (std::memcmp(&info.Submitted, &kZero, sizeof kZero) == 0) {
    GetSystemTime(&info.Submitted);
    filled = true;
  }
  // The last document's block goes first; none is left dangling if the new one fails.
  if (g_currentProtectInfo) GlobalFree(std::exchange(g_currentProtectInfo, nullptr));
  SetLastError(ERROR_SUCCESS);
  // Once a field was filled in here, the completed record is passed, since a lookup by job id
  // would not see those values. An untouched record is looked up by id with the flags.
  g_currentProtectInfo = filled ? GetProtectInfoForJobInfo(ctx.printer, ctx.model, info.pPrinterName, &info)
                                : GetProtectInfoForJob(ctx.printer, ctx.model, jobId, flags);
  if (!g_currentProtectInfo && ShortOfMemory(ctx)) return;
  DevModePrivate &p = ctx.record->devMode.priv;
  // The stamp is built here only if the protection block brings no stamp text of its own.
  const bool stamp = !g_currentProtectInfo || !g_currentProtectInfo->stampText;
  // Bit 0 of the watermark word and at least one of the low four item bits must be set; item value
  // 0x10 alone gives no stamp.
  if ((p.watermarkFlagWord & 1) && (p.jobInformationStampItems & 0xF) && stamp) {
    BuildJobInfoStampText(&info, p.stampText, p.jobInformationStampItems);
    SendItem(ctx, DRVESC_JOBINFOSTAMP, sizeof p.stampText, p.stampText);
  }
}

// ---- files ----

// Stops where memory runs out (ctx.noMemory).
void SendFiles(EventContext &ctx) {
  const DevModePrivate &p = ctx.record->devMode.priv;
  bool &noMemory = ctx.noMemory;
  if (p.sendColourSampleData && p.colourPrintingOn == 1) {
    WCHAR first[kPathChars], second[kPathChars];
    SystemFile(TEXT("CAUCPNT.DAT"), first, kPathChars);
    SystemFile(TEXT("CAUCPNV.DAT"), second, kPathChars);
    std::vector<BYTE> a, b;
    // The two files go out as a pair: if either cannot be read, neither is sent.
    if (ReadWholeFile(first, a, &noMemory) && ReadWholeFile(second, b, &noMemory)) {
      SendBytes(ctx, DRVESC_SETCAUCPNT, a);
      SendBytes(ctx, DRVESC_SETCAUCPNV, b);
    }
    if (noMemory) return;
  }
  if (p.overlayMode) {
    WCHAR section[64];
    OwnString(kIdsDefinedOverlay, TEXT("Defined Overlay"), section, 64);
    // The selection ends at the first zero id, so ids 5, 7, 0, 9 add only overlays 5 and 7.
    for (int i = 0; i < 4 && p.idsSelectedOverlays[i]; ++i) {
      OverlayEntry entry{};
      if (!ReadOverlayDefinition(&entry, p.idsSelectedOverlays[i], section)) continue;
      // Overlay mode 2 overrides the page mode stored in the overlay's definition.
      if (p.overlayMode == 2) entry.pageMode = 1;
      SendItem(ctx, DRVESC_ADDOVERLAY, sizeof entry, &entry);
    }
  }
  char jobName[257];
  int n = ToAnsi(ctx, p.jobNameEnteredPrint, jobName, sizeof jobName);
  SendItem(ctx, DRVESC_SETJOBNAME, n, jobName);
  if (noMemory) return;

  // The value-code list goes into other users' jobs: only the path of the
  // administrator-installed factory file is trusted.
  WCHAR listPath[kPathChars], factoryPath[kPathChars], init3[kPathChars];
  ResolveDataFile(TEXT("Common"), TEXT("InitDataFile3"), init3, kPathChars);
  // Both files must give a path and the two must match, ignoring case, before the list is read.
  if (GetPrivateProfileStringW(TEXT("VALCODE"), TEXT("PATH"), TEXT(""), listPath, kPathChars, g_iniPath) &&
      ReadProfileString(TEXT("ValCode"), TEXT("Path"), TEXT(""), factoryPath, kPathChars, init3) &&
      lstrcmpiW(listPath, factoryPath) == 0) {
    std::vector<BYTE> list;
    if (ReadWholeFile(listPath, list, &noMemory)) SendBytes(ctx, DRVESC_SETVALCODELIST, list);
    if (noMemory) return;
  }
  for (int i = 0; i < 4; ++i) {
    WCHAR name[16], path[kPathChars];
    wsprintfW(name, TEXT("QEVCODE%d.DAT"), i);
    SystemFile(name, path, kPathChars);
    std::vector<BYTE> data;
    // The file number picks the escape: QEVCODE2.DAT goes out as DRVESC_SETVALCODECUSTOM0 + 2. A
    // file that cannot be read is skipped and the loop goes on.
    if (ReadWholeFile(path, data, &noMemory)) SendBytes(ctx, DRVESC_SETVALCODECUSTOM0 + i, data);
    if (noMemory) return;
  }
}

// ---- document, port, time and addresses ----

LONGLONG FileTimeValue(const FILETIME &t) { return LONGLONG((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime); }

void SendPortText(EventContext &ctx, int code) {
  WCHAR port[32];
  // Works on a copy cut to the buffer, since the cleaning changes the text in place and the port
  // name in ctx.info must stay as it is.
  CopyText(port, 32, ctx.info->pPortName);
  CleanJobStringWide(port);
  char encoded[kJobStringBytes];
  int n = EncodeJobString(port, encoded, ctx.model);
  SendItem(ctx, code, n, n ? encoded : nullptr);
}

void SendJobTexts(EventContext &ctx) {
  DWORD jobId = 0;
  ExtEscape(ctx.hdc, DRVESC_GETJOBID, 0, nullptr, sizeof jobId, reinterpret_cast<LPSTR>(&jobId));
  auto *job = static_cast<JOB_INFO_1W *>(ReadJob(ctx.printer, jobId, 1));
  // Without a job record the step still runs, sending an empty document name and a submit time of
  // 0.
  if (!job && ShortOfMemory(ctx)) return;
  const HeldBlock held{job};
  char document[81] = {};
  int length = 0;
  LONGLONG seconds = 0;
  if (job) {
    length = ToAnsi(ctx, job->pDocument, document, sizeof document);
    length = CleanJobStringMbcs(document, length);
    // SYSTEMTIME puts the weekday third, so this is Saturday, 1 January 2000. FILETIME counts
    // 100-nanosecond units, hence the division by 10000000: a job submitted at midnight on 2
    // January 2000 gives 86400.
    SYSTEMTIME epoch{2000, 1, 6, 1, 0, 0, 0, 0};
    FILETIME submitted{}, start{};
    if (SystemTimeToFileTime(&job->Submitted, &submitted) && SystemTimeToFileTime(&epoch, &start))
      seconds = (FileTimeValue(submitted) - FileTimeValue(start)) / 10000000;
  }
  SendItem(ctx, DRVESC_SETDOCUMENTNAME, length, document);
  SendPortText(ctx, DRVESC_SETPORTNAME);
  char text[32];
  wsprintfA(text, "%d", INT(seconds));
  SendItem(ctx, DRVESC_SETSUBMITTIME, lstrlenA(text), text);

  char host[32] = {};
  WSADATA startup{};
  // The conditions run in order, so Winsock is started only for a network port. If one fails, the
  // port name is sent in place of the host address.
  if (IsNetworkPort(ctx.info->pPortName) && WSAStartup(0x0101, &startup) == 0 &&
      GetLocalHostAddress(host, sizeof host, &startup))
    SendItem(ctx, DRVESC_SETHOSTADDRESS, lstrlenA(host), host);
  else
    SendPortText(ctx, DRVESC_SETHOSTADDRESS);
  char mac[16] = "000000000000";
  // The zeros are written again because a failed call may have left part of an address in the
  // buffer.
  if (!GetAdapterMacAddress(mac)) lstrcpyA(mac, "000000000000");
  SendItem(ctx, DRVESC_SETMACADDRESS, 12, mac);
}

// ---- value code and user authentication ----

// False when the user cancelled the value-code dialog.
bool SendValueCode(EventContext &ctx) {
  DevModePrivate &p = ctx.record->devMode.priv;
  // Other off levels skip the dialog, the access mode and the access code, and only the closing
  // fill-data item is sent.
  if (p.valueCodeDelete && (p.valueCodeOffLevel == 1 || p.valueCodeOffLevel == 2)) {
    // Without an interactive session no dialog can be shown; the answer 0 is not IDCANCEL, so the
    // values already in the devmode are sent.
    int answer = IsInteractiveProcess() ? ShowPrintTimeValCodeDialog(ctx.hdc, &ctx.record->devMode) : 0;
    if (answer == IDCANCEL) return false;
    char mode[16];
    wsprintfA(mode, "%d", INT(p.printTimeConfirmed));
    SendItem(ctx, DRVESC_SETACCESSMODE, lstrlenA(mode), mode);
    if (p.valueCodeOffLevel == 2) SendItem(ctx, DRVESC_SETACCESSCODE, sizeof p.printTimeAccessCode, p.printTimeAccessCode);
  }
  SendItem(ctx, DRVESC_SETVALCODEFILLDATA, 0, nullptr);
  return true;
}

// Gives the part behind the last backslash: "CORP\ann" yields "ann", and a name without a
// backslash comes back whole. The result points into name.
LPCWSTR AfterBackslash(LPCWSTR name) {
  LPCWSTR at = name;
  for (LPCWSTR c = name; *c; ++c)
    if (*c == '\\') at = c + 1;
  return at;
}

void SendUserAuthentication(EventContext &ctx) {
  const HeldLibrary library{LoadCapLibrary(ctx.printer, ctx.model, GetUserAuthDllPath)};
  if (!library.module) {
    ShortOfMemory(ctx);
    return;
  }
  DevModePrivate &p = ctx.record->devMode.priv;
  WCHAR dnsName[512] = {}, userName[257] = {};
  ULONG dnsChars = 512;
  // The flag is inverted: 1 means that Windows gave no DNS domain name for the user. It is stored
  // in the devmode and steers the choices below.
  p.noDnsDomain = GetUserNameExW(NameDnsDomain, dnsName, &dnsChars) ? 0 : 1;
  DWORD userChars = 257;
  if (!GetUserNameW(userName, &userChars)) userName[0] = 0;
  // An empty user name turns guest authentication on in the record itself, so the setting stays
  // after this call.
  if (!p.authUserName[0]) p.authenticateGuest = 1;

  WCHAR user[256] = {}, domain[256] = {}, password[256] = {};
  Wiped wipePassword{password, sizeof password};
  INT mode = 2, flag = 0;
  LPCWSTR login = p.noDnsDomain ? userName : AfterBackslash(dnsName);
  LPCWSTR slash = nullptr;
  for (LPCWSTR c = p.authUserName; *c && !slash; ++c)
    if (*c == '\\') slash = c;
  // The Windows logon name takes precedence over guest and typed names. User, password and domain
  // then stay empty, and mode and flag are both 1.
  if (!p.noDnsDomain && p.useWindowsLogonName) {
    mode = 1;
    flag = 1;
  } else if (p.authenticateGuest) {
    if (p.authUserName[0]) lstrcpyW(user, TEXT("guest"));
  } else if (slash) {
    // The length counts the NUL: in "CORP\ann" the backslash is at index 4, so 5 is passed and
    // "CORP" is copied. The cap of 256 is the size of domain.
    CopyText(domain, int(slash - p.authUserName) + 1 < 256 ? int(slash - p.authUserName) + 1 : 256, p.authUserName);
    CharUpperW(domain);
    CopyText(user, 256, slash + 1);
    GetDevModePassword(&p, password, 256);
    mode = 1;
  } else {
    CopyText(user, 256, p.authUserName);
    GetDevModePassword(&p, password, 256);
    // A typed name without a domain is paired with the plain Windows user name, even when a DNS
    // name was found.
    login = userName;
  }
  char userA[kAuthTextBytes], passwordA[kAuthTextBytes], domainA[kAuthTextBytes];
  Wiped wipePasswordA{passwordA, sizeof passwordA};
  ToAnsi(ctx, user, userA, kAuthTextBytes);
  ToAnsi(ctx, password, passwordA, kAuthTextBytes);
  ToAnsi(ctx, domain, domainA, kAuthTextBytes);
  // A text emptied by a shortage would otherwise be packed as if the user had left it blank.
  if (ctx.noMemory) return;
  auto pack = Export<PFN_AUTH_packAndEncrypt>(library.module, "AUTH_packAndEncrypt");
  // The packet goes back to the library that made it, before the library goes.
  struct Packet {
    PFN_AUTH_freeBuffer release;
    char *data = nullptr;
    ~Packet() {
      if (release) release(&data);
    }
  } packet{pack ? Export<PFN_AUTH_freeBuffer>(library.module, "AUTH_freeBuffer") : nullptr};
  if (pack) {
    // Results 0 and 6 are both accepted if a packet came back; any other result sends no tag, but
    // the login name below still goes out.
    INT r = pack(userA, passwordA, domainA, mode, flag, &packet.data);
    if ((r == 0 || r == 6) && packet.data) SendItem(ctx, DRVESC_SETUSERAUTHTAG, lstrlenA(packet.data), packet.data);
  }
  char loginA[256];
  int n = ToAnsi(ctx, login, loginA, sizeof loginA);
  SendItem(ctx, DRVESC_SETUSERAUTHNAME, n, loginA);
}

// ---- every page start ----

// False when the section stays empty.
bool SendSubstitutions(EventContext &ctx) {
  WCHAR section[128], name[64];
  OwnString(kIdsTrueTypeSubstitutions, TEXT("TrueType Substitutions"), name, 64);
  wsprintfW(section, TEXT("%s,%s"), ctx.model, name);
  section[127] = 0;
  std::vector<WCHAR> keys(8192, 0);
  // A null key name returns the section's key names, one after another, each ended by a NUL, with
  // one more NUL after the last.
  DWORD n = GetPrivateProfileStringW(section, nullptr, TEXT(""), keys.data(), 8192, g_iniPath);
  if (n == 0) {
    // An empty section gets the model's defaults written to the same file, and is then read a
    // second time.
    MakeDefaultFontSubstitutions(ctx.printer, GetModelRecord(ctx.model));
    n = GetPrivateProfileStringW(section, nullptr, TEXT(""), keys.data(), 8192, g_iniPath);
  }
  if (n == 0) return false;
  std::vector<FontSubstitutionEntry> rows;
  // Steps over each name and its NUL; the empty string behind the last name ends the walk, as does
  // the limit on rows.
  for (LPCWSTR key = keys.data(); *key && rows.size() < size_t(kMaxSubstitutionKeys); key += lstrlenW(key) + 1) {
    FontSubstitutionEntry row{};
    CopyText(row.face, 32, key);
    WCHAR value[256];
    GetPrivateProfileStringW(section, key, TEXT(""), value, 256, g_iniPath);
    row.printerFont = TextToInt(value);
    rows.push_back(row);
  }
  SendItem(ctx, DRVESC_SETFONTSUBST, int(rows.size() * sizeof(FontSubstitutionEntry)), rows.data());
  return true;
}

void AskOutputFile(EventContext &ctx) {
  // Pairs of label and pattern. The written \0 at the end and the literal's own NUL form the
  // double NUL that ends the list.
  static const WCHAR kFilter[] = TEXT("All Files (*.*)\0*.*\0Print Files (*.prn)\0*.PRN\0");
  WCHAR path[260] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = kFilter;
  // Filter indexes start at 1, so 2 preselects the *.prn pair.
  ofn.nFilterIndex = 2;
  ofn.lpstrFile = path;
  ofn.nMaxFile = 260;
  ofn.lpstrDefExt = TEXT("prn");
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  if (GetSaveFileNameW(&ofn) && path[0]) {
    // The size is in bytes without the NUL: a path of 10 characters is sent as 20 bytes.
    SendItem(ctx, DRVESC_SETOUTPUTFILE, lstrlenW(path) * int(sizeof(WCHAR)), path);
    // Counted only after a path was chosen, so later pages of this record do not ask again.
    ++ctx.record->printToFileDone;
  } else {
    AbortDoc(ctx.hdc);
  }
}

// A page start that ran out of memory fails, so that no job header goes out
// without what it carries.
int NoMemory() {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return -1;
}

} // namespace

int PageStartWork(EventContext &ctx) {
  DocumentRecord *r = ctx.record;
  DevModePrivate &p = r->devMode.priv;
  if (r->pagesStarted == 0) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    SendItem(ctx, DRVESC_SETOSVERSION, sizeof version, &version);
    DWORD jobId = 0;
    ExtEscape(ctx.hdc, DRVESC_GETJOBID, 0, nullptr, sizeof jobId, reinterpret_cast<LPSTR>(&jobId));
    SendJobInformation(ctx, jobId);
    if (ctx.noMemory) return NoMemory();
    // An answer of zero or less is taken as no flags.
    int flags = ExtEscape(ctx.hdc, DRVESC_GETDEVMODEFLAGS, 0, nullptr, 0, nullptr);
    FetchProtection(ctx, jobId, WORD(flags > 0 ? flags : 0));
    if (ctx.noMemory) return NoMemory();
    SendFiles(ctx);
    if (ctx.noMemory) return NoMemory();
    SendJobTexts(ctx);
    if (ctx.noMemory) return NoMemory();
    // A cancelled dialog aborts the document and reports ERROR_CANCELLED, which sets it apart from
    // a shortage of memory.
    if (!SendValueCode(ctx)) {
      AbortDoc(ctx.hdc);
      SetLastError(ERROR_CANCELLED);
      return -1;
    }
    // SendValueCode can return true with memory short, so the flag is tested before authentication
    // starts as well as after it.
    if (!ctx.noMemory) SendUserAuthentication(ctx);
    if (ctx.noMemory) return NoMemory();
  }
  // A model without substitutions sends no table; the page start goes on.
  if (r->pagesSinceReset == 0 && p.truetypeFontSubstitutionActive == 1) SendSubstitutions(ctx);
  // The FILE: port is left out because Windows asks for a file name itself there.
  if (r->printToFileDone == 0 && p.printFile == 1 && IsInteractiveProcess() &&
      !(ctx.info->pPortName && lstrcmpW(ctx.info->pPortName, TEXT("FILE:")) == 0))
    AskOutputFile(ctx);
  if (ctx.noMemory) return NoMemory();
  // Reached only when the page start succeeded. The first count ends the first-page steps, the
  // second holds back the table until a reset.
  ++r->pagesStarted;
  ++r->pagesSinceReset;
  return 1;
}

} // namespace qxpt
