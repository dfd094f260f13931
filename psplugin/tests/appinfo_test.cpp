/*
 * Tests how the name of a printing application travels to the side that renders its job. The
 * sender leaves it in a mapping guarded by a mutex, or has a helper program write it to a named
 * pipe; the receiver looks for the mutex first and otherwise waits at the pipe. Both sides must
 * derive the same names from the printer and the job number, so the first tests check the names
 * alone, and the fixtures then run the exchange with threads and child processes. Waits run on the
 * platform's virtual clock, which lets tests compare elapsed times exactly, while progress of
 * other processes is polled in real time. Job 26 is used nearly throughout and appears as 0000001a
 * in object and pipe names.
 */
#include <gtest/gtest.h>
#include "application_name.h"
#include "handoff.h"
#include "printoem.h"
#include "machine_root.h"
#include "platform_control.h"
#include "test_printer.h"
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using psappinfo::String;

namespace {

// Stores the pointers as given, so the strings must outlive the result; the tests pass literals. A
// share name may be set without the shared attribute, which is how the tests tell the two apart.
PRINTER_INFO_2W Printer(LPCWSTR name, LPCWSTR share, bool shared, LPCWSTR server) {
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(name);
  p.pShareName = const_cast<LPWSTR>(share);
  p.pServerName = const_cast<LPWSTR>(server);
  p.pDriverName = const_cast<LPWSTR>(TEXT("QX PS Driver"));
  p.Attributes = shared ? PRINTER_ATTRIBUTE_SHARED : 0;
  return p;
}

// Nine characters are each replaced by '0' in the key. The share name becomes the key only when
// the shared attribute is set: the third case has a share name but keeps the printer name.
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
  // Job 26 is written as eight hex digits, 0000001a, between the key and the closing letter. The
  // letter keeps the two objects of a job apart: 'A' ends the mapping's name and 'B' the mutex's.
  EXPECT_TRUE(psappinfo::ObjectName(TEXT("Local\\"), TEXT("P"), 26, 'A') == TEXT("Local\\P0000001aA"));
  EXPECT_TRUE(psappinfo::ObjectName(TEXT("Session\\1\\"), TEXT("P"), 26, 'B') == TEXT("Session\\1\\P0000001aB"));
}

// Pipe names keep characters that object keys replace, so "Desk:1" stays as it is here. For the
// served printer the facts decide between three pipes: the share and job on this computer, the
// driver's name without a job number, or the share and job on the server.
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
  // The "csr|" in the printer name is what moves the receiver to the pipe named after the driver,
  // the one the fourth and fifth sender cases write to. Without it the same share and server give
  // the pipe of share and job, as for served.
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
  // Fills the buffer with the letters a to z over and over as two-byte characters, low byte first,
  // with no zero character anywhere, so that the length limit alone can end the name.
  BYTE bytes[200];
  for (size_t i = 0; i < sizeof bytes; i += 2) {
    bytes[i] = 'a' + (i / 2) % 26;
    bytes[i + 1] = 0;
  }
  EXPECT_EQ(psappinfo::NameFromMessage(bytes, 122).size(), 61u); // no zero in 122 bytes
  EXPECT_EQ(psappinfo::NameFromMessage(bytes, 200).size(), 61u); // a longer message: its first 61
  EXPECT_TRUE(psappinfo::NameFromMessage(bytes, 7) == TEXT("abc"));  // the odd last byte is dropped
  // Byte 8 is the low half of the fifth character, 'e'. Its high half is 0 already, so this makes
  // a whole zero character and leaves "abcd" before it.
  bytes[8] = 0;
  EXPECT_TRUE(psappinfo::NameFromMessage(bytes, 122) == TEXT("abcd")); // ends at the first zero
  EXPECT_TRUE(psappinfo::NameFromMessage(bytes, 0).empty());
}

// Reads back the entries of an access list: (type, mask, SID string).
std::vector<std::tuple<int, DWORD, std::string>> Entries(PACL acl) {
  std::vector<std::tuple<int, DWORD, std::string>> out;
  // A list that cannot be read gives an empty result, which then fails the caller's comparison.
  ACL_SIZE_INFORMATION info{};
  if (!GetAclInformation(acl, &info, sizeof info, AclSizeInformation)) return out;
  for (DWORD i = 0; i < info.AceCount; ++i) {
    LPVOID ace = nullptr;
    if (!GetAce(acl, i, &ace)) break;
    // Mandatory label entries have the same layout as access-allowed ones (header, mask, SID), so
    // this cast serves the system list as well as the access list.
    auto *a = static_cast<ACCESS_ALLOWED_ACE *>(ace);
    LPWSTR text = nullptr;
    ConvertSidToStringSidW(&a->SidStart, &text);
    String s = text ? text : TEXT("");
    // ConvertSidToStringSidW allocates the text with LocalAlloc, so it is copied first and freed
    // here; LocalFree accepts null if the conversion failed.
    LocalFree(text);
    out.emplace_back(a->Header.AceType, a->Mask, std::string(s.begin(), s.end()));
  }
  return out;
}

// The SIDs are the well-known ones of the local system (S-1-5-18), the administrators
// (S-1-5-32-544) and authenticated users (S-1-5-11). The last group gets write access alone: a
// client may deliver a name through the pipe but not read from it. The order of the entries is
// checked too.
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
    // Clears the TRUE left by the access list query, so that a descriptor without a system list
    // cannot pass for a labelled one.
    present = FALSE;
    GetSecurityDescriptorSacl(&local->sd, &present, &sacl, &defaulted);
    EXPECT_EQ(present != FALSE, label);
    if (label) {
      // S-1-16-4096 is the low integrity level. With this label, processes running at low
      // integrity can still write to the objects.
      EXPECT_EQ(Entries(sacl), (std::vector<E>{{SYSTEM_MANDATORY_LABEL_ACE_TYPE, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP,
                                                "S-1-16-4096"}}));
    }
  }
}

// Sets up one local printer whose name holds a colon, so the two routes use visibly different
// names: the objects are called "Desk0Printer..." and the pipe "Desk:Printer". A test that mixes
// up the key and the plain name therefore finds nothing.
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
    // The handle from the setup is dropped and the printer opened again by name, so the receiver
    // works with an ordinary handle.
    ClosePrinter(h);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(TEXT("Desk:Printer")), &printer, nullptr));
  }
  void TearDown() override {
    ClosePrinter(printer);
    MachineRootTest::TearDown();
  }
  // What a sender leaves: the mutex and the mapping holding the name.
  void Offer(const String &prefix, const String &name, HANDLE &mutex, HANDLE &mapping) {
    // Created as owned, so a receiver cannot read the mapping before the name is in it;
    // ReleaseMutex at the end opens the way. The object names are spelled out rather than built
    // with ObjectName, which pins the format both sides rely on.
    mutex = CreateMutexW(nullptr, TRUE, (prefix + TEXT("Desk0Printer0000001aB")).c_str());
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, psappinfo::kMessageBytes,
                                 (prefix + TEXT("Desk0Printer0000001aA")).c_str());
    // The ASSERT macros need a function that returns void, which is why both handles go back by
    // reference. The caller must keep them open: the objects vanish with their last handle.
    ASSERT_TRUE(mutex && mapping);
    void *view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    std::memcpy(view, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    UnmapViewOfFile(view);
    ReleaseMutex(mutex);
  }
};

TEST_F(AppInfoReceiver, ReadsTheMappingAndASixtyCharacterNameArrivesWhole) {
  // Sixty characters and the closing zero make 61 characters or 122 bytes, the longest text that
  // still arrives with its zero.
  const String sixty(60, 'N');
  HANDLE mutex = nullptr, mapping = nullptr;
  Offer(TEXT("Local\\"), sixty, mutex, mapping);
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26) == sixty);
  // The objects stay with their creator; the receiver reads them again.
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26) == sixty);
  CloseHandle(mutex);
  CloseHandle(mapping);
}

// Nothing was offered and no client connects, so the receiver passes over the objects and spends
// its full wait at the pipe. The virtual clock moves through the wait itself, hence the exact
// comparison.
TEST_F(AppInfoReceiver, WithoutMutexOrClientThePipeWaitEndsEmptyAfterTenSeconds) {
  DWORD before = GetTickCount();
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26).empty());
  EXPECT_EQ(GetTickCount() - before, psappinfo::kReceiveWaitMs);
}

// Plays the helper program on a thread: sends the bytes at arg as one message, without adding a
// zero. The string must stay alive until the thread has ended.
DWORD WINAPI PipeClient(LPVOID arg) {
  const auto *bytes = static_cast<const std::string *>(arg);
  LPCWSTR name = TEXT("\\\\.\\pipe\\Desk:Printer\\0000001a\\AppInfo");
  // The pipe exists only once the receiver has created it, and WaitNamedPipeW fails at once for a
  // missing pipe, so the client tries up to 100 times with short sleeps between.
  for (int i = 0; i < 100 && !WaitNamedPipeW(name, 1000); ++i) Sleep(10);
  HANDLE c = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (c == INVALID_HANDLE_VALUE) return 1;
  DWORD n = 0;
  WriteFile(c, bytes->data(), DWORD(bytes->size()), &n, nullptr);
  CloseHandle(c);
  return 0;
}

TEST_F(AppInfoReceiver, PipeMessagesEndInsideTheName) {
  // The length is given because the text holds zeros, at which a plain literal would end. The 8
  // bytes are 'A', 'p', 'p' and the closing zero as two-byte characters, so 3 characters are
  // expected.
  std::string named = std::string("A\0p\0p\0\0\0", 8);
  std::string noZero(122, 'x'), longer(200, 'y');
  struct {
    const std::string *bytes;
    size_t chars;
  } cases[] = {{&named, 3}, {&noZero, 61}, {&longer, 61}};
  for (const auto &c : cases) {
    HANDLE t = CreateThread(nullptr, 0, PipeClient, const_cast<std::string *>(c.bytes), 0, nullptr);
    EXPECT_EQ(psappinfo::ReceiveApplicationName(printer, 26).size(), c.chars);
    // The client is joined before the next round, so two clients are never at the same pipe name
    // and the message bytes are no longer in use.
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
}

// Waits in real time, outside the platform's waits, so that the virtual clock
// stays while another process works; true when the object was signalled.
bool WaitReal(HANDLE h, int ms, const std::function<void()> &each = {}) {
  // A wait of 0 ms only polls and leaves the virtual clock alone; the real sleep below gives the
  // other process time to work. The check after the loop catches a signal that came during the
  // last sleep.
  for (int i = 0; i < ms; ++i) {
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return true;
    if (each) each();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

// ReceiveApplicationName on a thread of its own, with the virtual time it took.
struct Receiving {
  // The thread writes name and elapsed without a lock, so both may be read only after Finish. It
  // also holds a pointer to this object, which must stay in place until then.
  HANDLE printer;
  DWORD job;
  String name;
  DWORD elapsed = 0;
  HANDLE thread = nullptr;
  static DWORD WINAPI Run(LPVOID arg) {
    auto *r = static_cast<Receiving *>(arg);
    DWORD before = GetTickCount();
    r->name = psappinfo::ReceiveApplicationName(r->printer, r->job);
    r->elapsed = GetTickCount() - before;
    return 0;
  }
  // The thread starts in the constructor body, when the members it reads are already initialised.
  Receiving(HANDLE p, DWORD j) : printer(p), job(j) { thread = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
  // Waits for the thread (real time, then on the platform's clock).
  void Finish(const std::function<void()> &each = {}) {
    // Twenty real seconds give another process time to deliver the name before the second wait, on
    // the platform's clock, may carry virtual time up to the receiver's limit.
    WaitReal(thread, 20000, each);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
};

TEST_F(AppInfoReceiver, AHeldMutexEndsTheWaitAfterTenSecondsAndAKilledHolderGivesItUp) {
  fs::copy_file(qxtest::BuildDir() + "/bin/plat_test_child", root().host("Windows/System32/qxkchild.exe"));
  HANDLE mutex = nullptr, mapping = nullptr;
  // The test's own handles keep the mutex and the name alive when the child is killed later; with
  // the child's handles alone both would disappear.
  Offer(TEXT("Local\\"), TEXT("Stale"), mutex, mapping);
  // The child reports through this one-byte mapping, named after the mutex with ".flag" added,
  // once it owns the mutex. It has to exist before the child starts.
  HANDLE flag = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                   TEXT("Local\\Desk0Printer0000001aB.flag"));
  auto *seen = static_cast<volatile char *>(MapViewOfFile(flag, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(seen, nullptr);
  std::u16string line = TEXT("qxkchild.exe hold-and-wait Local\\Desk0Printer0000001aB");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  for (int i = 0; i < 5000 && *seen != '1'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(*seen, '1'); // the other process holds the mutex
  // The receiver gives up after ten virtual seconds, which this thread moves on.
  Receiving held(printer, 26);
  // Each poll moves the clock by 250 ms, so about 40 polls cover the ten seconds.
  held.Finish([] { PlatAdvanceClock(250); });
  EXPECT_TRUE(held.name.empty());
  // Not before ten seconds; how far past them depends on how long the
  // receiver took to reach its wait in real time while the clock moved.
  EXPECT_GE(held.elapsed, psappinfo::kReceiveWaitMs);
  // Killed while holding: the abandoned wait reads nothing, the next one the name.
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 9));
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // The abandoned wait still hands the mutex to the receiver, and releasing it clears that state.
  // That is why the second call, with nothing else changed, succeeds.
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26).empty());
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26) == TEXT("Stale"));
  UnmapViewOfFile(const_cast<char *>(seen));
  CloseHandle(flag);
  CloseHandle(mutex);
  CloseHandle(mapping);
}

// A sender that cannot find out the name still creates the mutex and the mapping, with an empty
// text. The receiver then gets its answer at once instead of waiting ten seconds at the pipe, and
// the elapsed time of 0 is what tells these two empty results apart.
TEST_F(AppInfoReceiver, WithoutJobInfoLibraryTheLocalRouteHandsOverAnEmptyName) {
  psui::SendApplicationName(printer, 26);
  DWORD before = GetTickCount();
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, TEXT("Local\\Desk0Printer0000001aB"));
  EXPECT_NE(mutex, nullptr); // the sender keeps its objects
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26).empty());
  EXPECT_EQ(GetTickCount() - before, 0u); // read from the mapping, no wait at a pipe
  CloseHandle(mutex);
  // The sender's objects belong to the process, not to the fixture; left open, they would be found
  // by a later test using the same printer and job.
  psui::CloseHandoffObjects();
}

// Objects or a pipe of the job that someone else made first are refused:
// the sender writes no name into another's mapping and makes nothing beside
// another's mutex, and the receiver serves no pipe another already has.
TEST_F(AppInfoReceiver, ObjectsAndPipesMadeFirstBySomeoneElseAreRefused) {
  const String mutexName = TEXT("Local\\Desk0Printer0000001aB"), mappingName = TEXT("Local\\Desk0Printer0000001aA");
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, psappinfo::kMessageBytes,
                                      mappingName.c_str());
  ASSERT_NE(mapping, nullptr);
  auto *text = static_cast<WCHAR *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(text, nullptr);
  // Seven characters: the six letters and the closing zero.
  std::memcpy(text, TEXT("Theirs"), 7 * sizeof(WCHAR));
  psui::SendApplicationName(printer, 26);
  EXPECT_TRUE(String(text) == TEXT("Theirs"));
  // Opening by name shows whether the sender backed out fully. A mutex left beside the foreign
  // mapping would lead a receiver to read "Theirs" as the application's name.
  HANDLE mine = OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str());
  EXPECT_EQ(mine, nullptr) << "the sender kept its mutex beside another's mapping";
  if (mine) CloseHandle(mine);
  psui::CloseHandoffObjects();
  UnmapViewOfFile(text);
  CloseHandle(mapping);

  // The reverse case: the mutex is foreign and no mapping exists. It is not owned, so a refusal
  // must come from its existing already, not from a wait for it.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  ASSERT_NE(mutex, nullptr);
  psui::SendApplicationName(printer, 26);
  HANDLE made = OpenFileMappingW(FILE_MAP_READ, FALSE, mappingName.c_str());
  EXPECT_EQ(made, nullptr) << "a name was offered under another's mutex";
  if (made) CloseHandle(made);
  psui::CloseHandoffObjects();
  CloseHandle(mutex);

  // Another's pipe of the job's name, whose first instance is gone again:
  // the receiver does not add an instance to it and wait there.
  LPCWSTR pipe = TEXT("\\\\.\\pipe\\Desk:Printer\\0000001a\\AppInfo");
  HANDLE first = CreateNamedPipeW(pipe, PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0,
                                  nullptr);
  // The second instance keeps the pipe name in existence after the first is closed. The receiver
  // must recognise it as taken although the first instance is gone.
  HANDLE second = CreateNamedPipeW(pipe, PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0,
                                   nullptr);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(first);
  DWORD before = GetTickCount();
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26).empty());
  // No time has passed, so the receiver refused at once; joining the pipe would have cost the full
  // wait.
  EXPECT_EQ(GetTickCount() - before, 0u);
  CloseHandle(second);
}

// Follows the Windows rules for splitting a command line: a quote inside gets a backslash, and
// backslashes standing before a quote are doubled. For "dir\" this matters at the end, where a
// single backslash would escape the closing quote and run the name into the next argument.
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
  // The 7 is a marker no answer uses: it shows whether the handler wrote a result. It is
  // overwritten for the first two events and must survive ENDDOCPOST, which returns S_OK without a
  // result.
  INT result = 7;
  EXPECT_EQ(psui::HandleDocumentEvent(nullptr, DOCUMENTEVENT_CREATEDCPRE, 0, nullptr, 0, nullptr, &result), S_OK);
  EXPECT_EQ(result, DOCUMENTEVENT_SUCCESS);
  // The filter tells the caller which events to send. With room for one element it receives
  // STARTDOCPOST; with room for none, below, the needed count is reported and the array stays
  // untouched.
  DOCEVENT_FILTER room{sizeof(DOCEVENT_FILTER), 1, 0, 0, {0}};
  result = 7;
  EXPECT_EQ(psui::HandleDocumentEvent(nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, sizeof room, &room, &result), S_OK);
  EXPECT_EQ(result, DOCUMENTEVENT_SUCCESS);
  EXPECT_EQ(room.cElementsReturned, 1u);
  EXPECT_EQ(room.aDocEventCall[0], static_cast<DWORD>(DOCUMENTEVENT_STARTDOCPOST));
  DOCEVENT_FILTER none{sizeof(DOCEVENT_FILTER), 0, 0, 0, {0}};
  EXPECT_EQ(psui::HandleDocumentEvent(nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, sizeof none, &none, &result), S_OK);
  EXPECT_EQ(none.cElementsNeeded, 1u);
  EXPECT_EQ(none.cElementsReturned, 0u);
  EXPECT_EQ(none.aDocEventCall[0], 0u);
  result = 7;
  EXPECT_EQ(psui::HandleDocumentEvent(nullptr, 5 /* ENDDOCPOST */, 0, nullptr, 0, nullptr, &result), S_OK);
  EXPECT_EQ(result, 7);
}

// The PostScript printer of the fixture family with the job-information
// library and the helper program in its driver folder, and the application
// program of its own (a description with blanks and quotes) in the root.
constexpr char kFolder[] = "Windows/System32/spool/drivers/x64/3/";
const WCHAR kPsPrinter[] = TEXT("Varnoth QX-C3500 PS");
const String kAppName = TEXT("Quarterly \"Q3\" Report");

// Runs the sender as a real process, since the name comes from the program that prints. The test
// and the application share two bytes: [0] tells the test the name was sent, and [1] lets the
// application close its objects and end. Tests receive in between, while those objects still
// exist.
class AppInfoRoutes : public qxtest::MachineRootTest {
protected:
  HANDLE printer = nullptr;
  HANDLE flags = nullptr;
  volatile char *flag = nullptr; // [0] the application sent, [1] it may end
  PROCESS_INFORMATION app{};

  void SetUp() override {
    MachineRootTest::SetUp();
    fs::path dir = root().host(kFolder);
    fs::create_directories(dir);
    for (auto [from, to] : {std::pair<std::string, const char *>{QX_SOURCE_DIR "/data/QXPS3500.INI", "QXPS3500.INI"},
                            {QX_SOURCE_DIR "/data/QXPT.CAP", "QXPT.CAP"}, {QX_PS_PPD_FILE, "QXPS3500.PPD"},
                            {YRJOBINF_FILE, "yrjobinf.dll"}, {qxtest::BuildDir() + "/bin/qxappinf", "QXAPPINF.EXE"}})
      qxtest::PlaceSystemFile(from, (dir / to).string());
    fs::create_directories(root().host("Apps"));
    fs::copy_file(qxtest::BuildDir() + "/bin/psplugin_app_child", root().host("Apps/report.exe"));
    qxtest::BecomeAdministrator();
    PlatTestPort port{};
    ASSERT_TRUE(PlatAddTestPort(TEXT("PSU:"), &port));
    qxtest::TestPrinter t;
    t.port = TEXT("PSU:");
    t.printerName = kPsPrinter;
    // The driver has the printer's name, so the pipe named after the driver reads "Varnoth
    // QX-C3500 PS" as well.
    t.driverName = kPsPrinter;
    t.driverPath = TEXT("PSHOSTGR.DLL");
    // The plug-in is called directly: no driver user-interface module takes
    // the printer events.
    t.configFile = TEXT("QXPS3500.PPD");
    t.dataFile = TEXT("QXPS3500.PPD");
    // Each name needs its own zero, and a zero inside a literal would end it, so they are added
    // one by one.
    t.dependentFiles = String(TEXT("QXPS3500.INI")) + WCHAR(0) + TEXT("QXPT.CAP") + WCHAR(0);
    HANDLE h = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPsPrinter), &printer, nullptr));
    // Created before the application starts, which opens it by name and exits with code 12 if it
    // is missing.
    flags = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2, TEXT("Local\\QxAppSent"));
    flag = static_cast<volatile char *>(MapViewOfFile(flags, FILE_MAP_ALL_ACCESS, 0, 0, 2));
    ASSERT_NE(flag, nullptr);
  }
  void TearDown() override {
    // A failed assertion can leave the application running. It has to end before the view is
    // unmapped, because EndApplication signals it through flag[1].
    if (app.hProcess) EndApplication();
    UnmapViewOfFile(const_cast<char *>(flag));
    CloseHandle(flags);
    ClosePrinter(printer);
    MachineRootTest::TearDown();
  }
  // The application runs STARTDOCPOST for job 26 as Windows major.minor.
  void StartApplication(int major, int minor) {
    // Both bytes are cleared before the start: one test starts the application twice, and old
    // values would report a name too early and end the new process at once.
    flag[0] = 0;
    flag[1] = 0;
    // The quotes keep the printer name one argument, giving the seven entries of argv the
    // application insists on.
    std::string line = "C:\\Apps\\report.exe send \"Varnoth QX-C3500 PS\" 26 Local\\QxAppSent " +
                       std::to_string(major) + " " + std::to_string(minor);
    String wide(line.begin(), line.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &app));
  }
  bool Sent() {
    // Up to about twenty real seconds, without moving the virtual clock. An application that fails
    // before sending shows up as false here, and its reason as the exit code from EndApplication.
    for (int i = 0; i < 20000 && flag[0] != '1'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag[0] == '1';
  }
  DWORD EndApplication() {
    flag[1] = '1';
    // This value is also returned when the application does not end in time and is terminated, as
    // its exit code is not read then. Clearing app afterwards keeps TearDown from ending it a
    // second time.
    DWORD code = 99;
    if (WaitReal(app.hProcess, 20000)) GetExitCodeProcess(app.hProcess, &code);
    else TerminateProcess(app.hProcess, 98);
    CloseHandle(app.hProcess);
    CloseHandle(app.hThread);
    app = {};
    return code;
  }
  // The helper's recorded starts: the arguments of each.
  std::vector<std::vector<std::string>> HelperStarts() {
    std::ifstream in(root().host(std::string(kFolder) + "QXAPPINF.EXE.args"));
    // The record holds one argument per line and an empty line after each start. An empty line
    // opens the next group, so the last group is left unused and dropped; without a record file
    // the single first group goes and the result is empty.
    std::vector<std::vector<std::string>> starts(1);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) starts.emplace_back();
      else starts.back().push_back(line);
    }
    starts.pop_back();
    return starts;
  }
};

TEST_F(AppInfoRoutes, LocalRouteReachesTheSameSessionAndSessionZeroImpersonatingTheClient) {
  StartApplication(6, 1);
  ASSERT_TRUE(Sent());
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26) == kAppName);
  // The spooler's session: its own "Local\\" holds nothing; without a client
  // it waits at the pipe, impersonating the session-1 client it finds the name.
  PlatSetSessionId(0);
  // An exact ten seconds shows that the receiver went on to the pipe, rather than finding objects
  // with an empty name.
  DWORD before = GetTickCount();
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26).empty());
  EXPECT_EQ(GetTickCount() - before, psappinfo::kReceiveWaitMs);
  ASSERT_TRUE(PlatImpersonateClient(1));
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, 26) == kAppName);
  RevertToSelf();
  EXPECT_EQ(EndApplication(), 0u);
  // No recorded start proves that the name came through the mapping and not through the pipe.
  EXPECT_TRUE(HelperStarts().empty());
}

// The two cases differ in the Windows version the application reports. Under 5.1 the sender writes
// to the server's pipe for share and job; under 6.1 to a local pipe named after the driver, which
// the receiver picks because of "csr|" in its printer name.
TEST_F(AppInfoRoutes, PipeRouteThroughTheHelperCarriesANameWithBlanksAndQuotes) {
  ASSERT_TRUE(PlatSetPrinterServer(kPsPrinter, TEXT("\\\\PRINTHOST"), TEXT("QX Share")));
  struct {
    int major, minor;
    const WCHAR *receiverPrinter; // the name the rendering side opens
    std::string pipe;             // the sender's pipe name
  } cases[] = {
      {5, 1, kPsPrinter, "\\\\PRINTHOST\\pipe\\QX Share\\0000001a\\AppInfo"},
      {6, 1, TEXT("\\\\csr|PrintHost\\Varnoth QX-C3500 PS"), "\\\\.\\pipe\\Varnoth QX-C3500 PS\\AppInfo"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    HANDLE renderer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(cases[i].receiverPrinter), &renderer, nullptr));
    // The receiver runs on its own thread, because it must be serving the pipe while the
    // application and its helper send.
    Receiving receiving(renderer, 26);
    StartApplication(cases[i].major, cases[i].minor);
    receiving.Finish();
    EXPECT_TRUE(receiving.name == kAppName);
    EXPECT_EQ(EndApplication(), 0u);
    auto starts = HelperStarts();
    // The record grows over both rounds, so round i must have added exactly one start.
    ASSERT_EQ(starts.size(), i + 1);
    EXPECT_EQ(starts[i], (std::vector<std::string>{"0", "Quarterly \"Q3\" Report", cases[i].pipe}));
    ClosePrinter(renderer);
  }
}

TEST_F(AppInfoRoutes, APrinterBehindAServerReportsItAndARawJobGoesTheLocalRoute) {
  // The server is given without backslashes and the share with a colon: the printer information
  // must report the server as "\\PRINTHOST", and the object key must turn the colon into '0'.
  ASSERT_TRUE(PlatSetPrinterServer(kPsPrinter, TEXT("PRINTHOST"), TEXT("QX:Share")));
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterW(printer, 2, buf.data(), needed, &needed));
  const auto &info = *reinterpret_cast<const PRINTER_INFO_2W *>(buf.data());
  EXPECT_TRUE(String(info.pServerName) == TEXT("\\\\PRINTHOST"));
  EXPECT_TRUE(String(info.pPrinterName) == TEXT("\\\\PRINTHOST\\Varnoth QX-C3500 PS"));
  EXPECT_TRUE(String(info.pShareName) == TEXT("QX:Share"));
  EXPECT_EQ(info.Attributes & (PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_LOCAL),
            static_cast<DWORD>(PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_SHARED));
  // A RAW job is rendered here: the local objects under the share name's key.
  DOC_INFO_1W doc{const_cast<LPWSTR>(TEXT("raw")), nullptr, const_cast<LPWSTR>(TEXT("RAW"))};
  // The job has to be open as RAW when the sender looks at it: the data type is what keeps this
  // served printer off the pipe.
  DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u);
  psui::SendApplicationName(printer, job);
  WCHAR mutexName[64];
  // The real job number is used here, written as eight hex digits like 0000001a elsewhere. The
  // longest result, 23 characters, fits the buffer easily.
  wsprintfW(mutexName, TEXT("Local\\QX0Share%08xB"), job);
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutexName);
  EXPECT_NE(mutex, nullptr);
  CloseHandle(mutex);
  psui::CloseHandoffObjects();
  EndDocPrinter(printer);
  EXPECT_TRUE(HelperStarts().empty());
}

} // namespace
