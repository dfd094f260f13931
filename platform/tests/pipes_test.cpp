/*
 * Checks the platform's named pipes through the Win32 calls: servers create instances, clients
 * open them by name, and whole messages travel from client to server. The tests cover message
 * bounds, the errors for missing, busy and foreign names, the first-instance flag, overlapped
 * connects, and a client in another thread or process. An instance serves one client at a time and
 * has to be disconnected before the next can open it. Waits run on a virtual clock, which is why
 * elapsed times are compared exactly.
 */
#include <gtest/gtest.h>
#include "machine_root.h"
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class Pipes : public qxtest::MachineRootTest {
protected:
  // Message mode on both the type and the read side is what makes a short read end in
  // ERROR_MORE_DATA. The 2000 is the instance's default wait in milliseconds, which
  // NMPWAIT_USE_DEFAULT_WAIT picks up in the busy test.
  static HANDLE Server(LPCWSTR name, DWORD mode = PIPE_ACCESS_INBOUND, DWORD instances = 1) {
    return CreateNamedPipeW(name, mode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, instances, 0, 0,
                            2000, nullptr);
  }
  static HANDLE Client(LPCWSTR name, DWORD access = GENERIC_WRITE) {
    return CreateFileW(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // Reads one message in pieces of `chunk` bytes, which must not exceed the 256 of the buffer. A
  // piece that ends in ERROR_MORE_DATA still delivered its bytes, so they are appended before the
  // result is looked at; other errors mark the text with "<error>".
  static std::string ReadAll(HANDLE h, DWORD chunk) {
    std::string out;
    char buf[256];
    for (;;) {
      DWORD n = 0;
      BOOL ok = ReadFile(h, buf, chunk, &n, nullptr);
      out.append(buf, n);
      if (ok) return out;
      if (GetLastError() != ERROR_MORE_DATA) return out + "<error>";
    }
  }
};

TEST_F(Pipes, MessagesKeepTheirBoundsAndShortBuffersGetTheRest) {
  HANDLE s = Server(TEXT("\\\\.\\pipe\\Printer\\0000001a\\AppInfo"));
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  // The name is found in any letter case; the client came first.
  HANDLE c = Client(TEXT("\\\\.\\PIPE\\printer\\0000001A\\appinfo"));
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  // FALSE with ERROR_PIPE_CONNECTED is the normal outcome when the client opened the pipe before
  // the server asked: the two are connected and can exchange data.
  EXPECT_FALSE(ConnectNamedPipe(s, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(c, "hello", 5, &n, nullptr));
  ASSERT_TRUE(WriteFile(c, "world!!", 7, &n, nullptr));
  char buf[8] = {};
  EXPECT_FALSE(ReadFile(s, buf, 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(std::string(buf, n), "hel");
  EXPECT_TRUE(ReadFile(s, buf, 8, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "lo"); // the rest of the first message only
  EXPECT_EQ(ReadAll(s, 8), "world!!");
  // An inbound pipe is not written by its server.
  EXPECT_FALSE(WriteFile(s, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetFileType(s), static_cast<DWORD>(FILE_TYPE_PIPE));
  // After the server disconnects, the client's writes fail.
  EXPECT_TRUE(DisconnectNamedPipe(s));
  EXPECT_FALSE(WriteFile(c, "late", 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  CloseHandle(c);
  // The instance serves the next client.
  c = Client(TEXT("\\\\.\\pipe\\printer\\0000001a\\AppInfo"));
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WriteFile(c, "again", 5, &n, nullptr));
  // The client opened the pipe after DisconnectNamedPipe and before this call, so it is again
  // reported as already there, and its message has been kept.
  EXPECT_FALSE(ConnectNamedPipe(s, nullptr));
  EXPECT_EQ(ReadAll(s, 64), "again");
  CloseHandle(c);
  CloseHandle(s);
}

TEST_F(Pipes, OpenErrorsInstancesAndServers) {
  WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD cch = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &cch));
  // Registered in mixed case with its leading backslashes; the table below reaches it as
  // \\printhost.
  PlatAddPrintServer(TEXT("\\\\PrintHost"));
  std::u16string viaComputer = std::u16string(TEXT("\\\\")) + computer + TEXT("\\pipe\\Q");

  EXPECT_EQ(Client(TEXT("\\\\.\\pipe\\Q")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // With no instance of the name at all the wait reports a missing file, not a timeout.
  EXPECT_FALSE(WaitNamedPipeW(TEXT("\\\\.\\pipe\\Q"), 1000));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HANDLE s = Server(TEXT("\\\\.\\pipe\\Q"));
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Server(TEXT("\\\\.\\pipe\\q")), INVALID_HANDLE_VALUE); // one instance only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  // A server can create pipes only on the local machine, so a host name in place of the dot makes
  // the name invalid.
  EXPECT_EQ(CreateNamedPipeW(TEXT("\\\\host\\pipe\\Q"), PIPE_ACCESS_INBOUND, 0, 1, 0, 0, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));

  struct {
    std::u16string name;
    DWORD error; // 0: the client connects
  } cases[] = {
      {viaComputer, 0},
      {TEXT("\\\\printhost\\PIPE\\q"), 0},
      {TEXT("\\\\Elsewhere\\pipe\\Q"), ERROR_BAD_NETPATH},
  };
  // All cases share the single instance `s`. A case that connects has to close its client and
  // disconnect at the end, or the next one would find the pipe busy.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    HANDLE h = Client(c.name.c_str());
    if (c.error) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ConnectNamedPipe(s, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
    // Its one instance is taken: others are busy and waits time out on the virtual clock.
    EXPECT_EQ(Client(TEXT("\\\\.\\pipe\\Q")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    DWORD before = GetTickCount();
    EXPECT_FALSE(WaitNamedPipeW(TEXT("\\\\.\\pipe\\Q"), NMPWAIT_USE_DEFAULT_WAIT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    // Exactly the default wait that Server() gave the instance.
    EXPECT_EQ(GetTickCount() - before, 2000u);
    CloseHandle(h);
    DisconnectNamedPipe(s);
    // Zero is the value of NMPWAIT_USE_DEFAULT_WAIT, so this wait too has the server's default
    // limit; it succeeds because the disconnect freed the instance.
    EXPECT_TRUE(WaitNamedPipeW(TEXT("\\\\.\\pipe\\Q"), 0));
  }
  CloseHandle(s);
  // Two instances allowed: the second is made, a third refused.
  HANDLE a = Server(TEXT("\\\\.\\pipe\\Two"), PIPE_ACCESS_DUPLEX, 2);
  HANDLE b = Server(TEXT("\\\\.\\pipe\\Two"), PIPE_ACCESS_DUPLEX, 2);
  EXPECT_NE(a, INVALID_HANDLE_VALUE);
  EXPECT_NE(b, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Server(TEXT("\\\\.\\pipe\\Two"), PIPE_ACCESS_DUPLEX, 2), INVALID_HANDLE_VALUE);
  CloseHandle(a);
  CloseHandle(b);
}

// The first-instance flag: made only while no instance of the name exists,
// whoever made it and whichever instance of it is left.
TEST_F(Pipes, AFirstInstanceIsRefusedWhileAnyInstanceOfTheNameExists) {
  const DWORD first = PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE;
  HANDLE own = Server(TEXT("\\\\.\\pipe\\Mine"), first, PIPE_UNLIMITED_INSTANCES);
  ASSERT_NE(own, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Server(TEXT("\\\\.\\pipe\\MINE"), first, PIPE_UNLIMITED_INSTANCES), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE more = Server(TEXT("\\\\.\\pipe\\Mine"), PIPE_ACCESS_INBOUND, PIPE_UNLIMITED_INSTANCES);
  EXPECT_NE(more, INVALID_HANDLE_VALUE);  // further instances without the flag
  CloseHandle(more);
  CloseHandle(own);
  // Another's pipe whose first instance is closed: its second still holds the name.
  HANDLE a = Server(TEXT("\\\\.\\pipe\\Theirs"), PIPE_ACCESS_DUPLEX, PIPE_UNLIMITED_INSTANCES);
  HANDLE b = Server(TEXT("\\\\.\\pipe\\Theirs"), PIPE_ACCESS_DUPLEX, PIPE_UNLIMITED_INSTANCES);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  CloseHandle(a);
  EXPECT_EQ(Server(TEXT("\\\\.\\pipe\\Theirs"), first), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The first instance is closed, so this client can only have reached the second one.
  HANDLE c = Client(TEXT("\\\\.\\pipe\\Theirs"));
  EXPECT_NE(c, INVALID_HANDLE_VALUE) << "the other instance was disturbed";
  CloseHandle(c);
  CloseHandle(b);
  // Once every instance is gone the name is free again.
  HANDLE again = Server(TEXT("\\\\.\\pipe\\Theirs"), first);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

// Runs as a thread beside the overlapped server. The exit code names the step that failed: 1 the
// wait, 2 the open, 3 the write, and 0 means the message was written.
DWORD WINAPI LateClient(LPVOID) {
  Sleep(3000);
  if (!WaitNamedPipeW(TEXT("\\\\.\\pipe\\late"), 1000)) return 1;
  HANDLE c = CreateFileW(TEXT("\\\\.\\pipe\\late"), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (c == INVALID_HANDLE_VALUE) return 2;
  DWORD n = 0;
  BOOL ok = WriteFile(c, "late news", 9, &n, nullptr);
  CloseHandle(c);
  return ok ? 0 : 3;
}

TEST_F(Pipes, OverlappedConnectPendsTimesOutAndCompletes) {
  HANDLE s = CreateNamedPipeW(TEXT("\\\\.\\pipe\\late"), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 0, 2000, nullptr);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  // Created signalled and manual-reset: a pending connect has to reset it, or the ten-second wait
  // below would return at once instead of timing out.
  HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = ev;
  EXPECT_FALSE(ConnectNamedPipe(s, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // Nobody comes: ten virtual seconds pass at once.
  DWORD before = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(ev, 10000), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(GetTickCount() - before, 10000u);
  DWORD n = 0;
  EXPECT_FALSE(GetOverlappedResult(s, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  // Cancelled, the connect ends as aborted.
  EXPECT_TRUE(CancelIo(s));
  // TRUE waits for the operation to finish, which the cancel has already brought about. Only then
  // may the same OVERLAPPED be used for the next connect.
  EXPECT_FALSE(GetOverlappedResult(s, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  // A client of another thread three seconds later sets the event.
  EXPECT_FALSE(ConnectNamedPipe(s, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  HANDLE t = CreateThread(nullptr, 0, LateClient, nullptr, 0, nullptr);
  before = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(ev, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  // LateClient sleeps 3000 ms before it opens the pipe; the exact figure needs the clock to stand
  // still between the thread's start and the reading of `before`.
  EXPECT_EQ(GetTickCount() - before, 3000u);
  EXPECT_TRUE(GetOverlappedResult(s, &ov, &n, FALSE));
  EXPECT_EQ(ReadAll(s, 64), "late news");
  WaitForSingleObject(t, INFINITE);
  // 9 is none of LateClient's codes, so a call that failed to store the exit code would show up.
  DWORD code = 9;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(t);
  CloseHandle(ev);
  CloseHandle(s);
}

TEST_F(Pipes, AnotherProcessOfTheRootWritesAMessage) {
  fs::copy_file(qxtest::BuildDir() + "/bin/plat_test_child", root().host("Windows/System32/qxkchild.exe"));
  HANDLE s = Server(TEXT("\\\\.\\pipe\\Shared Printer\\00000001\\AppInfo"));
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  // The pipe name is quoted because it contains a space. The line lives in a writable string since
  // CreateProcessW may modify the command line it is given.
  std::u16string line = TEXT("qxkchild.exe pipe-write \"\\\\.\\pipe\\shared printer\\00000001\\appinfo\" from-child");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  BOOL connected = ConnectNamedPipe(s, nullptr);
  // The child may open the pipe before or after the server starts to listen, so both outcomes are
  // accepted.
  EXPECT_TRUE(connected || GetLastError() == ERROR_PIPE_CONNECTED);
  EXPECT_EQ(ReadAll(s, 64), "from-child");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 9;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(s);
}

} // namespace
