// Tokens, privileges, identifiers, access-control lists and file security
// mirrored onto file modes.
#include "child_processes.h"
#include "failing_new.h"
#include "internal.h"
#include "machine_root.h"
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <grp.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Fixture for tests that drive the Windows security calls and check the results against the mode
// bits of real host files. User() picks the identity the process answers for, MakeFile() writes a
// file on the host side, Grant() and SetOwner() change its security through the Windows path, and
// Mode() and Owner() read back what came of it. A file goes by its path relative to the root
// throughout; Win() turns that into the Windows spelling. The identity is shared by the whole
// process, so the order of User() calls decides what later steps may do.
class SecurityTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    // The base goes first because the root must exist before a test makes files. The user is then
    // alice, no administrator, so a test needing more rights has to call User("root", TRUE)
    // itself.
    qxtest::MachineRootTest::SetUp();
    User("alice", FALSE);
  }
  // Computer and domain carry the same name, which is why looking up alice's identifier gives WS01
  // as her domain. The switch holds until the next call; nothing here puts the earlier user back.
  void User(const char *name, BOOL admin) {
    PlatIdentity id{};
    id.userName = name;
    id.computerName = "WS01";
    id.domain = "WS01";
    id.isAdministrator = admin;
    PlatSetIdentity(&id);
  }
  static Bytes Sid(WELL_KNOWN_SID_TYPE type) {
    Bytes sid(SECURITY_MAX_SID_SIZE);
    // The size goes in as capacity and comes back as the length used. Trimming to it lets two
    // identifiers be compared with ==, where leftover bytes of the maximum-size buffer would
    // otherwise count: Users takes 16 bytes, Everyone 12.
    DWORD n = DWORD(sid.size());
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &n));
    sid.resize(n);
    return sid;
  }
  static Bytes TokenBytes(HANDLE token, TOKEN_INFORMATION_CLASS cls) {
    DWORD n = 0;
    // The first call has no buffer and must fail, leaving the needed size in n; the second fills a
    // buffer of just that size. Structures in the result may point into the same buffer, so
    // callers keep the returned vector alive while they use them.
    EXPECT_FALSE(GetTokenInformation(token, cls, nullptr, 0, &n));
    Bytes out(n);
    EXPECT_TRUE(GetTokenInformation(token, cls, out.data(), n, &n));
    return out;
  }
  static Bytes CurrentUserSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    Bytes info = TokenBytes(token, TokenUser);
    CloseHandle(token);
    PSID sid = reinterpret_cast<TOKEN_USER *>(info.data())->User.Sid;
    // The Sid pointer leads into info, which dies on return, so the identifier's bytes are copied
    // out.
    return Bytes(static_cast<BYTE *>(sid), static_cast<BYTE *>(sid) + GetLengthSid(sid));
  }
  // Enables or disables a privilege; the result and last error of the call.
  static std::pair<BOOL, DWORD> SetPrivilege(const char16_t *name, bool enable, TOKEN_PRIVILEGES *previous = nullptr) {
    HANDLE token = nullptr;
    // Query access is asked for besides adjust access because AdjustTokenPrivileges needs it to
    // report the previous state.
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES tp{1, {{{0, 0}, DWORD(enable ? SE_PRIVILEGE_ENABLED : 0)}}};
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid));
    DWORD n = 0;
    // One entry is enough room for the previous state, since only one privilege is changed.
    // Attributes of 0 disable the privilege without removing it from the token.
    BOOL ok = AdjustTokenPrivileges(token, FALSE, &tp, previous ? sizeof *previous : 0, previous, &n);
    // The last error is taken before CloseHandle can change it. It matters even on success: the
    // call returns TRUE with ERROR_NOT_ALL_ASSIGNED when the token does not hold the privilege.
    DWORD error = GetLastError();
    CloseHandle(token);
    return {ok, error};
  }
  std::string MakeFile(const std::string &relative) {
    root().writeFile(relative, "data");
    // The mode is set outright so that the umask of the test run has no say; tests count on
    // starting from 0644.
    chmod(root().host(relative).c_str(), 0644);
    return relative;
  }
  mode_t Mode(const std::string &relative) {
    struct stat st;
    EXPECT_EQ(stat(root().host(relative).c_str(), &st), 0);
    // Only the nine permission bits are kept, so expected values can be written as plain octal
    // such as 0664.
    return st.st_mode & 0777;
  }
  // Turns "ProgramData/a.ini" into "C:\ProgramData\a.ini", and an empty name into the root "C:\".
  // Each char is widened by itself, so names must be ASCII.
  static std::u16string Win(const std::string &relative) {
    std::u16string w = u"C:\\";
    for (char c : relative) w += c == '/' ? u'\\' : char16_t(c);
    return w;
  }
  // The file's DACL with `entries` merged in, set on the file; the error.
  DWORD Grant(const std::string &relative, std::vector<std::pair<WELL_KNOWN_SID_TYPE, ACCESS_MASK>> entries,
              ACCESS_MODE mode = GRANT_ACCESS) {
    std::u16string path = Win(relative);
    PACL old = nullptr, updated = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The list returned in old lies inside sd. It must not be freed by itself, and sd has to stay
    // until the merge has read it.
    DWORD e = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                                    nullptr, &sd);
    if (e) return e;
    std::vector<Bytes> sids;
    std::vector<EXPLICIT_ACCESS_W> ea;
    // The identifiers are all built first and held in sids, because the entries below store bare
    // pointers to their bytes until SetEntriesInAclW has run.
    for (auto &entry : entries) sids.push_back(Sid(entry.first));
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPLICIT_ACCESS_W x{};
      x.grfAccessPermissions = entries[i].second;
      x.grfAccessMode = mode;
      x.grfInheritance = NO_INHERITANCE;
      x.Trustee.TrusteeForm = TRUSTEE_IS_SID;
      x.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
      // With TRUSTEE_IS_SID the name field carries a pointer to an identifier, not text, hence the
      // cast.
      x.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids[i].data());
      ea.push_back(x);
    }
    e = SetEntriesInAclW(ULONG(ea.size()), ea.data(), old, &updated);
    // The file is touched only when the merge worked. On a failed merge updated is still null,
    // which LocalFree accepts, so both ways share the clean-up below.
    if (!e) e = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      updated, nullptr);
    LocalFree(updated);
    LocalFree(sd);
    return e;
  }
  Bytes Owner(const std::string &relative) {
    std::u16string path = Win(relative);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                    nullptr, nullptr, &sd),
              DWORD(ERROR_SUCCESS));
    // The owner pointer leads into sd, so its bytes are copied before sd is freed.
    Bytes out(static_cast<BYTE *>(owner), static_cast<BYTE *>(owner) + GetLengthSid(owner));
    LocalFree(sd);
    return out;
  }
  // The identifier is taken by value because the call wants a non-const pointer. The error is the
  // return value itself, not the last error.
  DWORD SetOwner(const std::string &relative, Bytes owner) {
    std::u16string path = Win(relative);
    return SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner.data(), nullptr,
                                 nullptr, nullptr);
  }
};

TEST_F(SecurityTest, TokenNamesTheUserAndSession) {
  Bytes alice = CurrentUserSid();
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(alice.data(), &text));
  // S-1-5-21- is the prefix of machine and domain accounts, as opposed to built-in groups, which
  // begin with S-1-5-32-.
  EXPECT_EQ(std::u16string(text).rfind(u"S-1-5-21-", 0), 0u);
  PSID parsed = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(text, &parsed));
  EXPECT_TRUE(EqualSid(parsed, alice.data()));
  LocalFree(parsed);
  LocalFree(text);
  WCHAR name[32], domain[32];
  // Five characters hold "alice" but not its terminator. The call must fail and put the needed 6
  // into cchName, which is why the count is set again before the next try.
  DWORD cchName = 5, cchDomain = 32;
  SID_NAME_USE use;
  EXPECT_FALSE(LookupAccountSidW(nullptr, alice.data(), name, &cchName, domain, &cchDomain, &use));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(cchName, 6u);
  cchName = 32;
  ASSERT_TRUE(LookupAccountSidW(nullptr, alice.data(), name, &cchName, domain, &cchDomain, &use));
  EXPECT_EQ(std::u16string(name), u"alice");
  EXPECT_EQ(std::u16string(domain), u"WS01");
  EXPECT_EQ(use, SidTypeUser);
  Bytes users = Sid(WinBuiltinUsersSid);
  // A successful lookup overwrites both counts with the lengths it wrote, so they are set back to
  // the full buffer size before reuse.
  cchName = cchDomain = 32;
  ASSERT_TRUE(LookupAccountSidW(nullptr, users.data(), name, &cchName, domain, &cchDomain, &use));
  EXPECT_EQ(std::u16string(name), u"Users");
  EXPECT_EQ(std::u16string(domain), u"BUILTIN");
  // Another name must give another identifier, and the same name the same one again; files owned
  // by alice would otherwise stop being hers after a switch.
  User("bob", FALSE);
  EXPECT_NE(CurrentUserSid(), alice);
  User("alice", FALSE);
  EXPECT_EQ(CurrentUserSid(), alice);

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD session = 99, n = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenSessionId, &session, sizeof session, &n));
  EXPECT_EQ(session, 1u);
  // The token is already open when the session changes, and it must answer the new number: the
  // session is looked up at the query, not fixed when the token is opened.
  PlatSetSessionId(0);
  ASSERT_TRUE(GetTokenInformation(token, TokenSessionId, &session, sizeof session, &n));
  EXPECT_EQ(session, 0u);
  // A session number takes 4 bytes, so a length of 2 is refused with ERROR_BAD_LENGTH.
  EXPECT_FALSE(GetTokenInformation(token, TokenSessionId, &session, 2, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_LENGTH));
  CloseHandle(token);

  // A token opened without query access answers nothing.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  EXPECT_FALSE(GetTokenInformation(token, TokenSessionId, &session, sizeof session, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(token);
}

TEST_F(SecurityTest, ThreadTokenExistsOnlyWhileImpersonating) {
  HANDLE token = nullptr;
  // A thread has no token of its own until it impersonates. Callers tell this case by
  // ERROR_NO_TOKEN and can then fall back on the process token.
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_TOKEN));
  ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  DWORD type = 0, n = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenType, &type, sizeof type, &n));
  EXPECT_EQ(type, DWORD(TokenImpersonation));
  CloseHandle(token);
  ASSERT_TRUE(RevertToSelf());
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_TOKEN));
}

TEST_F(SecurityTest, AThreadImpersonatingAClientAnswersTheClientsSession) {
  PlatSetSessionId(0); // a service, as the spooler
  // The process stays in session 0 while this thread takes on a client of session 1. Both tokens
  // are opened side by side to show that impersonation changes the answer for the thread alone.
  ASSERT_TRUE(PlatImpersonateClient(1));
  HANDLE thread = nullptr, process = nullptr;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &thread));
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process));
  DWORD session = 9, n = 0;
  ASSERT_TRUE(GetTokenInformation(thread, TokenSessionId, &session, sizeof session, &n));
  EXPECT_EQ(session, 1u);
  ASSERT_TRUE(GetTokenInformation(process, TokenSessionId, &session, sizeof session, &n));
  EXPECT_EQ(session, 0u);
  DWORD type = 0;
  ASSERT_TRUE(GetTokenInformation(thread, TokenType, &type, sizeof type, &n));
  EXPECT_EQ(type, DWORD(TokenImpersonation));
  CloseHandle(thread);
  CloseHandle(process);
  ASSERT_TRUE(RevertToSelf());
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &thread));
}

TEST_F(SecurityTest, TakeOwnershipPrivilegeOnlyForAnAdministrator) {
  // Asking for a privilege that is not held still returns TRUE; only the last error tells that
  // nothing was enabled.
  auto [ok, error] = SetPrivilege(SE_TAKE_OWNERSHIP_NAME, true);
  EXPECT_TRUE(ok);
  EXPECT_EQ(error, DWORD(ERROR_NOT_ALL_ASSIGNED));
  EXPECT_FALSE(IsUserAnAdmin());
  // Starts out TRUE so that the FALSE below must have been written by the call. The null token
  // stands for the caller's own.
  BOOL member = TRUE;
  Bytes admins = Sid(WinBuiltinAdministratorsSid);
  ASSERT_TRUE(CheckTokenMembership(nullptr, admins.data(), &member));
  EXPECT_FALSE(member);

  User("root", TRUE);
  EXPECT_TRUE(IsUserAnAdmin());
  ASSERT_TRUE(CheckTokenMembership(nullptr, admins.data(), &member));
  EXPECT_TRUE(member);
  TOKEN_PRIVILEGES previous{};
  std::tie(ok, error) = SetPrivilege(SE_TAKE_OWNERSHIP_NAME, true, &previous);
  EXPECT_TRUE(ok);
  EXPECT_EQ(error, DWORD(ERROR_SUCCESS));
  ASSERT_EQ(previous.PrivilegeCount, 1u);
  // The previous state names the one privilege changed, take-ownership with the number 9, and its
  // attributes of 0 show that an administrator holds it disabled until it is enabled.
  EXPECT_EQ(previous.Privileges[0].Luid.LowPart, 9u);
  EXPECT_EQ(previous.Privileges[0].Attributes, 0u);

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token));
  // Reads the privilege list afresh at each call, so the same check works before and after the
  // state is put back. A privilege missing from the list is a failure, not the same as a disabled
  // one.
  auto enabled = [&] {
    Bytes info = TokenBytes(token, TokenPrivileges);
    auto *tp = reinterpret_cast<TOKEN_PRIVILEGES *>(info.data());
    for (DWORD i = 0; i < tp->PrivilegeCount; ++i)
      if (tp->Privileges[i].Luid.LowPart == 9) return (tp->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    ADD_FAILURE() << "not held";
    return false;
  };
  EXPECT_TRUE(enabled());
  // Putting the previous state back disables it again.
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr));
  EXPECT_FALSE(enabled());
  CloseHandle(token);

  LUID luid;
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, TEXT("SeNoSuchPrivilege"), &luid));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_PRIVILEGE));
  // The name is given in lower case through the narrow-character call: lookup ignores case and
  // gives the same numbers in both forms.
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "sebackupprivilege", &luid));
  EXPECT_EQ(luid.LowPart, 17u);
}

TEST_F(SecurityTest, AclBuilding) {
  Bytes users = Sid(WinBuiltinUsersSid), everyone = Sid(WinWorldSid);
  EXPECT_EQ(users.size(), 16u);
  EXPECT_EQ(everyone.size(), 12u);
  // Room for exactly two entries: 8 bytes of list header, 8 bytes of header and mask for each
  // entry, and the identifiers of 16 and 12 bytes, 52 in all. The third entry below therefore has
  // to fail and leave the count at 2.
  alignas(4) BYTE buffer[sizeof(ACL) + 2 * 8 + 16 + 12];
  auto *acl = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
  ASSERT_TRUE(AddAccessDeniedAce(acl, ACL_REVISION, FILE_WRITE_DATA, everyone.data()));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ, users.data()));
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ, users.data()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALLOTTED_SPACE_EXCEEDED));
  EXPECT_EQ(acl->AceCount, 2);
  void *ace = nullptr;
  ASSERT_TRUE(GetAce(acl, 1, &ace));
  auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  // The structure's SidStart is merely the first 4 bytes of the identifier, so an entry measures 8
  // bytes plus the identifier: 24 for Users.
  EXPECT_EQ(allowed->Header.AceSize, 8 + 16);
  EXPECT_EQ(allowed->Mask, DWORD(GENERIC_READ));
  EXPECT_TRUE(EqualSid(&allowed->SidStart, users.data()));
  EXPECT_FALSE(GetAce(acl, 2, &ace));

  // Granting to a trustee lifts its denial; revoking removes it.
  EXPLICIT_ACCESS_W ea{};
  ea.grfAccessPermissions = FILE_WRITE_DATA;
  ea.grfAccessMode = GRANT_ACCESS;
  ea.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  ea.Trustee.ptstrName = const_cast<LPWSTR>(TEXT("Everyone"));
  PACL merged = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &ea, acl, &merged), DWORD(ERROR_SUCCESS));
  // Still two entries: the denial for Everyone goes and a grant for Everyone comes, next to the
  // untouched grant for Users.
  ASSERT_EQ(merged->AceCount, 2);
  ASSERT_TRUE(GetAce(merged, 0, &ace));
  EXPECT_EQ(static_cast<ACE_HEADER *>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
  ea.grfAccessMode = REVOKE_ACCESS;
  PACL revoked = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &ea, merged, &revoked), DWORD(ERROR_SUCCESS));
  // Revoking takes out what Everyone had, whatever the mask in the request, and leaves only the
  // entry for Users.
  EXPECT_EQ(revoked->AceCount, 1);
  ea.Trustee.ptstrName = const_cast<LPWSTR>(TEXT("Nobody Known"));
  PACL none = nullptr;
  EXPECT_EQ(SetEntriesInAclW(1, &ea, revoked, &none), DWORD(ERROR_NONE_MAPPED));
  LocalFree(merged);
  LocalFree(revoked);
}

TEST_F(SecurityTest, GrantingUsersReadWriteShowsInTheMode) {
  User("root", TRUE);
  std::string ini = MakeFile("ProgramData/QXPT/QXPT.INI");
  ASSERT_EQ(Mode(ini), 0644u);
  ASSERT_EQ(Grant(ini, {{WinBuiltinUsersSid, GENERIC_READ | GENERIC_WRITE}}), DWORD(ERROR_SUCCESS));
  // Users stand for the file's group: read and write for them turn 0644 into 0664, while the
  // owner's and the others' bits stay.
  EXPECT_EQ(Mode(ini), 0664u);

  // The stored DACL reads back with the granted entry and the earlier ones.
  std::u16string path = Win(ini);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &sd),
            DWORD(ERROR_SUCCESS));
  Bytes users = Sid(WinBuiltinUsersSid), system = Sid(WinLocalSystemSid);
  bool usersRw = false, systemFull = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void *ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto *a = static_cast<ACCESS_ALLOWED_ACE *>(ace);
    // The test is on the generic bit itself, so the stored entry must keep the right as it was
    // granted. The address of SidStart serves as the identifier, which lies in place at the end of
    // the entry.
    if (EqualSid(&a->SidStart, users.data()) && (a->Mask & GENERIC_WRITE)) usersRw = true;
    if (EqualSid(&a->SidStart, system.data()) && a->Mask == FILE_ALL_ACCESS) systemFull = true;
  }
  EXPECT_TRUE(usersRw);
  EXPECT_TRUE(systemFull);
  LocalFree(sd);

  // The initialise event's DACL: no one but users, administrators and the
  // system; authenticated users may read and change the file.
  std::string ccm = MakeFile("Windows/System32/spool/drivers/x64/3/MODEL.CCM");
  // Larger than the three entries need. The size in this list's header is thus 256, while the
  // stored copy is cut to what is used, which matters for the comparison below.
  alignas(4) BYTE buffer[256];
  auto *acl = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
  Bytes admins = Sid(WinBuiltinAdministratorsSid), authenticated = Sid(WinAuthenticatedUserSid);
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system.data()));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, admins.data()));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE,
                                  authenticated.data()));
  // An absolute descriptor only points to the list, so acl and its buffer must outlive the
  // SetFileSecurityW call.
  SECURITY_DESCRIPTOR absolute;
  ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE));
  std::u16string ccmPath = Win(ccm);
  ASSERT_TRUE(SetFileSecurityW(ccmPath.c_str(), DACL_SECURITY_INFORMATION, &absolute));
  // Authenticated users supply the group's read and write here, and with no entry for Everyone the
  // others' bits are cleared.
  EXPECT_EQ(Mode(ccm), 0660u);

  // Read back with the two-call protocol.
  DWORD needed = 0;
  EXPECT_FALSE(GetFileSecurityW(ccmPath.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  Bytes relative(needed);
  ASSERT_TRUE(GetFileSecurityW(ccmPath.c_str(), DACL_SECURITY_INFORMATION, relative.data(), needed, &needed));
  BOOL present = FALSE, defaulted = TRUE;
  PACL back = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(relative.data(), &present, &back, &defaulted));
  EXPECT_TRUE(present);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->AceCount, 3);
  // 8 bytes of header, three times 8 for entry headers and masks, and identifiers of 12, 16 and 12
  // bytes make 72.
  ASSERT_EQ(back->AclSize, sizeof(ACL) + 3 * 8 + 12 + 16 + 12);
  // The entries are compared from behind the list header, because the headers differ in their
  // sizes, 72 against 256.
  EXPECT_EQ(std::memcmp(back + 1, acl + 1, back->AclSize - sizeof(ACL)), 0);

  // When the file's mode changes outside, its DACL follows the mode.
  ASSERT_EQ(chmod(root().host(ccm).c_str(), 0440), 0);
  EXPECT_FALSE(GetFileSecurityW(ccmPath.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  // The descriptor made from the new mode may differ in size, so the size is asked for again.
  // Resizing can move the buffer, which leaves back pointing nowhere until it is fetched again
  // below.
  relative.resize(needed);
  ASSERT_TRUE(GetFileSecurityW(ccmPath.c_str(), DACL_SECURITY_INFORMATION, relative.data(), needed, &needed));
  ASSERT_TRUE(GetSecurityDescriptorDacl(relative.data(), &present, &back, &defaulted));
  for (DWORD i = 0; i < back->AceCount; ++i) {
    void *ace = nullptr;
    ASSERT_TRUE(GetAce(back, i, &ace));
    auto *a = static_cast<ACCESS_ALLOWED_ACE *>(ace);
    if (EqualSid(&a->SidStart, users.data())) {
      EXPECT_EQ(a->Mask & FILE_WRITE_DATA, 0u);
    }
  }
}

TEST_F(SecurityTest, AReadOnlyFilesSecurityAndAttributesCanBeSetByItsOwner) {
  // Run by the owner of the host file who is not the host's superuser (root
  // leaves the file and the root to another user and becomes that user in a
  // child): the read-only attribute keeps the file from being written, not
  // its security or its other attributes from being set.
  User("root", TRUE);
  const std::string file = MakeFile("ProgramData/QXPT/RO.INI");
  const std::u16string path = Win(file);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  // Only the superuser can give a file away. In an ordinary run the file already belongs to the
  // user under test and the step is skipped.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(root().host(file).c_str(), qxtest::kNobody, qxtest::kNobody), 0);
  }
  {
    // The loan is tied to this block: it covers the child's whole run and the object is gone
    // before the parent checks the file.
    qxtest::RootLentTo lent(root().path(), qxtest::OtherUser());
    ASSERT_TRUE(lent.lent());
    // The child reports by its return value, so each step that goes wrong returns false at once
    // instead of using a test macro.
    qxtest::RunInChildren(1, [&](int) {
      if (geteuid() == 0 && !qxtest::BecomeNobody()) return false;
      if (Grant(file, {{WinBuiltinUsersSid, GENERIC_READ | GENERIC_WRITE}}) != ERROR_SUCCESS) return false;
      if (!SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) return false;
      if (GetFileAttributesW(path.c_str()) != DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) return false;
      // Even the owner must be refused write access while the read-only attribute stands. The
      // error is checked too, so that a failure for some other reason does not pass.
      HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return false;
      // The comparison makes the result a bool, as the lambda's other returns are; a bare BOOL
      // would not agree with them.
      return SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) == TRUE;
    });
  }
  // What the child set reads back here: users may read and write, the file
  // is neither hidden nor read-only and takes writes again.
  EXPECT_EQ(Mode(file) & 060, 060u);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// A profile file owned by the system, with a DACL granting users write access
// and the hidden attribute stored: what a profile write must keep.
class ProfileSecurityTest : public SecurityTest {
protected:
  void SetUp() override {
    SecurityTest::SetUp();
    User("root", TRUE);
    ini = MakeFile("ProgramData/QXPT/KEEP.INI");
    path = Win(ini);
    // Making the system the owner takes the restore privilege, because an administrator may
    // otherwise name only certain owners. It is switched off right after, so the profile writes
    // under test run without its help.
    ASSERT_EQ(SetPrivilege(SE_RESTORE_NAME, true).first, TRUE);
    ASSERT_EQ(SetOwner(ini, Sid(WinLocalSystemSid)), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(SetPrivilege(SE_RESTORE_NAME, false).first, TRUE);
    ASSERT_EQ(Grant(ini, {{WinAuthenticatedUserSid, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE}}),
              DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    // The snapshot comes last, once owner, DACL and attributes are in place; taken earlier, it
    // would differ from the file before any profile write.
    before = Security();
    mode = Mode(ini);
  }
  Bytes Security() {
    const SECURITY_INFORMATION info = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    // This call only fetches the size, so its result is not looked at. A wrong size would show in
    // the checked call that follows.
    GetFileSecurityW(path.c_str(), info, nullptr, 0, &needed);
    Bytes sd(needed);
    EXPECT_TRUE(GetFileSecurityW(path.c_str(), info, sd.data(), needed, &needed));
    return sd;
  }
  // The file's security, owner, mode and attributes are as set up.
  void ExpectKept() {
    // The whole descriptor is compared byte by byte with the snapshot. Owner and attributes are
    // also held against fixed values, so a snapshot that was wrong from the start cannot hide a
    // loss.
    EXPECT_EQ(Security(), before);
    EXPECT_EQ(Owner(ini), Sid(WinLocalSystemSid));
    EXPECT_EQ(Mode(ini), mode);
    EXPECT_EQ(GetFileAttributesW(path.c_str()), DWORD(FILE_ATTRIBUTE_HIDDEN));
  }
  std::string ini;
  std::u16string path;
  Bytes before;
  mode_t mode = 0;
};

// A profile write replaces the content only: the owner, the DACL and the
// stored attributes read as before.
TEST_F(ProfileSecurityTest, AProfileWriteKeepsTheFilesSecurity) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"Section", u"Key", u"value", path.c_str()));
  // A null value deletes the key. Both kinds of change, adding and deleting, are made before the
  // one check.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Section", u"Key", nullptr, path.c_str()));
  ExpectKept();
}

// Every C++ allocation of a profile write failed in turn: the write fails
// with ERROR_NOT_ENOUGH_MEMORY or succeeds, the file holds the old or the new
// text with its security and attributes, no temporary file is left, and the
// file is not left locked (the next write completes).
TEST_F(ProfileSecurityTest, AProfileWriteOutOfMemoryKeepsTheFileWholeAndUnlocked) {
  const std::string old = "[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\nC=3\r\n";
  {
    // The existing file is truncated and refilled in place, which leaves its owner and stored
    // security alone. The block closes the stream, so the text is on disk before the first write.
    std::ofstream out(root().host(ini), std::ios::binary | std::ios::trunc);
    out << old;
  }
  // The three kinds of change: replace a value, add a key, delete a key. An added key goes to the
  // end of its section, before the blank line, so D=4 follows B=2. Each undo leads back to exactly
  // the old text.
  struct Case {
    const char16_t *key, *value; // the write
    const char16_t *undo;        // the value that puts the old text back (null: delete)
    std::string changed;
  } cases[] = {
      {u"A", u"one", u"1", "[S]\r\nA=one\r\nB=2\r\n\r\n[T]\r\nC=3\r\n"},
      {u"D", u"4", nullptr, "[S]\r\nA=1\r\nB=2\r\nD=4\r\n\r\n[T]\r\nC=3\r\n"},
      {u"B", nullptr, u"2", "[S]\r\nA=1\r\n\r\n[T]\r\nC=3\r\n"},
  };
  // A write on another thread, given a bounded time: a file left locked
  // fails the test instead of hanging it.
  auto writeCompletes = [&](const char16_t *key, const char16_t *value) {
    // The promise is shared and the path copied because the thread is detached: after a timeout it
    // may still be running when this test's variables are gone. A future from a promise also does
    // not block on destruction, as one from std::async would.
    auto done = std::make_shared<std::promise<BOOL>>();
    std::future<BOOL> result = done->get_future();
    std::thread([done, key, value, file = path] {
      done->set_value(WritePrivateProfileStringW(u"S", key, value, file.c_str()));
    }).detach();
    return result.wait_for(std::chrono::seconds(20)) == std::future_status::ready && result.get();
  };
  for (const Case &c : cases) {
    // Each point failed in turn until the write runs through unfailed.
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(plat::ToUtf8(c.key) + ": allocation " + std::to_string(n));
      ASSERT_LT(n, 1000u);
      BOOL ok;
      DWORD error;
      bool failed;
      {
        // The failing allocator lives only in this block, around the one call. The error and the
        // failed flag are saved inside it, before the string work of the checks allocates again.
        qxtest::FailingNew fail(n);
        // Cleared so that an error left by an earlier call cannot be taken for this write's own.
        SetLastError(0);
        ok = WritePrivateProfileStringW(u"S", c.key, c.value, path.c_str());
        error = GetLastError();
        failed = fail.failed();
      }
      if (!ok) {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      }
      const std::string now = root().readFile(ini);
      // The result decides which text is due, not whether an allocation failed: a write may get
      // over a failed allocation and still succeed, and then the new text must be there in full.
      EXPECT_EQ(now, ok ? c.changed : old);
      ExpectKept();
      for (const auto &e : std::filesystem::directory_iterator(root().host("ProgramData/QXPT")))
        EXPECT_EQ(e.path().filename().string(), "KEEP.INI");
      // The old text back (or kept) by a write that must not wait for a lock.
      ASSERT_TRUE(writeCompletes(c.key, c.undo));
      ASSERT_EQ(root().readFile(ini), old);
      if (!failed) {
        EXPECT_TRUE(ok);
        EXPECT_GT(n, 10u); // the write allocates: the points before were all failed
        break;
      }
    }
  }
}

TEST_F(SecurityTest, DeniedEntriesAndEveryoneMapToTheOtherBits) {
  User("root", TRUE);
  std::string f = MakeFile("ProgramData/shared.dat");
  ASSERT_EQ(Grant(f, {{WinWorldSid, GENERIC_READ | GENERIC_WRITE}}), DWORD(ERROR_SUCCESS));
  // Everyone includes users, so the grant reaches the group's bits as well as the others': 0644
  // becomes 0666.
  EXPECT_EQ(Mode(f), 0666u);
  ASSERT_EQ(Grant(f, {{WinWorldSid, GENERIC_WRITE}}, DENY_ACCESS), DWORD(ERROR_SUCCESS));
  // The denial takes write from the same two places and leaves read: 0666 goes back to 0644, with
  // the owner's 6 unchanged.
  EXPECT_EQ(Mode(f), 0644u);
  ASSERT_EQ(Grant(f, {{WinWorldSid, 0}}, REVOKE_ACCESS), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(Mode(f), 0640u); // users keep their own read, everyone loses it
}

TEST_F(SecurityTest, NonAdministratorCannotTakeOwnership) {
  std::string f = MakeFile("ProgramData/QXPT/QXPT.INI");
  // A file under ProgramData counts as the administrators' own, whereas one under Users/alice
  // belongs to alice in the test further down. That is what makes alice an outsider here.
  EXPECT_EQ(Owner(f), Sid(WinBuiltinAdministratorsSid));
  Bytes alice = CurrentUserSid();

  EXPECT_EQ(Grant(f, {{WinBuiltinUsersSid, GENERIC_READ | GENERIC_WRITE}}), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Mode(f), 0644u);
  // The two refusals differ. Alice may name herself as an owner but has no right to change this
  // file, which gives ERROR_ACCESS_DENIED; the administrators are not an owner she may name at
  // all, which gives ERROR_INVALID_OWNER.
  EXPECT_EQ(SetOwner(f, alice), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SetOwner(f, Sid(WinBuiltinAdministratorsSid)), DWORD(ERROR_INVALID_OWNER));
  EXPECT_EQ(SetPrivilege(SE_TAKE_OWNERSHIP_NAME, true).second, DWORD(ERROR_NOT_ALL_ASSIGNED));
  // Tried again after the failed attempt to enable the privilege, to show that the attempt gave
  // her nothing.
  EXPECT_EQ(SetOwner(f, alice), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Owner(f), Sid(WinBuiltinAdministratorsSid));
}

// The initialise event's fallback: the DACL cannot be set, so the
// administrator takes ownership with the privilege and tries again.
TEST_F(SecurityTest, AdministratorTakesOwnershipWithThePrivilege) {
  std::string f = MakeFile("Users/alice/settings.ini");
  Bytes alice = CurrentUserSid();
  EXPECT_EQ(Owner(f), alice);
  // Alice, the owner, keeps the file to herself.
  alignas(4) BYTE buffer[64];
  auto *acl = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, alice.data()));
  std::u16string path = Win(f);
  ASSERT_EQ(SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                  nullptr),
            DWORD(ERROR_SUCCESS));
  // With alice as the only entry, the group and the others lose the read access that 0644 gave
  // them.
  EXPECT_EQ(Mode(f), 0600u);

  User("root", TRUE);
  // Being an administrator is not enough: the list names only alice, so neither the DACL nor the
  // owner can be changed until the privilege is enabled.
  EXPECT_EQ(Grant(f, {{WinBuiltinUsersSid, GENERIC_READ | GENERIC_WRITE}}), DWORD(ERROR_ACCESS_DENIED));
  Bytes admins = Sid(WinBuiltinAdministratorsSid);
  EXPECT_EQ(SetOwner(f, admins), DWORD(ERROR_ACCESS_DENIED));
  TOKEN_PRIVILEGES previous{};
  ASSERT_EQ(SetPrivilege(SE_TAKE_OWNERSHIP_NAME, true, &previous).second, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(SetOwner(f, admins), DWORD(ERROR_SUCCESS));
  // The privilege lets the administrator take the file, not hand it to just anyone: Users is still
  // refused as an owner.
  EXPECT_EQ(SetOwner(f, Sid(WinBuiltinUsersSid)), DWORD(ERROR_INVALID_OWNER));
  EXPECT_EQ(Owner(f), admins);
  // The grant refused above now works, because the administrators own the file. Users get the
  // group's read and write, and with no entry for Everyone the mode is 0660.
  EXPECT_EQ(Grant(f, {{WinBuiltinUsersSid, GENERIC_READ | GENERIC_WRITE}}), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(Mode(f), 0660u);
  HANDLE token = nullptr;
  // Adjust access alone is enough here, as no previous state is asked for. The saved state
  // disables the privilege again.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr));
  CloseHandle(token);
}

TEST_F(SecurityTest, FileSecurityErrors) {
  std::u16string missing = u"C:\\ProgramData\\none.ini";
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(missing.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &sd),
            DWORD(ERROR_FILE_NOT_FOUND));
  // The path is missing here too, yet the error is ERROR_INVALID_PARAMETER: the object type is
  // checked before the file is looked for.
  EXPECT_EQ(GetNamedSecurityInfoW(missing.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &sd),
            DWORD(ERROR_INVALID_PARAMETER));
  DWORD needed = 0;
  EXPECT_FALSE(GetFileSecurityW(missing.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  std::string f = MakeFile("ProgramData/a.ini");
  std::u16string path = Win(f);
  // Reading the audit list takes a privilege that alice does not hold, even when only the size is
  // asked for.
  EXPECT_FALSE(GetFileSecurityW(path.c_str(), SACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PRIVILEGE_NOT_HELD));
  // The first byte of a descriptor is its revision, and 9 is not a known one, so the call must
  // refuse it before using the rest.
  BYTE junk[40] = {9};
  EXPECT_FALSE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, junk));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SECURITY_DESCR));
}

// ---- System folders and files ------------------------------------------------

TEST_F(SecurityTest, SystemFoldersFromTheRootDownAreWritableByTheirOwnerOnly) {
  // The root and the folders on the way left group-writable (made under
  // umask 002) or closed, the rest missing: all end 0755, and one made
  // afresh under umask 002 too; the root folder is its owner's alone.
  const mode_t umaskBefore = umask(002);
  const std::string driver = "Windows/System32/spool/drivers/x64/3";
  struct Case {
    const char *folder;
    mode_t before;  // 0: missing
  } cases[] = {{"", 0775}, {"Windows", 0775}, {"Windows/System32", 0700}, {"Windows/System32/spool", 0},
               {"Windows/System32/spool/drivers", 0}, {"Windows/System32/spool/drivers/x64", 0}, {driver.c_str(), 0}};
  // Cleared first so that only the folders listed with a mode exist beforehand, whatever the
  // fixture had put there.
  std::filesystem::remove_all(root().host("Windows"));
  for (const Case &c : cases) {
    if (!c.before) continue;
    // Creation is subject to the umask, so the chmod that follows sets the exact starting mode.
    // The cases run from the root downwards, and those marked 0 are left for the call to make.
    std::filesystem::create_directories(root().host(c.folder));
    ASSERT_EQ(chmod(root().host(c.folder).c_str(), c.before), 0);
  }
  ASSERT_TRUE(PlatMakeSystemFolder(Win(driver).c_str())) << GetLastError();
  // The empty name is the root folder, which must end at 0700; every folder below it must end at
  // 0755, whether it began too open, too closed or missing.
  for (const Case &c : cases) EXPECT_EQ(Mode(c.folder), *c.folder ? 0755u : 0700u) << "C:/" << c.folder;
  umask(umaskBefore);
}

TEST_F(SecurityTest, SystemFoldersAndFilesNeverFollowALink) {
  // A folder on the way that is a link, out of the root or to a folder
  // inside it: refused, nothing at the link's target changed or made.
  const std::string outside = root().path() + "-outside";
  std::filesystem::create_directories(outside);
  // Open to everyone, so that a refusal below can only come from the link and not from missing
  // rights on its target.
  chmod(outside.c_str(), 0777);
  std::filesystem::create_directories(root().host("Windows/Real"));
  const std::string source = root().host("source.dll");
  root().writeFile("source.dll", "module");
  for (const std::string &target : {outside, root().host("Windows/Real")}) {
    SCOPED_TRACE(target);
    // On the second round this removes the link itself and not what it leads to, so the first
    // target stays for the clean-up at the end.
    std::filesystem::remove_all(root().host("Windows/System32/spool"));
    ASSERT_EQ(symlink(target.c_str(), root().host("Windows/System32/spool").c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // Takes in the set-id and sticky bits as well, which Mode() leaves out, so that no change to
    // the target's mode goes unnoticed.
    const mode_t mode = st.st_mode & 07777;
    // The link is the folder "spool". For this call it lies on the way to the last folder; for the
    // placement below it is the very folder the file would go into. Both must be refused.
    EXPECT_FALSE(PlatMakeSystemFolder(u"C:\\Windows\\System32\\spool\\drivers"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(PlatPlaceSystemFile(source.c_str(), u"C:\\Windows\\System32\\spool\\QX.DLL"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_TRUE(std::filesystem::is_empty(target));
  }
  std::filesystem::remove_all(outside);
}

TEST_F(SecurityTest, APlacementThatFailsPartWayLeavesTheOldFileWhole) {
  // The new copy is written beside the old file and renamed over it: a copy
  // stopped by a file size limit leaves the old file and no other; one that
  // completes replaces it, nothing of the old one kept.
  const std::string folder = "Windows/System32/spool/drivers/x64/3/";
  root().writeFile("old.dll", "old module");
  // 256 KiB against the limit of 64 KiB set below, so the copy is stopped after part of it has
  // been written.
  root().writeFile("new.dll", std::string(256 * 1024, 'n'));
  // The source is group-writable on purpose. The placed file must end at 0755, without that bit.
  chmod(root().host("new.dll").c_str(), 0775);
  const std::u16string target = Win(folder + "QX.DLL");
  ASSERT_TRUE(PlatPlaceSystemFile(root().host("old.dll").c_str(), target.c_str()));
  User("root", TRUE);
  ASSERT_EQ(Grant(folder + "QX.DLL", {{WinBuiltinUsersSid, GENERIC_READ | GENERIC_WRITE}}), DWORD(ERROR_SUCCESS));
  auto entries = [&] {
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(root().host(folder))) names.push_back(e.path().filename());
    return names;
  };
  // Done in a child because the file size limit holds for a whole process, and lowering the hard
  // limit cannot be undone without privilege. The parent can then place the same file in full.
  qxtest::RunInChildren(1, [&](int) {
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // fail with an error, which the placement then has to handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{64 * 1024, 64 * 1024};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 && !PlatPlaceSystemFile(root().host("new.dll").c_str(), target.c_str());
  });
  EXPECT_EQ(root().readFile(folder + "QX.DLL"), "old module");
  EXPECT_EQ(Mode(folder + "QX.DLL"), 0664u);
  // The folder must hold the one file and nothing else, so a part-written copy left under any
  // other name fails the test.
  EXPECT_EQ(entries(), std::vector<std::string>{"QX.DLL"});

  ASSERT_TRUE(PlatPlaceSystemFile(root().host("new.dll").c_str(), target.c_str())) << GetLastError();
  EXPECT_EQ(root().readFile(folder + "QX.DLL"), std::string(256 * 1024, 'n'));
  EXPECT_EQ(Mode(folder + "QX.DLL"), 0755u);  // the stored grant went with the old file
  EXPECT_EQ(entries(), std::vector<std::string>{"QX.DLL"});
}

} // namespace
