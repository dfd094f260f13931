// File handles: dispositions, share modes, I/O, pointer, attributes, delete on close.
#include "child_processes.h"
#include "failing_new.h"
#include "machine_root.h"
#include "paths.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class FileTest : public qxtest::MachineRootTest {
protected:
  // Returns whatever CreateFileW answers, INVALID_HANDLE_VALUE included, without checking it. The
  // caller owns the handle and has to close it, and should read GetLastError before making another
  // call.
  HANDLE Open(const char16_t *path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
  }
  // Reads from the handle's current pointer, not from the start, and leaves the pointer where
  // reading stopped. A failed read ends the loop just as the end of the file does, so a short
  // result can also mean an error.
  std::string ReadAll(HANDLE h) {
    std::string out;
    // Kept small so that longer content needs several reads: eleven bytes would arrive as 7, then
    // 4, then 0, which ends the loop.
    char buf[7];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n) out.append(buf, n);
    return out;
  }
  // Takes a path below the root with forward slashes and asks the host directly, so the spelling
  // has to match exactly. That is what lets CopyAndMove tell B.Txt from b.txt.
  bool Exists(const std::string &rel) { return fs::exists(root().host(rel)); }
};

TEST_F(FileTest, CreationDispositions) {
  // One row is a starting state and the full expected outcome. The error is checked on successful
  // opens too: CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file yet report
  // ERROR_ALREADY_EXISTS, and that is how a caller learns the file was there.
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;
    const char *contentAfter; // nullptr: no file
  } cases[] = {
      {CREATE_NEW, false, true, 0, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, 0, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, 0, "old"},
      {OPEN_ALWAYS, false, true, 0, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, 0, ""},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    // Both spellings have to go, since a row that starts without a file creates F.DAT and one that
    // starts with a file uses f.dat. A leftover of either would turn the next "does not exist" row
    // into an "exists" row.
    fs::remove(root().host("ProgramData/f.dat"));
    fs::remove(root().host("ProgramData/F.DAT"));
    if (c.exists) root().writeFile("ProgramData/f.dat", "old");
    // A marker no row expects: a successful open has to store 0 itself, and one that left the last
    // error alone would show up as 12345.
    SetLastError(12345);
    HANDLE h = Open(u"c:\\programdata\\F.DAT", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (c.contentAfter) {
      // An existing file keeps the spelling it had on disk, while a new one takes the spelling in
      // the call, so the name to read depends on the starting state.
      EXPECT_EQ(root().readFile(c.exists ? "ProgramData/f.dat" : "ProgramData/F.DAT"), c.contentAfter);
    } else {
      EXPECT_FALSE(Exists("ProgramData/F.DAT") || Exists("ProgramData/f.dat"));
    }
  }
  // A missing folder is a missing path; bad arguments are refused.
  SetLastError(0);
  // Only the last part of a path may be missing for ERROR_FILE_NOT_FOUND. With the folder missing
  // the answer is ERROR_PATH_NOT_FOUND, whether the call would create the file or just open it.
  EXPECT_EQ(Open(u"C:\\NoSuchDir\\f.dat", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(u"C:\\NoSuchDir\\f.dat", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(u"C:\\ProgramData\\g.dat", GENERIC_READ, 0, 9), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // The last row of the table left f.dat in place, so this refusal comes from asking to truncate
  // without GENERIC_WRITE and not from a missing file.
  EXPECT_EQ(Open(u"C:\\ProgramData\\f.dat", GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // A ".." above the drive's top must not climb out of the root folder on the host, so the check
  // below looks beside that folder for the file.
  EXPECT_EQ(Open(u"C:\\..\\escape.dat", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(fs::exists(fs::path(root().path()).parent_path() / "escape.dat"));
}

// Each C++ allocation of a creation failed in turn: a call that fails answers
// ERROR_NOT_ENOUGH_MEMORY with the file's bytes and existence as they were (an
// existing file not emptied, a new one not left behind); one that succeeds
// made the whole change; and nothing stays open (the next exclusive open
// succeeds, no descriptor is left).
TEST_F(FileTest, ACreationOutOfMemoryLeavesTheFileAsItWas) {
  struct Case {
    DWORD disposition;
    bool exists;
    const char *after; // the file's bytes after a successful call
  } cases[] = {
      {CREATE_NEW, false, ""},        {CREATE_ALWAYS, false, ""}, {CREATE_ALWAYS, true, ""},
      {OPEN_ALWAYS, false, ""},       {OPEN_ALWAYS, true, "old"}, {TRUNCATE_EXISTING, true, ""},
      {OPEN_EXISTING, true, "old"},
  };
  const std::string file = root().host("ProgramData/f.dat");
  // Counts this process's open descriptors. Listing the folder opens one itself, but it does so in
  // each count, so two counts can still be compared.
  auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  for (const Case &c : cases) {
    // Taken before the first attempt of the row. Each pass closes what it opened, so later counts
    // have to come back to exactly this number.
    const auto open = descriptors();
    // The pass number picks which allocation fails. If a call made five allocations, passes 1 to 5
    // would each fail one, and pass 6 would run untouched and end the loop.
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists << " allocation "
                                      << n);
      // Stops the test if the loop never reaches a pass in which nothing was failed.
      ASSERT_LT(n, 500u);
      fs::remove(file);
      if (c.exists) root().writeFile("ProgramData/f.dat", "old");
      HANDLE h;
      bool failed;
      {
        // The scope covers the one call under test, so that allocations made by the checks and by
        // the root helpers are not failed. Whether a failure struck is copied out before the
        // object goes away.
        qxtest::FailingNew fail(n);
        h = Open(u"C:\\ProgramData\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        failed = fail.failed();
      }
      const DWORD error = GetLastError();
      // A failed allocation does not have to fail the call. Either outcome is accepted, as long as
      // the file matches it completely: untouched after a failure, fully changed after a success.
      if (h == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(Exists("ProgramData/f.dat"), c.exists);
        if (c.exists) {
          EXPECT_EQ(root().readFile("ProgramData/f.dat"), "old");
        }
      } else {
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(root().readFile("ProgramData/f.dat"), c.after);
      }
      EXPECT_EQ(descriptors(), open);
      // Shares nothing, so it would be refused if the attempt above had left a handle or a share
      // entry behind. OPEN_ALWAYS is used because the file may or may not exist at this point.
      h = Open(u"C:\\ProgramData\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
      EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
      CloseHandle(h);
      if (!failed) {
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_GT(n, 1u); // the call allocates: the points before were failed
        break;
      }
    }
  }
}

TEST_F(FileTest, ShareModesBetweenHandles) {
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
                  SD = FILE_SHARE_DELETE;
  // Two opens are compatible when each one's access is covered by the other's share mode, so both
  // directions count. With R sharing SR|SW and then W sharing SR, the write is in the first share
  // mode and the read in the second, so both stand. With R sharing SR and then R|W, the write is
  // not covered and the second open fails.
  struct Case {
    DWORD access1, share1, access2, share2, flags2;
    bool second;
  } cases[] = {
      {R, SR, R, SR, 0, true},
      {R, SR, W, SR | SW, 0, false},  // the first does not share writing
      {W, 0, R, SR | SW, 0, false},   // exclusive
      {R, SR | SW, W, SR, 0, true},   // each shares what the other does
      {R, SR | SW, W, SW, 0, false},  // the second does not share the first's reading
      {R | W, SR | SW, R | W, SR | SW, 0, true},
      {R | W, 0, 0, 0, 0, true},      // attribute-only opens never conflict
      {R, SR | SW, R, SR | SW, FILE_FLAG_DELETE_ON_CLOSE, false},
      {R, SR | SW | SD, R, SR | SW | SD, FILE_FLAG_DELETE_ON_CLOSE, true},
      {R, SR, R | W, SR | SW, 0, false},
      {W, SW, W, SW, 0, true},
  };
  root().writeFile("ProgramData/s.dat", "x");
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/"
                                    << c.share2 << "/" << c.flags2);
    // Opened alone, so it has to succeed in each row; the conflict, if there is one, belongs to
    // the second open.
    HANDLE a = Open(u"C:\\ProgramData\\s.dat", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    SetLastError(0);
    // Spelled in capitals so that the share check has to recognise the same file and not just the
    // same path text.
    HANDLE b = Open(u"C:\\PROGRAMDATA\\S.DAT", c.access2, c.share2, OPEN_EXISTING, c.flags2);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second);
    if (!c.second) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    }
    if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
    CloseHandle(a);
    // The row whose delete-on-close open succeeds removes the file once both handles are closed.
    // The next row opens with OPEN_EXISTING and needs it back.
    if (!Exists("ProgramData/s.dat")) root().writeFile("ProgramData/s.dat", "x");
  }
  // Once the conflicting handle is closed the file opens again.
  HANDLE a = Open(u"C:\\ProgramData\\s.dat", GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_EQ(Open(u"C:\\ProgramData\\s.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  CloseHandle(a);
  HANDLE b = Open(u"C:\\ProgramData\\s.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_NE(b, INVALID_HANDLE_VALUE);
  CloseHandle(b);
}

TEST_F(FileTest, DeleteAndMoveRespectSharing) {
  root().writeFile("ProgramData/d.dat", "x");
  HANDLE h = Open(u"C:\\ProgramData\\d.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // Deleting and renaming both need each open handle to share FILE_SHARE_DELETE. This one shares
  // reading only, so both are refused, and the file is still there for the second half.
  EXPECT_FALSE(DeleteFileW(u"C:\\ProgramData\\d.dat"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileExW(u"C:\\ProgramData\\d.dat", u"C:\\ProgramData\\e.dat", 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
  h = Open(u"C:\\ProgramData\\d.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  // Succeeds while the handle is still open, because that handle shares deletion. The file's
  // absence is checked only after the handle is closed.
  EXPECT_TRUE(DeleteFileW(u"C:\\programdata\\D.dat"));
  CloseHandle(h);
  EXPECT_FALSE(Exists("ProgramData/d.dat"));
  EXPECT_FALSE(DeleteFileW(u"C:\\ProgramData\\d.dat"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(u"C:\\NoDir\\d.dat"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  // DeleteFileW is for files; a folder is refused with ERROR_ACCESS_DENIED even though the path
  // exists.
  EXPECT_FALSE(DeleteFileW(u"C:\\ProgramData"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(FileTest, ReadWritePointerAndSize) {
  HANDLE h = Open(u"C:\\Windows\\Temp\\io.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  // Starts nonzero so that the check shows the call really wrote 0 for a small file.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, 5, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "hello");
  // The file has 11 bytes, so five back from the end is 6; one further is 7, and reading from
  // there gives "orld" and leaves the pointer at 11.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), 7u);
  EXPECT_EQ(ReadAll(h), "orld");
  // At the end a read succeeds with nothing read.
  n = 99;
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // Before the start is refused and the pointer stays.
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  LARGE_INTEGER zero{}, pos{};
  // A move by zero from the current position reports the pointer without changing it. It is still
  // 11, which shows the refused seek moved nothing.
  ASSERT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_CURRENT));
  EXPECT_EQ(pos.QuadPart, 11);
  // 64-bit positions: the high part goes both ways; without it they fail.
  LONG hi = 1;
  // With a high part, 0xFFFFFFFF can be a valid low half, so callers tell success from failure by
  // the last error. A successful seek therefore has to replace this 5 with NO_ERROR.
  SetLastError(5);
  // The position is 1 * 2^32 + 16 = 4294967312, far past the end of the file. Seeking there is
  // allowed and does not by itself make the file longer.
  EXPECT_EQ(SetFilePointer(h, 16, &hi, FILE_BEGIN), 16u);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
  // The target would be 4294967312 + 2147483647 = 6442450959, which does not fit in 32 bits, and
  // with no high part to return it in, the call is refused.
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // Truncate at the pointer.
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
  // Cuts the file at the pointer, from 11 bytes to 5, so that "hello" remains for the reads below
  // and for the final check on the host.
  EXPECT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 5);
  // Positioned I/O through OVERLAPPED: the result and the event tell the end.
  OVERLAPPED ov{};
  ov.Offset = 1;
  // Manual reset and initially unset: it stays set after the wait that sees it, so it has to be
  // reset before the next read can prove anything.
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(ReadFile(h, buf, 3, &n, &ov));
  EXPECT_EQ(std::string(buf, n), "ell");
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), DWORD(WAIT_OBJECT_0));
  DWORD got = 0;
  EXPECT_TRUE(HasOverlappedIoCompleted(&ov));
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &got, FALSE));
  EXPECT_EQ(got, 3u);
  ResetEvent(ov.hEvent);
  // Offset 10 lies past the 5 bytes left. A plain read at the end succeeds with 0 bytes, but a
  // positioned one fails with ERROR_HANDLE_EOF, and it still sets the event and records the error
  // for GetOverlappedResult.
  ov.Offset = 10;
  EXPECT_FALSE(ReadFile(h, buf, 3, &n, &ov));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_HANDLE_EOF));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), DWORD(WAIT_OBJECT_0));
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &got, TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_HANDLE_EOF));
  EXPECT_EQ(got, 0u);
  CloseHandle(ov.hEvent);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(GetFileType(h), DWORD(FILE_TYPE_DISK));
  CloseHandle(h);
  EXPECT_EQ(root().readFile("Windows/Temp/io.bin"), "hello");

  // Access rights of the handle are enforced.
  h = Open(u"C:\\Windows\\Temp\\io.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Changing the file's length counts as writing, so a handle opened for reading only is refused
  // here too.
  EXPECT_FALSE(SetEndOfFile(h));
  CloseHandle(h);
  h = Open(u"C:\\Windows\\Temp\\io.bin", GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  // The handle was closed just above; its old value has to be recognised as no longer valid.
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FileTest, DeleteOnCloseRemovesAfterTheLastHandle) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // The first handle shares everything, deletion included. Without that, the delete-on-close open
  // further down would be refused with a sharing violation.
  HANDLE other = Open(u"C:\\Windows\\Temp\\t.tmp", GENERIC_READ, kShareAll, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\Temp\\t.tmp"), DWORD(FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_ARCHIVE));
  HANDLE h = Open(u"C:\\Windows\\Temp\\T.TMP", GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // New opens of a file about to be deleted are refused.
  EXPECT_EQ(Open(u"C:\\Windows\\Temp\\t.tmp", GENERIC_READ, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Closing the handle that asked for deletion does not remove the file while another is open; it
  // goes when the last handle closes. The order of these two closes is the point of the test.
  CloseHandle(h);
  EXPECT_TRUE(Exists("Windows/Temp/t.tmp"));
  CloseHandle(other);
  EXPECT_FALSE(Exists("Windows/Temp/t.tmp"));
}

TEST_F(FileTest, AttributesReadOnlyAndHidden) {
  HANDLE h = Open(u"C:\\ProgramData\\ro.dat", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr)); // the creating handle may write
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\RO.DAT"), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  // The attribute binds later opens, not the handle that created the file, so content can be
  // written once and then protected.
  EXPECT_EQ(Open(u"C:\\ProgramData\\ro.dat", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"C:\\ProgramData\\ro.dat"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  h = Open(u"C:\\ProgramData\\ro.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_EQ(ReadAll(h), "abc");
  CloseHandle(h);
  // FILE_ATTRIBUTE_NORMAL means no attributes at all. It drops read-only and archive together and
  // is reported only when nothing else is set, and the delete below depends on it.
  EXPECT_TRUE(SetFileAttributesW(u"C:\\ProgramData\\ro.dat", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\ro.dat"), DWORD(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(u"C:\\ProgramData\\ro.dat"));

  // Written on the host side, so no attributes were ever set through the API; such a file reports
  // ARCHIVE.
  root().writeFile("ProgramData/h.dat", "x");
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\h.dat"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  // The call replaces the whole set instead of adding to it, which is why ARCHIVE is gone from the
  // answer below.
  EXPECT_TRUE(SetFileAttributesW(u"C:\\ProgramData\\h.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\h.dat"), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  // Replacing a hidden file must name the attribute again.
  EXPECT_EQ(Open(u"C:\\ProgramData\\h.dat", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  h = Open(u"C:\\ProgramData\\h.dat", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  EXPECT_EQ(GetFileAttributesW(u"C:\\windows\\system32"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\none\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

  root().writeFile("ProgramData/size.dat", std::string(1000, 'z'));
  WIN32_FILE_ATTRIBUTE_DATA d{};
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\ProgramData\\SIZE.dat", GetFileExInfoStandard, &d));
  EXPECT_EQ(d.nFileSizeLow, 1000u);
  EXPECT_EQ(d.nFileSizeHigh, 0u);
  auto mtime = fs::last_write_time(root().host("ProgramData/size.dat"));
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(mtime).time_since_epoch()).count();
  // The time comes as two 32-bit halves counting 100-nanosecond steps since 1601. Dividing by
  // 10,000,000 gives seconds, and subtracting 11644473600, the seconds from 1601 to 1970, gives
  // Unix time. Both sides are cut to whole seconds before they are compared.
  ULONGLONG ft = (ULONGLONG(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(ft / 10000000ull - 11644473600ull, ULONGLONG(secs));
}

// Attributes that cannot be stored are refused with the store's error, the
// file's mode and attributes as they were. Run by an ordinary user (root
// becomes one in a child, the root lent to her): the owner of a file an
// earlier version made read-only through its mode, and, as root, a user who
// does not own the file.
TEST_F(FileTest, AttributesThatCannotBeStoredAreRefusedAndChangeNothing) {
  const uid_t nobody = 65534;
  const bool asRoot = geteuid() == 0;
  root().writeFile("ProgramData/old.dat", "x");
  ASSERT_EQ(chmod(root().host("ProgramData/old.dat").c_str(), 0444), 0);
  if (asRoot) {
    ASSERT_EQ(chown(root().host("ProgramData/old.dat").c_str(), nobody, nobody), 0);
    root().writeFile("ProgramData/other.dat", "x");
    ASSERT_EQ(chmod(root().host("ProgramData/other.dat").c_str(), 0644), 0);
    // Set while still root, so that other.dat has a stored attribute the unprivileged user can
    // read but has to be unable to change.
    ASSERT_TRUE(SetFileAttributesW(u"C:\\ProgramData\\other.dat", FILE_ATTRIBUTE_SYSTEM));
  }
  struct Case {
    const char *file;
    DWORD attributes;
  } cases[] = {
      {"old.dat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
      {"old.dat", FILE_ATTRIBUTE_READONLY},
      {"other.dat", FILE_ATTRIBUTE_HIDDEN},
      {"other.dat", FILE_ATTRIBUTE_NORMAL},
      {"other.dat", FILE_ATTRIBUTE_READONLY},
  };
  // The child's root is her own.
  qxtest::RootLentTo lent(root().path(), asRoot ? nobody : geteuid());
  ASSERT_TRUE(lent.lent());
  qxtest::RunInChildren(1, [&](int) {
    // The user id goes last: once root is given up, the process may no longer change its groups.
    if (asRoot && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                   setresuid(nobody, nobody, nobody) != 0))
      return false;
    bool ok = true;
    for (const Case &c : cases) {
      const std::string host = root().host(std::string("ProgramData/") + c.file);
      // other.dat is made only when the test starts as root, so an ordinary user runs just the
      // old.dat rows.
      if (!fs::exists(host)) continue;
      // Widens the name one character at a time, which is correct only because the names are plain
      // ASCII.
      const std::u16string path = u"C:\\ProgramData\\" + std::u16string(c.file, c.file + std::strlen(c.file));
      struct stat before, after;
      stat(host.c_str(), &before);
      const DWORD attributes = GetFileAttributesW(path.c_str());
      SetLastError(0);
      const BOOL set = SetFileAttributesW(path.c_str(), c.attributes);
      const DWORD error = GetLastError();
      stat(host.c_str(), &after);
      // A row passes only if the call failed, with ERROR_ACCESS_DENIED, and both the mode and the
      // reported attributes are as before. An error with a half-made change counts as a failure.
      if (set || error != ERROR_ACCESS_DENIED || after.st_mode != before.st_mode ||
          GetFileAttributesW(path.c_str()) != attributes) {
        // Printed because the checks run in a child process, and only the returned bool stands for
        // the result there. The loop goes on so that each failing row is reported.
        std::fprintf(stderr, "%s set to %#x: answered %d, error %u, mode %o, attributes %#x (were %#x)\n", c.file,
                     unsigned(c.attributes), int(set), unsigned(error), unsigned(after.st_mode),
                     unsigned(GetFileAttributesW(path.c_str())), unsigned(attributes));
        ok = false;
      }
    }
    // The owner may clear read-only: the write bit comes back with it.
    const std::string old = root().host("ProgramData/old.dat");
    struct stat st;
    // Has to come after the rows, since it changes old.dat for good. The file began as mode 0444,
    // so S_IWUSR shows that clearing read-only also restored the owner's write bit.
    if (!SetFileAttributesW(u"C:\\ProgramData\\old.dat", FILE_ATTRIBUTE_HIDDEN) || stat(old.c_str(), &st) != 0 ||
        !(st.st_mode & S_IWUSR) || GetFileAttributesW(u"C:\\ProgramData\\old.dat") != DWORD(FILE_ATTRIBUTE_HIDDEN)) {
      std::fprintf(stderr, "clearing read-only as the owner failed: %u\n", unsigned(GetLastError()));
      ok = false;
    }
    return ok;
  });
}

TEST_F(FileTest, CopyAndMove) {
  root().writeFile("ProgramData/a.txt", "alpha");
  root().writeFile("ProgramData/b.txt", "beta");
  // TRUE forbids replacing an existing target. B.TXT has to be recognised as b.txt for that to
  // apply, and the copy with FALSE then writes into b.txt under its old spelling.
  EXPECT_FALSE(CopyFileW(u"C:\\ProgramData\\a.txt", u"C:\\ProgramData\\B.TXT", TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  EXPECT_EQ(root().readFile("ProgramData/b.txt"), "beta");
  EXPECT_TRUE(CopyFileW(u"C:\\ProgramData\\a.txt", u"C:\\ProgramData\\B.TXT", FALSE));
  EXPECT_EQ(root().readFile("ProgramData/b.txt"), "alpha");
  EXPECT_TRUE(CopyFileW(u"C:\\ProgramData\\a.txt", u"C:\\Windows\\c.txt", TRUE));
  EXPECT_EQ(root().readFile("Windows/c.txt"), "alpha");
  EXPECT_FALSE(CopyFileW(u"C:\\ProgramData\\none.txt", u"C:\\Windows\\d.txt", FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // Copying a file onto itself has to be refused before the target is emptied, or the content
  // would be lost; the next line checks that it survived.
  EXPECT_FALSE(CopyFileW(u"C:\\ProgramData\\a.txt", u"C:\\ProgramData\\a.txt", FALSE));
  EXPECT_EQ(root().readFile("ProgramData/a.txt"), "alpha");

  EXPECT_FALSE(MoveFileExW(u"C:\\ProgramData\\a.txt", u"C:\\ProgramData\\b.txt", 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(u"C:\\ProgramData\\a.txt", u"C:\\ProgramData\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(Exists("ProgramData/a.txt"));
  EXPECT_EQ(root().readFile("ProgramData/b.txt"), "alpha");
  // A change of case only renames.
  EXPECT_TRUE(MoveFileW(u"C:\\ProgramData\\b.txt", u"C:\\ProgramData\\B.Txt"));
  // Source and target are the same file when case is ignored, so the move must not be refused as
  // "already exists", and on the host the name really has to change.
  EXPECT_TRUE(Exists("ProgramData/B.Txt"));
  EXPECT_FALSE(Exists("ProgramData/b.txt"));
  EXPECT_FALSE(MoveFileW(u"C:\\ProgramData\\B.Txt", u"C:\\NoDir\\x.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(MoveFileW(u"C:\\ProgramData\\B.Txt", u"C:\\..\\x.txt"));
  // Folders move too.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\ProgramData\\Dir1", nullptr));
  EXPECT_TRUE(MoveFileW(u"C:\\ProgramData\\dir1", u"C:\\ProgramData\\Dir2"));
  EXPECT_TRUE(fs::is_directory(root().host("ProgramData/Dir2")));
}

TEST_F(FileTest, Directories) {
  EXPECT_TRUE(CreateDirectoryW(u"C:\\ProgramData\\QXPT", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"c:\\programdata\\qxpt", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  // Creates one level only: the parent folder a is missing and is not made along the way.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\ProgramData\\a\\b", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  root().writeFile("ProgramData/QXPT/x.ini", "");
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\ProgramData\\QXPT"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\ProgramData\\QXPT\\x.ini"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  // A folder opens as a handle only with FILE_FLAG_BACKUP_SEMANTICS, as the next open does;
  // without it the answer is ERROR_ACCESS_DENIED.
  EXPECT_EQ(Open(u"C:\\ProgramData\\QXPT", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  HANDLE d = Open(u"C:\\ProgramData\\QXPT", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  EXPECT_NE(d, INVALID_HANDLE_VALUE);
  CloseHandle(d);
  // Empties the folder first, since RemoveDirectoryW refused it above with ERROR_DIR_NOT_EMPTY.
  EXPECT_TRUE(DeleteFileW(u"C:\\ProgramData\\QXPT\\X.INI"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\ProgramData\\qxpt"));
  EXPECT_FALSE(Exists("ProgramData/QXPT"));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\"));
}

TEST_F(FileTest, FullPathAndCurrentDirectory) {
  WCHAR buf[MAX_PATH];
  LPWSTR part = nullptr;
  // Resolved against the current folder, C:\Windows\System32, with "spool\.." cancelling out. The
  // result counts characters without the NUL: 20 for the folder and its backslash, 8 for
  // "drivers\" and 5 for "X.dll" make 33.
  DWORD n = GetFullPathNameW(u"spool\\..\\drivers\\X.dll", MAX_PATH, buf, &part);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\System32\\drivers\\X.dll");
  EXPECT_EQ(n, 33u);
  EXPECT_EQ(std::u16string(part), u"X.dll");
  EXPECT_EQ(GetFullPathNameW(u"C:\\Windows\\", 4, buf, nullptr), 12u); // needed size with the NUL
  // With no room the answer is the size needed including the NUL, 19 + 1 = 20. On success it is
  // the length without it, as the 14 for C:\ProgramData shows.
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), 20u);
  ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\programdata"));
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 14u);
  // The folder was set in lower case, but it is reported in the spelling it has on disk.
  EXPECT_EQ(std::u16string(buf), u"C:\\ProgramData");
  root().writeFile("ProgramData/rel.txt", "r");
  EXPECT_EQ(GetFileAttributesW(u"REL.TXT"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\ProgramData\\rel.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
}

TEST_F(FileTest, DiskFreeSpace) {
  ULARGE_INTEGER avail{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &avail, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  // What the caller may use can be less than what is free, so only this order is certain on any
  // host.
  EXPECT_LE(avail.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  ASSERT_TRUE(GetDiskFreeSpaceExW(nullptr, &avail, nullptr, nullptr));
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"D:\\", &avail, nullptr, nullptr));
  DWORD spc = 0, bps = 0, freeC = 0, totalC = 0;
  ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\", &spc, &bps, &freeC, &totalC));
  EXPECT_EQ(spc * bps, 4096u);
  EXPECT_LE(freeC, totalC);
}

TEST_F(FileTest, DiskSpaceSetByATest) {
  // The arguments are free, available and total bytes, as the checks below show: 50 MiB free, of
  // which the caller may use 40 MiB, on a 6 GiB drive. Free and available differ so that swapping
  // them would be noticed.
  PlatSetDiskSpace(50ull << 20, 40ull << 20, 6ull << 30);
  ULARGE_INTEGER avail{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\Windows", &avail, &total, &free));
  EXPECT_EQ(free.QuadPart, 50ull << 20);
  EXPECT_EQ(avail.QuadPart, 40ull << 20);
  EXPECT_EQ(total.QuadPart, 6ull << 30);
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"D:\\", &avail, nullptr, nullptr));
  DWORD spc = 0, bps = 0, freeC = 0, totalC = 0;
  ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\", &spc, &bps, &freeC, &totalC));
  // The cluster form reports the space available to the caller, 40 MiB and not 50. The factors are
  // widened to 64 bits first because the 6 GiB product below would overflow a DWORD.
  EXPECT_EQ(ULONGLONG(freeC) * spc * bps, 40ull << 20);
  EXPECT_EQ(ULONGLONG(totalC) * spc * bps, 6ull << 30);
  PlatUseHostDiskSpace();
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &avail, &total, &free));
  // Shows that the set values are gone by expecting a total other than 6 GiB, which assumes the
  // host's disk does not have exactly that size.
  EXPECT_NE(total.QuadPart, 6ull << 30);
}

TEST_F(FileTest, AnsiForms) {
  HANDLE h = CreateFileA("C:\\Windows\\Temp\\ansi.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("c:\\windows\\temp\\ANSI.TXT"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(CopyFileA("C:\\Windows\\Temp\\ansi.txt", "C:\\Windows\\Temp\\copy.txt", TRUE));
  EXPECT_TRUE(DeleteFileA("C:\\Windows\\Temp\\ansi.txt"));
  EXPECT_TRUE(CreateDirectoryA("C:\\Windows\\Temp\\D", nullptr));
  EXPECT_TRUE(RemoveDirectoryA("C:\\Windows\\Temp\\d"));
  // ANSI names are in the ANSI code page: Shift-JIS for "\u65e5\u672c.txt".
  PlatSetAnsiCodePage(932);
  // Four bytes in code page 932 make two characters. The host file name is UTF-8, so the same two
  // characters take six bytes in the check below.
  h = CreateFileA("C:\\Windows\\Temp\\\x93\xfa\x96\x7b.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(Exists("Windows/Temp/\xe6\x97\xa5\xe6\x9c\xac.txt"));
  WIN32_FIND_DATAA d;
  // The pattern holds the first character and a star, so the search has to convert it from the
  // code page, and the name it finds has to be converted back to the same bytes.
  h = FindFirstFileA("C:\\Windows\\Temp\\\x93\xfa*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(d.cFileName, "\x93\xfa\x96\x7b.txt");
  FindClose(h);
}

} // namespace
