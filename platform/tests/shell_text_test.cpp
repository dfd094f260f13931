// Message texts, the shell's answers, message-filter hooks, waits that
// watch the message queue, multi-line edits and the Windows 9x platform id.
#include <gtest/gtest.h>
#include <cstdarg>
#include <string>
#include <vector>
#include "machine_root.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "winapi.h"

namespace {

using Shell = qxtest::MachineRootTest;

// The arguments go in as a plain array of pointer-sized values; with FORMAT_MESSAGE_ARGUMENT_ARRAY
// the call reads the va_list pointer as that array. A zero return becomes "<failed>", so an empty
// result would read as a failure too.
std::u16string FromArray(LPCWSTR format, std::vector<DWORD_PTR> args, DWORD flags = 0) {
  WCHAR buf[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | flags, format, 0, 0, buf, 256,
                           reinterpret_cast<va_list *>(args.data()));
  return n ? std::u16string(buf, n) : u"<failed>";
}

// Without the array flag the call needs a real va_list, so this covers the other way of passing
// inserts; va_end has to wait until the call has read them.
std::u16string FromList(LPCWSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  WCHAR buf[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buf, 256, &ap);
  va_end(ap);
  return n ? std::u16string(buf, n) : u"<failed>";
}

TEST_F(Shell, FormatMessageInsertsAndSystemTexts) {
  // Casting string pointers to DWORD_PTR lets them share one vector with integers such as 42 and
  // 0xBEEF.
  auto s = [](const char16_t *t) { return (DWORD_PTR)t; };
  // An insert's number picks the argument and the text between the exclamation marks formats it:
  // in "[%2!5d!|%1!-3s!]", %2 takes 42 right-aligned in five places and %1 takes "x" left-aligned
  // in three. "%0" ends the text there, "%n" gives a line break, and "%10" is the tenth insert,
  // not the first followed by a zero.
  struct Case {
    const char16_t *format;
    std::vector<DWORD_PTR> args;
    const char16_t *want;
  } cases[] = {
      {u"%1 in %2", {s(u"a"), s(u"b")}, u"a in b"},
      {u"%2 then %1 then %2", {s(u"x"), s(u"y")}, u"y then x then y"},
      {u"[%2!5d!|%1!-3s!]", {s(u"x"), 42}, u"[   42|x  ]"},
      {u"%1!04X!", {0xBEEF}, u"BEEF"},
      {u"100%% done%.%n", {}, u"100% done.\r\n"},
      {u"cut%0 here", {}, u"cut"},
      {u"line\r\nnext", {}, u"line\r\nnext"},
      {u"%10 of ten", {s(u"1"), s(u"2"), s(u"3"), s(u"4"), s(u"5"), s(u"6"), s(u"7"), s(u"8"), s(u"9"), s(u"X")},
       u"X of ten"},
  };
  for (const Case &c : cases) EXPECT_EQ(FromArray(c.format, c.args), c.want);
  EXPECT_EQ(FromList(u"%1-%2!d!", u"a", 7), u"a-7");
  // Inserts left as they stand, or refused when no arguments come.
  WCHAR buf[64];
  // The null argument list is accepted here because no insert is looked up; the 12 characters
  // returned are the format itself, without its terminator.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, u"%3 and %1!d!", 0, 0, buf,
                           64, nullptr),
            12u);
  EXPECT_EQ(std::u16string(buf), u"%3 and %1!d!");
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"%1", 0, 0, buf, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // The system's texts end with a line break.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, buf, 64, nullptr);
  EXPECT_EQ(std::u16string(buf, n), u"The system cannot find the file specified.\r\n");
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 54321, 0, buf, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
  // The text is 44 characters long, so ten do not hold it; the call fails instead of cutting the
  // text short.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, buf, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  LPWSTR text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer parameter takes the address of a pointer, hence
  // the cast, and the caller frees the result with LocalFree. This text contains "%1" and no
  // arguments are given, so inserts must be ignored.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, ERROR_BAD_EXE_FORMAT, 0, (LPWSTR)&text, 0, nullptr);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::u16string(text, n), u"%1 is not a valid Win32 application.\r\n");
  LocalFree(text);
}

TEST_F(Shell, ShellExecuteAndFindExecutableAnswerAsTheShell) {
  root().writeFile("QXSetup/Manual.pdf", "%PDF-1.4");
  root().writeFile("QXSetup/notes.txt", "text");
  platui::SetAssociation(u"pdf", u"C:\\Viewer\\view.exe");
  struct Case {
    // A relative file is looked up in dir, with or without a trailing backslash.
    const char16_t *file, *dir;
    INT_PTR want;  // 33 stands for any success
  } cases[] = {
      {u"C:\\QXSetup\\Manual.pdf", nullptr, 33},
      {u"Manual.PDF", u"C:\\QXSetup", 33},
      {u"notes.txt", u"C:\\QXSetup\\", SE_ERR_NOASSOC},
      {u"C:\\QXSetup\\missing.pdf", nullptr, SE_ERR_FNF},
      {u"C:\\nowhere\\setup.exe", nullptr, SE_ERR_FNF},
      {u"http://www.example.com/register", nullptr, 33},
      {u"https://www.example.com/", nullptr, 33},
      {u"addprinter", nullptr, SE_ERR_FNF},
      {u"", nullptr, SE_ERR_FNF},
  };
  for (const Case &c : cases) {
    INT_PTR r = (INT_PTR)ShellExecuteW(nullptr, u"open", c.file, nullptr, c.dir, SW_SHOWNORMAL);
    if (c.want == 33) EXPECT_GT(r, 32);
    else EXPECT_EQ(r, c.want);
  }
  // Failed calls are recorded as well as successful ones, so the count equals the number of cases.
  EXPECT_EQ(platui::ShellCalls().size(), std::size(cases));
  WCHAR exe[MAX_PATH];
  EXPECT_GT((INT_PTR)FindExecutableW(u"C:\\QXSetup\\Manual.pdf", nullptr, exe), 32);
  EXPECT_EQ(std::u16string(exe), u"C:\\Viewer\\view.exe");
  EXPECT_EQ((INT_PTR)FindExecutableW(u"notes.txt", u"C:\\QXSetup", exe), SE_ERR_NOASSOC);
  // The buffer still held the viewer's path from the call before; a failed lookup empties it.
  EXPECT_EQ(exe[0], 0);
  EXPECT_EQ((INT_PTR)FindExecutableW(u"C:\\QXSetup\\gone.pdf", nullptr, exe), SE_ERR_FNF);
  // The extension is given with a dot here and without one above, yet both name the same
  // association; an empty program removes it.
  platui::SetAssociation(u".pdf", u"");
  EXPECT_EQ((INT_PTR)FindExecutableW(u"C:\\QXSetup\\Manual.pdf", nullptr, exe), SE_ERR_NOASSOC);
}

TEST_F(Shell, PrintUiEntryIsRecordedAndRunsItsStep) {
  HMODULE lib = LoadLibraryW(u"printui.dll");
  ASSERT_TRUE(lib);
  using Entry = void(WINAPI *)(HWND, HINSTANCE, LPCWSTR, INT);
  auto entry = reinterpret_cast<Entry>(reinterpret_cast<void *>(GetProcAddress(lib, "PrintUIEntryW")));
  ASSERT_TRUE(entry);
  HWND owner = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  entry(owner, lib, u"/il", SW_SHOW);  // no step: only recorded
  std::u16string seen;
  platui::OnPrintUI([&](HWND w, const std::u16string &command) {
    EXPECT_EQ(w, owner);
    seen = command;
  });
  entry(owner, lib, u"/il /q", SW_SHOW);
  EXPECT_EQ(seen, u"/il /q");
  // The call made before the callback was set is recorded too, and stays first in the list.
  ASSERT_EQ(platui::ShellCalls().size(), 2u);
  EXPECT_EQ(platui::ShellCalls()[0].api, "PrintUIEntryW");
  EXPECT_EQ(platui::ShellCalls()[0].parameters, u"/il");
  EXPECT_EQ(platui::ShellCalls()[0].show, SW_SHOW);
  FreeLibrary(lib);
}

// Hook procedures get no context pointer, so the order of calls and the handles they pass on are
// kept in globals.
std::vector<std::string> g_hooks;
HHOOK g_first, g_second;
LRESULT CALLBACK FirstHook(INT code, WPARAM wp, LPARAM lp) {
  g_hooks.push_back("first");
  return CallNextHookEx(g_first, code, wp, lp);
}
// For a message filter hook lp points to the MSG. Returning nonzero without calling the next hook
// ends the chain, so FirstHook never sees Escape.
LRESULT CALLBACK SecondHook(INT code, WPARAM wp, LPARAM lp) {
  g_hooks.push_back("second");
  if (((MSG *)lp)->wParam == VK_ESCAPE) return 1;  // taken
  return CallNextHookEx(g_second, code, wp, lp);
}

TEST_F(Shell, MessageFilterHooksRunNewestFirst) {
  EXPECT_EQ(SetWindowsHookExW(7, FirstHook, nullptr, 0), nullptr);
  g_hooks.clear();
  g_first = SetWindowsHookExW(WH_MSGFILTER, FirstHook, nullptr, GetCurrentThreadId());
  // Installed last, so it is called first.
  g_second = SetWindowsHookExW(WH_MSGFILTER, SecondHook, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(g_first && g_second);
  MSG m{};
  m.message = WM_KEYDOWN;
  m.wParam = VK_RETURN;
  EXPECT_FALSE(CallMsgFilterW(&m, MSGF_MENU));
  m.wParam = VK_ESCAPE;
  EXPECT_TRUE(CallMsgFilterW(&m, MSGF_MENU));
  // Return passes through both hooks, giving "second", "first"; Escape stops at the second, adding
  // one more "second".
  EXPECT_EQ(g_hooks, (std::vector<std::string>{"second", "first", "second"}));
  EXPECT_TRUE(UnhookWindowsHookEx(g_second));
  EXPECT_FALSE(UnhookWindowsHookEx(g_second));
  // The message is still Escape, but the hook that took it is gone and FirstHook only passes it
  // on.
  EXPECT_FALSE(CallMsgFilterW(&m, MSGF_MENU));
  EXPECT_TRUE(UnhookWindowsHookEx(g_first));
}

TEST_F(Shell, MsgWaitWakesForObjectsMessagesAndTimers) {
  // Manual-reset and initially unsignalled, so until SetEvent only the timeout or the queue can
  // end a wait.
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND w = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 10, QS_ALLINPUT), DWORD(WAIT_TIMEOUT));
  PostMessageW(w, WM_APP, 0, 0);
  // With one handle, index 1, one past the last handle, means input in the queue.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), DWORD(WAIT_OBJECT_0 + 1));
  MSG m;
  // The queue is emptied so that the posted message cannot end the next wait before the timer
  // does.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  // A timer wakes the wait when it falls due on the virtual clock.
  ULONGLONG start = GetTickCount64();
  SetTimer(w, 1, 50, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), DWORD(WAIT_OBJECT_0 + 1));
  // The infinite wait moves the virtual clock exactly to the timer's due time, so the difference
  // is 50 and not merely at least 50.
  EXPECT_EQ(GetTickCount64() - start, 50u);
  // The timer is stopped first so that only the event can satisfy the last wait.
  KillTimer(w, 1);
  SetEvent(ev);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), DWORD(WAIT_OBJECT_0));
  CloseHandle(ev);
}

TEST_F(Shell, MultiLineEditCountsAndScrollsLines) {
  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  HWND edit = CreateWindowExW(0, u"EDIT", u"one\r\ntwo\r\nthree\r\n", WS_CHILD | ES_MULTILINE | ES_READONLY, 0, 0, 100,
                              40, parent, (HMENU)1, nullptr, nullptr);
  // Three line breaks make four lines, the last one empty.
  EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 4);
  struct Case {
    LPARAM lines;
    LRESULT first;
  } cases[] = {{1, 1}, {1, 2}, {5, 3}, {-2, 1}, {-9, 0}};
  // Each scroll starts where the one before left off, and the first visible line is kept between 0
  // and 3: from 0, 1 gives 1, 1 more gives 2, 5 more would be 7 but stops at 3, -2 gives 1 and -9
  // stops at 0.
  for (const Case &c : cases) {
    EXPECT_TRUE(SendMessageW(edit, EM_LINESCROLL, 0, c.lines));
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), c.first) << c.lines;
  }
  // EM_GETLINE reads the buffer's size in characters from its first element. It does not promise a
  // terminator, so the text is compared by the length returned.
  WCHAR line[16] = {16};
  EXPECT_EQ(SendMessageW(edit, EM_GETLINE, 2, (LPARAM)line), 5);
  EXPECT_EQ(std::u16string(line, 5), u"three");
  // Without ES_MULTILINE the line break in the text starts no new line, and scrolling by lines is
  // refused.
  HWND single = CreateWindowExW(0, u"EDIT", u"a\r\nb", WS_CHILD, 0, 0, 100, 20, parent, (HMENU)2, nullptr, nullptr);
  EXPECT_EQ(SendMessageW(single, EM_GETLINECOUNT, 0, 0), 1);
  EXPECT_FALSE(SendMessageW(single, EM_LINESCROLL, 0, 1));
}

TEST_F(Shell, Windows9xPlatformId) {
  PlatSetWindowsPlatform(VER_PLATFORM_WIN32_WINDOWS);
  PlatSetWindowsVersion(4, 10, 2222, u"A");
  OSVERSIONINFOW v{};
  // GetVersionExW tells which structure it was given by this size, so it must be set before the
  // call.
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwPlatformId, DWORD(VER_PLATFORM_WIN32_WINDOWS));
  EXPECT_EQ(v.dwMajorVersion, 4u);
  EXPECT_EQ(v.dwMinorVersion, 10u);
  // The high bit of GetVersion is set on the Windows 9x platform and clear on NT.
  EXPECT_TRUE(GetVersion() & 0x80000000u);
  PlatSetWindowsPlatform(VER_PLATFORM_WIN32_NT);
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
  EXPECT_FALSE(GetVersion() & 0x80000000u);
}

} // namespace
