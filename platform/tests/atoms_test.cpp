// Global atoms: numbering, case, reference counts, integer atoms, the limits
// of a name, and one table for every process of the machine root.
#include <gtest/gtest.h>
#include "machine_root.h"
#include "child_processes.h"
#include <string>

namespace {

class AtomTest : public qxtest::MachineRootTest {};

TEST_F(AtomTest, StringAtomsAreCountedAndFoundWithoutCase) {
  SetLastError(0);
  EXPECT_EQ(GlobalFindAtomW(TEXT("QXPTPP3")), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  ATOM a = GlobalAddAtomW(TEXT("QXPTPP3"));
  EXPECT_EQ(a, 0xC000);
  EXPECT_EQ(GlobalAddAtomW(TEXT("qxptpp3")), a);
  EXPECT_EQ(GlobalFindAtomW(TEXT("QxPtPp3")), a);
  ATOM b = GlobalAddAtomW(TEXT("Other"));
  EXPECT_EQ(b, 0xC001);
  // Two references: the first delete keeps the atom.
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtomW(TEXT("QXPTPP3")), a);
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtomW(TEXT("QXPTPP3")), 0);
  SetLastError(0);
  EXPECT_EQ(GlobalDeleteAtom(a), a);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // The freed number is taken again.
  EXPECT_EQ(GlobalAddAtomW(TEXT("Third")), a);
  EXPECT_EQ(GlobalFindAtomW(TEXT("Other")), b);
}

TEST_F(AtomTest, IntegerAtomsAndNameLimits) {
  EXPECT_EQ(GlobalAddAtomW(MAKEINTATOM(42)), 42);
  EXPECT_EQ(GlobalAddAtomW(TEXT("#123")), 123);
  EXPECT_EQ(GlobalFindAtomW(TEXT("#0049151")), 0xBFFF);
  EXPECT_EQ(GlobalDeleteAtom(42), 0);
  // "#" followed by something else than digits is a string.
  EXPECT_EQ(GlobalAddAtomW(TEXT("#12a")), 0xC000);
  const struct {
    LPCWSTR name;
  } refused[] = {{MAKEINTATOM(0)}, {MAKEINTATOM(0xC000)}, {TEXT("#49152")}, {TEXT("#0")}, {TEXT("")}};
  for (const auto &r : refused) {
    SetLastError(0);
    EXPECT_EQ(GlobalAddAtomW(r.name), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  std::u16string longest(255, u'x'), tooLong(256, u'x');
  EXPECT_NE(GlobalAddAtomW(longest.c_str()), 0);
  SetLastError(0);
  EXPECT_EQ(GlobalAddAtomW(tooLong.c_str()), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(AtomTest, OneTableForEveryProcess) {
  // Each child adds the shared name once and a name of its own.
  qxtest::RunInChildren(4, [](int i) {
    std::u16string own = u"Child " + std::u16string(1, char16_t(u'0' + i));
    return GlobalAddAtomW(TEXT("Shared")) >= 0xC000 && GlobalAddAtomW(own.c_str()) >= 0xC000;
  });
  ATOM shared = GlobalFindAtomW(TEXT("Shared"));
  ASSERT_NE(shared, 0);
  for (int i = 0; i < 4; ++i) {
    std::u16string own = u"Child " + std::u16string(1, char16_t(u'0' + i));
    EXPECT_GE(GlobalFindAtomW(own.c_str()), 0xC000);
  }
  // Four references.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GlobalDeleteAtom(shared), 0);
  EXPECT_EQ(GlobalFindAtomW(TEXT("Shared")), shared);
  EXPECT_EQ(GlobalDeleteAtom(shared), 0);
  EXPECT_EQ(GlobalFindAtomW(TEXT("Shared")), 0);
}

} // namespace
