// Internals shared by the security areas: identifiers of users and groups, the
// caller as its effective token sees it, and per-user private folders.
#pragma once
#include "internal.h"
#include <cstring>
#include <string>
#include <vector>

namespace plat {

using Bytes = std::vector<BYTE>;

// Appends n bytes.
inline void Append(Bytes &b, const void *data, size_t n) {
  if (!n) return;
  const size_t at = b.size();
  b.resize(at + n);
  std::memcpy(b.data() + at, data, n);
}

// Little-endian numbers in stored and exchanged forms.
inline void PutDword(Bytes &b, DWORD v) {
  const BYTE le[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  Append(b, le, sizeof le);
}
inline DWORD GetDword(const BYTE *p) {
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// Sets the last error and gives FALSE.
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Identifiers in their binary form.
Bytes MakeSid(BYTE authority, std::initializer_list<DWORD> subAuthorities);
// Empty for a type this machine does not know.
Bytes WellKnownSid(WELL_KNOWN_SID_TYPE type);
// The user of an identity: a machine (or domain) identifier derived from the
// domain name plus a relative id derived from the user name.
Bytes UserSidOf(const PlatIdentity &identity);
// Length of a well-formed identifier within `max` bytes, 0 when malformed.
size_t SidSize(const void *sid, size_t max);
bool SidEquals(const void *a, const void *b);
std::u16string SidText(const void *sid);

// The caller seen through its effective token (the thread's impersonation
// token, else the process token); identity is read at the time of the call.
struct Caller {
  Bytes user;
  bool administrator = false;
  std::vector<Bytes> groups; // enabled groups, Administrators only for an administrator
};
Caller CurrentCaller();
bool CallerIsMember(const Caller &caller, const void *sid);
// Whether the effective token holds the privilege enabled (LUID low part).
bool CallerPrivilegeEnabled(DWORD luid);
constexpr DWORD kSeSecurityPrivilege = 8;
constexpr DWORD kSeTakeOwnershipPrivilege = 9;
constexpr DWORD kSeBackupPrivilege = 17;
constexpr DWORD kSeRestorePrivilege = 18;

// The self-relative descriptor a new kernel object keeps: the owner, group
// and DACL of the one given, else the caller as owner and the default DACL
// (SYSTEM and the owner, all rights). A Windows error code.
DWORD NewObjectSecurity(const SECURITY_ATTRIBUTES *sa, Bytes &out);
// The descriptor a mutex or mapping handle's object keeps (named.cpp); false
// for any other handle.
bool ObjectSecurityOf(HANDLE h, Bytes &out);

// A folder below the current user's profile ("AppData\\Roaming\\..."), made
// with its parents; the last component private to the owner (mode 0700).
// False with the last error set when it cannot be had.
bool PrivateUserFolder(const std::u16string &below, std::string &host);
// The same below an absolute Windows path (machine-wide stores).
bool PrivateFolder(const std::u16string &windowsPath, std::string &host);
// Reads a whole small file; false when missing or unreadable.
bool ReadWholeFile(const std::string &host, Bytes &out);
// Writes a file of mode 0600 atomically (temporary file and rename); with
// `exclusive` the file must not exist yet (false, errno EEXIST, when it does).
bool WritePrivateFile(const std::string &host, const Bytes &data, bool exclusive);

// Data sealed under the current user's master key (or the machine's): only
// the same user (any user for the machine key) of the same machine root opens
// it, with the same entropy. Results are Windows error codes.
DWORD SealData(const BYTE *plain, size_t plainLen, const BYTE *entropy, size_t entropyLen,
               const std::u16string &description, bool machine, Bytes &blob);
DWORD OpenSealed(const BYTE *blob, size_t n, const BYTE *entropy, size_t entropyLen, Bytes &plain,
                 std::u16string *description);

} // namespace plat
