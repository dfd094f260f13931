// Identity of the machine and the user: user and computer names, Winsock host
// lookup and NetBIOS adapter status, all answered from one identity record.
#include "paths.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/utsname.h>

namespace plat {
namespace {

struct Identity {
  std::string userName, displayName, domain, dnsDomain, computerName, hostName, hostAddress;
  BYTE adapter[6] = {};
  BOOL isAdministrator = FALSE;
};

// First non-loopback interface address of this machine, read from the local
// system description (no network traffic).
void ReadAdapterAddress(BYTE out[6]) {
  std::vector<std::string> names;
  {
    plat::UniqueDir d(opendir("/sys/class/net"));
    if (!d) return;
    while (dirent *e = readdir(d.get()))
      if (e->d_name[0] != '.' && std::strcmp(e->d_name, "lo") != 0) names.push_back(e->d_name);
  }
  std::sort(names.begin(), names.end());
  for (auto &n : names) {
    std::ifstream in("/sys/class/net/" + n + "/address");
    std::string text;
    unsigned b[6];
    if (std::getline(in, text) &&
        std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6) {
      bool zero = true;
      for (int i = 0; i < 6; ++i) { out[i] = BYTE(b[i]); zero = zero && b[i] == 0; }
      if (!zero) return;
    }
  }
}

Identity MachineIdentity() {
  Identity id;
  if (passwd *pw = getpwuid(geteuid())) {
    id.userName = pw->pw_name;
    std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
    id.displayName = gecos.substr(0, gecos.find(','));
  }
  if (id.userName.empty()) id.userName = "User";
  struct utsname u;
  id.hostName = uname(&u) == 0 ? u.nodename : "localhost";
  id.hostName = id.hostName.substr(0, id.hostName.find('.'));
  // The NetBIOS computer name: upper case, at most 15 characters.
  id.computerName = id.hostName.substr(0, MAX_COMPUTERNAME_LENGTH);
  for (auto &c : id.computerName) c = char(std::toupper(static_cast<unsigned char>(c)));
  id.domain = id.computerName;
  id.hostAddress = "127.0.0.1";
  ReadAdapterAddress(id.adapter);
  id.isAdministrator = geteuid() == 0;
  return id;
}

std::mutex &Lock() { static std::mutex m; return m; }
Identity &Current() { static Identity id = MachineIdentity(); return id; }
ResetHook identityReset([] {
  std::lock_guard<std::mutex> g(Lock());
  Current() = MachineIdentity();
});

Identity Get() {
  std::lock_guard<std::mutex> g(Lock());
  return Current();
}

std::u16string Wide(const std::string &s) { return FromUtf8(s); }

std::string Lower(std::string s) {
  for (auto &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// GetUserName/GetComputerName protocol: the size counts the NUL both ways.
template <class Ch> BOOL CopyWithNul(const std::basic_string<Ch> &s, Ch *buf, LPDWORD size, DWORD tooSmall, bool sizeWithNulOnSuccess) {
  if (!size) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  if (!buf || *size <= s.size()) {
    *size = DWORD(s.size() + 1);
    SetLastError(tooSmall);
    return FALSE;
  }
  std::memcpy(buf, s.data(), s.size() * sizeof(Ch));
  buf[s.size()] = 0;
  *size = DWORD(s.size() + (sizeWithNulOnSuccess ? 1 : 0));
  return TRUE;
}

// The name GetUserNameEx gives for a format, "" when it cannot be mapped.
std::string ExtendedName(const Identity &id, EXTENDED_NAME_FORMAT format, DWORD &error) {
  error = 0;
  switch (format) {
    case NameSamCompatible: return (id.domain.empty() ? id.computerName : id.domain) + "\\" + id.userName;
    case NameDisplay:
      if (id.displayName.empty()) error = ERROR_NONE_MAPPED;
      return id.displayName;
    case NameDnsDomain:
      if (id.dnsDomain.empty()) { error = ERROR_NONE_MAPPED; return ""; }
      return id.dnsDomain + "\\" + id.userName;
    default:
      error = id.dnsDomain.empty() ? ERROR_NONE_MAPPED : ERROR_INVALID_PARAMETER;
      return "";
  }
}

// Winsock state: the start-up count and the per-thread results.
std::mutex &WsaLock() { static std::mutex m; return m; }
int wsaStarted = 0;
ResetHook wsaReset([] {
  std::lock_guard<std::mutex> g(WsaLock());
  wsaStarted = 0;
});
thread_local int wsaLastError = 0;

bool WsaReady() {
  std::lock_guard<std::mutex> g(WsaLock());
  if (wsaStarted > 0) return true;
  wsaLastError = WSANOTINITIALISED;
  return false;
}

// Parses a dotted IPv4 address into network byte order; false when malformed.
bool ParseDotted(const char *cp, ULONG &out) {
  unsigned parts[4];
  int n = 0;
  const char *p = cp;
  while (n < 4) {
    if (*p < '0' || *p > '9') return false;
    unsigned v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + unsigned(*p++ - '0');
      if (v > 255) return false;
    }
    parts[n++] = v;
    if (n < 4) {
      if (*p != '.') return false;
      ++p;
    }
  }
  if (*p) return false;
  BYTE b[4] = {BYTE(parts[0]), BYTE(parts[1]), BYTE(parts[2]), BYTE(parts[3])};
  std::memcpy(&out, b, 4);
  return true;
}

struct HostEntry {
  std::string name;
  ULONG address = 0;
  char *addrList[2] = {};
  char *aliases[1] = {};
  hostent ent{};
};
thread_local HostEntry hostEntry;
thread_local char ntoaBuffer[16];

} // namespace
} // namespace plat

using namespace plat;

extern "C" {

void PlatSetIdentity(const PlatIdentity *in) {
  Identity id;
  if (in) {
    auto s = [](const char *p) { return std::string(p ? p : ""); };
    id.userName = s(in->userName);
    id.displayName = s(in->displayName);
    id.domain = s(in->domain);
    id.dnsDomain = s(in->dnsDomain);
    id.computerName = s(in->computerName);
    id.hostName = s(in->hostName);
    id.hostAddress = s(in->hostAddress);
    std::memcpy(id.adapter, in->adapterAddress, 6);
    id.isAdministrator = in->isAdministrator;
  } else {
    id = MachineIdentity();
  }
  std::lock_guard<std::mutex> g(plat::Lock());
  Current() = std::move(id);
}

void PlatGetIdentity(PlatIdentity *out) {
  if (!out) return;
  std::lock_guard<std::mutex> g(plat::Lock());
  const Identity &id = Current();
  out->userName = id.userName.c_str();
  out->displayName = id.displayName.c_str();
  out->domain = id.domain.c_str();
  out->dnsDomain = id.dnsDomain.c_str();
  out->computerName = id.computerName.c_str();
  out->hostName = id.hostName.c_str();
  out->hostAddress = id.hostAddress.c_str();
  std::memcpy(out->adapterAddress, id.adapter, 6);
  out->isAdministrator = id.isAdministrator;
}

BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
  return CopyWithNul(Wide(Get().userName), lpBuffer, pcbBuffer, ERROR_INSUFFICIENT_BUFFER, true);
}

BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer) {
  return CopyWithNul(AnsiFromWide(Wide(Get().userName)), lpBuffer, pcbBuffer, ERROR_INSUFFICIENT_BUFFER, true);
}

BOOLEAN WINAPI GetUserNameExW(EXTENDED_NAME_FORMAT format, LPWSTR lpNameBuffer, PULONG nSize) {
  DWORD error = 0;
  std::string name = ExtendedName(Get(), format, error);
  if (error) { SetLastError(error); return FALSE; }
  return CopyWithNul(Wide(name), lpNameBuffer, nSize, ERROR_MORE_DATA, false) ? TRUE : FALSE;
}

BOOLEAN WINAPI GetUserNameExA(EXTENDED_NAME_FORMAT format, LPSTR lpNameBuffer, PULONG nSize) {
  DWORD error = 0;
  std::string name = ExtendedName(Get(), format, error);
  if (error) { SetLastError(error); return FALSE; }
  return CopyWithNul(AnsiFromWide(Wide(name)), lpNameBuffer, nSize, ERROR_MORE_DATA, false) ? TRUE : FALSE;
}

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  return CopyWithNul(Wide(Get().computerName), lpBuffer, nSize, ERROR_BUFFER_OVERFLOW, false);
}

BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
  return CopyWithNul(AnsiFromWide(Wide(Get().computerName)), lpBuffer, nSize, ERROR_BUFFER_OVERFLOW, false);
}

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA data) {
  BYTE major = LOBYTE(wVersionRequested), minor = HIBYTE(wVersionRequested);
  if (!data) return WSAEFAULT;
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  // Versions above 2.2 are granted 2.2.
  WORD granted = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : wVersionRequested;
  std::memset(data, 0, sizeof *data);
  data->wVersion = granted;
  data->wHighVersion = MAKEWORD(2, 2);
  if (major < 2) {
    data->iMaxSockets = 32767;
    data->iMaxUdpDg = 65467;
  }
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  std::lock_guard<std::mutex> g(WsaLock());
  ++wsaStarted;
  return 0;
}

int WINAPI WSACleanup(void) {
  std::lock_guard<std::mutex> g(WsaLock());
  if (wsaStarted == 0) {
    wsaLastError = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  --wsaStarted;
  return 0;
}

int WINAPI WSAGetLastError(void) { return wsaLastError; }
void WINAPI WSASetLastError(int iError) { wsaLastError = iError; }

int WINAPI QxWsaGetHostName(char *name, int namelen) {
  if (!WsaReady()) return SOCKET_ERROR;
  std::string host = Get().hostName;
  if (!name || namelen <= 0 || size_t(namelen) <= host.size()) {
    wsaLastError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  std::memcpy(name, host.c_str(), host.size() + 1);
  return 0;
}

struct hostent *WINAPI QxWsaGetHostByName(const char *name) {
  if (!WsaReady()) return nullptr;
  Identity id = Get();
  std::string want = name ? name : "";
  std::string lower = Lower(want), host = Lower(id.hostName), dns = Lower(id.dnsDomain);
  std::string canonical = want;
  ULONG address = 0;
  // Only this machine's own names and dotted addresses resolve: nothing goes
  // to the network.
  if (lower == "localhost") {
    ParseDotted("127.0.0.1", address);
  } else if (want.empty() || lower == host || (!dns.empty() && lower == host + "." + dns)) {
    canonical = id.hostName;
    if (!ParseDotted(id.hostAddress.c_str(), address)) {
      wsaLastError = WSANO_DATA;
      return nullptr;
    }
  } else if (!ParseDotted(want.c_str(), address)) {
    wsaLastError = WSAHOST_NOT_FOUND;
    return nullptr;
  }
  HostEntry &e = hostEntry;
  e.name = canonical;
  e.address = address;
  e.addrList[0] = reinterpret_cast<char *>(&e.address);
  e.addrList[1] = nullptr;
  e.aliases[0] = nullptr;
  e.ent.h_name = e.name.data();
  e.ent.h_aliases = e.aliases;
  e.ent.h_addrtype = AF_INET;
  e.ent.h_length = 4;
  e.ent.h_addr_list = e.addrList;
  return &e.ent;
}

char *WINAPI QxWsaInetNtoa(struct in_addr in) {
  std::snprintf(ntoaBuffer, sizeof ntoaBuffer, "%u.%u.%u.%u", in.S_un.S_un_b.s_b1, in.S_un.S_un_b.s_b2,
                in.S_un.S_un_b.s_b3, in.S_un.S_un_b.s_b4);
  return ntoaBuffer;
}

ULONG WINAPI QxWsaInetAddr(const char *cp) {
  ULONG address;
  if (!cp || !ParseDotted(cp, address)) return INADDR_NONE;
  return address;
}

UCHAR WINAPI Netbios(PNCB ncb) {
  if (!ncb) return NRC_BUFLEN;
  Identity id = Get();
  bool hasAdapter = std::any_of(id.adapter, id.adapter + 6, [](BYTE b) { return b != 0; });
  auto done = [ncb](UCHAR rc) {
    ncb->ncb_retcode = rc;
    ncb->ncb_cmd_cplt = rc;
    return rc;
  };
  switch (ncb->ncb_command) {
    case NCBENUM: {
      if (!ncb->ncb_buffer || ncb->ncb_length < 2) return done(NRC_BUFLEN);
      LANA_ENUM lanas{};
      lanas.length = hasAdapter ? 1 : 0;
      lanas.lana[0] = 0;
      size_t n = std::min<size_t>(ncb->ncb_length, sizeof lanas);
      std::memcpy(ncb->ncb_buffer, &lanas, n);
      return done(NRC_GOODRET);
    }
    case NCBRESET:
      if (!hasAdapter || ncb->ncb_lana_num != 0) return done(NRC_BRIDGE);
      return done(NRC_GOODRET);
    case NCBASTAT: {
      if (!hasAdapter || ncb->ncb_lana_num != 0) return done(NRC_BRIDGE);
      // Only the local adapter ("*" and 15 blanks) is answered.
      if (ncb->ncb_callname[0] != '*') return done(NRC_NOWILD);
      if (!ncb->ncb_buffer) return done(NRC_BUFLEN);
      ADAPTER_STATUS st{};
      std::memcpy(st.adapter_address, id.adapter, 6);
      st.rev_major = 3;
      st.adapter_type = 0xFE; // Ethernet
      st.max_dgram_size = 1464;
      st.max_sess_pkt_size = 1460;
      st.name_count = 0;
      size_t n = std::min<size_t>(ncb->ncb_length, sizeof st);
      std::memcpy(ncb->ncb_buffer, &st, n);
      ncb->ncb_length = WORD(n);
      return done(n < sizeof st ? NRC_INCOMP : NRC_GOODRET);
    }
    default:
      return done(NRC_ILLCMD);
  }
}

} // extern "C"
