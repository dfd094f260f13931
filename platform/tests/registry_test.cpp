/*
 * Exercises the registry calls against a store kept as a file under the fixture's machine root.
 * The tests go from single values (sizes, types, ANSI conversion) through names, enumeration and
 * access rights to what other users, processes and platform restarts see. Most create keys through
 * the fixture, then read them back by a differently spelled path or another handle, which also
 * checks that case is ignored. The last two tests run child processes on the same store, so they
 * depend on both sides using one machine root.
 */
#include <gtest/gtest.h>
#include "machine_root.h"
#include "internal.h"
#include "child_processes.h"
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using WString = std::u16string;
using namespace std::string_literals;

class RegistryTest : public qxtest::MachineRootTest {
protected:
  // Creates missing keys along the path too, and opens the key if it exists. The caller must close
  // the handle. EXPECT is used because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  HKEY create(HKEY root, const WCHAR *path) {
    HKEY k = nullptr;
    DWORD disp = 0;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp), ERROR_SUCCESS);
    return k;
  }
  // Only the user and display names vary between calls, so a difference seen after a switch comes
  // from the user and not from the machine or domain.
  static void setUser(const char *name) {
    PlatIdentity id{};
    id.userName = name;
    id.displayName = name;
    id.domain = "QX";
    id.dnsDomain = "qx.test";
    id.computerName = "PC1";
    id.hostName = "pc1";
    id.hostAddress = "127.0.0.1";
    PlatSetIdentity(&id);
  }
};

// Copies the string as raw UTF-16 and adds no terminator, so the NULs must be in the argument. For
// example, u"hello\0"s has 6 units and gives 12 bytes.
std::vector<BYTE> Bytes(const WString &s) {
  std::vector<BYTE> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// Covers the ways a caller learns a value's size: asking without a buffer, offering one a byte too
// short, and offering one with room to spare. The unnamed value and the value without data go
// through the same steps.
TEST_F(RegistryTest, SizeProtocolForEveryType) {
  HKEY k = create(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\QXVZLG\\0.0"));
  const DWORD dword = 1041;
  const BYTE bin[5] = {0, 1, 2, 0xFE, 0xFF};
  struct {
    const char16_t *name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {u"Sz", REG_SZ, Bytes(u"hello\0"s)},
      {u"Expand", REG_EXPAND_SZ, Bytes(u"%TEMP%\\x\0"s)},
      {u"Multi", REG_MULTI_SZ, Bytes(u"a\0bc\0\0"s)},
      {u"LanguageID", REG_DWORD, std::vector<BYTE>((const BYTE *)&dword, (const BYTE *)&dword + 4)},
      {u"Bin", REG_BINARY, std::vector<BYTE>(bin, bin + 5)},
      {u"", REG_SZ, Bytes(u"default\0"s)},
      {u"Nothing", REG_BINARY, {}},
  };
  // The whole set is stored before the first read, so the checks also show that the values do not
  // disturb one another.
  for (const auto &c : cases)
    ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, c.data.data(), DWORD(c.data.size())), ERROR_SUCCESS);
  for (const auto &c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.name));
    // 99 is none of the types stored here, so a type the call failed to write would show up.
    DWORD type = 99, size = 0;
    ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.data.size());
    // Eight spare bytes filled with 0xCC make a write past the value's end visible, and keep the
    // buffer non-empty for the value without data.
    std::vector<BYTE> buf(c.data.size() + 8, 0xCC);
    // An empty value has no shorter buffer to try, and its size minus one would wrap around.
    if (!c.data.empty()) {
      size = DWORD(c.data.size() - 1);
      EXPECT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, buf.data(), &size), ERROR_MORE_DATA);
      // On ERROR_MORE_DATA the size becomes the full length needed, not the length offered, so a
      // caller can allocate and retry.
      EXPECT_EQ(size, c.data.size());
    }
    size = DWORD(buf.size());
    ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, nullptr, buf.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, c.data.size());
    EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + size), c.data);
    // The first byte after the data still holds the filler. For the empty value this is buf[0].
    EXPECT_EQ(buf[size], 0xCC);
  }
  DWORD size = 4;
  BYTE buf[4];
  EXPECT_EQ(RegQueryValueExW(k, TEXT("Missing"), nullptr, nullptr, buf, &size), ERROR_FILE_NOT_FOUND);
  // A data buffer without a size pointer is refused even though the value exists, as its capacity
  // is unknown.
  EXPECT_EQ(RegQueryValueExW(k, TEXT("Sz"), nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  // A default value read by NULL name.
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(k, nullptr, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // "default" is 7 characters plus a NUL, 8 units of 2 bytes. NULL therefore reached the value
  // stored under the empty name.
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AnsiFormsConvertStrings) {
  // Fixes the code page, because the expected bytes depend on it: in 1252, 0xE9 is U+00E9 and 0xFC
  // is U+00FC.
  PlatSetAnsiCodePage(1252);
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, "Name", 0, REG_SZ, (const BYTE *)"caf\xE9", 5), ERROR_SUCCESS);
  // The literal spells out 4 bytes and the compiler's own NUL is the fifth, which closes the list.
  ASSERT_EQ(RegSetValueExA(k, "List", 0, REG_MULTI_SZ, (const BYTE *)"a\0b\0", 5), ERROR_SUCCESS);
  DWORD size = 0, type = 0;
  WCHAR w[8];
  size = sizeof w;
  ASSERT_EQ(RegQueryValueExW(k, TEXT("name"), nullptr, &type, (LPBYTE)w, &size), ERROR_SUCCESS);
  // The 5 ANSI bytes, NUL included, became 5 UTF-16 units, so the wide size is 10.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(WString(w), u"caf\u00E9");
  ASSERT_EQ(RegSetValueExW(k, TEXT("Wide"), 0, REG_SZ, (const BYTE *)u"\u00FC!", 6), ERROR_SUCCESS);
  char a[8];
  size = 0;
  ASSERT_EQ(RegQueryValueExA(k, "wide", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // The ANSI size counts converted bytes: the 6 stored bytes are 3 units, which give 0xFC, '!' and
  // NUL.
  EXPECT_EQ(size, 3u);
  size = 2;
  EXPECT_EQ(RegQueryValueExA(k, "wide", nullptr, &type, (LPBYTE)a, &size), ERROR_MORE_DATA);
  size = sizeof a;
  ASSERT_EQ(RegQueryValueExA(k, "WIDE", nullptr, &type, (LPBYTE)a, &size), ERROR_SUCCESS);
  // Building the string from the returned size keeps the NUL in the comparison, which a plain C
  // string would drop.
  EXPECT_EQ(std::string(a, size), std::string("\xFC!\0", 3));
  size = sizeof a;
  ASSERT_EQ(RegQueryValueExA(k, "List", nullptr, &type, (LPBYTE)a, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
  EXPECT_EQ(std::string(a, size), std::string("a\0b\0", 5));
  char name[8];
  DWORD cch = sizeof name;
  size = sizeof a;
  ASSERT_EQ(RegEnumValueA(k, 0, name, &cch, nullptr, &type, (LPBYTE)a, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), "Name");
  // On input the count is the buffer's capacity including the NUL. On output it is the name's
  // length without it.
  EXPECT_EQ(cch, 4u);
  EXPECT_EQ(std::string(a, size), std::string("caf\xE9\0", 5));
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\a", 0, KEY_READ, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  EXPECT_EQ(RegDeleteValueA(k, "LIST"), ERROR_SUCCESS);
  // The key still holds two values and is open through k. Neither blocks the deletion.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\A"), ERROR_SUCCESS);
  RegCloseKey(k);
}

// Subkeys and values are listed by different rules: subkeys sorted without regard to case, values
// in the order they were first set.
TEST_F(RegistryTest, NamesWithoutCaseAndEnumerationOrder) {
  HKEY base = create(HKEY_LOCAL_MACHINE, TEXT("Software\\Varnoth"));
  // Four calls leave three direct subkeys: "gamma\deep" creates gamma on the way, and "ALPHA"
  // opens the existing Alpha.
  for (const WCHAR *name : {TEXT("beta"), TEXT("Alpha"), TEXT("gamma\\deep"), TEXT("ALPHA")}) RegCloseKey(create(base, name));
  HKEY again = nullptr;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\VARNOTH\\alpha"), 0, nullptr, 0, KEY_READ,
                            nullptr, &again, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, DWORD(REG_OPENED_EXISTING_KEY));
  RegCloseKey(again);

  std::vector<WString> names;
  WCHAR name[32];
  for (DWORD i = 0;; ++i) {
    // The call overwrites the count with the name's length, so it has to be restored to the
    // capacity before each round.
    DWORD cch = 32;
    LSTATUS rc = RegEnumKeyExW(base, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(cch, std::char_traits<char16_t>::length(name));
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<WString>{u"Alpha", u"beta", u"gamma"})); // first spelling kept, sorted
  DWORD cch = 5; // "Alpha" needs 6 with its NUL
  EXPECT_EQ(RegEnumKeyExW(base, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  // Values keep the order they were first set in; a rewrite keeps the place.
  DWORD one = 1;
  // "ZETA" rewrites Zeta, so four calls leave three values, with Zeta still first under its first
  // spelling.
  for (const WCHAR *v : {TEXT("Zeta"), TEXT("eta"), TEXT("Theta"), TEXT("ZETA")})
    ASSERT_EQ(RegSetValueExW(base, v, 0, REG_DWORD, (const BYTE *)&one, 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(base, TEXT("Long"), 0, REG_SZ, (const BYTE *)u"0123456789", 22), ERROR_SUCCESS);
  names.clear();
  DWORD type = 0, size = 0;
  BYTE data[64];
  for (DWORD i = 0;; ++i) {
    cch = 32;
    size = sizeof data;
    LSTATUS rc = RegEnumValueW(base, i, name, &cch, nullptr, &type, data, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<WString>{u"Zeta", u"eta", u"Theta", u"Long"}));
  cch = 32;
  size = 4;
  // Index 3 is Long, whose 10 digits and NUL take 22 bytes. The 4 offered are too few, and the
  // needed size is reported.
  EXPECT_EQ(RegEnumValueW(base, 3, name, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 22u);
  cch = 4;
  // "Long" has 4 characters and needs 5 with its NUL, so here the name buffer is what falls short.
  EXPECT_EQ(RegEnumValueW(base, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  // Name maxima count characters without the NUL: 5 for "Alpha" and "gamma", 5 for "Theta". The
  // data maximum is in bytes, the 22 of Long. Only direct subkeys count, so "deep" is left out.
  ASSERT_EQ(RegQueryInfoKeyW(base, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName,
                             &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSub, 5u);
  EXPECT_EQ(values, 4u);
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 22u);
  RegCloseKey(base);
}

TEST_F(RegistryTest, MissingKeysDeletesAndAccess) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Software\\None"), 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k, nullptr);
  // A leading backslash is an error in the path itself, reported differently from a key that does
  // not exist.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("\\Software"), 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW((HKEY)(ULONG_PTR)0x1234, TEXT("x"), 0, KEY_READ, &k), ERROR_INVALID_HANDLE);

  HKEY parent = create(HKEY_LOCAL_MACHINE, TEXT("Software\\P"));
  RegCloseKey(create(parent, TEXT("Child")));
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, TEXT("Software\\P")), ERROR_ACCESS_DENIED); // has a subkey
  HKEY child = nullptr;
  ASSERT_EQ(RegOpenKeyExW(parent, TEXT("child"), 0, KEY_READ, &child), ERROR_SUCCESS);
  DWORD v = 7;
  EXPECT_EQ(RegSetValueExW(child, TEXT("V"), 0, REG_DWORD, (const BYTE *)&v, 4), ERROR_ACCESS_DENIED);
  // V has not been set yet, but the answer is access denied and not file not found: the handle's
  // rights are checked before the value is looked up.
  EXPECT_EQ(RegDeleteValueW(child, TEXT("V")), ERROR_ACCESS_DENIED);
  HKEY writeOnly = nullptr;
  // KEY_SET_VALUE permits setting and deleting values but not reading them, the mirror image of
  // the KEY_READ handle above.
  ASSERT_EQ(RegOpenKeyExW(parent, TEXT("child"), 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(writeOnly, TEXT("V"), 0, REG_DWORD, (const BYTE *)&v, 4), ERROR_SUCCESS);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(writeOnly, TEXT("V"), nullptr, nullptr, (LPBYTE)&v, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(writeOnly, TEXT("v")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(writeOnly, TEXT("v")), ERROR_FILE_NOT_FOUND);
  HKEY generic = nullptr;
  ASSERT_EQ(RegOpenKeyExW(parent, TEXT("child"), 0, GENERIC_READ, &generic), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(generic, TEXT("V"), 0, REG_DWORD, (const BYTE *)&v, 4), ERROR_ACCESS_DENIED);
  // File not found shows that the read was allowed and only the value is missing. GENERIC_READ
  // thus grants reading but, as the write before showed, no writing.
  EXPECT_EQ(RegQueryValueExW(generic, TEXT("V"), nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(generic);
  ASSERT_EQ(RegOpenKeyExW(parent, TEXT("child"), 0, GENERIC_ALL, &generic), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(generic, TEXT("V"), 0, REG_DWORD, (const BYTE *)&v, 4), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(generic, TEXT("V")), ERROR_SUCCESS);
  RegCloseKey(generic);

  // Succeeds although child and writeOnly still refer to the key. Open handles do not hold it in
  // place.
  EXPECT_EQ(RegDeleteKeyW(parent, TEXT("CHILD")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(parent, TEXT("CHILD")), ERROR_FILE_NOT_FOUND);
  // A handle to a deleted key stays a valid handle with an error of its own, distinct from
  // ERROR_INVALID_HANDLE, and must still be closed.
  EXPECT_EQ(RegQueryValueExW(child, TEXT("V"), nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, TEXT("Software\\P")), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
  // The first close released the handle, so a second one no longer finds it.
  EXPECT_EQ(RegCloseKey(child), ERROR_INVALID_HANDLE);
  RegCloseKey(writeOnly);
  RegCloseKey(parent);
}

// HKEY_CURRENT_USER follows the identity in force at the time of the call, so the same path leads
// to different keys as the user changes.
TEST_F(RegistryTest, CurrentUserIsPerUserAndClassesRootIsMachineClasses) {
  setUser("alice");
  HKEY k = create(HKEY_CURRENT_USER, TEXT("Software\\Varnoth"));
  ASSERT_EQ(RegSetValueExW(k, TEXT("Who"), 0, REG_SZ, (const BYTE *)u"alice", 12), ERROR_SUCCESS);
  RegCloseKey(k);

  setUser("bob");
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TEXT("Software\\Varnoth"), 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);

  setUser("alice");
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TEXT("software\\varnoth"), 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  // The same key is reachable under HKEY_USERS by the user's name, and the value read below proves
  // it is alice's.
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, TEXT("alice\\Software\\Varnoth"), 0, KEY_READ, &k), ERROR_SUCCESS);
  WCHAR who[8];
  DWORD size = sizeof who;
  ASSERT_EQ(RegQueryValueExW(k, TEXT("who"), nullptr, nullptr, (LPBYTE)who, &size), ERROR_SUCCESS);
  EXPECT_EQ(WString(who), u"alice");
  RegCloseKey(k);

  // Created through the classes root and then found under the machine's Software\Classes, so both
  // names lead to one key.
  RegCloseKey(create(HKEY_CLASSES_ROOT, TEXT(".qxp")));
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Software\\Classes\\.QXP"), 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST_F(RegistryTest, StoreSurvivesReopenAndIsSharedBetweenProcesses) {
  HKEY k = create(HKEY_LOCAL_MACHINE, TEXT("System\\CurrentControlSet\\Control\\Print\\Printers\\P1"));
  DWORD v = 0x12345678;
  ASSERT_EQ(RegSetValueExW(k, TEXT("Banding"), 0, REG_DWORD, (const BYTE *)&v, 4), ERROR_SUCCESS);

  // Two processes add values to the same key at the same time.
  constexpr int kValues = 25;
  // Each child opens its own handle and writes names carrying its index, v0_0 to v0_24 and v1_0 to
  // v1_24, so no write replaces another. The first failed call ends the loop and makes the result
  // false.
  qxtest::RunInChildren(2, [&](int p) {
    HKEY key = nullptr;
    bool ok = RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\p1"), 0,
                            KEY_SET_VALUE, &key) == ERROR_SUCCESS;
    for (int i = 0; ok && i < kValues; ++i) {
      WString name = plat::FromUtf8("v" + std::to_string(p) + "_" + std::to_string(i));
      DWORD d = DWORD(i);
      ok = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, (const BYTE *)&d, 4) == ERROR_SUCCESS;
    }
    return ok;
  });
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // Banding plus 2 times 25 makes 51. An update lost between the two writers would lower the
  // count.
  EXPECT_EQ(values, 1u + 2 * kValues);

  // A fresh start of the platform (as a new process would have) finds the data.
  PlatResetState();
  // Points the restarted platform at the same directory, and so at the same store file.
  PlatSetMachineRoot(root().path().c_str());
  DWORD size = 4;
  // Handles belong to the platform state that was reset. The data survives, but the key must be
  // opened again.
  EXPECT_EQ(RegQueryValueExW(k, TEXT("Banding"), nullptr, nullptr, (LPBYTE)&v, &size), ERROR_INVALID_HANDLE);
  RegCloseKey(k);
  struct stat st;
  EXPECT_EQ(stat(root().host("Windows/System32/config/registry.db").c_str(), &st), 0);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("System\\CurrentControlSet\\Control\\Print\\Printers\\P1"), 0,
                          KEY_READ, &k),
            ERROR_SUCCESS);
  // Cleared so that the expected number can only come from the store, not from the variable's
  // earlier content.
  v = 0;
  EXPECT_EQ(RegQueryValueExW(k, TEXT("BANDING"), nullptr, nullptr, (LPBYTE)&v, &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 0x12345678u);
  // The last value the second child wrote, which shows that the children's data reached the file
  // too.
  EXPECT_EQ(RegQueryValueExW(k, TEXT("v1_24"), nullptr, nullptr, (LPBYTE)&v, &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 24u);
  RegCloseKey(k);
}

// What this process has read (values, subkey and value lists, key handles)
// gives way to changes another process commits, on the very next call.
TEST_F(RegistryTest, ChangesOfAnotherProcessAreSeenAtOnce) {
  HKEY k = create(HKEY_LOCAL_MACHINE, TEXT("Software\\QX\\Shared"));
  // Kept open while the child deletes the key, to see later what an old handle reports.
  HKEY gone = create(k, TEXT("Gone"));
  RegCloseKey(create(k, TEXT("Kept")));
  DWORD one = 1, two = 2;
  ASSERT_EQ(RegSetValueExW(k, TEXT("A"), 0, REG_DWORD, (const BYTE *)&one, 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, TEXT("B"), 0, REG_DWORD, (const BYTE *)&one, 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(gone, TEXT("V"), 0, REG_DWORD, (const BYTE *)&one, 4), ERROR_SUCCESS);

  // Reads through k, which is never reopened, so a changed answer must come through the existing
  // handle.
  auto value = [&](const WCHAR *name, DWORD &out) {
    DWORD size = 4;
    return RegQueryValueExW(k, name, nullptr, nullptr, (LPBYTE)&out, &size);
  };
  // Joins the names in enumeration order, so one comparison checks both content and order. The
  // loop ends on any error, which would show as a shorter list.
  auto names = [&](bool keys) {
    std::string all;
    WCHAR name[64];
    for (DWORD i = 0;; ++i) {
      DWORD cch = 64;
      LSTATUS e = keys ? RegEnumKeyExW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr)
                       : RegEnumValueW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
      if (e != ERROR_SUCCESS) break;
      all += plat::ToUtf8(name) + ",";
    }
    return all;
  };
  // Read everything twice, so that a second read could come from memory.
  DWORD v = 0;
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(value(TEXT("A"), v), ERROR_SUCCESS);
    // C does not exist yet. Asking for it twice means that a remembered absence also has to give
    // way once the child creates it.
    EXPECT_EQ(value(TEXT("C"), v), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(names(true), "Gone,Kept,");
    EXPECT_EQ(names(false), "A,B,");
  }
  // The chain stops at the first failing call. It covers a changed value (A, spelled "a"), a new
  // one, a deleted one, and a deleted and a created subkey.
  qxtest::RunInChildren(1, [&](int) {
    HKEY key = nullptr, sub = nullptr;
    DWORD three = 3;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Software\\QX\\Shared"), 0, KEY_ALL_ACCESS, &key) == 0 &&
           RegSetValueExW(key, TEXT("a"), 0, REG_DWORD, (const BYTE *)&two, 4) == 0 &&
           RegSetValueExW(key, TEXT("C"), 0, REG_DWORD, (const BYTE *)&three, 4) == 0 &&
           RegDeleteValueW(key, TEXT("B")) == 0 && RegOpenKeyExW(key, TEXT("Gone"), 0, KEY_ALL_ACCESS, &sub) == 0 &&
           RegDeleteValueW(sub, TEXT("V")) == 0 && RegDeleteKeyW(key, TEXT("Gone")) == 0 &&
           RegCloseKey(create(key, TEXT("New"))) == 0;
  });
  ASSERT_EQ(value(TEXT("A"), v), ERROR_SUCCESS);
  EXPECT_EQ(v, 2u);
  ASSERT_EQ(value(TEXT("C"), v), ERROR_SUCCESS);
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(value(TEXT("B"), v), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(names(true), "Kept,New,");
  // A was rewritten and keeps its place and spelling, B is gone, and C comes last as the newest
  // value.
  EXPECT_EQ(names(false), "A,C,");
  HKEY again = nullptr;
  EXPECT_EQ(RegOpenKeyExW(k, TEXT("Gone"), 0, KEY_READ, &again), ERROR_FILE_NOT_FOUND);
  DWORD size = 4;
  // The handle was opened before the deletion, so it reports the key as deleted, while opening by
  // name just above finds nothing.
  EXPECT_EQ(RegQueryValueExW(gone, TEXT("V"), nullptr, nullptr, (LPBYTE)&v, &size), ERROR_KEY_DELETED);
  RegCloseKey(gone);

  // A new machine root in the same process starts from its own store.
  qxtest::MachineRoot other;
  // Switching roots must also drop what was read from the first store, or the path below would
  // still be found.
  PlatSetMachineRoot(other.path().c_str());
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Software\\QX\\Shared"), 0, KEY_READ, &again),
            ERROR_FILE_NOT_FOUND);
  // Returns to the first root before k is closed and before other goes out of scope.
  PlatSetMachineRoot(root().path().c_str());
  RegCloseKey(k);
}

} // namespace
