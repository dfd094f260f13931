// Opening a file to the Users group: the owner and every other entry stay,
// and a file that cannot be changed is left as it was.
#include "file_access.h"
#include "machine_root.h"
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Runs each test as alice on WS01. Owner and DACL are read back from the file as plain byte
// vectors, so one reading can be searched for entries or compared whole with another.
class FileAccessTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    PlatIdentity id{};
    id.userName = "alice";
    id.computerName = "WS01";
    id.domain = "WS01";
    PlatSetIdentity(&id);
  }
  static Bytes Sid(WELL_KNOWN_SID_TYPE type) {
    // The buffer starts at the largest size a SID can have; the call writes the real length to n,
    // and the trim leaves just the SID's own bytes.
    Bytes sid(SECURITY_MAX_SID_SIZE);
    DWORD n = DWORD(sid.size());
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &n));
    sid.resize(n);
    return sid;
  }
  // The file's owner and DACL as stored (self-relative descriptor).
  static Bytes Security(LPCWSTR path) {
    DWORD needed = 0;
    // With no buffer this call fails and reports only the size needed, so its result is not
    // checked; the second call does the reading.
    GetFileSecurityW(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    Bytes sd(needed);
    EXPECT_TRUE(GetFileSecurityW(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd.data(), needed,
                                 &needed));
    return sd;
  }
  // The access mask of the first allowed entry for sid, 0 when none.
  static ACCESS_MASK Allowed(Bytes &sd, const Bytes &sid) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    EXPECT_TRUE(GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted));
    // With no DACL the loop is skipped and the result is 0, so 0 means that no entry was found,
    // not that access is denied.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
      void *ace = nullptr;
      GetAce(dacl, i, &ace);
      auto *a = static_cast<ACCESS_ALLOWED_ACE *>(ace);
      // The SID lies inside the entry, beginning at SidStart, so that field's address serves as
      // the SID pointer. The type is tested first because other entry types may be laid out
      // differently.
      if (a->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&a->SidStart, const_cast<BYTE *>(sid.data())))
        return a->Mask;
    }
    return 0;
  }
};

TEST_F(FileAccessTest, UsersGainReadAndWriteBesideTheOwnerAndAStranger) {
  root().writeFile("Users/alice/settings.ini", "data");
  const WCHAR path[] = TEXT("C:\\Users\\alice\\settings.ini");
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE userInfo[256];
  DWORD n = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, userInfo, sizeof userInfo, &n));
  CloseHandle(token);
  PSID aliceSid = reinterpret_cast<TOKEN_USER *>(userInfo)->User.Sid;
  // User.Sid points into userInfo, so the SID is copied out by its own length.
  Bytes alice(static_cast<BYTE *>(aliceSid), static_cast<BYTE *>(aliceSid) + GetLengthSid(aliceSid));
  PSID strangerSid = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(TEXT("S-1-5-21-7-8-9-1099"), &strangerSid));
  Bytes stranger(static_cast<BYTE *>(strangerSid), static_cast<BYTE *>(strangerSid) + GetLengthSid(strangerSid));
  LocalFree(strangerSid);

  // An ACL must be DWORD-aligned. The stranger's SID has five subauthorities, 8 + 5 * 4 = 28
  // bytes, so its entry takes 8 + 28 = 36 of the 128 bytes, beside the 8-byte ACL header.
  alignas(4) BYTE buffer[128];
  auto *acl = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, alice.data()));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ, stranger.data()));
  // Only the DACL flag is given, so the null owner and group are ignored and the file keeps its
  // owner.
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, acl, nullptr),
            DWORD(ERROR_SUCCESS));

  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_TRUE(qxpt::GrantFileAccess(path, &sd));

  Bytes after = Security(path);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(after.data(), &owner, &defaulted));
  EXPECT_TRUE(EqualSid(owner, alice.data()));
  EXPECT_EQ(Allowed(after, alice), ACCESS_MASK(FILE_ALL_ACCESS));
  EXPECT_EQ(Allowed(after, stranger), ACCESS_MASK(FILE_GENERIC_READ));
  const ACCESS_MASK users = Allowed(after, Sid(WinBuiltinUsersSid));
  // A mask may hold generic bits or the file-specific rights they map to, so either form is
  // accepted.
  const bool readWrite = (users & (GENERIC_READ | FILE_GENERIC_READ)) && (users & (GENERIC_WRITE | FILE_GENERIC_WRITE));
  EXPECT_TRUE(readWrite) << std::hex << users;
  // Another user can now write the file.
  PlatIdentity bob{};
  bob.userName = "bob";
  bob.computerName = "WS01";
  bob.domain = "WS01";
  // The open below runs as bob, who has no entry of his own in the DACL set above.
  PlatSetIdentity(&bob);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

TEST_F(FileAccessTest, AFileItCannotChangeStaysAsItWas) {
  // Owned by the Administrators; alice may not change its access.
  root().writeFile("ProgramData/QXPT/QXPT.INI", "data");
  const WCHAR path[] = TEXT("C:\\ProgramData\\QXPT\\QXPT.INI");
  const Bytes before = Security(path);
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_FALSE(qxpt::GrantFileAccess(path, &sd));
  // The descriptor is self-relative, so comparing bytes covers the owner, the order of entries and
  // every mask.
  EXPECT_EQ(Security(path), before);
  EXPECT_FALSE(qxpt::GrantFileAccess(TEXT("C:\\ProgramData\\none.ini"), &sd));
}

} // namespace
