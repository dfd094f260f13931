// GetJobInfoAccessCtrlCmd: the access-control header of type 4, the PINID
// line of types 0 to 3, and the access profile that gives the account id.
#include "jobinfo_fixture.h"
#include "access_profile.h"

#include <filesystem>
#include <sys/stat.h>
#include <vector>

using namespace qxjitest;
namespace fs = std::filesystem;

namespace {

constexpr char kUel[] = "\x1b%-12345X@PJL\r\n@PJL JOB\r\n@PJL QELUSERREQUIREMENT LANGUAGE=MJL\r\n";
constexpr char kEnd[] = "@PJL QELENDOFSYSTEMCOMMAND\r\n";

DWORD DecryptCalls() { return RegDword("SOFTWARE\\Varnoth\\qecptdat", "Calls"); }

class AccessControlTest : public JobInfoTest {
protected:
  void SetUp() override {
    JobInfoTest::SetUp();
    InstallProfileDecryption();
  }
  // Both calls; the result of the last one made.
  DWORD Call2(INT type, JobInfoParam *p, std::string &text, std::string &command, DWORD *firstCommand = nullptr) {
    DWORD size = 0, cmd = 0;
    DWORD rc = getJobInfoAccessCtrlCmd(type, p, nullptr, &size, nullptr, &cmd);
    if (firstCommand) *firstCommand = cmd;
    if (rc != JIR_MORE_DATA) return rc;
    text.assign(size, '\0');
    command.assign(cmd, '\0');
    rc = getJobInfoAccessCtrlCmd(type, p, text.data(), &size, command.data(), &cmd);
    if (rc == JIR_OK) {
      text.resize(size);
      EXPECT_LT(cmd, command.size());
      EXPECT_EQ(command[cmd], '\0');
      command.resize(cmd);
    }
    return rc;
  }
  // The account id that the PINID line of a type-0 request carries.
  std::string PinId(DWORD job) {
    JobInfoParam p{};
    p.Type0.PrinterName = kPrinterA;
    p.Type0.JobId = job;
    std::string text, command;
    EXPECT_EQ(Call2(0, &p, text, command), JIR_OK);
    const std::string head = "@PJL QELACCESSCONTROL PINID=";
    EXPECT_EQ(command.rfind(head, 0), 0u) << command;
    EXPECT_EQ(command.substr(command.size() - 2), "\r\n");
    return command.substr(head.size(), command.size() - head.size() - 2);
  }
};

TEST_F(AccessControlTest, Type4Headers) {
  WriteCap("JobAccDLL=qxlogext.dll\r\nJobInfoEnc=UTF8\r\nCPT_DLL=qxidcrypt.dll\r\n");
  AddPrinter();
  DWORD job = StartJob(u"Report.txt");
  struct Case {
    DWORD flags;
    DWORD sizeQuery;
    std::string header;
  } cases[] = {
      // Account id 0 as "0", its UTF-8 byte hex-coded by the stand-in (no key).
      {0, 200, std::string(kUel) + "@PJL QELACCESSCONTROL ID=\"30\" TYPE=1\r\n@PJL QELMFPJOB TYPE=PCPRINTJOB\r\n" + kEnd},
      {2, 198, std::string(kUel) + "@PJL QELACCESSCONTROL ID=\"30\" TYPE=1\r\n@PJL QELMFPJOB TYPE=PCFAXJOB\r\n" + kEnd},
      {1, 0,
       std::string(kUel) + "@PJL QELACCESSCONTROL ACCOUNT=\"acct 7\" PASSWORD=\"s3cret\" TYPE=2\r\n" +
           "@PJL QELMFPJOB TYPE=PCPRINTJOB\r\n" + kEnd},
      {3, 0,
       std::string(kUel) + "@PJL QELACCESSCONTROL ACCOUNT=\"acct 7\" PASSWORD=\"s3cret\" TYPE=2\r\n" +
           "@PJL QELMFPJOB TYPE=PCFAXJOB\r\n" + kEnd},
  };
  for (const Case &c : cases) {
    // A quote, CR or LF can't end the value or start a line: removed.
    JobInfoParam p = Type4(job, c.flags, "acct \"7\r\n", "s3c\"ret\n");
    std::string text, command;
    DWORD first = 0;
    ASSERT_EQ(Call2(4, &p, text, command, &first), JIR_OK) << c.flags;
    EXPECT_EQ(first, c.sizeQuery ? c.sizeQuery : c.header.size() + 1) << c.flags;
    EXPECT_EQ(command, c.header) << c.flags;
    // Run as type 2 with bit 11: the accounting line has no account id.
    EXPECT_EQ(text, "@PJL QELJOBACCOUNTJOB USERID=\"alice\" JOBNAME=\"Report.txt\"\r\n");
  }

  // The key setting of the id-encryption stand-in changes the bytes.
  SetRegString(u"SOFTWARE\\Varnoth\\qxidcrypt", "Key", "K");
  JobInfoParam p = Type4(job, 0);
  std::string text, command;
  ASSERT_EQ(Call2(4, &p, text, command), JIR_OK);
  EXPECT_NE(command.find("ID=\"7B\" TYPE=1"), std::string::npos);  // '0' 0x30 ^ 'K' 0x4B
}

TEST_F(AccessControlTest, Type4NeedsTheIdEncryptionKey) {
  WriteCap("JobInfoEnc=UTF8\r\n");
  AddPrinter();
  DWORD job = StartJob(u"Report.txt");
  JobInfoParam p = Type4(job, JIA_ACCOUNT, "a", "b");
  std::vector<char> text(64, '#'), command(600, '#');
  DWORD size = 64, cmd = 600;
  SetLastError(9);
  EXPECT_EQ(getJobInfoAccessCtrlCmd(4, &p, text.data(), &size, command.data(), &cmd), DWORD(JIR_NO_CPT_DLL));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(cmd, 600u);
  EXPECT_EQ(text[0], '#');
  EXPECT_EQ(command[0], '#');

  // Named but not there: no error, an empty id.
  WriteCap("JobInfoEnc=UTF8\r\nCPT_DLL=missing.dll\r\n");
  p = Type4(job, 0);
  std::string t, c;
  ASSERT_EQ(Call2(4, &p, t, c), JIR_OK);
  EXPECT_EQ(c, std::string(kUel) + "@PJL QELACCESSCONTROL ID=\"\" TYPE=1\r\n@PJL QELMFPJOB TYPE=PCPRINTJOB\r\n" + kEnd);
}

TEST_F(AccessControlTest, AccountAndPasswordAreCutToTheLineLimit) {
  WriteCap("JobInfoEnc=UTF8\r\nCPT_DLL=qxidcrypt.dll\r\n");
  AddPrinter();
  std::string account(300, 'a'), password(300, 'p');
  JobInfoParam p = Type4(StartJob(u"r"), JIA_ACCOUNT, account.c_str(), password.c_str());
  std::string text, command;
  DWORD first = 0;
  ASSERT_EQ(Call2(4, &p, text, command, &first), JIR_OK);
  std::string line = "@PJL QELACCESSCONTROL ACCOUNT=\"" + account + "\" PASSWORD=\"" + std::string(174, 'p') +
                     "\" TYPE=2\r\n";
  EXPECT_EQ(line.size(), 527u);
  EXPECT_EQ(command, std::string(kUel) + line + "@PJL QELMFPJOB TYPE=PCPRINTJOB\r\n" + kEnd);
  EXPECT_EQ(first, command.size() + 1);
}

TEST_F(AccessControlTest, ArgumentsAndPinIdSizes) {
  WriteCap("JobInfoEnc=UTF8\r\n");
  AddPrinter();
  JobInfoParam p = Type2(StartJob(u"r"));
  DWORD size = 0, cmd = 5;
  EXPECT_EQ(getJobInfoAccessCtrlCmd(2, &p, nullptr, &size, nullptr, nullptr), DWORD(JIR_NULL_ARGUMENT));
  EXPECT_EQ(getJobInfoAccessCtrlCmd(2, nullptr, nullptr, &size, nullptr, &cmd), DWORD(JIR_NULL_ARGUMENT));
  EXPECT_EQ(getJobInfoAccessCtrlCmd(5, &p, nullptr, &size, nullptr, &cmd), DWORD(JIR_BAD_TYPE));
  EXPECT_EQ(cmd, 5u);
  // The size query needs no command buffer; the PINID line is sized for an
  // eleven-character id.
  ASSERT_EQ(getJobInfoAccessCtrlCmd(2, &p, nullptr, &size, nullptr, &cmd), DWORD(JIR_MORE_DATA));
  EXPECT_EQ(cmd, 42u);
  // A call that would write needs it.
  std::vector<char> text(size, '#');
  DWORD s = size;
  EXPECT_EQ(getJobInfoAccessCtrlCmd(2, &p, text.data(), &s, nullptr, &cmd), DWORD(JIR_NULL_ARGUMENT));
  EXPECT_EQ(text[0], '#');
  EXPECT_EQ(cmd, 42u);
  std::string t, c;
  ASSERT_EQ(Call2(2, &p, t, c), JIR_OK);
  EXPECT_EQ(c, "@PJL QELACCESSCONTROL PINID=0\r\n");
}

// Rights from the low bytes (narrowed by every rule) and the high bytes
// (widened by any rule).
TEST_F(AccessControlTest, RightsTable) {
  WriteCap("JobInfoEnc=UTF8\r\nAccProfile=QXPROF.DAT\r\n");
  AddPrinter();
  DWORD job = StartJob(u"Report.txt");
  struct Case {
    const char *user, *application, *document;
    const char *id;
  } cases[] = {
      {"3", "3", "3", "300"},      {"3", "3", "1", "100"},     {"1", "3", "3", "100"},
      {"3", "0", "3", "7"},        {"3", "3", "2", "0"},       // R = 2: no id
      {"3", "3", "0201", "300"},   // high byte 0x02 widens low bytes 1 to 3
      {"513", "3", "1", "300"},    // 0x0201 for the user
      {"0", "0", "0", "7"},
  };
  for (const Case &c : cases) {
    WriteProfile(std::string("[USER]\r\nOtherLoginNames=1\r\nalice=") + c.user +
                 "\r\n[APPLICATION]\r\nOtherApplications=" + c.application + "\r\n[DOCUMENT]\r\nOtherURLs=0\r\n*.txt=" +
                 c.document + "\r\n[ID]\r\nNoPrinting=7\r\nMonoOnly=100\r\nUnrestricted=300\r\n");
    EXPECT_EQ(PinId(job), c.id) << c.user << " " << c.application << " " << c.document;
  }
  EXPECT_EQ(TempProfiles(), 0);
}

TEST_F(AccessControlTest, ProfileSectionsAndPatterns) {
  WriteCap("JobAccDLL=qxlogext.dll\r\nJobInfoEnc=UTF8\r\nAccProfile=QXPROF.DAT\r\n");
  AddPrinter();
  DWORD job = StartJob(u"Report.TXT");
  const std::string ids = "[ID]\r\nNoPrinting=7\r\nMonoOnly=100\r\nUnrestricted=300\r\n";
  // The first matching pattern wins; matching ignores case; lines too long
  // or without a hexadecimal value are passed over.
  WriteProfile("[USER]\r\nOtherLoginNames=3\r\n[APPLICATION]\r\nOtherApplications=3\r\n[DOCUMENT]\r\nOtherURLs=3\r\n" +
               std::string(300, '*') + "=0\r\nbad*=zz\r\n*.doc;*.txt=1\r\n*=3\r\n" + ids);
  EXPECT_EQ(PinId(job), "100");
  // The accounting line carries the same id.
  JobInfoParam p0{};
  p0.Type0.PrinterName = kPrinterA;
  p0.Type0.JobId = job;
  p0.Type0.Flags = JIF_NO_COMPUTERNAME | JIF_NO_USERNAME | JIF_NO_PORTNAME | JIF_NO_RECEPTIONTIME |
                   JIF_NO_DOCUMENTNAME | JIF_NO_MULTIPAGE;
  std::string text, command;
  ASSERT_EQ(Call2(0, &p0, text, command), JIR_OK);
  EXPECT_EQ(text, "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=100 USERID=\"alice\" JOBNAME=\"Report.TXT\"\r\n");

  // The application's own entry, for type 2.
  WriteProfile("[USER]\r\nOtherLoginNames=3\r\n[APPLICATION]\r\nOtherApplications=3\r\nEditor=0\r\n"
               "[DOCUMENT]\r\nOtherURLs=3\r\n" + ids);
  JobInfoParam p2 = Type2(job);
  ASSERT_EQ(Call2(2, &p2, text, command), JIR_OK);
  EXPECT_EQ(command, "@PJL QELACCESSCONTROL PINID=7\r\n");

  // A missing ID key gives 0.
  WriteProfile("[USER]\r\nOtherLoginNames=3\r\n[APPLICATION]\r\nOtherApplications=3\r\n[DOCUMENT]\r\nOtherURLs=3\r\n");
  EXPECT_EQ(PinId(job), "0");
  EXPECT_EQ(TempProfiles(), 0);
}

// A DOCUMENT section of thousands of lines is read once into a buffer that
// grows by doubling: the pattern on its last line is found. Every allocation
// of the request failing in turn, each run gives that id or fails with
// JIR_NO_MEMORY; none skips the section for the wider OtherURLs rule. A
// profile without the section takes OtherURLs.
TEST_F(AccessControlTest, LongDocumentSectionIsReadWholeOrTheRequestFails) {
  WriteCap("JobInfoEnc=UTF8\r\nAccProfile=QXPROF.DAT\r\n");
  AddPrinter();
  DWORD job = StartJob(u"Report.txt");
  const std::string head = "[USER]\r\nOtherLoginNames=3\r\n[APPLICATION]\r\nOtherApplications=3\r\n";
  const std::string ids = "[ID]\r\nNoPrinting=7\r\nMonoOnly=100\r\nUnrestricted=300\r\n";
  auto profile = [&](int lineCount) {
    std::string lines;
    for (int i = 0; i < lineCount; ++i) lines += std::string(100, 'x') + std::to_string(i) + "*=0\r\n";
    WriteProfile(head + "[DOCUMENT]\r\nOtherURLs=3\r\n" + lines + "*.txt=1\r\n" + ids);
  };
  profile(2000);
  EXPECT_EQ(PinId(job), "100");
  // The sweep reads a shorter section, whose buffer still grows.
  profile(200);
  JobInfoParam p{};
  p.Type0.PrinterName = kPrinterA;
  p.Type0.JobId = job;
  int refused = 0;
  for (DWORD nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    std::string text, command;
    PlatFailAllocation(nth);
    const DWORD rc = Call2(0, &p, text, command);
    const DWORD made = PlatAllocationCount();
    PlatFailAllocation(0);
    if (rc == JIR_NO_MEMORY) ++refused;
    else EXPECT_EQ(command, "@PJL QELACCESSCONTROL PINID=100\r\n");
    if (made < nth || HasFailure()) break;
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(TempProfiles(), 0);
  WriteProfile(head + ids);
  EXPECT_EQ(PinId(job), "7");
}

TEST_F(AccessControlTest, ProfileThatCannotBeDecryptedGivesIdZero) {
  WriteCap("JobInfoEnc=UTF8\r\nAccProfile=QXPROF.DAT\r\n");
  AddPrinter();
  DWORD job = StartJob(u"Report.txt");
  const std::string plain = "[USER]\r\nOtherLoginNames=3\r\n[APPLICATION]\r\nOtherApplications=3\r\n"
                            "[DOCUMENT]\r\nOtherURLs=3\r\n[ID]\r\nUnrestricted=300\r\n";
  WriteProfile(plain);
  EXPECT_EQ(PinId(job), "300");
  WriteProfile(plain, "WrongKey000000");
  EXPECT_EQ(PinId(job), "0");
  EXPECT_EQ(TempProfiles(), 0);
  WriteProfile(plain);
  SetRegString(u"SOFTWARE\\Varnoth\\yrjobinf", "ProfileKey", "short");
  EXPECT_EQ(PinId(job), "0");
  SetRegString(u"SOFTWARE\\Varnoth\\yrjobinf", "ProfileKey", kProfileKey);
  PlatSetModuleMissing(u"qecptdat.dll", TRUE);
  EXPECT_EQ(PinId(job), "0");
  EXPECT_EQ(TempProfiles(), 0);
}

// The key string as the registry keeps it: string data need not end in a
// zero, and the read never goes past its buffer (the sanitized suite reports
// one that does). Only 14 letters and digits are a key.
TEST_F(AccessControlTest, ProfileKeyOfEveryStoredLength) {
  const std::string key = kProfileKey, zero(1, '\0');
  struct Case {
    std::string stored;  // the value's bytes, as given to RegSetValueExA
    bool isKey;
  } cases[] = {
      {key + zero, true},
      {key, true},                                // without its zero
      {key + "6", false},                         // 15 characters without a zero
      {key + "66", false},                        // 16 without a zero: the whole buffer
      {key + "66" + zero, false},
      {key.substr(0, 13) + zero, false},
      {key.substr(0, 13) + "!" + zero, false},    // not a letter or digit
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored.size() << " bytes: " << c.stored.c_str());
    HKEY reg = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnoth\\yrjobinf", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &reg, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(reg, "ProfileKey", 0, REG_SZ, reinterpret_cast<const BYTE *>(c.stored.data()),
                             DWORD(c.stored.size())),
              ERROR_SUCCESS);
    RegCloseKey(reg);
    char read[15] = {};
    EXPECT_EQ(qxji::ReadProfileKey(read), c.isKey);
    EXPECT_EQ(std::string(read), c.isKey ? key : "");
  }
}

TEST_F(AccessControlTest, ElevenDigitPinIdFitsTheAnnouncedSize) {
  WriteCap("JobInfoEnc=UTF8\r\nAccProfile=QXPROF.DAT\r\nCPT_DLL=qxidcrypt.dll\r\n");
  AddPrinter();
  DWORD job = StartJob(u"Report.txt");
  WriteProfile("[USER]\r\nOtherLoginNames=1\r\n[APPLICATION]\r\nOtherApplications=3\r\n[DOCUMENT]\r\nOtherURLs=3\r\n"
               "[ID]\r\nMonoOnly=-2147483648\r\n");
  JobInfoParam p = Type2(job);
  DWORD size = 0, cmd = 0;
  ASSERT_EQ(getJobInfoAccessCtrlCmd(2, &p, nullptr, &size, nullptr, &cmd), DWORD(JIR_MORE_DATA));
  std::vector<char> text(size), command(cmd + 8, '#');
  ASSERT_EQ(getJobInfoAccessCtrlCmd(2, &p, text.data(), &size, command.data(), &cmd), DWORD(JIR_OK));
  EXPECT_EQ(std::string(command.data()), "@PJL QELACCESSCONTROL PINID=-2147483648\r\n");
  EXPECT_EQ(cmd, 41u);
  EXPECT_EQ(command[42], '#');

  // Type 4 carries the same id encrypted: "-2147483648" hex-coded.
  JobInfoParam p4 = Type4(job, 0);
  std::string t, c;
  ASSERT_EQ(Call2(4, &p4, t, c), JIR_OK);
  EXPECT_NE(c.find("ID=\"2D32313437343833363438\" TYPE=1"), std::string::npos) << c;
}

TEST_F(AccessControlTest, SizeQueryReadsNoProfile) {
  WriteCap("JobInfoEnc=UTF8\r\nAccProfile=QXPROF.DAT\r\n");
  AddPrinter();
  JobInfoParam p = Type2(StartJob(u"Report.txt"));
  WriteProfile("[USER]\r\nOtherLoginNames=3\r\n[APPLICATION]\r\nOtherApplications=3\r\n[DOCUMENT]\r\nOtherURLs=3\r\n"
               "[ID]\r\nUnrestricted=5\r\n");
  DWORD size = 0, cmd = 0;
  ASSERT_EQ(getJobInfoAccessCtrlCmd(2, &p, nullptr, &size, nullptr, &cmd), DWORD(JIR_MORE_DATA));
  EXPECT_EQ(DecryptCalls(), 0u);
  std::vector<char> text(size), command(cmd);
  ASSERT_EQ(getJobInfoAccessCtrlCmd(2, &p, text.data(), &size, command.data(), &cmd), DWORD(JIR_OK));
  EXPECT_EQ(DecryptCalls(), 1u);
  EXPECT_STREQ(command.data(), "@PJL QELACCESSCONTROL PINID=5\r\n");
}

TEST_F(AccessControlTest, TemporaryProfileFileIsPrivate) {
  std::string path;
  ASSERT_TRUE(qxji::CreatePrivateTempFile(path));
  std::u16string wide(path.begin(), path.end());
  char host[4096];
  ASSERT_TRUE(PlatHostPath(wide.c_str(), host, sizeof host));
  struct stat st{};
  ASSERT_EQ(stat(host, &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(fs::path(host).filename().string().rfind("prf", 0), 0u);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
}

} // namespace
