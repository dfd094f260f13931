/*
 * Works out an account id from an encrypted profile in one pass: EvaluateAccessProfile makes an
 * empty private temporary file, has an outside library decrypt the profile into it, and reads the
 * rules back with the Windows INI functions. The steps share nothing but the path of that file.
 * Its access list must be in place before decryption writes to it, and the file must exist until
 * the last rule is read. A step that fails leaves the account id at 0.
 */
#include "access_profile.h"

#include <cstdlib>
#include <cstring>

#include "jobinfo_api.h"
#include "out_of_memory.h"
#include "outside_library.h"
#include "request.h"

namespace qxji {
namespace {

constexpr DWORD kKeyLength = 14;

// Removes its file when it goes, on every path out. The file may hold a
// decrypted profile: a delete that ran out of memory (an answer or
// std::bad_alloc) is tried once more, as the memory the request held may
// have gone back by then.
class FileRemover {
public:
  // Keeps only the pointer, so the string must stay alive and unchanged until the remover is gone.
  explicit FileRemover(const char *path) : path_(path) {}
  FileRemover(const FileRemover &) = delete;
  FileRemover &operator=(const FileRemover &) = delete;
  ~FileRemover() {
    for (int attempt = 0; !kept_ && attempt < 2; ++attempt) try {
        if (DeleteFileA(path_) || !qxpt::OutOfMemory()) return;
      } catch (const std::bad_alloc &) {
      }
  }
  void Keep() { kept_ = true; }

private:
  const char *path_;
  bool kept_ = false;
};

// The key string, wiped when it goes.
struct ProfileKey {
  char text[kKeyLength + 1] = {};
  ~ProfileKey() { SecureZeroMemory(text, sizeof text); }
};

// False when a step failed (std::bad_alloc when one failed for memory).
bool RestrictToCaller(const std::string &path) {
  OwnedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.h)) return Failed(false);
  BYTE userBuffer[256];
  DWORD needed = 0;
  if (!GetTokenInformation(token.h, TokenUser, userBuffer, sizeof userBuffer, &needed)) return Failed(false);
  // The SID lies inside userBuffer, which must therefore live until the entry has been added to
  // the list.
  PSID user = reinterpret_cast<TOKEN_USER *>(userBuffer)->User.Sid;
  BYTE aclBuffer[256];
  PACL acl = reinterpret_cast<PACL>(aclBuffer);
  SECURITY_DESCRIPTOR sd;
  if (!InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
      !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) || !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE))
    return Failed(false);
  WCHAR wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) <= 0) return Failed(false);
  // The protected flag stops entries from being inherited from the temporary folder, which leaves
  // the caller's entry as the only one.
  if (!SetFileSecurityW(wide, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &sd))
    return Failed(false);
  return true;
}

// A DOCUMENT line "pattern=hex": false when it has no such form.
bool ParseDocumentLine(const char *line, std::string &pattern, WORD &value) {
  constexpr size_t kMaxPattern = 255;
  // The pattern ends at the first '=' or tab, so spaces before either stay part of it. The text
  // *.doc, a tab, then "= 0301" gives the pattern *.doc and the value 0x0301.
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

INT ReadInt(LPCSTR section, LPCSTR key, INT fallback, const std::string &file) {
  return INT(Unfailed([&] { return GetPrivateProfileIntA(section, key, fallback, file.c_str()); }));
}

WORD ReadRights(LPCSTR section, LPCSTR key, WORD fallback, const std::string &file) {
  return WORD(ReadInt(section, key, fallback, file));
}

} // namespace

bool ReadProfileKey(char key[kKeyLength + 1]) {
  HKEY reg = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\yrjobinf"), 0, KEY_READ, &reg);
  ThrowIfOutOfMemory(rc);
  if (rc != ERROR_SUCCESS) return false;
  // Stored string data need not end in a zero: the read leaves room for one.
  char value[kKeyLength + 2] = {};
  // Fifteen of the sixteen bytes are offered to the read: fourteen characters and their zero fit,
  // fifteen characters without a zero fail the length test, and longer data fails the read itself.
  DWORD type = 0, size = sizeof value - 1;
  rc = RegQueryValueExA(reg, "ProfileKey", nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
  RegCloseKey(reg);
  bool ok = rc == ERROR_SUCCESS && type == REG_SZ && std::strlen(value) == kKeyLength;
  for (DWORD i = 0; ok && i < kKeyLength; ++i) {
    char c = value[i];
    ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  if (ok) std::memcpy(key, value, kKeyLength + 1);
  SecureZeroMemory(value, sizeof value);
  // Comes after the registry key is closed and the copy wiped, so that an exception leaves neither
  // behind.
  ThrowIfOutOfMemory(rc);
  return ok;
}

bool CreatePrivateTempFile(std::string &path) {
  char folder[MAX_PATH], name[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, folder);
  if (n == 0 || n >= MAX_PATH || GetTempFileNameA(folder, "prf", 0, name) == 0) return Failed(false);
  // GetTempFileNameA has already created the file, as its unique number is 0. From here a failure
  // or exception must delete it, until Keep leaves it to the caller.
  FileRemover remover(name);
  path = name;
  if (!RestrictToCaller(path)) return false;
  remover.Keep();
  return true;
}

bool DecryptAccessProfile(const std::string &profilePath, const std::string &target) {
  std::string library;
  if (!GetDriverFilePath("qecptdat.dll", library)) return false;
  ProfileKey key;
  if (!ReadProfileKey(key.text)) return false;
  OutsideProc<PFN_QEDecryptFile> decrypt(library, "QEDecryptFile");
  return decrypt && decrypt(profilePath.c_str(), target.c_str(), key.text);
}

void EvaluateDecryptedProfile(const std::string &file, LPCSTR userName, LPCSTR documentName,
                              LPCSTR applicationName, INT &accountId) {
  accountId = 0;
  WORD u = ReadRights("USER", "OtherLoginNames", 0, file);
  WORD a = ReadRights("APPLICATION", "OtherApplications", 0, file);
  WORD d = ReadRights("DOCUMENT", "OtherURLs", 0, file);
  // The "Other" value read above is the fallback, so a name's own entry replaces it entirely
  // rather than adding to it.
  if (userName) u = ReadRights("USER", userName, u, file);
  if (applicationName) a = ReadRights("APPLICATION", applicationName, a, file);

  if (documentName) {
    // The buffer doubles until the section fits, so that a long section
    // costs few reads of the file.
    GlobalBlock section;
    DWORD size = 512, n = 0;
    do {
      if (size > 0x40000000 / 2) break;
      // The first read gets 1024 bytes. A result of size - 2 means the section was cut short, so
      // the loop goes on; 0x40000000 is the largest size tried.
      size *= 2;
      section.Allocate(size);
      n = Unfailed([&] { return GetPrivateProfileSectionA("DOCUMENT", section.as<char>(), size, file.c_str()); });
    } while (n == size - 2);
    std::string pattern;
    WORD value = 0;
    // Lines are separated by zeros and an empty one ends the list. The first matching line wins,
    // so their order in the profile matters.
    for (const char *line = section.as<char>(); line && *line; line += std::strlen(line) + 1)
      if (ParseDocumentLine(line, pattern, value) && PathMatchSpecA(documentName, pattern.c_str())) {
        d = value;
        break;
      }
  }

  // Low-byte bits must be granted by all three values, while a high-byte bit from one is enough.
  // With u = 0x0003, a = 0x0001 and d = 0x0003 the result is 1, "MonoOnly"; with d = 0x0203 it is
  // 1 | 2 = 3, "Unrestricted". A result such as 2 has no level and leaves the id 0.
  WORD rights = LOBYTE(d & a & u) | HIBYTE(d) | HIBYTE(a) | HIBYTE(u);
  LPCSTR level = rights == 0 ? "NoPrinting" : rights == 1 ? "MonoOnly" : rights == 3 ? "Unrestricted" : nullptr;
  if (level) accountId = ReadInt("ID", level, 0, file);
}

INT EvaluateAccessProfile(const std::string &profilePath, LPCSTR userName, LPCSTR documentName,
                          LPCSTR applicationName) {
  std::string temp;
  if (!CreatePrivateTempFile(temp)) return 0;
  // Declared after temp, so it is destroyed before the string it points into.
  FileRemover remover(temp.c_str());
  INT accountId = 0;
  if (DecryptAccessProfile(profilePath, temp))
    EvaluateDecryptedProfile(temp, userName, documentName, applicationName, accountId);
  return accountId;
}

} // namespace qxji
