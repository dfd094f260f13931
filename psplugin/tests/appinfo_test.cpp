#include <gtest/gtest.h>
#include "application_name.h"
#include "handoff.h"
#include "printoem.h"
#include "machine_root.h"
#include "test_printer.h"
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using psappinfo::String;

namespace {

PRINTER_INFO_2W Printer(LPCWSTR name, LPCWSTR share, bool shared, LPCWSTR server) {
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(name);
  p.pShareName = const_cast<LPWSTR>(share);
  p.pServerName = const_cast<LPWSTR>(server);
  p.pDriverName = const_cast<LPWSTR>(TEXT("QX PS Driver"));
  p.Attributes = shared ? PRINTER_ATTRIBUTE_SHARED : 0;
  return p;
}

TEST(AppInfoNames, PrinterKeysAndObjectNames) {
  struct {
    PRINTER_INFO_2W printer;
    String key;
  } cases[] = {
      {Printer(TEXT("a\\b:c\"d*e|f/g<h>i?j"), nullptr, false, nullptr), TEXT("a0b0c0d0e0f0g0h0i0j")},
      {Printer(TEXT("Office Printer"), TEXT("Front:Desk"), true, nullptr), TEXT("Front0Desk")},
      {Printer(TEXT("Office Printer"), TEXT("Front Desk"), false, nullptr), TEXT("Office Printer")},
  };
  for (const auto &c : cases) EXPECT_TRUE(psappinfo::PrinterKey(c.printer) == c.key);
  EXPECT_TRUE(psappinfo::ObjectName(TEXT("Local\\"), TEXT("P"), 26, 'A') == TEXT("Local\\P0000001aA"));
  EXPECT_TRUE(psappinfo::ObjectName(TEXT("Session\\1\\"), TEXT("P"), 26, 'B') == TEXT("Session\\1\\P0000001aB"));
}

TEST(AppInfoNames, PipeNamesOfBothSides) {
  const PRINTER_INFO_2W local = Printer(TEXT("Desk:1"), TEXT("Share"), false, nullptr);
  const PRINTER_INFO_2W shared = Printer(TEXT("Desk:1"), TEXT("Share"), true, nullptr);
  const PRINTER_INFO_2W served = Printer(TEXT("\\\\Host\\Share"), TEXT("Share"), true, TEXT("\\\\Host"));
  using F = psappinfo::SenderFacts;
  struct {
    const PRINTER_INFO_2W *printer;
    F facts;
    String name;
  } senders[] = {
      {&local, F{}, TEXT("\\\\.\\pipe\\Desk:1\\0000001a\\AppInfo")},
      {&shared, F{}, TEXT("\\\\.\\pipe\\Share\\0000001a\\AppInfo")},
      {&served, F{true, 6, false, 0}, TEXT("\\\\.\\pipe\\Share\\0000001a\\AppInfo")},
      {&served, F{false, 6, false, 0}, TEXT("\\\\.\\pipe\\QX PS Driver\\AppInfo")},
      {&served, F{false, 6, true, 0}, TEXT("\\\\.\\pipe\\QX PS Driver\\AppInfo")},
      {&served, F{false, 6, true, 1}, TEXT("\\\\Host\\pipe\\Share\\0000001a\\AppInfo")},
      {&served, F{false, 5, false, 0}, TEXT("\\\\Host\\pipe\\Share\\0000001a\\AppInfo")},
  };
  for (size_t i = 0; i < std::size(senders); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(psappinfo::SenderPipeName(*senders[i].printer, 26, senders[i].facts) == senders[i].name);
  }
  const PRINTER_INFO_2W csr = Printer(TEXT("\\\\csr|Host\\Share"), TEXT("Share"), true, TEXT("\\\\Host"));
  struct {
    const PRINTER_INFO_2W *printer;
    String name;
  } receivers[] = {
      {&local, TEXT("\\\\.\\pipe\\Desk:1\\0000001a\\AppInfo")},
      {&shared, TEXT("\\\\.\\pipe\\Share\\0000001a\\AppInfo")},
      {&served, TEXT("\\\\.\\pipe\\Share\\0000001a\\AppInfo")},
      {&csr, TEXT("\\\\.\\pipe\\QX PS Driver\\AppInfo")},
  };
  for (size_t i = 0; i < std::size(receivers); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(psappinfo::ReceiverPipeName(*receivers[i].printer, 26) == receivers[i].name);
  }
  // Only a shared printer behind a server with a job that is not RAW takes the pipe.
  EXPECT_TRUE(psappinfo::SenderUsesPipe(served, false));
  EXPECT_FALSE(psappinfo::SenderUsesPipe(served, true));
  EXPECT_FALSE(psappinfo::SenderUsesPipe(shared, false));
}

TEST(AppInfoNames, ReceivedNamesEndInsideTheBuffer) {
  BYTE bytes[200];
  for (size_t i = 0; i < sizeof bytes; i += 2) {
    bytes[i] = 'a' + (i / 2) % 26;
    bytes[i + 1] = 0;
  }
  EXPECT_EQ(psappinfo::NameFromMessage(bytes, 122).size(), 61u); // no zero in 122 bytes
  EXPECT_EQ(psappinfo::NameFromMessage(bytes, 200).size(), 61u); // a longer message: its first 61
  EXPECT_TRUE(psappinfo::NameFromMessage(bytes, 7) == TEXT("abc"));  // the odd last byte is dropped
  bytes[8] = 0;
  EXPECT_TRUE(psappinfo::NameFromMessage(bytes, 122) == TEXT("abcd")); // ends at the first zero
  EXPECT_TRUE(psappinfo::NameFromMessage(bytes, 0).empty());
}

// Reads back the entries of an access list: (type, mask, SID string).
std::vector<std::tuple<int, DWORD, std::string>> Entries(PACL acl) {
  std::vector<std::tuple<int, DWORD, std::string>> out;
  ACL_SIZE_INFORMATION info{};
  if (!GetAclInformation(acl, &info, sizeof info, AclSizeInformation)) return out;
  for (DWORD i = 0; i < info.AceCount; ++i) {
    LPVOID ace = nullptr;
    if (!GetAce(acl, i, &ace)) break;
    auto *a = static_cast<ACCESS_ALLOWED_ACE *>(ace);
    LPWSTR text = nullptr;
    ConvertSidToStringSidW(&a->SidStart, &text);
    String s = text ? text : TEXT("");
    LocalFree(text);
    out.emplace_back(a->Header.AceType, a->Mask, std::string(s.begin(), s.end()));
  }
  return out;
}

TEST(AppInfoNames, DescriptorsOfTheObjectsAndThePipe) {
  auto pipe = psappinfo::PipeDescriptor();
  ASSERT_TRUE(pipe);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(&pipe->sd, &present, &dacl, &defaulted));
  using E = std::tuple<int, DWORD, std::string>;
  EXPECT_EQ(Entries(dacl), (std::vector<E>{{ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, "S-1-5-18"},
                                           {ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, "S-1-5-32-544"},
                                           {ACCESS_ALLOWED_ACE_TYPE, GENERIC_WRITE, "S-1-5-11"}}));
  for (bool label : {false, true}) {
    auto local = psappinfo::LocalObjectsDescriptor(label);
    ASSERT_TRUE(local);
    ASSERT_TRUE(GetSecurityDescriptorDacl(&local->sd, &present, &dacl, &defaulted));
    auto entries = Entries(dacl);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(std::get<1>(entries[0]), static_cast<DWORD>(GENERIC_ALL));
    EXPECT_NE(std::get<2>(entries[0]), "S-1-5-18"); // the process's user first
    EXPECT_EQ(entries[1], E(ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, "S-1-5-18"));
    PACL sacl = nullptr;
    present = FALSE;
    GetSecurityDescriptorSacl(&local->sd, &present, &sacl, &defaulted);
    EXPECT_EQ(present != FALSE, label);
    if (label) {
      EXPECT_EQ(Entries(sacl), (std::vector<E>{{SYSTEM_MANDATORY_LABEL_ACE_TYPE, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP,
                                                "S-1-16-4096"}}));
    }
  }
}

class AppInfoReceiver : public qxtest::MachineRootTest {
protected:
  HANDLE printer = nullptr;
  void SetUp() override {
    MachineRootTest::SetUp();
    qxtest::BecomeAdministrator();
    PlatTestPort port{};
    ASSERT_TRUE(PlatAddTestPort(TEXT("APP:"), &port));
    qxtest::TestPrinter t;
    t.port = TEXT("APP:");
    t.printerName = TEXT("Desk:Printer");
    HANDLE h = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(TEXT("Desk:Printer")), &printer, nullptr));
  }
  void TearDown() override {
    ClosePrinter(printer);
    MachineRootTest::TearDown();
  }
  // What a sender leaves: the mutex and the mapping holding the name.
  void Offer(const String &prefix, const String &name, HANDLE &mutex, HANDLE &mapping) {
    mutex = CreateMutexW(nullptr, TRUE, (prefix + TEXT("Desk0Printer0000001aB")).c_str());
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, psappinfo::kMessageBytes,
                                 (prefix + TEXT("Desk0Printer0000001aA")).c_str());
    ASSERT_TRUE(mutex && mapping);
    void *view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    std::memcpy(view, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    UnmapViewOfFile(view);
    ReleaseMutex(mutex);
  }
};

TEST_F(AppInfoReceiver, ReadsTheMappingAndASixtyCharacterNameArrivesWhole) {
  const String sixty(60, 'N');
  HANDLE mutex = nullptr, mapping = nullptr;
  Offer(TEXT("Local\\"), sixty, mutex, mapping);
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26) == sixty);
  // The objects stay with their creator; the receiver reads them again.
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26) == sixty);
  CloseHandle(mutex);
  CloseHandle(mapping);
}

TEST_F(AppInfoReceiver, WithoutMutexOrClientThePipeWaitEndsEmptyAfterTenSeconds) {
  DWORD before = GetTickCount();
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26).empty());
  EXPECT_EQ(GetTickCount() - before, psappinfo::kReceiveWaitMs);
}

DWORD WINAPI PipeClient(LPVOID arg) {
  const auto *bytes = static_cast<const std::string *>(arg);
  LPCWSTR name = TEXT("\\\\.\\pipe\\Desk:Printer\\0000001a\\AppInfo");
  for (int i = 0; i < 100 && !WaitNamedPipeW(name, 1000); ++i) Sleep(10);
  HANDLE c = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (c == INVALID_HANDLE_VALUE) return 1;
  DWORD n = 0;
  WriteFile(c, bytes->data(), DWORD(bytes->size()), &n, nullptr);
  CloseHandle(c);
  return 0;
}

TEST_F(AppInfoReceiver, PipeMessagesEndInsideTheName) {
  std::string named = std::string("A\0p\0p\0\0\0", 8);
  std::string noZero(122, 'x'), longer(200, 'y');
  struct {
    const std::string *bytes;
    size_t chars;
  } cases[] = {{&named, 3}, {&noZero, 61}, {&longer, 61}};
  for (const auto &c : cases) {
    HANDLE t = CreateThread(nullptr, 0, PipeClient, const_cast<std::string *>(c.bytes), 0, nullptr);
    EXPECT_EQ(psappinfo::ReceiveApplicationName(printer, 26).size(), c.chars);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
}

TEST_F(AppInfoReceiver, AnAbandonedMutexGivesNoNameAndCanBeTakenAgain) {
  fs::copy_file(qxtest::BuildDir() + "/bin/plat_test_child", root().host("Windows/System32/qxkchild.exe"));
  HANDLE mutex = nullptr, mapping = nullptr;
  Offer(TEXT("Local\\"), TEXT("Stale"), mutex, mapping);
  std::u16string line = TEXT("qxkchild.exe hold Local\\Desk0Printer0000001aB");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  ASSERT_EQ(code, 5u); // the child ended holding the mutex
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26).empty());
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26) == TEXT("Stale"));
  CloseHandle(mutex);
  CloseHandle(mapping);
}

TEST_F(AppInfoReceiver, WithoutJobInfoLibraryTheLocalRouteHandsOverAnEmptyName) {
  psui::SendApplicationName(printer, 26);
  DWORD before = GetTickCount();
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, TEXT("Local\\Desk0Printer0000001aB"));
  EXPECT_NE(mutex, nullptr); // the sender keeps its objects
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26).empty());
  EXPECT_EQ(GetTickCount() - before, 0u); // read from the mapping, no wait at a pipe
  CloseHandle(mutex);
  psui::CloseHandoffObjects();
}

TEST(AppInfoSender, HelperArgumentsAreQuotedWhole) {
  struct {
    String name, line;
  } cases[] = {
      {TEXT("My App"), TEXT("0 \"My App\" \"P\"")},
      {TEXT("say \"hi\""), TEXT("0 \"say \\\"hi\\\"\" \"P\"")},
      {TEXT("dir\\"), TEXT("0 \"dir\\\\\" \"P\"")},
      {TEXT("a\\\"b"), TEXT("0 \"a\\\\\\\"b\" \"P\"")},
  };
  for (const auto &c : cases) EXPECT_TRUE(psui::HelperCommandLine(c.name, TEXT("P")) == c.line);
}

TEST(AppInfoSender, DocumentEventsAnswers) {
  INT result = 7;
  EXPECT_EQ(psui::HandleDocumentEvent(nullptr, DOCUMENTEVENT_CREATEDCPRE, 0, nullptr, 0, nullptr, &result), S_OK);
  EXPECT_EQ(result, DOCUMENTEVENT_SUCCESS);
  DOCEVENT_FILTER room{1, 0, 0, {0}};
  result = 7;
  EXPECT_EQ(psui::HandleDocumentEvent(nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, sizeof room, &room, &result), S_OK);
  EXPECT_EQ(result, DOCUMENTEVENT_SUCCESS);
  EXPECT_EQ(room.cElementsReturned, 1u);
  EXPECT_EQ(room.aDocEventCall[0], static_cast<DWORD>(DOCUMENTEVENT_STARTDOCPOST));
  DOCEVENT_FILTER none{0, 0, 0, {0}};
  EXPECT_EQ(psui::HandleDocumentEvent(nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, sizeof none, &none, &result), S_OK);
  EXPECT_EQ(none.cElementsNeeded, 1u);
  EXPECT_EQ(none.cElementsReturned, 0u);
  EXPECT_EQ(none.aDocEventCall[0], 0u);
  result = 7;
  EXPECT_EQ(psui::HandleDocumentEvent(nullptr, 5 /* ENDDOCPOST */, 0, nullptr, 0, nullptr, &result), S_OK);
  EXPECT_EQ(result, 7);
}

} // namespace
