/*
 * Finds out which application printed a job by asking for objects that the sending process named
 * after the printer and the job. ReceiveApplicationName turns the printer's level 2 data into a
 * key and looks for a mutex under it. If the mutex exists, the name is read from shared memory
 * while the mutex is held; if not, one message is awaited on a named pipe. Both routes decode
 * their bytes with NameFromMessage, and an empty string stands for every failure. The two
 * processes meet by name alone, so a change to the name builders must be made on both sides.
 */
#include "handoff.h"
#include <cstring>

namespace psappinfo {

namespace {

String Hex8(DWORD v) {
  // A DWORD needs at most eight hexadecimal digits, so nine of the 16 characters are used; job 26
  // becomes "0000001a".
  WCHAR buf[16];
  wsprintfW(buf, TEXT("%08x"), v);
  return buf;
}

// PRINTER_INFO_2W may hold null string pointers, from which a basic_string must not be
// constructed.
String Text(LPCWSTR s) { return s ? String(s) : String(); }

bool Shared(const PRINTER_INFO_2W &p) { return (p.Attributes & PRINTER_ATTRIBUTE_SHARED) != 0; }
bool HasServer(const PRINTER_INFO_2W &p) { return p.pServerName && p.pServerName[0]; }

// A well-known SID in a buffer of its own.
std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type) {
  // Allocated at the maximum and then trimmed, so that size() is the SID's true length, which
  // BuildDacl adds up. An empty vector means failure.
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = DWORD(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// The user of the current process.
std::vector<BYTE> ProcessUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  // Holds the TOKEN_USER and, behind it, the SID it points to. The SID is therefore copied out
  // before buf goes out of scope.
  BYTE buf[256];
  DWORD size = 0;
  std::vector<BYTE> sid;
  if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &size)) {
    PSID user = reinterpret_cast<TOKEN_USER *>(buf)->User.Sid;
    sid.assign(static_cast<BYTE *>(user), static_cast<BYTE *>(user) + GetLengthSid(user));
  }
  CloseHandle(token);
  return sid;
}

// An access list allowing each SID its rights.
bool BuildDacl(std::vector<BYTE> &acl, const std::vector<std::pair<std::vector<BYTE>, DWORD>> &grants) {
  // The exact size is worked out first because an ACL cannot grow. SidStart in ACCESS_ALLOWED_ACE
  // already covers the SID's first DWORD, hence the subtraction: a 12-byte SID takes 12 - 4 + 12 =
  // 20 bytes after the 8-byte ACL header.
  DWORD size = sizeof(ACL);
  for (const auto &g : grants) {
    // A SID that could not be obtained fails the whole list instead of silently dropping its
    // entry.
    if (g.first.empty()) return false;
    size += DWORD(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + g.first.size());
  }
  acl.assign(size, 0);
  PACL p = reinterpret_cast<PACL>(acl.data());
  if (!InitializeAcl(p, size, ACL_REVISION)) return false;
  for (const auto &g : grants)
    if (!AddAccessAllowedAce(p, ACL_REVISION, g.second, const_cast<BYTE *>(g.first.data()))) return false;
  return true;
}

// The descriptor stores pointers to the two vectors' buffers, and sa points to sd. Moving the
// unique_ptr leaves these valid, but copying the Descriptor or resizing a vector afterwards would
// not.
std::unique_ptr<Descriptor> Finish(std::unique_ptr<Descriptor> d) {
  if (!InitializeSecurityDescriptor(&d->sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&d->sd, TRUE, reinterpret_cast<PACL>(d->dacl.data()), FALSE))
    return nullptr;
  if (!d->sacl.empty() && !SetSecurityDescriptorSacl(&d->sd, TRUE, reinterpret_cast<PACL>(d->sacl.data()), FALSE))
    return nullptr;
  d->sa.nLength = sizeof d->sa;
  d->sa.lpSecurityDescriptor = &d->sd;
  d->sa.bInheritHandle = FALSE;
  return d;
}

// The session of the calling thread's token (impersonated client first), 0 without one.
DWORD ThreadSession() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) {
    // Access can be denied because the check runs as the impersonated client; the second attempt
    // has it made against the process instead. A thread that is not impersonating has no token and
    // ends with 0.
    if (GetLastError() != ERROR_ACCESS_DENIED || !OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token))
      return 0;
  }
  DWORD session = 0, size = 0;
  if (!GetTokenInformation(token, TokenSessionId, &session, sizeof session, &size)) session = 0;
  CloseHandle(token);
  return session;
}

String SessionPrefix(DWORD session) {
  WCHAR buf[32];
  wsprintfW(buf, TEXT("Session\\%d\\"), INT(session));
  return buf;
}

// Reads the name from the mapping (the mutex is owned).
String ReadMapping(const String &key, DWORD jobId, const String &sessionPrefix) {
  // The caller's own session is tried first, then the session of the client it impersonates, where
  // the sender may have created the object.
  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, ObjectName(TEXT("Local\\"), key, jobId, 'A').c_str());
  if (!mapping) mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, ObjectName(sessionPrefix, key, jobId, 'A').c_str());
  if (!mapping) return String();
  String name;
  if (void *view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kMessageBytes)) {
    name = NameFromMessage(static_cast<const BYTE *>(view), kMessageBytes);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return name;
}

String ServePipe(const PRINTER_INFO_2W &printer, DWORD jobId) {
  std::unique_ptr<Descriptor> d = PipeDescriptor();
  String pipeName = ReceiverPipeName(printer, jobId);
  // The pipe's first instance only: a pipe of this name that someone else
  // made first, under a descriptor of theirs, is not served.
  HANDLE pipe = CreateNamedPipeW(pipeName.c_str(),
                                 PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 0, 2000,
                                 d ? &d->sa : nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return String();
  // Overlapped operation with an event lets the wait for a client be bounded; a blocking
  // ConnectNamedPipe could wait forever.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  String name;
  if (event) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    bool connected = ConnectNamedPipe(pipe, &ov) != FALSE;
    if (!connected) {
      DWORD error = GetLastError();
      // A client that connects between the creation of the pipe and this call is reported as an
      // error, though the connection is good.
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        DWORD n = 0;
        if (WaitForSingleObject(event, kReceiveWaitMs) == WAIT_OBJECT_0) connected = GetOverlappedResult(pipe, &ov, &n, FALSE) != FALSE;
        else CancelIo(pipe);
      }
    }
    if (connected) {
      BYTE buf[kMessageBytes] = {};
      DWORD n = 0;
      OVERLAPPED rov{};
      rov.hEvent = event;
      ResetEvent(event);
      BOOL ok = ReadFile(pipe, buf, sizeof buf, &n, &rov);
      // A message longer than buf is reported as ERROR_MORE_DATA, which is accepted like a
      // complete read.
      if (ok || GetLastError() == ERROR_MORE_DATA) name = NameFromMessage(buf, n);
    }
    CloseHandle(event);
  }
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
  return name;
}

} // namespace

String PrinterKey(const PRINTER_INFO_2W &printer) {
  String key = Text(Shared(printer) ? printer.pShareName : printer.pPrinterName);
  // A backslash would otherwise act as a namespace separator in the object name. For example,
  // "\\srv\A:1" becomes "00srv0A01". Characters from index 1024 on are left as they are.
  for (size_t i = 0; i < key.size() && i < 1024; ++i)
    if (String(TEXT("\"*/:<>?\\|")).find(key[i]) != String::npos) key[i] = '0';
  return key;
}

String ObjectName(const String &prefix, const String &key, DWORD jobId, WCHAR suffix) {
  return prefix + key + Hex8(jobId) + suffix;
}

bool SenderUsesPipe(const PRINTER_INFO_2W &printer, bool raw) { return Shared(printer) && HasServer(printer) && !raw; }

// The tests run in order, and the first that fits decides. Without a server, or for RAW, the pipe
// is on the local machine. Otherwise share "Laser" on "\\srv" with job 26 gives
// "\\srv\pipe\Laser\0000001a\AppInfo".
String SenderPipeName(const PRINTER_INFO_2W &p, DWORD jobId, const SenderFacts &f) {
  String tail = TEXT("\\");
  tail += Hex8(jobId);
  tail += TEXT("\\AppInfo");
  if (!HasServer(p)) return TEXT("\\\\.\\pipe\\") + Text(Shared(p) ? p.pShareName : p.pPrinterName) + tail;
  if (f.raw) return TEXT("\\\\.\\pipe\\") + Text(p.pShareName) + tail;
  // This form carries no job number, so jobs of one driver share the name; ReceiverPipeName has a
  // matching form.
  if (f.windowsMajor >= 6 && (!f.emfReadable || f.emfValue == 0))
    return TEXT("\\\\.\\pipe\\") + Text(p.pDriverName) + TEXT("\\AppInfo");
  return Text(p.pServerName) + TEXT("\\pipe\\") + Text(p.pShareName) + tail;
}

String ReceiverPipeName(const PRINTER_INFO_2W &p, DWORD jobId) {
  String printerName = Text(p.pPrinterName);
  // The length is checked first because exactly six characters are compared.
  if (printerName.size() >= 6 && CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, printerName.c_str(), 6,
                                                TEXT("\\\\CSR|"), 6) == CSTR_EQUAL)
    return TEXT("\\\\.\\pipe\\") + Text(p.pDriverName) + TEXT("\\AppInfo");
  // Always a local name: a sender writing to "\\srv\pipe\..." reaches the pipe that the server
  // itself knows as "\\.\pipe\...".
  String name = (HasServer(p) || Shared(p)) ? Text(p.pShareName) : printerName;
  return TEXT("\\\\.\\pipe\\") + name + TEXT("\\") + Hex8(jobId) + TEXT("\\AppInfo");
}

String NameFromMessage(const BYTE *data, DWORD bytes) {
  String name;
  // Characters are little-endian pairs, and an odd last byte is dropped: 41 00 42 00 43 gives
  // "AB". A full 122-byte message without a zero gives 61 characters.
  for (DWORD i = 0; i + 1 < bytes && name.size() < kNameChars + 1; i += 2) {
    WCHAR c = WCHAR(data[i] | (data[i + 1] << 8));
    if (!c) break;
    name.push_back(c);
  }
  return name;
}

std::unique_ptr<Descriptor> LocalObjectsDescriptor(bool withLabel) {
  auto d = std::make_unique<Descriptor>();
  if (!BuildDacl(d->dacl, {{ProcessUser(), GENERIC_ALL}, {WellKnown(WinLocalSystemSid), GENERIC_ALL}})) return nullptr;
  if (withLabel) {
    // Windows keeps the integrity label in the SACL. With a low label, the no-write-up policy does
    // not stop low-integrity processes from writing; the access list still applies.
    std::vector<BYTE> low = WellKnown(WinLowLabelSid);
    if (low.empty()) return nullptr;
    DWORD size = DWORD(sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) - sizeof(DWORD) + low.size());
    d->sacl.assign(size, 0);
    PACL p = reinterpret_cast<PACL>(d->sacl.data());
    if (!InitializeAcl(p, size, ACL_REVISION) ||
        !AddMandatoryAce(p, ACL_REVISION, 0, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, low.data()))
      return nullptr;
  }
  return Finish(std::move(d));
}

std::unique_ptr<Descriptor> PipeDescriptor() {
  auto d = std::make_unique<Descriptor>();
  if (!BuildDacl(d->dacl, {{WellKnown(WinLocalSystemSid), GENERIC_ALL},
                           {WellKnown(WinBuiltinAdministratorsSid), GENERIC_ALL},
                           {WellKnown(WinAuthenticatedUserSid), GENERIC_WRITE}}))
    return nullptr;
  return Finish(std::move(d));
}

String ReceiveApplicationName(HANDLE printer, DWORD jobId) {
  DWORD needed = 0;
  // Called without a buffer just to learn the size; it is expected to fail, and only a size of
  // zero counts as an error.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return String();
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return String();
  // The strings in info point into buf, so buf must live as long as info is used, including in
  // ServePipe.
  const auto &info = *reinterpret_cast<const PRINTER_INFO_2W *>(buf.data());
  String key = PrinterKey(info);
  String sessionPrefix = SessionPrefix(ThreadSession());
  HANDLE mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, ObjectName(TEXT("Local\\"), key, jobId, 'B').c_str());
  if (!mutex) mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, ObjectName(sessionPrefix, key, jobId, 'B').c_str());
  if (!mutex) return ServePipe(info, jobId);
  // A bounded wait: a holder that never lets go must not stall the renderer.
  String name;
  DWORD wait = WaitForSingleObject(mutex, kReceiveWaitMs);
  if (wait == WAIT_OBJECT_0) name = ReadMapping(key, jobId, sessionPrefix);
  // An abandoned mutex is owned too and must be released, but its holder ended without releasing
  // it, so the mapping may be half written and is not read. After a timeout nothing is owned and
  // nothing is released.
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return name;
}

} // namespace psappinfo
