#include "access_profile.h"

#include <cstdlib>
#include <cstring>

#include "jobinfo_api.h"
#include "outside_library.h"
#include "request.h"

namespace qxji {
namespace {

constexpr DWORD kKeyLength = 14;

bool RestrictToCaller(const std::string &path) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  BYTE userBuffer[256];
  DWORD needed = 0;
  BOOL ok = GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &needed);
  CloseHandle(token);
  if (!ok) return false;
  PSID user = reinterpret_cast<TOKEN_USER *>(userBuffer)->User.Sid;
  BYTE aclBuffer[256];
  PACL acl = reinterpret_cast<PACL>(aclBuffer);
  SECURITY_DESCRIPTOR sd;
  if (!InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
      !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) || !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE))
    return false;
  WCHAR wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) <= 0) return false;
  return SetFileSecurityW(wide, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &sd) != FALSE;
}

// A DOCUMENT line "pattern=hex": false when it has no such form.
bool ParseDocumentLine(const char *line, std::string &pattern, WORD &value) {
  constexpr size_t kMaxPattern = 255;
  size_t end = std::strcspn(line, "=\t");
  if (end == 0 || end > kMaxPattern) return false;
  pattern.assign(line, end);
  const char *p = line + end;
  while (*p == '\t' || *p == ' ') ++p;
  if (*p++ != '=') return false;
  while (*p == '\t' || *p == ' ') ++p;
  char *stop = nullptr;
  unsigned long v = std::strtoul(p, &stop, 16);
  if (stop == p) return false;
  while (*stop == ' ' || *stop == '\t') ++stop;
  if (*stop) return false;
  value = WORD(v);
  return true;
}

WORD ReadRights(LPCSTR section, LPCSTR key, WORD fallback, const std::string &file) {
  return WORD(GetPrivateProfileIntA(section, key, fallback, file.c_str()));
}

} // namespace

bool ReadProfileKey(char key[kKeyLength + 1]) {
  HKEY reg = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\yrjobinf"), 0, KEY_READ, &reg) != ERROR_SUCCESS)
    return false;
  char value[kKeyLength + 2] = {};
  DWORD type = 0, size = sizeof value;
  LSTATUS rc = RegQueryValueExA(reg, "ProfileKey", nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
  RegCloseKey(reg);
  if (rc != ERROR_SUCCESS || type != REG_SZ || std::strlen(value) != kKeyLength) return false;
  for (DWORD i = 0; i < kKeyLength; ++i) {
    char c = value[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  std::memcpy(key, value, kKeyLength + 1);
  SecureZeroMemory(value, sizeof value);
  return true;
}

bool CreatePrivateTempFile(std::string &path) {
  char folder[MAX_PATH], name[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, folder);
  if (n == 0 || n >= MAX_PATH) return false;
  if (GetTempFileNameA(folder, "prf", 0, name) == 0) return false;
  path = name;
  if (!RestrictToCaller(path)) {
    DeleteFileA(name);
    return false;
  }
  return true;
}

bool DecryptAccessProfile(const std::string &profilePath, const std::string &target, bool &noMemory) {
  noMemory = false;
  std::string library;
  if (!GetDriverFilePath("qecptdat.dll", library)) return false;
  char key[kKeyLength + 1] = {};
  if (!ReadProfileKey(key)) return false;
  OutsideProc<PFN_QEDecryptFile> decrypt(library, "QEDecryptFile");
  noMemory = decrypt.NoMemory();
  bool ok = decrypt && decrypt.get()(profilePath.c_str(), target.c_str(), key);
  SecureZeroMemory(key, sizeof key);
  return ok;
}

bool EvaluateDecryptedProfile(const std::string &file, LPCSTR userName, LPCSTR documentName,
                              LPCSTR applicationName, INT &accountId) {
  accountId = 0;
  WORD u = ReadRights("USER", "OtherLoginNames", 0, file);
  WORD a = ReadRights("APPLICATION", "OtherApplications", 0, file);
  WORD d = ReadRights("DOCUMENT", "OtherURLs", 0, file);
  if (userName) u = ReadRights("USER", userName, u, file);
  if (applicationName) a = ReadRights("APPLICATION", applicationName, a, file);

  if (documentName) {
    // The buffer doubles until the section fits, so that a long section
    // costs few reads of the file.
    GlobalBlock section;
    DWORD size = 512, n = 0;
    do {
      if (size > 0x40000000 / 2) break;
      size *= 2;
      if (!section.Allocate(size)) return false;
      n = GetPrivateProfileSectionA("DOCUMENT", section.as<char>(), size, file.c_str());
    } while (n == size - 2);
    std::string pattern;
    WORD value = 0;
    for (const char *line = section.as<char>(); line && *line; line += std::strlen(line) + 1)
      if (ParseDocumentLine(line, pattern, value) && PathMatchSpecA(documentName, pattern.c_str())) {
        d = value;
        break;
      }
  }

  WORD rights = LOBYTE(d & a & u) | HIBYTE(d) | HIBYTE(a) | HIBYTE(u);
  LPCSTR level = rights == 0 ? "NoPrinting" : rights == 1 ? "MonoOnly" : rights == 3 ? "Unrestricted" : nullptr;
  if (level) accountId = INT(GetPrivateProfileIntA("ID", level, 0, file.c_str()));
  return true;
}

bool EvaluateAccessProfile(const std::string &profilePath, LPCSTR userName, LPCSTR documentName,
                           LPCSTR applicationName, INT &accountId) {
  accountId = 0;
  std::string temp;
  if (!CreatePrivateTempFile(temp)) return true;
  bool read = true, noMemory = false;
  if (DecryptAccessProfile(profilePath, temp, noMemory))
    read = EvaluateDecryptedProfile(temp, userName, documentName, applicationName, accountId);
  DeleteFileA(temp.c_str());
  return read && !noMemory;
}

} // namespace qxji
