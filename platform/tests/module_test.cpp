// Module loading: Windows names resolved in the machine root, DllMain,
// reference counts, system modules, missing modules and module names.
#include "machine_root.h"
#include "internal.h"
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

using LogFn = int (*)(DWORD *, int, HINSTANCE *);
using HookFn = void (*)(void (*)(HINSTANCE, DWORD));
using AddFn = int (*)(int, int);

// Filled by RecordHook. It lives in the test program, not in the loaded module, so its entries can
// still be read after the module has been unloaded.
std::vector<std::pair<HINSTANCE, DWORD>> g_hookCalls;
void RecordHook(HINSTANCE h, DWORD reason) { g_hookCalls.emplace_back(h, reason); }

// An export of a module as a function of its own type.
template <class F> F Proc(HMODULE h, const char *name) {
  // The function pointer goes through void * on its way to F. A missing export stays null through
  // both casts, so callers check the result before calling it.
  return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(h, name)));
}

class ModuleTest : public qxtest::MachineRootTest {
protected:
  // Copies a built module into the root under a Windows file name.
  void Place(const char *builtFile, const std::string &relative) {
    // The path is relative to the host directory that stands for drive C:, so
    // "Windows/System32/x.dll" is seen by the API as C:\Windows\System32\x.dll.
    fs::path dst = fs::path(root().path()) / relative;
    fs::create_directories(dst.parent_path());
    // Overwriting lets a test place the same name again; without the option copy_file reports an
    // error when the target exists.
    fs::copy_file(builtFile, dst, fs::copy_options::overwrite_existing);
  }
  static std::u16string FileName(HMODULE h) {
    WCHAR buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(h, buf, MAX_PATH);
    // GetModuleFileNameW returns 0 on failure and the buffer size when the name is cut off. Both
    // give an empty string here, so a truncated name can't pass for a real one.
    return std::u16string(buf, n < MAX_PATH ? n : 0);
  }
};

TEST_F(ModuleTest, LoadsByAnotherCaseOfItsNameAndFindsOnlyItsOwnExports) {
  Place(QX_RESMOD_FILE, "Windows/System32/QxResMod.DLL");
  // The request differs in case from the file on disk, QxResMod.DLL, so a plain lookup on a
  // case-sensitive host file system would miss it.
  HMODULE h = LoadLibraryW(u"qxresMOD.dll");
  ASSERT_NE(h, nullptr) << GetLastError();
  auto add = Proc<AddFn>(h, "ResModAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 40), 42);
  // The module's dependencies (the platform) are not its exports.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(h, "GetLastError"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetProcAddress(h, reinterpret_cast<LPCSTR>(1)), nullptr); // no ordinals
  // The folder is reported as C:\Windows\System32, but the last part keeps the spelling of the
  // request, not that of the file on disk.
  EXPECT_EQ(FileName(h), u"C:\\Windows\\System32\\qxresMOD.dll");
  // A name without an extension is taken as a .dll, and forward slashes and another case in a full
  // path lead to the same module. These lookups take no reference.
  EXPECT_EQ(GetModuleHandleW(u"QXRESMOD"), h);
  EXPECT_EQ(GetModuleHandleW(u"c:/windows/SYSTEM32/qxresmod.dll"), h);
  EXPECT_EQ(GetModuleHandleA("QxResMod.dll"), h);
  EXPECT_EQ(plat::ModuleWindowsPath(h), u"C:\\Windows\\System32\\qxresMOD.dll");
  std::vector<HMODULE> all = plat::LoadedModules();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), GetModuleHandleW(nullptr));
  EXPECT_NE(std::find(all.begin(), all.end(), h), all.end());
  // One load was made and the handle lookups added no reference, so this single free unloads the
  // module and the lookup below fails.
  EXPECT_TRUE(FreeLibrary(h));
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"qxresmod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleTest, DllMainSeesAttachOnceAndDetachAtTheLastFree) {
  Place(QX_RESMOD_FILE, "Windows/System32/qxresmod.dll");
  HMODULE h = LoadLibraryW(u"QXRESMOD.DLL");
  ASSERT_NE(h, nullptr);
  auto log = Proc<LogFn>(h, "ResModLog");
  auto hook = Proc<HookFn>(h, "ResModSetHook");
  ASSERT_TRUE(log && hook);
  DWORD reasons[8];
  HINSTANCE instance = nullptr;
  // The module's log gives the number of DllMain calls and copies their reasons and the instance
  // handle into the buffers; 1 means a single attach so far.
  ASSERT_EQ(log(reasons, 8, &instance), 1);
  EXPECT_EQ(reasons[0], DWORD(DLL_PROCESS_ATTACH));
  EXPECT_EQ(instance, h);

  // This load and the next bring the count to three, by a name without extension and by a full
  // path.
  EXPECT_EQ(LoadLibraryW(u"qxresmod"), h); // second reference, no second attach
  EXPECT_EQ(LoadLibraryExW(u"C:\\Windows\\System32\\QXRESMOD.DLL", nullptr, 0), h);
  EXPECT_EQ(log(reasons, 8, &instance), 1);
  g_hookCalls.clear();
  // The log can't be called once the module is unloaded, so the detach is observed through a
  // callback into this program instead.
  hook(&RecordHook);
  // Of three references, the first two frees leave one, and the hook stays silent. The third free
  // brings the count to zero and DllMain gets its detach.
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_TRUE(g_hookCalls.empty());
  EXPECT_TRUE(FreeLibrary(h));
  ASSERT_EQ(g_hookCalls.size(), 1u);
  EXPECT_EQ(g_hookCalls[0].first, h);
  EXPECT_EQ(g_hookCalls[0].second, DWORD(DLL_PROCESS_DETACH));
  SetLastError(0);
  // The handle is stale after the last free; releasing it again is answered with an error.
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(ModuleTest, FailedInitialisationUnloadsTheModule) {
  Place(QX_INITFAIL_FILE, "Windows/System32/initfail.dll");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"initfail.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
  // The refused load leaves no entry behind under the module's name.
  EXPECT_EQ(GetModuleHandleW(u"initfail.dll"), nullptr);
  // Without DllMain notifications the same file loads.
  HMODULE h = LoadLibraryExW(u"initfail.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(h, nullptr);
  // Finding an export shows that the file itself is sound and that the refusal above came from its
  // DllMain.
  EXPECT_NE(GetProcAddress(h, "InitFailMarker"), nullptr);
  EXPECT_TRUE(FreeLibrary(h));
}

// Loading a module counts as an allocation of the failure switch: failed, it
// refuses the load with ERROR_NOT_ENOUGH_MEMORY and the next try loads.
// Another reference to a loaded module, or a system module, takes nothing.
TEST_F(ModuleTest, LoadWithoutMemoryIsRefusedAsSuch) {
  Place(QX_RESMOD_FILE, "Windows/System32/qxresmod.dll");
  // Arms the switch for the first counted allocation and restarts the count.
  PlatFailAllocation(1);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"qxresmod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(GetModuleHandleW(u"qxresmod.dll"), nullptr);
  EXPECT_EQ(PlatAllocationCount(), 1u);
  // The switch fails just the allocation it was set for, so this load goes through without
  // disarming it first.
  HMODULE h = LoadLibraryW(u"qxresmod.dll");
  ASSERT_NE(h, nullptr);
  // Armed again with the count back at 0. Had either of the next two loads taken an allocation, it
  // would have failed and the count below would not be 0.
  PlatFailAllocation(1);
  HMODULE again = LoadLibraryW(u"C:\\Windows\\System32\\QXRESMOD.DLL");
  EXPECT_EQ(again, h);
  EXPECT_NE(LoadLibraryW(u"kernel32.dll"), nullptr);
  EXPECT_EQ(PlatAllocationCount(), 0u);
  // Zero disarms the switch, so that later allocations are not refused.
  PlatFailAllocation(0);
  if (again) FreeLibrary(again);
  FreeLibrary(h);
}

// The switch fails C++ nothrow allocations made inside a loaded module too,
// in the same count (the program's nothrow operator new asks it), and
// leaves throwing new alone.
TEST_F(ModuleTest, NothrowNewInsideAModuleCountsWithTheSwitch) {
  Place(QX_RESMOD_FILE, "Windows/System32/qxresmod.dll");
  HMODULE h = LoadLibraryW(u"qxresmod.dll");
  ASSERT_NE(h, nullptr);
  auto nothrowNew = reinterpret_cast<int (*)()>(reinterpret_cast<void *>(GetProcAddress(h, "ResModNothrowNew")));
  ASSERT_NE(nothrowNew, nullptr);
  // The export makes two nothrow allocations and answers which one failed, or 0 for neither. nth 0
  // is the disarmed switch and nth 3 lies past both, so these two rounds expect 0.
  for (DWORD nth = 0; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    PlatFailAllocation(nth);
    EXPECT_EQ(nothrowNew(), nth == 1 ? 1 : nth == 2 ? 2 : 0);
    // The count is 2 even when the first allocation fails, so the export goes on to try the
    // second.
    EXPECT_EQ(PlatAllocationCount(), 2u);
  }
  // Counted in one sequence with the heap: the heap block is the first.
  PlatFailAllocation(2);
  // The heap block is allocation 1, which makes the module's first nothrow new number 2, the one
  // that fails. Hence the answer 1 below.
  void *block = HeapAlloc(GetProcessHeap(), 0, 16);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(nothrowNew(), 1);
  HeapFree(GetProcessHeap(), 0, block);
  PlatFailAllocation(0);
  FreeLibrary(h);
}

TEST_F(ModuleTest, MissingModulesAndBadFilesAreRefused) {
  Place(QX_RESMOD_FILE, "Windows/System32/qxresmod.dll");
  // The file exists but is no loadable module, which must give ERROR_BAD_EXE_FORMAT and not the
  // error for a missing file.
  root().writeFile("Windows/System32/notes.dll", "just text");
  struct Case {
    const char16_t *name;
    DWORD error;
  } cases[] = {
      {u"nosuch.dll", ERROR_MOD_NOT_FOUND},
      {u"C:\\Windows\\nosuch.dll", ERROR_MOD_NOT_FOUND},
      {u"notes.dll", ERROR_BAD_EXE_FORMAT},
      {u"", ERROR_INVALID_PARAMETER},
  };
  for (auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr) << plat::ToUtf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << plat::ToUtf8(c.name);
  }

  // The name is given without extension and in capitals, yet it must hide the module from bare
  // names and full paths alike, although its file is still in place.
  PlatSetModuleMissing(u"QXRESMOD", TRUE);
  PlatSetModuleMissing(u"psapi.dll", TRUE);
  for (const char16_t *name : {u"qxresmod.dll", u"C:\\Windows\\System32\\QXRESMOD.DLL", u"PSAPI.DLL"}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(name), nullptr) << plat::ToUtf8(name);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND)) << plat::ToUtf8(name);
  }
  EXPECT_EQ(LoadLibraryExW(u"qxresmod.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"psapi.dll"), nullptr);
  EXPECT_NE(LoadLibraryW(u"kernel32.dll"), nullptr); // only the named ones are missing

  // Cleared with another spelling than it was set with; both mean the same module.
  PlatSetModuleMissing(u"qxresmod.dll", FALSE);
  HMODULE h = LoadLibraryW(u"qxresmod.dll");
  EXPECT_NE(h, nullptr);
  FreeLibrary(h);
  PlatResetState(); // puts psapi back
  EXPECT_NE(LoadLibraryW(u"psapi.dll"), nullptr);
}

TEST_F(ModuleTest, SearchesProgramFolderSystemFolderAndWindowsFolder) {
  // The program folder searched is taken from this path, here C:\App. The test puts no Prog.exe
  // there.
  PlatSetProgramPath(u"C:\\App\\Prog.exe");
  struct Case {
    const char *placed;
    const char16_t *request;
    const char16_t *fileName;
  } cases[] = {
      {"App/QxResMod.dll", u"QXRESMOD", u"C:\\App\\QXRESMOD.dll"},
      {"Windows/qxresmod.dll", u"qxresmod.dll", u"C:\\Windows\\qxresmod.dll"},
      {"App/noext", u"noext.", u"C:\\App\\noext"},
      {"Windows/System32/spool/X.DLL", u"c:/windows/system32/spool/../spool/./x.dll",
       u"C:\\windows\\system32\\spool\\x.dll"},
      {"Windows/System32/sub/mod.drv", u"\\Windows\\System32\\sub\\mod.drv", u"C:\\Windows\\System32\\sub\\mod.drv"},
  };
  // "QXRESMOD" gains .dll, while the trailing dot of "noext." keeps the extension off and is
  // dropped. "spool/../spool/./x.dll" collapses to spool\x.dll, and a path without a drive gets
  // C:.
  for (auto &c : cases) {
    Place(QX_RESMOD_FILE, c.placed);
    HMODULE h = LoadLibraryW(c.request);
    ASSERT_NE(h, nullptr) << plat::ToUtf8(c.request) << " error " << GetLastError();
    EXPECT_EQ(FileName(h), c.fileName);
    EXPECT_TRUE(FreeLibrary(h));
    // Left in place, the copy in App would be found before the one the next case puts in Windows.
    fs::remove(fs::path(root().path()) / c.placed);
  }
}

TEST_F(ModuleTest, BareNamesFollowTheStandardSearchOrder) {
  PlatSetProgramPath(u"C:\\App\\Prog.exe");
  fs::create_directories(root().host("Work"));
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Work"));
  // The PATH has an empty entry, a quoted folder and a "..": C:\More\..\Later must be searched as
  // C:\Later, though no More folder is made here.
  ASSERT_TRUE(SetEnvironmentVariableW(u"PATH", u"C:\\Windows\\system32;;C:\\Windows;\"C:\\Tools\";C:\\More\\..\\Later"));
  // Found in each folder in turn as the ones before it lose their copy.
  const char *folders[] = {"App", "Windows/System32", "Windows", "Work", "Tools", "Later"};
  for (const char *f : folders) Place(QX_RESMOD_FILE, std::string(f) + "/qxresmod.dll");
  // With copies in all six folders at first, each round must find the earliest one left; deleting
  // it moves the next round one folder on.
  for (const char *f : folders) {
    HMODULE h = LoadLibraryW(u"qxresmod.dll");
    ASSERT_NE(h, nullptr) << f;
    std::string expected = std::string("C:\\") + f + "\\qxresmod.dll";
    // Turns "Windows/System32" into the form the API reports, C:\Windows\System32\qxresmod.dll.
    for (char &c : expected)
      if (c == '/') c = '\\';
    EXPECT_EQ(plat::ToUtf8(FileName(h)), expected);
    EXPECT_TRUE(FreeLibrary(h));
    fs::remove(root().host(std::string(f) + "/qxresmod.dll"));
  }
  EXPECT_EQ(LoadLibraryW(u"qxresmod.dll"), nullptr);
  // A system module the system keeps no list of is found in the program's
  // folder first; the listed ones always come from the system.
  Place(QX_RESMOD_FILE, "App/printui.dll");
  Place(QX_RESMOD_FILE, "App/kernel32.dll");
  Place(QX_RESMOD_FILE, "Work/winspool.drv");
  HMODULE printui = LoadLibraryW(u"printui.dll");
  EXPECT_EQ(FileName(printui), u"C:\\App\\printui.dll");
  // The placed file is the test module under another name, so lacking this export shows that the
  // system's printui was not used. The full path at the end reaches the system's own.
  EXPECT_EQ(GetProcAddress(printui, "PrintUIEntryW"), nullptr);
  EXPECT_TRUE(FreeLibrary(printui));
  EXPECT_EQ(FileName(LoadLibraryW(u"kernel32.dll")), u"C:\\Windows\\System32\\kernel32.dll");
  EXPECT_EQ(FileName(LoadLibraryW(u"winspool.drv")), u"C:\\Windows\\System32\\winspool.drv");
  EXPECT_NE(GetProcAddress(LoadLibraryW(u"C:\\Windows\\System32\\printui.dll"), "PrintUIEntryW"), nullptr);
}

TEST_F(ModuleTest, SystemModulesExportThePlatformsFunctions) {
  HMODULE k32 = LoadLibraryW(u"KERNEL32.DLL");
  ASSERT_NE(k32, nullptr);
  // The export has the very address this program is linked to, so calls through either share the
  // same last error.
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(k32, "GetLastError")), reinterpret_cast<void *>(&GetLastError));
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(k32, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(k32, "malloc"), nullptr); // the C library is not the platform
  EXPECT_EQ(FileName(k32), u"C:\\Windows\\System32\\kernel32.dll");
  for (const char16_t *name : {u"user32.dll", u"uxtheme.DLL", u"spoolss.dll", u"psapi", u"hhctrl.ocx",
                               u"printui.dll", u"advapi32.dll", u"winspool.drv", u"shell32.dll", u"comctl32.dll",
                               u"gdi32.dll", u"C:\\Windows\\System32\\user32.dll"}) {
    HMODULE h = LoadLibraryW(name);
    EXPECT_NE(h, nullptr) << plat::ToUtf8(name);
    EXPECT_EQ(GetModuleHandleW(name), h) << plat::ToUtf8(name);
    EXPECT_TRUE(FreeLibrary(h));
  }
  // Both spellings give one handle, while different system modules have handles of their own.
  EXPECT_EQ(LoadLibraryW(u"user32.dll"), LoadLibraryW(u"USER32"));
  EXPECT_NE(LoadLibraryW(u"user32.dll"), k32);
}

TEST_F(ModuleTest, ProgramModuleAndFileNameBuffers) {
  // The drive letter is given in lower case and reported as C:.
  PlatSetProgramPath(u"c:\\Tools\\Prog.exe");
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(FileName(nullptr), u"C:\\Tools\\Prog.exe");
  EXPECT_EQ(FileName(self), u"C:\\Tools\\Prog.exe");
  EXPECT_EQ(GetModuleHandleW(u"prog.exe"), self);
  EXPECT_EQ(GetModuleHandleW(u"C:\\TOOLS\\PROG.EXE"), self);

  WCHAR small[5];
  SetLastError(0);
  // With room for 5 characters the name is cut to four and a NUL, "C:\T", and the return value is
  // the buffer size, not the length.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(small), u"C:\\T");
  char ansi[MAX_PATH];
  // 17 is the length without the NUL: 3 for "C:\", 6 for "Tools\" and 8 for "Prog.exe".
  EXPECT_EQ(GetModuleFileNameA(nullptr, ansi, MAX_PATH), 17u);
  EXPECT_STREQ(ansi, "C:\\Tools\\Prog.exe");
  EXPECT_EQ(GetModuleFileNameA(nullptr, ansi, 4), 4u);
  EXPECT_STREQ(ansi, "C:\\");

  HMODULE found = nullptr;
  // RecordHook is code of this program, so its address must lead to the program's module. The
  // unchanged-refcount flag means there is nothing to free.
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&RecordHook), &found));
  EXPECT_EQ(found, self);
  // A platform function's address is answered with the system module that exports it, kernel32,
  // and not with the program.
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&GetLastError), &found));
  EXPECT_EQ(found, GetModuleHandleW(u"kernel32.dll"));
  // Null drops the path set above, so the program's name is no longer the one given here.
  PlatSetProgramPath(nullptr);
  EXPECT_NE(FileName(nullptr), u"C:\\Tools\\Prog.exe");
}

TEST_F(ModuleTest, ModuleHandleFromAnAddressInsideALoadedModule) {
  Place(QX_RESMOD_FILE, "Windows/System32/qxresmod.dll");
  HMODULE h = LoadLibraryW(u"qxresmod.dll");
  ASSERT_NE(h, nullptr);
  HMODULE found = nullptr;
  auto fn = GetProcAddress(h, "ResModAdd");
  // Without the unchanged-refcount flag the module now has two references, from the load and from
  // this call. The first free below leaves it loaded and the second unloads it.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(fn), &found));
  EXPECT_EQ(found, h);
  EXPECT_TRUE(FreeLibrary(found)); // the Ex call took a reference
  EXPECT_EQ(GetModuleHandleW(u"qxresmod.dll"), h);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleW(u"qxresmod.dll"), nullptr);
}

} // namespace
