// Winsock start-up and host lookup (the 1.1 subset the system calls).
//
// The BSD-named functions (gethostname, gethostbyname, inet_ntoa, inet_addr)
// share their names with the host C library, so callers reach ours through
// macros that name the platform's own symbols; <unistd.h> is taken in first so
// its declaration keeps the host name. Platform sources that use the host's
// socket headers define QX_PLATFORM_POSIX_NET before any include and do not
// see these declarations.
#pragma once
#include "wintypes.h"

#ifndef QX_PLATFORM_POSIX_NET
#include <unistd.h>

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

#define WSABASEERR 10000
#define WSAEFAULT (WSABASEERR + 14)
#define WSAEINVAL (WSABASEERR + 22)
#define WSAEPROCLIM (WSABASEERR + 67)
#define WSASYSNOTREADY (WSABASEERR + 91)
#define WSAVERNOTSUPPORTED (WSABASEERR + 92)
#define WSANOTINITIALISED (WSABASEERR + 93)
#define WSAHOST_NOT_FOUND (WSABASEERR + 1001)
#define WSATRY_AGAIN (WSABASEERR + 1002)
#define WSANO_RECOVERY (WSABASEERR + 1003)
#define WSANO_DATA (WSABASEERR + 1004)

#define AF_INET 2
#define INADDR_NONE 0xffffffff
#define INADDR_ANY 0x00000000

// Field order of the 64-bit layout.
typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  USHORT iMaxSockets;
  USHORT iMaxUdpDg;
  char *lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;
static_assert(sizeof(WSADATA) == 408 && offsetof(WSADATA, lpVendorInfo) == 8 &&
              offsetof(WSADATA, szDescription) == 16 && offsetof(WSADATA, szSystemStatus) == 273);

typedef struct in_addr {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      USHORT s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;
  } S_un;
} IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
#define s_addr S_un.S_addr
#define s_net S_un.S_un_b.s_b1
#define s_host S_un.S_un_b.s_b2
#define s_lh S_un.S_un_b.s_b3
#define s_impno S_un.S_un_b.s_b4
static_assert(sizeof(IN_ADDR) == 4);

typedef struct hostent {
  char *h_name;
  char **h_aliases;
  SHORT h_addrtype;
  SHORT h_length;
  char **h_addr_list;
} HOSTENT, *PHOSTENT, *LPHOSTENT;
#define h_addr h_addr_list[0]
static_assert(sizeof(HOSTENT) == 32 && offsetof(HOSTENT, h_addrtype) == 16 && offsetof(HOSTENT, h_addr_list) == 24);

#ifdef __cplusplus
extern "C" {
#endif
WINBASEAPI int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
WINBASEAPI int WINAPI WSACleanup(void);
WINBASEAPI int WINAPI WSAGetLastError(void);
WINBASEAPI void WINAPI WSASetLastError(int iError);
WINBASEAPI int WINAPI QxWsaGetHostName(char *name, int namelen);
WINBASEAPI struct hostent *WINAPI QxWsaGetHostByName(const char *name);
WINBASEAPI char *WINAPI QxWsaInetNtoa(struct in_addr in);
WINBASEAPI ULONG WINAPI QxWsaInetAddr(const char *cp);
#ifdef __cplusplus
}
#endif

#define gethostname QxWsaGetHostName
#define gethostbyname QxWsaGetHostByName
#define inet_ntoa QxWsaInetNtoa
#define inet_addr QxWsaInetAddr

#endif // QX_PLATFORM_POSIX_NET
