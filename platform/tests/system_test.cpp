// Version records, system information and the identity answers.
#include "machine_root.h"
#include <cstring>
#include <string>

namespace {

using SystemTest = qxtest::MachineRootTest;

// Runs three version records through GetVersion, GetVersionExA and GetVersionExW, so the packed
// number and both structures must agree on one setting.
TEST_F(SystemTest, VersionRecords) {
  struct Case {
    DWORD major, minor, build;
    const char16_t *sp;
    // GetVersion's packing: major in the low byte, minor in the next, build in the high word. For
    // 6.1.7601 the build is 0x1DB1, which gives 0x1DB10106.
    DWORD packed;
    WORD spMajor;
  } cases[] = {
      {6, 1, 7601, u"Service Pack 1", 0x1DB10106, 1}, // the default
      {5, 1, 2600, u"Service Pack 3", 0x0A280105, 3},
      {6, 2, 9200, u"", 0x23F00206, 0},
  };
  bool first = true;
  for (auto &c : cases) {
    SCOPED_TRACE(c.packed);
    // The first case skips the setter on purpose, so it checks the record in force before any call
    // changes it.
    if (!first) PlatSetWindowsVersion(c.major, c.minor, c.build, c.sp);
    first = false;
    EXPECT_EQ(GetVersion(), c.packed);

    OSVERSIONINFOA a{};
    // 148 is the size of the ANSI record: five DWORDs (20 bytes) plus 128 characters.
    a.dwOSVersionInfoSize = 148;
    ASSERT_TRUE(GetVersionExA(&a));
    EXPECT_EQ(a.dwMajorVersion, c.major);
    EXPECT_EQ(a.dwMinorVersion, c.minor);
    EXPECT_EQ(a.dwBuildNumber, c.build);
    EXPECT_EQ(a.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(std::string(a.szCSDVersion), std::string(c.sp, c.sp + std::char_traits<char16_t>::length(c.sp)));

    OSVERSIONINFOEXW w;
    // Filled with 0xCC so that the expected zeros, such as wServicePackMinor and the terminator of
    // an empty szCSDVersion, can only come from the call.
    std::memset(&w, 0xCC, sizeof w);
    // 284 selects the extended record: the plain 276 bytes (20 plus 128 two-byte characters) and 8
    // more for service pack numbers, suite, product type and a reserved byte.
    w.dwOSVersionInfoSize = 284;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&w)));
    EXPECT_EQ(w.dwMajorVersion, c.major);
    EXPECT_EQ(std::u16string(w.szCSDVersion), c.sp);
    EXPECT_EQ(w.wServicePackMajor, c.spMajor);
    EXPECT_EQ(w.wServicePackMinor, 0);
    EXPECT_EQ(w.wProductType, VER_NT_WORKSTATION);
  }
  // A plain 276-byte record leaves the bytes after it alone.
  struct { OSVERSIONINFOW info; BYTE after[8]; } guarded;
  std::memset(&guarded, 0xAB, sizeof guarded);
  guarded.info.dwOSVersionInfoSize = 276;
  ASSERT_TRUE(GetVersionExW(&guarded.info));
  for (BYTE b : guarded.after) EXPECT_EQ(b, 0xAB);
  OSVERSIONINFOA bad{};
  // 100 matches no known record size, so the call must refuse it.
  bad.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&bad));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(SystemTest, SystemInfoAndWow64) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(si.dwPageSize, 4096u);
  EXPECT_EQ(si.dwAllocationGranularity, 65536u);
  EXPECT_GE(si.dwNumberOfProcessors, 1u);
  EXPECT_EQ(si.dwActiveProcessorMask & 1, 1u);
  // Starts as TRUE so that the FALSE checked below has to be written by the call.
  BOOL wow = TRUE;
  EXPECT_TRUE(IsWow64Process(nullptr, &wow));
  EXPECT_FALSE(wow);
  PlatSetWow64(TRUE);
  EXPECT_TRUE(IsWow64Process(nullptr, &wow));
  EXPECT_TRUE(wow);
}

TEST_F(SystemTest, EnvironmentVariablesWithTheirBufferProtocol) {
  const std::u16string path = u"C:\\Windows\\system32;C:\\Windows";
  WCHAR buf[64] = {};
  EXPECT_EQ(GetEnvironmentVariableW(u"path", buf, 64), DWORD(path.size()));  // any case
  EXPECT_EQ(std::u16string(buf), path);
  // The path has 30 characters. Room for exactly 30 leaves none for the NUL, so the call returns
  // the needed size, 31, where a successful copy returns 30.
  EXPECT_EQ(GetEnvironmentVariableW(u"PATH", buf, DWORD(path.size())), DWORD(path.size() + 1));
  EXPECT_EQ(GetEnvironmentVariableW(u"PATH", nullptr, 0), DWORD(path.size() + 1));
  // Clears the last error so that the code read below must come from this lookup.
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableW(u"QX_NONE", buf, 64), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));

  EXPECT_TRUE(SetEnvironmentVariableW(u"Qx_Var", u"one"));
  // Replaces the value set as Qx_Var, since names match without case; the lookup then finds "two",
  // length 3.
  EXPECT_TRUE(SetEnvironmentVariableW(u"QX_VAR", u"two"));
  EXPECT_EQ(GetEnvironmentVariableW(u"qx_var", buf, 64), 3u);
  EXPECT_EQ(std::u16string(buf), u"two");
  // A null value deletes the variable, so the next lookup returns 0.
  EXPECT_TRUE(SetEnvironmentVariableW(u"QX_VAR", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"QX_VAR", buf, 64), 0u);
  // The refused names: empty, one holding '=' (the separator between name and value), and null.
  for (LPCWSTR bad : {u"", u"A=B", static_cast<LPCWSTR>(nullptr)}) {
    SetLastError(0);
    EXPECT_FALSE(SetEnvironmentVariableW(bad, u"x"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  // Overwrites a default variable to show that PlatResetState brings the original value back.
  EXPECT_TRUE(SetEnvironmentVariableW(u"PATH", u"C:\\Tools"));
  PlatResetState();
  EXPECT_EQ(GetEnvironmentVariableW(u"PATH", buf, 64), DWORD(path.size()));
}

class IdentityTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    // The base set-up must run first; the identity is then laid over the state it prepares.
    qxtest::MachineRootTest::SetUp();
    PlatIdentity id{};
    id.userName = "alice";
    id.displayName = "Alice Example";
    id.domain = "CORP";
    id.dnsDomain = "corp.example.com";
    id.computerName = "WS01";
    id.hostName = "ws01";
    id.hostAddress = "192.168.10.20";
    const BYTE mac[6] = {0x00, 0x1b, 0x2c, 0xaa, 0xbb, 0xcc};
    std::memcpy(id.adapterAddress, mac, 6);
    PlatSetIdentity(&id);
  }
};

TEST_F(IdentityTest, UserAndComputerNamesWithTheirSizeProtocols) {
  WCHAR buf[64];
  // With no buffer and size 0 the call only reports the size: five letters of "alice" plus the
  // NUL, 6. That same value is then just enough for the second call.
  DWORD size = 0;
  EXPECT_FALSE(GetUserNameW(nullptr, &size));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 6u); // with the NUL
  ASSERT_TRUE(GetUserNameW(buf, &size));
  EXPECT_EQ(std::u16string(buf), u"alice");
  EXPECT_EQ(size, 6u);
  char abuf[64];
  size = sizeof abuf;
  ASSERT_TRUE(GetUserNameA(abuf, &size));
  EXPECT_STREQ(abuf, "alice");

  // "WS01" needs 5 with its NUL, which is what the failure reports; success reports 4.
  // GetUserNameW counts the NUL in both cases.
  size = 2;
  EXPECT_FALSE(GetComputerNameW(buf, &size));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, 5u);
  ASSERT_TRUE(GetComputerNameW(buf, &size));
  EXPECT_EQ(std::u16string(buf), u"WS01");
  EXPECT_EQ(size, 4u); // without the NUL
  // The last success left size at 4, too small for the name and its NUL, so it must be set again.
  size = sizeof abuf;
  ASSERT_TRUE(GetComputerNameA(abuf, &size));
  EXPECT_STREQ(abuf, "WS01");

  struct Case { EXTENDED_NAME_FORMAT format; const char16_t *name; } cases[] = {
      {NameSamCompatible, u"CORP\\alice"},
      {NameDnsDomain, u"corp.example.com\\alice"},
      {NameDisplay, u"Alice Example"},
  };
  for (auto &c : cases) {
    // Too small for all three names. For CORP\alice the failure sets n to 11, with the NUL, and
    // the retry with that n sets it to 10, without it.
    ULONG n = 3;
    EXPECT_FALSE(GetUserNameExW(c.format, buf, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(n, std::char_traits<char16_t>::length(c.name) + 1);
    ASSERT_TRUE(GetUserNameExW(c.format, buf, &n));
    EXPECT_EQ(std::u16string(buf), c.name);
    EXPECT_EQ(n, std::char_traits<char16_t>::length(c.name));
  }

  // A local account has no DNS-domain form.
  PlatIdentity local{};
  // No domain is given, so the SAM form below uses the computer name in its place: PC7\bob.
  local.userName = "bob";
  local.computerName = "PC7";
  PlatSetIdentity(&local);
  ULONG n = 64;
  EXPECT_FALSE(GetUserNameExW(NameDnsDomain, buf, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NONE_MAPPED));
  // Set again because n is both input and output, and the failed call may have changed it.
  n = 64;
  ASSERT_TRUE(GetUserNameExW(NameSamCompatible, buf, &n));
  EXPECT_EQ(std::u16string(buf), u"PC7\\bob");
}

TEST_F(IdentityTest, DefaultIdentityComesFromThisMachine) {
  // Drops the identity set by the fixture, so the values below are the defaults.
  PlatResetState();
  PlatIdentity id;
  PlatGetIdentity(&id);
  EXPECT_STRNE(id.userName, "");
  EXPECT_STRNE(id.computerName, "");
  EXPECT_LE(std::strlen(id.computerName), size_t(MAX_COMPUTERNAME_LENGTH));
  EXPECT_STREQ(id.hostAddress, "127.0.0.1");
}

TEST_F(IdentityTest, WinsockHostLookup) {
  char name[256];
  // Winsock calls must fail until WSAStartup has succeeded.
  EXPECT_EQ(gethostname(name, sizeof name), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &wsa), 0);
  // wVersion is the version agreed on, here the 1.1 asked for; wHighVersion is the highest on
  // offer, 2.2.
  EXPECT_EQ(wsa.wVersion, 0x0101);
  EXPECT_EQ(wsa.wHighVersion, 0x0202);
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, "ws01");
  // "ws01" takes 5 bytes with its NUL, so 4 is one short.
  EXPECT_EQ(gethostname(name, 4), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

  hostent *h = gethostbyname("WS01");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(h->h_length, 4);
  // The address is in network order, so the first byte is the leftmost number of 192.168.10.20.
  const BYTE *addr = reinterpret_cast<const BYTE *>(h->h_addr_list[0]);
  EXPECT_EQ(addr[0], 192);
  EXPECT_EQ(addr[3], 20);
  EXPECT_EQ(h->h_addr_list[1], nullptr);
  in_addr in;
  std::memcpy(&in, h->h_addr, 4);
  EXPECT_STREQ(inet_ntoa(in), "192.168.10.20");
  EXPECT_NE(gethostbyname("ws01.corp.example.com"), nullptr);
  EXPECT_EQ(gethostbyname("printserver.elsewhere.example"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

  ULONG a = inet_addr("10.1.2.3");
  EXPECT_EQ(std::memcmp(&a, "\x0a\x01\x02\x03", 4), 0);
  EXPECT_EQ(inet_addr("10.1.2"), ULONG(INADDR_NONE));
  EXPECT_EQ(inet_addr("10.1.2.300"), ULONG(INADDR_NONE));

  WSADATA wsa2;
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa2), 0);
  EXPECT_EQ(wsa2.wVersion, 0x0202);
  // The refused request for version 0.9 does not count as a start. Two starts succeeded, so two
  // clean-ups succeed and the third fails.
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &wsa2), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(IdentityTest, NetbiosAdapterStatus) {
  NCB ncb{};
  LANA_ENUM lanas{};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
  ncb.ncb_length = sizeof lanas;
  EXPECT_EQ(Netbios(&ncb), NRC_GOODRET);
  ASSERT_EQ(lanas.length, 1);

  ncb = NCB{};
  ncb.ncb_command = NCBRESET;
  // The reset and the status query address the adapter by the number the enumeration returned, so
  // NCBENUM has to come first.
  ncb.ncb_lana_num = lanas.lana[0];
  EXPECT_EQ(Netbios(&ncb), NRC_GOODRET);

  struct { ADAPTER_STATUS status; NAME_BUFFER names[30]; } astat;
  // 60 bytes of status plus 30 names of 18 bytes make 600.
  static_assert(sizeof astat == 600);
  ncb = NCB{};
  ncb.ncb_command = NCBASTAT;
  ncb.ncb_lana_num = lanas.lana[0];
  // The call name is a fixed 16-byte field padded with blanks, without a NUL; "*" asks for the
  // local adapter.
  std::memcpy(ncb.ncb_callname, "*               ", NCBNAMSZ);
  ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&astat);
  ncb.ncb_length = sizeof astat;
  EXPECT_EQ(Netbios(&ncb), NRC_GOODRET);
  EXPECT_EQ(ncb.ncb_retcode, NRC_GOODRET);
  char hex[13];
  const UCHAR *m = astat.status.adapter_address;
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  EXPECT_STREQ(hex, "001b2caabbcc");

  // A short buffer gets what fits; an unknown adapter number is refused.
  BYTE small[8] = {};
  // Reuses the command, adapter and call name of the query above. The adapter address opens the
  // status record, so small[1] is its second byte, 0x1b.
  ncb.ncb_buffer = small;
  ncb.ncb_length = sizeof small;
  EXPECT_EQ(Netbios(&ncb), NRC_INCOMP);
  EXPECT_EQ(small[1], 0x1b);
  ncb.ncb_lana_num = 5;
  EXPECT_EQ(Netbios(&ncb), NRC_BRIDGE);

  // Without an adapter nothing is listed.
  PlatIdentity none{};
  // The adapter address stays all zero here, which counts as having no adapter. lanas.length still
  // holds 1 from the first query, so the 0 must be written by the call.
  none.userName = "x";
  PlatSetIdentity(&none);
  ncb = NCB{};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
  ncb.ncb_length = sizeof lanas;
  EXPECT_EQ(Netbios(&ncb), NRC_GOODRET);
  EXPECT_EQ(lanas.length, 0);
}

} // namespace
