/*
 * Adds one entry for the local Users group to a file's access list. The current list is read,
 * merged with the new entry into a fresh list, and written back through the caller's descriptor,
 * so existing entries carry over.
 */
#include "file_access.h"

namespace qxpt {

BOOL GrantFileAccess(LPCWSTR path, PSECURITY_DESCRIPTOR security) {
  if (!path || !security) return FALSE;
  PACL current = nullptr;
  PSECURITY_DESCRIPTOR held = nullptr;
  // The list returned in current lies inside held, so held must stay allocated until the merge is
  // done, and only held is freed.
  if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &current, nullptr,
                            &held) != ERROR_SUCCESS)
    return FALSE;
  BYTE users[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof users;
  BOOL changed = FALSE;
  if (CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size)) {
    EXPLICIT_ACCESS_W grant{};
    grant.grfAccessPermissions = GENERIC_READ | GENERIC_WRITE;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.grfInheritance = NO_INHERITANCE;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(users);
    PACL merged = nullptr;
    if (SetEntriesInAclW(1, &grant, current, &merged) == ERROR_SUCCESS) {
      // The file is touched only once the descriptor has accepted the merged list.
      changed = SetSecurityDescriptorDacl(security, TRUE, merged, FALSE) &&
                SetFileSecurityW(path, DACL_SECURITY_INFORMATION, security);
      // The caller's descriptor must not keep a list that is freed here.
      SetSecurityDescriptorDacl(security, FALSE, nullptr, FALSE);
      LocalFree(merged);
    }
  }
  LocalFree(held);
  return changed;
}

} // namespace qxpt
