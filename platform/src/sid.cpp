// Security identifiers: well-known ones, users of the identity, and the
// identifier calls.
#include "security.h"
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <openssl/sha.h>

namespace plat {

// The eight-byte header holds the revision, the count and a six-byte authority in big-endian
// order. Only the last authority byte is set, so authorities above 255 cannot be built here. For
// example, authority 5 with {32, 544} gives 16 bytes, the identifier S-1-5-32-544.
Bytes MakeSid(BYTE authority, std::initializer_list<DWORD> subAuthorities) {
  Bytes sid(8 + 4 * subAuthorities.size());
  sid[0] = SID_REVISION;
  sid[1] = BYTE(subAuthorities.size());
  sid[7] = authority;
  size_t at = 8;
  for (DWORD s : subAuthorities) {
    std::memcpy(&sid[at], &s, 4);
    at += 4;
  }
  return sid;
}

// An empty result means the type has no entry here. CreateWellKnownSid turns that into an error,
// so a new type needs a case here before kNames or kAliases can use it.
Bytes WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  switch (type) {
    case WinNullSid: return MakeSid(0, {0});
    case WinWorldSid: return MakeSid(1, {SECURITY_WORLD_RID});
    case WinLocalSid: return MakeSid(2, {0});
    case WinCreatorOwnerSid: return MakeSid(3, {SECURITY_CREATOR_OWNER_RID});
    case WinCreatorGroupSid: return MakeSid(3, {1});
    case WinNtAuthoritySid: return MakeSid(5, {});
    case WinInteractiveSid: return MakeSid(5, {SECURITY_INTERACTIVE_RID});
    case WinAuthenticatedUserSid: return MakeSid(5, {SECURITY_AUTHENTICATED_USER_RID});
    case WinLocalSystemSid: return MakeSid(5, {SECURITY_LOCAL_SYSTEM_RID});
    case WinBuiltinDomainSid: return MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID});
    case WinBuiltinAdministratorsSid: return MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    case WinBuiltinUsersSid: return MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
    case WinBuiltinGuestsSid: return MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_GUESTS});
    case WinUntrustedLabelSid: return MakeSid(16, {SECURITY_MANDATORY_UNTRUSTED_RID});
    case WinLowLabelSid: return MakeSid(16, {SECURITY_MANDATORY_LOW_RID});
    case WinMediumLabelSid: return MakeSid(16, {SECURITY_MANDATORY_MEDIUM_RID});
    case WinHighLabelSid: return MakeSid(16, {SECURITY_MANDATORY_HIGH_RID});
    case WinSystemLabelSid: return MakeSid(16, {SECURITY_MANDATORY_SYSTEM_RID});
    default: return {};
  }
}

// Derives a stable identifier from names alone, so nothing has to be stored: the hashed domain
// gives three sub-authorities and the user name gives the last one. Both names are case-folded
// first, so Bob and BOB get the same identifier. Changing the folding or the hash changes the
// identifiers users already have.
Bytes UserSidOf(const PlatIdentity &identity) {
  auto fold = [](const char *s, int (*f)(int)) {
    std::string out = s ? s : "";
    for (auto &c : out) c = char(f(static_cast<unsigned char>(c)));
    return out;
  };
  std::string domain = fold(identity.domain && *identity.domain ? identity.domain : identity.computerName, toupper);
  std::string user = fold(identity.userName, tolower);
  BYTE d[SHA256_DIGEST_LENGTH], u[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const BYTE *>(domain.data()), domain.size(), d);
  SHA256(reinterpret_cast<const BYTE *>(user.data()), user.size(), u);
  DWORD sub[3], rid;
  std::memcpy(sub, d, sizeof sub);
  std::memcpy(&rid, u, sizeof rid);
  // The administrator gets the fixed RID 500. For others the remainder keeps the RID between 1000
  // and 1000000999, clear of 500 and within a DWORD; a hash value of 2000000007 gives 1007.
  rid = user == "administrator" ? DOMAIN_USER_RID_ADMIN : 1000 + rid % 1000000000u;
  return MakeSid(5, {SECURITY_NT_NON_UNIQUE, sub[0], sub[1], sub[2], rid});
}

// Zero means the identifier is not valid: null, fewer than eight bytes, a wrong revision, more
// than 15 sub-authorities, or a length beyond max. The count byte is read only after the header is
// known to fit. A count of 2 gives 8 + 4 * 2 = 16.
size_t SidSize(const void *sid, size_t max) {
  if (!sid || max < 8) return 0;
  auto *b = static_cast<const BYTE *>(sid);
  if (b[0] != SID_REVISION || b[1] > SID_MAX_SUB_AUTHORITIES) return 0;
  size_t n = 8 + 4 * size_t(b[1]);
  return n <= max ? n : 0;
}

// SidSize returns 0 for a malformed identifier, so two invalid ones never compare equal, and
// memcmp runs only over a length both sides have.
bool SidEquals(const void *a, const void *b) {
  size_t na = SidSize(a, SECURITY_MAX_SID_SIZE), nb = SidSize(b, SECURITY_MAX_SID_SIZE);
  return na && na == nb && std::memcmp(a, b, na) == 0;
}

// Does no checking of its own; the caller must pass an identifier that SidSize accepts, as
// ConvertSidToStringSidW does through ValidArg.
std::u16string SidText(const void *sid) {
  auto *b = static_cast<const BYTE *>(sid);
  ULONGLONG authority = 0;
  // The authority is big-endian, so bytes 0 0 0 0 0 5 become 5. It is written in decimal whatever
  // its size, the form ConvertStringSidToSidW parses.
  for (int i = 2; i < 8; ++i) authority = authority << 8 | b[i];
  std::string s = "S-1-" + std::to_string(authority);
  for (int i = 0; i < b[1]; ++i) {
    DWORD v;
    std::memcpy(&v, b + 8 + 4 * i, 4);
    s += '-';
    s += std::to_string(v);
  }
  return FromUtf8(s);
}

} // namespace plat

using namespace plat;

namespace {

// Copies `sid` into a block of the C heap (FreeSid) or the local heap
// (LocalFree).
PSID HeapSid(const Bytes &sid) {
  void *p = std::malloc(sid.size());
  if (p) std::memcpy(p, sid.data(), sid.size());
  return p;
}

// Sets the last error itself, so callers only have to return FALSE.
bool ValidArg(PSID sid) {
  if (SidSize(sid, SECURITY_MAX_SID_SIZE)) return true;
  SetLastError(ERROR_INVALID_SID);
  return false;
}

} // namespace

extern "C" {

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY auth, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                                     DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID *pSid) {
  // The limit is 8, not SID_MAX_SUB_AUTHORITIES, because only eight values can be passed.
  if (!auth || !pSid || count == 0 || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  Bytes sid(8 + 4 * size_t(count));
  sid[0] = SID_REVISION;
  sid[1] = count;
  std::memcpy(&sid[2], auth->Value, 6);
  std::memcpy(&sid[8], subs, 4 * size_t(count));
  *pSid = HeapSid(sid);
  if (!*pSid) { SetLastError(ERROR_NOT_ENOUGH_MEMORY); return FALSE; }
  return TRUE;
}

PVOID WINAPI FreeSid(PSID pSid) {
  std::free(pSid);
  return nullptr;
}

BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID pSid, DWORD *cbSid) {
  Bytes sid = WellKnownSid(type);
  if (sid.empty() || !cbSid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null buffer works as a size query: *cbSid receives the needed size and the call fails. The
  // Everyone identifier, with one sub-authority, needs 12 bytes.
  if (!pSid || *cbSid < sid.size()) {
    *cbSid = DWORD(sid.size());
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(pSid, sid.data(), sid.size());
  *cbSid = DWORD(sid.size());
  return TRUE;
}

BOOL WINAPI IsValidSid(PSID pSid) { return SidSize(pSid, SECURITY_MAX_SID_SIZE) ? TRUE : FALSE; }

DWORD WINAPI GetLengthSid(PSID pSid) { return DWORD(SidSize(pSid, SECURITY_MAX_SID_SIZE)); }

BOOL WINAPI EqualSid(PSID a, PSID b) {
  // FALSE covers both different and invalid identifiers; the last error stays at success in either
  // case.
  SetLastError(ERROR_SUCCESS);
  return SidEquals(a, b) ? TRUE : FALSE;
}

BOOL WINAPI CopySid(DWORD length, PSID dest, PSID src) {
  if (!ValidArg(src)) return FALSE;
  size_t n = SidSize(src, SECURITY_MAX_SID_SIZE);
  if (!dest || length < n) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memmove(dest, src, n);
  return TRUE;
}

// Returns a pointer into the identifier itself, so writing through it changes the identifier. The
// index is not checked; the caller must keep it below the count byte. Index 1 lies at byte 8 + 4 =
// 12.
PDWORD WINAPI GetSidSubAuthority(PSID pSid, DWORD n) {
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<PDWORD>(static_cast<BYTE *>(pSid) + 8 + 4 * size_t(n));
}

PUCHAR WINAPI GetSidSubAuthorityCount(PSID pSid) {
  SetLastError(ERROR_SUCCESS);
  return static_cast<PUCHAR>(pSid) + 1;
}

BOOL WINAPI ConvertSidToStringSidW(PSID sid, LPWSTR *out) {
  if (!out || !ValidArg(sid)) {
    if (!out) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string text = SidText(sid);
  // The text belongs to the caller, who releases it with LocalFree.
  auto *p = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
  if (!p) { SetLastError(ERROR_NOT_ENOUGH_MEMORY); return FALSE; }
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  *out = p;
  return TRUE;
}

BOOL WINAPI ConvertStringSidToSidW(LPCWSTR text, PSID *out) {
  if (!text || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string s = ToUtf8(text);
  Bytes sid;
  // Two-letter aliases of the well-known identifiers.
  static const struct { const char *alias; WELL_KNOWN_SID_TYPE type; } kAliases[] = {
      {"WD", WinWorldSid}, {"AU", WinAuthenticatedUserSid}, {"SY", WinLocalSystemSid},
      {"BA", WinBuiltinAdministratorsSid}, {"BU", WinBuiltinUsersSid}, {"IU", WinInteractiveSid},
      {"CO", WinCreatorOwnerSid}, {"LW", WinLowLabelSid}, {"ME", WinMediumLabelSid}, {"HI", WinHighLabelSid}};
  // Aliases match whole and in upper case only. A match fills sid, and the empty check below then
  // skips the parser.
  for (auto &a : kAliases)
    if (s == a.alias) sid = WellKnownSid(a.type);
  if (sid.empty()) {
    if (s.size() < 4 || (s[0] != 'S' && s[0] != 's') || s.compare(1, 3, "-1-") != 0) {
      SetLastError(ERROR_INVALID_SID);
      return FALSE;
    }
    // Holds the authority first, then the sub-authorities: S-1-5-32-544 gives {5, 32, 544}. An
    // empty list marks a syntax error, such as a trailing dash or a missing digit.
    std::vector<ULONGLONG> parts;
    size_t at = 4;
    while (true) {
      if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) { parts.clear(); break; }
      ULONGLONG v = 0;
      while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) {
        v = v * 10 + ULONGLONG(s[at++] - '0');
        if (v > 0xFFFFFFFFFFFFull) { parts.clear(); break; }
      }
      parts.push_back(v);
      if (at == s.size()) break;
      if (s[at++] != '-') { parts.clear(); break; }
    }
    // The extra one is the authority, so at most 16 numbers are accepted.
    if (parts.empty() || parts.size() > 1 + SID_MAX_SUB_AUTHORITIES) {
      SetLastError(ERROR_INVALID_SID);
      return FALSE;
    }
    sid.assign(8 + 4 * (parts.size() - 1), 0);
    sid[0] = SID_REVISION;
    sid[1] = BYTE(parts.size() - 1);
    for (int i = 0; i < 6; ++i) sid[2 + i] = BYTE(parts[0] >> (8 * (5 - i)));
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] > 0xFFFFFFFFu) { SetLastError(ERROR_INVALID_SID); return FALSE; }
      DWORD v = DWORD(parts[i]);
      std::memcpy(&sid[8 + 4 * (i - 1)], &v, 4);
    }
  }
  auto *p = LocalAlloc(LMEM_FIXED, sid.size());
  if (!p) { SetLastError(ERROR_NOT_ENOUGH_MEMORY); return FALSE; }
  std::memcpy(p, sid.data(), sid.size());
  *out = p;
  return TRUE;
}

// Matches the identifier against the named groups first, then against the one user that
// PlatGetIdentity describes. Any other identifier fails with ERROR_NONE_MAPPED, as names cannot be
// recovered from the hashes in UserSidOf.
BOOL WINAPI LookupAccountSidW(LPCWSTR, PSID sid, LPWSTR name, LPDWORD cchName, LPWSTR domain, LPDWORD cchDomain,
                              PSID_NAME_USE use) {
  if (!cchName || !cchDomain) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ValidArg(sid)) return FALSE;
  PlatIdentity id;
  PlatGetIdentity(&id);
  std::u16string n, d;
  SID_NAME_USE kind = SidTypeWellKnownGroup;
  static const struct { WELL_KNOWN_SID_TYPE type; const char16_t *name, *domain; SID_NAME_USE use; } kNames[] = {
      {WinWorldSid, u"Everyone", u"", SidTypeWellKnownGroup},
      {WinAuthenticatedUserSid, u"Authenticated Users", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {WinInteractiveSid, u"INTERACTIVE", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {WinLocalSystemSid, u"SYSTEM", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {WinBuiltinAdministratorsSid, u"Administrators", u"BUILTIN", SidTypeAlias},
      {WinBuiltinUsersSid, u"Users", u"BUILTIN", SidTypeAlias},
      {WinBuiltinGuestsSid, u"Guests", u"BUILTIN", SidTypeAlias},
      {WinCreatorOwnerSid, u"CREATOR OWNER", u"", SidTypeWellKnownGroup}};
  bool found = false;
  for (auto &k : kNames)
    if (SidEquals(WellKnownSid(k.type).data(), sid)) {
      n = k.name, d = k.domain, kind = k.use, found = true;
      break;
    }
  if (!found && SidEquals(UserSidOf(id).data(), sid)) {
    n = FromUtf8(id.userName ? id.userName : "");
    d = FromUtf8(id.domain && *id.domain ? id.domain : (id.computerName ? id.computerName : ""));
    kind = SidTypeUser;
    found = true;
  }
  if (!found) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  // Both sizes are in characters. On failure they include the terminator, on success they do not:
  // for SYSTEM in NT AUTHORITY a short buffer reports 7 and 13, a sufficient one 6 and 12. One
  // short or null buffer fails the call with neither text written.
  if (!name || !domain || *cchName <= n.size() || *cchDomain <= d.size()) {
    *cchName = DWORD(n.size() + 1);
    *cchDomain = DWORD(d.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(name, n.c_str(), (n.size() + 1) * sizeof(WCHAR));
  std::memcpy(domain, d.c_str(), (d.size() + 1) * sizeof(WCHAR));
  *cchName = DWORD(n.size());
  *cchDomain = DWORD(d.size());
  if (use) *use = kind;
  return TRUE;
}

} // extern "C"
