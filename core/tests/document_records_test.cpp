// Document records per device context, the per-DC DEVMODE list, rename
// slots, job strings for the PJL header, and the port and host queries.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "core_fixture.h"
#include "document_events.h"
#include "document_records.h"
#include "job_strings.h"
#include "model_data.h"

namespace {

using namespace qxpt;
using qxtest::W;

class DocumentRecordsTest : public qxtest::CoreTest {
protected:
  static HDC Dc(int i) { return reinterpret_cast<HDC>(uintptr_t(0x10000 + i)); }
  // A device context's creation as GDI makes it: CREATEDCPRE takes a record
  // and keeps one active call until CREATEDCPOST binds it to the DC.
  DocumentRecord *Create(HDC hdc) {
    DocumentRecord *r = PreCreate();
    if (r) PostCreate(hdc, r);
    return r;
  }
  DocumentRecord *PreCreate() {
    DocumentRecord *r = FindDocumentRecord(nullptr, DOCUMENTEVENT_CREATEDCPRE, nullptr);
    HoldActiveCall();
    ReleaseDocumentRecord(r);
    return r;
  }
  void PostCreate(HDC hdc, DocumentRecord *taken) {
    void *devMode = taken ? &taken->devMode : nullptr;
    DocumentRecord *r = FindDocumentRecord(hdc, DOCUMENTEVENT_CREATEDCPOST, &devMode);
    DropActiveCall();
    ReleaseDocumentRecord(r);
  }
  // One lone call of any event on a DC; the record it found.
  DocumentRecord *Touch(HDC hdc, int event = DOCUMENTEVENT_ESCAPE) {
    DocumentRecord *r = FindDocumentRecord(hdc, event, nullptr);
    ReleaseDocumentRecord(r);
    return r;
  }
};

TEST_F(DocumentRecordsTest, RecordsFollowTheirDcThroughTheEvents) {
  DocumentRecord *r = PreCreate();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->id, 1u);
  EXPECT_EQ(r->targetState, -1);
  EXPECT_EQ(r->hdc, nullptr);
  EXPECT_EQ(r->activity, 1);  // PRE waits for its POST
  EXPECT_EQ(GetDocumentTableState().activeCalls, 1);
  PostCreate(Dc(1), r);
  EXPECT_EQ(r->hdc, Dc(1));
  EXPECT_EQ(r->activity, 0);
  EXPECT_EQ(GetDocumentTableState().activeCalls, 0);

  // Busy from STARTDOC to ENDDOC; ABORTDOC leaves it busy.
  EXPECT_EQ(Touch(Dc(1), DOCUMENTEVENT_STARTDOC), r);
  EXPECT_EQ(Touch(Dc(1), DOCUMENTEVENT_STARTPAGE), r);
  EXPECT_EQ(r->activity, 2);
  Touch(Dc(1), DOCUMENTEVENT_ABORTDOC);
  EXPECT_EQ(r->activity, 2);
  Touch(Dc(1), DOCUMENTEVENT_ENDDOC);
  EXPECT_EQ(r->activity, 0);

  // A POST whose DEVMODE is no record's finds nothing; so do unknown DCs.
  DriverDevMode other{};
  void *foreign = &other;
  EXPECT_EQ(FindDocumentRecord(Dc(2), DOCUMENTEVENT_CREATEDCPOST, &foreign), nullptr);
  ReleaseDocumentRecord(nullptr);
  EXPECT_EQ(Touch(Dc(3)), nullptr);
  EXPECT_EQ(Touch(nullptr, DOCUMENTEVENT_STARTDOC), nullptr);

  ClearDocumentRecord(Dc(1));
  EXPECT_EQ(r->id, 0u);
  EXPECT_EQ(GetDocumentTableState().used, 0u);
  EXPECT_EQ(Touch(Dc(1)), nullptr);
}

TEST_F(DocumentRecordsTest, TableGrowsAtALoneCallAndEveryDcKeepsItsRecord) {
  for (int i = 0; i < 127; ++i) {
    DocumentRecord *r = Create(Dc(i));
    ASSERT_NE(r, nullptr) << i;
    r->pageCounter = 1000 + i;
  }
  // Two DCs created at once: the second PRE is not alone.
  DocumentRecord *a = PreCreate();
  DocumentRecord *b = PreCreate();
  ASSERT_TRUE(a && b);
  a->pageCounter = 1127;
  b->pageCounter = 1128;
  PostCreate(Dc(127), a);
  PostCreate(Dc(128), b);
  DocumentTableState s = GetDocumentTableState();
  EXPECT_EQ(s.capacity, 256u);
  EXPECT_EQ(s.used, 129u);
  // A call while a PRE waits for its POST does not grow the table.
  HoldActiveCall();
  Touch(Dc(0));
  EXPECT_EQ(GetDocumentTableState().capacity, 256u);
  DropActiveCall();
  Touch(Dc(0));
  s = GetDocumentTableState();
  EXPECT_EQ(s.capacity, 512u);
  EXPECT_EQ(s.highWater, 0u);
  for (int i = 0; i < 129; ++i) {
    DocumentRecord *r = Touch(Dc(i));
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->pageCounter, 1000 + i);
    EXPECT_EQ(r->hdc, Dc(i));
  }
}

TEST_F(DocumentRecordsTest, AboveFiveHundredTwelveOnlyRecordsWithoutADcAreReclaimed) {
  for (int i = 0; i < 511; ++i) ASSERT_NE(Create(Dc(i)), nullptr) << i;
  // A creation still between its PRE and POST.
  DocumentRecord *pending = PreCreate();
  ASSERT_NE(pending, nullptr);
  // A creation that failed: GDI's POST came without a DEVMODE.
  DocumentRecord *abandoned = PreCreate();
  ASSERT_NE(abandoned, nullptr);
  PostCreate(nullptr, nullptr);
  EXPECT_EQ(GetDocumentTableState().used, 513u);

  Touch(Dc(5));  // not alone: the pending PRE is still active
  EXPECT_NE(abandoned->id, 0u);
  EXPECT_NE(pending->id, 0u);
  PostCreate(Dc(600), pending);
  EXPECT_EQ(pending->hdc, Dc(600));
  Touch(Dc(5));  // alone now: the abandoned record goes (the table may move), every live DC stays
  EXPECT_EQ(GetDocumentTableState().used, 512u);
  for (int i = 0; i < 511; ++i) ASSERT_NE(Touch(Dc(i)), nullptr) << i;
  EXPECT_NE(Touch(Dc(600)), nullptr);
}

// No record for lack of memory: the table that cannot be made refuses the
// new DC with ERROR_NOT_ENOUGH_MEMORY, and so does the event (no DC runs on
// a shared record); a table that cannot grow keeps serving its DCs and its
// room.
TEST_F(DocumentRecordsTest, ARecordThatCannotBeHadFailsTheEvent) {
  FreeDocumentRecords();
  PlatFailAllocation(1);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FindDocumentRecord(nullptr, DOCUMENTEVENT_CREATEDCPRE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  ReleaseDocumentRecord(nullptr);
  for (int esc : {DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_STARTDOC, DOCUMENTEVENT_STARTPAGE}) {
    SCOPED_TRACE(esc);
    FreeDocumentRecords();
    PlatFailAllocation(1);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(DocumentEventBody(nullptr, esc == DOCUMENTEVENT_CREATEDCPRE ? nullptr : Dc(1), esc, 0, nullptr, 0,
                                nullptr),
              -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GetDocumentTableState().activeCalls, 0);
  }
  PlatFailAllocation(0);

  for (int i = 0; i < 128; ++i) ASSERT_NE(Create(Dc(i)), nullptr) << i;
  PlatFailAllocation(1);  // the growth at the next lone call
  DocumentRecord *kept = Touch(Dc(7));
  PlatFailAllocation(1);
  DocumentRecord *more = Create(Dc(500));
  PlatFailAllocation(0);
  EXPECT_EQ(GetDocumentTableState().capacity, 256u);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->hdc, Dc(7));
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->hdc, Dc(500));

  // A growth that failed leaves no error behind: an event of a DC with no
  // record of its own still runs on the shared record.
  PlatFailAllocation(1);
  SetLastError(ERROR_SUCCESS);
  EXPECT_NE(DocumentEventBody(nullptr, Dc(900), DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr), -1);
  EXPECT_NE(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  PlatFailAllocation(0);
  EXPECT_EQ(GetDocumentTableState().capacity, 256u);
}

TEST_F(DocumentRecordsTest, IdsSkipZero) {
  SetNextDocumentId(0xFFFFFFFFu);
  DocumentRecord *a = Create(Dc(1));
  DocumentRecord *b = Create(Dc(2));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, 0xFFFFFFFFu);
  EXPECT_EQ(b->id, 1u);
}

TEST_F(DocumentRecordsTest, DevmodeListAndRenameSlots) {
  DriverDevMode dm{};
  dm.pub.dmCopies = 3;
  EXPECT_EQ(AddDcDevmode(Dc(1), &dm), 1);
  dm.pub.dmCopies = 4;
  EXPECT_EQ(AddDcDevmode(Dc(2), &dm), 1);
  EXPECT_EQ(AddDcDevmode(Dc(1), &dm), 1);  // kept as it was
  ASSERT_NE(FindDcDevmode(Dc(1)), nullptr);
  EXPECT_EQ(FindDcDevmode(Dc(1))->devMode.pub.dmCopies, 3);
  dm.pub.dmCopies = 9;
  EXPECT_EQ(UpdateDcDevmode(Dc(1), &dm), 1);
  EXPECT_EQ(FindDcDevmode(Dc(1))->devMode.pub.dmCopies, 9);
  EXPECT_EQ(UpdateDcDevmode(Dc(7), &dm), 0);
  EXPECT_EQ(RemoveDcDevmode(Dc(1)), 1);
  EXPECT_EQ(FindDcDevmode(Dc(1)), nullptr);
  EXPECT_EQ(FindDcDevmode(Dc(2))->devMode.pub.dmCopies, 4);
  EXPECT_EQ(RemoveDcDevmode(Dc(1)), 0);

  // 32 slots; the 33rd document keeps its name.
  HANDLE printer = reinterpret_cast<HANDLE>(uintptr_t(0x77));
  const WCHAR own[] = TEXT("Report");
  std::vector<DOCINFOW> docs(33, DOCINFOW{sizeof(DOCINFOW), own, nullptr, nullptr, 0});
  auto name = [](const char *text) {
    HGLOBAL h = GlobalAlloc(GHND, 64);
    auto *w = static_cast<LPWSTR>(GlobalLock(h));
    for (int i = 0; text[i]; ++i) w[i] = WCHAR(text[i]);
    GlobalUnlock(h);
    return h;
  };
  for (int i = 0; i < 32; ++i) EXPECT_EQ(TakeDocumentRename(printer, Dc(i), &docs[i], name("new")), 1);
  EXPECT_EQ(TakeDocumentRename(printer, Dc(32), &docs[32], name("new")), 0);
  EXPECT_EQ(docs[32].lpszDocName, own);
  EXPECT_EQ(qxtest::Narrow(docs[3].lpszDocName), "new");
  EXPECT_EQ(ReleaseDocumentRename(printer, Dc(3), 0), 1);
  EXPECT_EQ(docs[3].lpszDocName, own);
  EXPECT_EQ(ReleaseDocumentRename(printer, Dc(3), 0), 0);
  // At DELETEDC the caller's record is not touched.
  const WCHAR *renamed = docs[4].lpszDocName;
  EXPECT_EQ(ReleaseDocumentRename(printer, Dc(4), 1), 1);
  EXPECT_EQ(docs[4].lpszDocName, renamed);
  EXPECT_EQ(ReleaseDocumentRename(reinterpret_cast<HANDLE>(uintptr_t(0x78)), Dc(5), 0), 0);
  EXPECT_EQ(TakeDocumentRename(printer, Dc(40), &docs[32], name("again")), 1);
}

// The events that end what others began need no printer information: with
// a printer that cannot be read (no handle) a POST still gives back its
// PRE's hold and files the DC's settings, and nothing of the DC outlives its
// DELETEDC for a later DC with the same handle to find.
TEST_F(DocumentRecordsTest, EndingEventsRunWhenThePrinterCannotBeRead) {
  DocumentRecord *r = PreCreate();
  ASSERT_NE(r, nullptr);
  void *devMode = &r->devMode;
  EXPECT_EQ(DocumentEventBody(nullptr, Dc(1), DOCUMENTEVENT_CREATEDCPOST, sizeof devMode, &devMode, 0, nullptr), 1);
  EXPECT_EQ(GetDocumentTableState().activeCalls, 0);
  EXPECT_NE(FindDcDevmode(Dc(1)), nullptr);
  EXPECT_EQ(DocumentEventBody(nullptr, Dc(1), DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(FindDcDevmode(Dc(1)), nullptr);
  EXPECT_EQ(GetDocumentTableState().used, 0u);
}

TEST_F(DocumentRecordsTest, WideJobStringsLoseControlCharactersAndQuotes) {
  std::basic_string<WCHAR> text = TEXT("a\x01" "b\"c\td!e\x1f");
  CleanJobStringWide(text.data());
  EXPECT_EQ(text, std::basic_string<WCHAR>(TEXT("a b c\td!e ")));
}

TEST_F(DocumentRecordsTest, AnsiJobStringsAreCleanedAndEscaped) {
  struct Case {
    UINT codePage;
    std::string in;
    int length;  // bytes given
    std::string cleaned;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {1252, "Report\nTail", 11, "Report", "Report Tail"},
      {1252, "Say \"hi\"", 8, "Say  hi ", "Say  hi "},
      {1252, "Caf\xe9\tX", 6, "Caf\xe9\tX", "Caf\xe9 X"},
      {1252, "A\\B", 3, "A\\B", "A\\\\B"},
      {1252, "AB\0CD", 5, "AB", "AB"},
      // Code page 932: a trail byte 0x5C is no backslash; a lead byte
      // without its trail ends the text.
      {932, "\x95\x5c\\", 3, "\x95\x5c\\", "\x95\x5c\\\\"},
      {932, "ab\x95", 3, "ab", "ab"},
      {932, "ab\x95\x0a" "cd", 5, "ab", "ab"},
  };
  for (const Case &c : cases) {
    PlatSetAnsiCodePage(c.codePage);
    char buffer[600] = {};
    std::memcpy(buffer, c.in.data(), c.in.size());
    int n = CleanJobStringMbcs(buffer, c.length);
    EXPECT_EQ(std::string(buffer, size_t(n)), c.cleaned) << c.in;
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, c.in.data(), c.in.size());
    n = EscapeJobStringMbcs(buffer, c.length, 512);
    EXPECT_EQ(std::string(buffer, size_t(n)), c.escaped) << c.in;
    EXPECT_EQ(buffer[n], 0);
  }
  PlatSetAnsiCodePage(1252);
  char longText[600];
  std::memset(longText, '\\', sizeof longText);
  EXPECT_EQ(EscapeJobStringMbcs(longText, 600, 600), 510);  // no half escape at the end
  std::memset(longText, 'a', sizeof longText);
  EXPECT_EQ(EscapeJobStringUtf8(longText, 600, 600), 511);
  EXPECT_EQ(longText[511], 0);
  std::memset(longText, 'a', sizeof longText);
  EXPECT_EQ(EscapeJobStringUtf8(longText, 600, 20), 19);
}

TEST_F(DocumentRecordsTest, Utf8JobStrings) {
  char text[64] = "USB\\001 \"x\"\x01\xe8\xa1\xa8";
  int n = EscapeJobStringUtf8(text, int(std::strlen(text)), 64);
  EXPECT_EQ(std::string(text, size_t(n)), "USB\\\\001  x  \xe8\xa1\xa8");
}

TEST_F(DocumentRecordsTest, EncodedJobStringsFollowTheModelsLanguage) {
  ASSERT_EQ(LoadModelData(qxtest::kModelC, nullptr, FALSE) >= 0, true);
  LoadModelData(qxtest::kModelA, nullptr, FALSE);
  PlatSetAnsiCodePage(932);
  const WCHAR text[] = {0x8868, '\\', '"', 0};  // U+8868 is 0x95 0x5C in code page 932
  char out[kJobStringBytes];
  int n = EncodeJobString(text, out, qxtest::kModelC);
  EXPECT_EQ(std::string(out, size_t(n)), "\x95\x5c\\\\ ");
  n = EncodeJobString(text, out, qxtest::kModelA);
  EXPECT_EQ(std::string(out, size_t(n)), "\xe8\xa1\xa8\\\\ ");
  // At most 64 characters are taken.
  std::basic_string<WCHAR> longText(100, 'z');
  EXPECT_EQ(EncodeJobString(longText.c_str(), out, qxtest::kModelA), 64);
  PlatSetAnsiCodePage(1252);
}

TEST_F(DocumentRecordsTest, LocalPortsAreComLptAndUsb) {
  const std::vector<std::pair<const char *, int>> cases = {
      {"USB001", 0}, {"lpt1:", 0}, {"Com3", 0},  {"IP_10.0.0.5", 1}, {"FILE:", 1},
      {"TEST1:", 1}, {"", 1},      {"LPX1:", 1}, {"NE01:", 1},       {"xcom", 0},
  };
  for (auto [name, network] : cases) EXPECT_EQ(IsNetworkPort(W(name).c_str()), network) << name;
}

TEST_F(DocumentRecordsTest, HostAndAdapterAddressesComeFromTheIdentity) {
  PlatIdentity id;
  PlatGetIdentity(&id);
  id.hostAddress = "10.0.0.7";
  const BYTE adapter[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  std::memcpy(id.adapterAddress, adapter, 6);
  PlatSetIdentity(&id);
  WSADATA startup{};
  ASSERT_EQ(WSAStartup(0x0101, &startup), 0);
  char host[32] = {};
  EXPECT_EQ(GetLocalHostAddress(host, sizeof host, &startup), 1);
  EXPECT_STREQ(host, "10.0.0.7");
  // Only a WinSock 1.1 start-up is used.
  startup.wVersion = 0x0202;
  EXPECT_EQ(GetLocalHostAddress(host, sizeof host, &startup), 0);
  char mac[16] = {};
  EXPECT_EQ(GetAdapterMacAddress(mac), 1);
  EXPECT_STREQ(mac, "001b2c3d4e5f");

  std::memset(id.adapterAddress, 0, 6);
  PlatSetIdentity(&id);
  std::strcpy(mac, "unchanged");
  EXPECT_EQ(GetAdapterMacAddress(mac), 0);
  EXPECT_STREQ(mac, "unchanged");
}

} // namespace
