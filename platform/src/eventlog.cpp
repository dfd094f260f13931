// Event log: ReportEvent appends readable records to the Application log, a
// text file in the root (C:\Windows\System32\winevt\Logs\Application.log).
//
// One record per report, fields one per line as "Name: value", records
// separated by an empty line. In strings '%', CR and LF are written as %25,
// %0D and %0A so a record stays on its lines.
#include "files.h"
#include "platform_host.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {
namespace {

constexpr const char16_t *kLogFolder = u"C:\\Windows\\System32\\winevt\\Logs";
constexpr const char16_t *kLogFile = u"C:\\Windows\\System32\\winevt\\Logs\\Application.log";

struct EventSource : KObject {
  std::string name;
  const char *Kind() const override { return "EventSource"; }
};

EventSource *SourceOf(HANDLE h) {
  auto *s = FromHandleAs<EventSource>(h);
  if (!s) SetLastError(ERROR_INVALID_HANDLE);
  return s;
}

// The room a test leaves the log (PlatLimitEventLogRoom).
HostRoom g_logRoom;
ResetHook g_resetLogRoom([] { PlatLimitEventLogRoom(0, 0); });

const char *TypeName(WORD type) {
  switch (type) {
    case EVENTLOG_SUCCESS: return "Success";
    case EVENTLOG_ERROR_TYPE: return "Error";
    case EVENTLOG_WARNING_TYPE: return "Warning";
    case EVENTLOG_INFORMATION_TYPE: return "Information";
    case EVENTLOG_AUDIT_SUCCESS: return "Audit Success";
    case EVENTLOG_AUDIT_FAILURE: return "Audit Failure";
    default: return nullptr;
  }
}

// Appends one whole record under an exclusive lock, so reports from several
// processes never interleave; 0 or the error. Where others can open the log
// to read it (outside a private root), the wait for its lock is bounded and a
// report that waited too long writes nothing. A record that did not reach
// the log whole is cut back off it under the lock: the log is as it was, and
// the next record starts clean.
DWORD Append(const std::string &record) {
  if (RootRefused()) return ERROR_ACCESS_DENIED;
  if (!EnsureFolder(kLogFolder)) return ERROR_WRITE_FAULT;
  ResolvedPath r;
  DWORD error = 0;
  if (!ResolvePath(kLogFile, r, error)) return ERROR_WRITE_FAULT;
  UniqueFd fd(open(r.host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) return ERROR_WRITE_FAULT;
  if (!LockExclusive(fd.get()))
    return GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : ERROR_WRITE_FAULT;
  struct stat st{};
  if (fstat(fd.get(), &st) != 0) return ERROR_WRITE_FAULT;
  if (!g_logRoom.Write(fd.get(), record.data(), record.size())) return 0; // closing ends the lock
  (void)ftruncate(fd.get(), st.st_size);
  return ERROR_WRITE_FAULT;
}

BOOL Report(HANDLE h, WORD type, WORD category, DWORD eventId, PSID sid, const std::vector<std::u16string> &strings,
            DWORD dataSize, LPVOID data) {
  EventSource *src = SourceOf(h);
  if (!src) return FALSE;
  const char *typeName = TypeName(type);
  if (!typeName || (dataSize && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SYSTEMTIME t;
  GetSystemTime(&t);
  PlatIdentity id;
  PlatGetIdentity(&id);
  char line[128];
  std::snprintf(line, sizeof line, "Time: %04u-%02u-%02u %02u:%02u:%02u.%03u UTC\n", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  std::string rec = line;
  rec += "Source: " + src->name + "\n";
  rec += std::string("Type: ") + typeName + "\n";
  rec += "Category: " + std::to_string(category) + "\n";
  rec += "Event ID: " + std::to_string(eventId) + "\n";
  rec += std::string("Computer: ") + (id.computerName ? id.computerName : "") + "\n";
  rec += std::string("User: ") + (sid ? "given" : "none") + "\n";
  for (size_t i = 0; i < strings.size(); ++i)
    rec += "String " + std::to_string(i + 1) + ": " + EscapeLineText(strings[i]) + "\n";
  if (dataSize) {
    rec += "Data:";
    for (DWORD i = 0; i < dataSize; ++i) {
      std::snprintf(line, sizeof line, " %02X", static_cast<const BYTE *>(data)[i]);
      rec += line;
    }
    rec += "\n";
  }
  rec += "\n";
  if (DWORD err = Append(rec)) {
    SetLastError(err);
    return FALSE;
  }
  return TRUE;
}

// Only this machine's log is kept: a server name must name it.
bool IsLocalServer(std::u16string_view server) {
  while (!server.empty() && server[0] == u'\\') server.remove_prefix(1);
  if (server.empty()) return true;
  PlatIdentity id;
  PlatGetIdentity(&id);
  return FoldEqual(server, FromUtf8(id.computerName ? id.computerName : "")) || FoldEqual(server, u"localhost");
}

} // namespace

std::string EscapeLineText(std::u16string_view s) {
  std::string out;
  for (char c : ToUtf8(s)) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::u16string UnescapeLineText(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += char(std::strtoul(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return FromUtf8(out);
}

} // namespace plat

using namespace plat;

extern "C" {

HANDLE WINAPI RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) try {
  PLAT_API_CALL;
  if (!lpSourceName || !*lpSourceName) { SetLastError(ERROR_INVALID_PARAMETER); return nullptr; }
  if (!IsLocalServer(View(lpUNCServerName))) { SetLastError(ERROR_BAD_NETPATH); return nullptr; }
  auto s = std::make_unique<EventSource>();
  s->name = ToUtf8(lpSourceName);
  HANDLE h = MakeHandle(s.get());
  s.release();
  return h;
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

HANDLE WINAPI RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName) try {
  PLAT_API_CALL;
  std::u16string server = WideFromAnsi(lpUNCServerName), source = WideFromAnsi(lpSourceName);
  return RegisterEventSourceW(lpUNCServerName ? server.c_str() : nullptr, lpSourceName ? source.c_str() : nullptr);
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

BOOL WINAPI ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                         WORD wNumStrings, DWORD dwDataSize, LPCWSTR *lpStrings, LPVOID lpRawData) try {
  PLAT_API_CALL;
  if (wNumStrings && !lpStrings) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  std::vector<std::u16string> strings;
  for (WORD i = 0; i < wNumStrings; ++i) strings.emplace_back(View(lpStrings[i]));
  return Report(hEventLog, wType, wCategory, dwEventID, lpUserSid, strings, dwDataSize, lpRawData);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                         WORD wNumStrings, DWORD dwDataSize, LPCSTR *lpStrings, LPVOID lpRawData) try {
  PLAT_API_CALL;
  if (wNumStrings && !lpStrings) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  std::vector<std::u16string> strings;
  for (WORD i = 0; i < wNumStrings; ++i) strings.push_back(WideFromAnsi(lpStrings[i]));
  return Report(hEventLog, wType, wCategory, dwEventID, lpUserSid, strings, dwDataSize, lpRawData);
} PLAT_OUT_OF_MEMORY(FALSE)

void PlatLimitEventLogRoom(ULONGLONG room, int hostError) { g_logRoom.Limit(room, hostError); }

BOOL WINAPI DeregisterEventSource(HANDLE hEventLog) {
  EventSource *s = SourceOf(hEventLog);
  if (!s) return FALSE;
  Release(s);
  return TRUE;
}

BOOL PlatReportOncePerFile(LPCWSTR file, LPCWSTR source, WORD type, DWORD eventId, WORD numStrings,
                           LPCWSTR *strings) try {
  PLAT_API_CALL;
  if (!file) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  ResolvedPath r;
  DWORD error = 0;
  std::string key = ResolvePath(View(file), r, error) ? r.host : ToUtf8(file);
  // Held while the event is written, so two callers never both write it.
  static std::mutex lock;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> g(lock);
  // The file is recorded before the event is written, so that nothing can
  // fail after the write; a write that did not happen takes it back.
  auto inserted = reported.insert(std::move(key));
  if (!inserted.second) return TRUE;
  BOOL written = FALSE;
  AtScopeEnd forget([&] {
    if (!written) reported.erase(inserted.first);
  });
  HANDLE h = RegisterEventSourceW(nullptr, source);
  if (!h) return FALSE;
  AtScopeEnd deregister([h] { DeregisterEventSource(h); });
  written = ReportEventW(h, type, 0, eventId, nullptr, numStrings, 0, strings, nullptr);
  return written;
} PLAT_OUT_OF_MEMORY(FALSE)

} // extern "C"
