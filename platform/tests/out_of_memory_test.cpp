// Calls that hold a descriptor, a handle or a transaction while they allocate
// with the C++ library, each of its allocations failed in turn: the call
// fails with ERROR_NOT_ENOUGH_MEMORY or succeeds, and holds nothing after.
#include "failing_new.h"
#include "machine_root.h"
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Descriptors open in this process.
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.path().empty() ? 0 : 1;
  return n;
}

class OutOfMemoryTest : public qxtest::MachineRootTest {};

TEST_F(OutOfMemoryTest, CallsHoldingResourcesFailWholeAndReleaseThem) {
  root().writeFile("ProgramData/Q/a.dat", "a");
  root().writeFile("ProgramData/Q/b.dat", "b");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Q", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Each call answers whether it succeeded, undoing what it made, and the
  // last error it left on failure.
  struct Case {
    const char *name;
    std::function<bool(DWORD &error)> call;
  } cases[] = {
      {"CreateFileW",
       [](DWORD &error) {
         HANDLE h = CreateFileW(u"C:\\ProgramData\\Q\\a.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
         error = GetLastError();
         return h != INVALID_HANDLE_VALUE && CloseHandle(h);
       }},
      {"FindFirstFileW",
       [](DWORD &error) {
         WIN32_FIND_DATAW data;
         HANDLE h = FindFirstFileW(u"C:\\ProgramData\\Q\\*.dat", &data);
         error = GetLastError();
         return h != INVALID_HANDLE_VALUE && FindClose(h);
       }},
      {"GetPrivateProfileStringW",
       [](DWORD &error) {
         WCHAR buf[8] = {u'x'};
         SetLastError(0);
         DWORD n = GetPrivateProfileStringW(u"S", u"K", u"dflt", buf, 8, u"C:\\ProgramData\\Q\\a.dat");
         error = GetLastError();
         return n == 4;
       }},
      {"RegSetValueExW",
       [key](DWORD &error) {
         DWORD v = 7;
         error = DWORD(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), sizeof v));
         return error == ERROR_SUCCESS;
       }},
  };
  for (const Case &c : cases) {
    const size_t descriptors = OpenDescriptors();
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ": allocation " + std::to_string(n));
      ASSERT_LT(n, 1000u);
      bool ok, failed;
      DWORD error = 0;
      {
        qxtest::FailingNew fail(n);
        ok = c.call(error);
        failed = fail.failed();
      }
      if (!ok) {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      }
      EXPECT_EQ(OpenDescriptors(), descriptors);
      // Nothing is left held: the call runs unfailed.
      ASSERT_TRUE(c.call(error)) << error;
      if (!failed) {
        EXPECT_TRUE(ok);
        EXPECT_GT(n, 1u); // the call allocates: the points before were failed
        break;
      }
    }
  }
  RegCloseKey(key);
}


// ASCII text of a wide string, for messages and comparisons.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// The bytes of a REG_SZ value: UTF-16LE with its NUL.
std::string Utf16Bytes(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += char(c & 0xFF), out += char(c >> 8);
  return out + std::string(2, '\0');
}

// A profile file's bytes ("<absent>") and any other entry of its folder (a
// temporary file left behind).
std::string FileState(const std::string &host) {
  std::error_code ec;
  std::string out = std::filesystem::exists(host, ec) ? "" : "<absent>";
  if (out.empty()) {
    std::ifstream in(host, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(host).parent_path()))
    if (e.path() != host) out += "\n<left: " + e.path().filename().string() + ">";
  return out;
}

// A profile file as the API reads it: each section and its lines.
std::string ProfileAsRead(LPCWSTR file) {
  std::vector<WCHAR> names(4096), body(4096);
  DWORD n = GetPrivateProfileSectionNamesW(names.data(), DWORD(names.size()), file);
  std::string out;
  for (LPCWSTR s = names.data(); s < names.data() + n && *s; s += std::u16string_view(s).size() + 1) {
    out += "[" + Narrow(s) + "]";
    DWORD m = GetPrivateProfileSectionW(s, body.data(), DWORD(body.size()), file);
    for (LPCWSTR l = body.data(); l < body.data() + m && *l; l += std::u16string_view(l).size() + 1)
      out += " " + Narrow(l) + ";";
  }
  return out;
}

// The values of HKLM's root and of one key under it, as the API reads them.
std::string RegistryState(LPCWSTR sub) {
  auto values = [](HKEY k) {
    std::string out;
    for (DWORD i = 0;; ++i) {
      WCHAR name[256];
      BYTE data[512];
      DWORD cch = 256, cb = sizeof data, type = 0;
      if (RegEnumValueW(k, i, name, &cch, nullptr, &type, data, &cb) != ERROR_SUCCESS) break;
      out += " " + Narrow(name) + "=" + std::string(reinterpret_cast<char *>(data), cb) + ";";
    }
    return out;
  };
  std::string out = "root:" + values(HKEY_LOCAL_MACHINE);
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub, 0, KEY_READ, &k) != ERROR_SUCCESS) return out + " key absent";
  out += " key:" + values(k);
  RegCloseKey(k);
  return out;
}

// Longer than any string's inline buffer, so that the texts allocate.
constexpr char kIni[] = "[First Section With A Long Name]\r\n"
                        "FirstKeyWithALongName=first value, well past any inline buffer\r\n"
                        "SecondKeyWithALongName=second value, well past any inline buffer\r\n"
                        "[Second Section With A Long Name]\r\n"
                        "OtherKeyWithALongName=other value, well past any inline buffer\r\n";

std::string Edited(std::string from, const std::string &what, const std::string &with) {
  size_t at = from.find(what);
  return at == std::string::npos ? "<fixture text not found>" : from.replace(at, what.size(), with);
}

// The writes and reads the product makes, each C++ allocation failed in turn:
// the answer tells what was stored. A success stored the whole change; a
// failure answered ERROR_NOT_ENOUGH_MEMORY and left everything as it was; a
// read through the API sees what is stored; and the call then run unfailed
// does the whole change.
TEST_F(OutOfMemoryTest, WritesAndReadsStoreWhatTheyAnswer) {
  const std::string folder = "ProgramData/Q Profiles";
  root().writeFile(folder + "/placeholder", "");
  std::filesystem::remove(root().host(folder + "/placeholder"));
  struct Case {
    const char *name;
    std::function<void(size_t attempt)> reset; // the state before the call
    std::function<int(DWORD &error)> call;     // how many of its steps succeeded
    std::function<std::string()> state;        // what is stored
    std::function<std::string()> asRead;       // the same through the API
    std::vector<std::string> states;           // stored after each number of steps
  };
  std::vector<Case> cases;
  // A profile call on the file `name` of the folder, holding `before`
  // (nullopt: absent) and then `after`; a fresh name for every attempt
  // gives bytes the platform has not parsed before.
  auto profile = [&](const char *caseName, const char *name, std::optional<std::string> before, std::string after,
                     std::function<bool(LPCWSTR file)> call, bool freshName = false) {
    auto path = std::make_shared<std::string>();
    auto windowsPath = std::make_shared<std::u16string>();
    auto reset = [=, this](size_t attempt) {
      std::filesystem::remove_all(root().host(folder));
      std::filesystem::create_directories(root().host(folder));
      *path = name + (freshName ? std::to_string(attempt) : "") + ".ini";
      *windowsPath = u"C:\\ProgramData\\Q Profiles\\" + std::u16string(path->begin(), path->end());
      if (before) root().writeFile(folder + "/" + *path, *before);
    };
    cases.push_back({caseName, reset,
                     [=](DWORD &error) {
                       SetLastError(0);
                       bool ok = call(windowsPath->c_str());
                       error = GetLastError();
                       return ok ? 1 : 0;
                     },
                     [=, this] { return FileState(root().host(folder + "/" + *path)); },
                     [=] { return ProfileAsRead(windowsPath->c_str()); },
                     {before ? *before : "<absent>", after}});
  };
  profile("set", "set", kIni, Edited(kIni, "second value", "a replaced second value, longer than before"),
          [](LPCWSTR file) {
            return WritePrivateProfileStringW(u"First Section With A Long Name", u"SecondKeyWithALongName",
                                              u"a replaced second value, longer than before, well past any "
                                              u"inline buffer",
                                              file);
          });
  profile("ANSI add", "add", kIni,
          std::string(kIni) + "AddedKeyWithALongName=an added value, well past any inline buffer\r\n",
          [](LPCWSTR) {
            return WritePrivateProfileStringA("Second Section With A Long Name", "AddedKeyWithALongName",
                                              "an added value, well past any inline buffer",
                                              "C:\\ProgramData\\Q Profiles\\add.ini");
          });
  profile("new section", "section", kIni,
          std::string(kIni) + "[Third Section With A Long Name]\r\n"
                              "ThirdKeyWithALongName=a third value, well past any inline buffer\r\n",
          [](LPCWSTR file) {
            return WritePrivateProfileStringW(u"Third Section With A Long Name", u"ThirdKeyWithALongName",
                                              u"a third value, well past any inline buffer", file);
          });
  profile("add to a new file", "new", std::nullopt,
          "[First Section With A Long Name]\r\nFirstKeyWithALongName=a first value, well past any inline "
          "buffer\r\n",
          [](LPCWSTR file) {
            return WritePrivateProfileStringW(u"First Section With A Long Name", u"FirstKeyWithALongName",
                                              u"a first value, well past any inline buffer", file);
          });
  profile("delete", "delete", kIni,
          Edited(kIni, "FirstKeyWithALongName=first value, well past any inline buffer\r\n", ""),
          [](LPCWSTR file) {
            return WritePrivateProfileStringW(u"First Section With A Long Name", u"FirstKeyWithALongName", nullptr,
                                              file);
          });
  profile("read", "read", kIni, kIni, [](LPCWSTR file) {
    WCHAR buf[128] = {};
    DWORD n = GetPrivateProfileStringW(u"Second Section With A Long Name", u"OtherKeyWithALongName",
                                       u"the default, answered for a missing key", buf, 128, file);
    return n && std::u16string_view(buf) == u"other value, well past any inline buffer";
  }, true);
  // The product's sequence: a key made under HKLM and a value set in it.
  const WCHAR *sub = u"SOFTWARE\\Q Software With A Long Name\\Options Of A Long Name";
  cases.push_back({"RegCreateKeyExA + RegSetValueExA",
                   [&](size_t) {
                     RegDeleteKeyW(HKEY_LOCAL_MACHINE, sub);
                     RegDeleteValueW(HKEY_LOCAL_MACHINE, u"OptionValueWithALongName");
                   },
                   [](DWORD &error) {
                     HKEY k = nullptr;
                     error = DWORD(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                                                   "SOFTWARE\\Q Software With A Long Name\\Options Of A Long Name",
                                                   0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
                     if (error != ERROR_SUCCESS) return 0;
                     const char data[] = "an option value, well past any inline buffer";
                     error = DWORD(RegSetValueExA(k, "OptionValueWithALongName", 0, REG_SZ,
                                                  reinterpret_cast<const BYTE *>(data), sizeof data));
                     RegCloseKey(k);
                     return error == ERROR_SUCCESS ? 2 : 1;
                   },
                   [&] { return RegistryState(sub); }, nullptr,
                   {"root: key absent", "root: key:",
                    "root: key: OptionValueWithALongName=" + Utf16Bytes(u"an option value, well past any inline buffer") +
                        ";"}});

  for (Case &c : cases) {
    // What the API reads in each state, read unfailed.
    std::vector<std::string> reads;
    if (c.asRead) {
      c.reset(0);
      ASSERT_EQ(c.state(), c.states.front()) << c.name;
      reads.push_back(c.asRead());
      for (size_t k = 1; k < c.states.size(); ++k) {
        DWORD error = 0;
        ASSERT_EQ(c.call(error), int(k)) << c.name << " " << error;
        ASSERT_EQ(c.state(), c.states[k]) << c.name;
        reads.push_back(c.asRead());
      }
    }
    const int whole = int(c.states.size()) - 1;
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ": allocation " + std::to_string(n));
      ASSERT_LT(n, 2000u);
      c.reset(n);
      ASSERT_EQ(c.state(), c.states.front());
      int done;
      bool failed;
      DWORD error = 0;
      {
        qxtest::FailingNew fail(n);
        done = c.call(error);
        failed = fail.failed();
      }
      if (done < whole) {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      }
      ASSERT_LE(done, whole);
      EXPECT_EQ(c.state(), c.states[size_t(done)]);
      if (c.asRead) {
        EXPECT_EQ(c.asRead(), reads[size_t(done)]);
      }
      if (done < whole) {
        EXPECT_EQ(c.call(error), whole) << error;
        EXPECT_EQ(c.state(), c.states.back());
        if (c.asRead) {
          EXPECT_EQ(c.asRead(), reads.back());
        }
      }
      if (!failed) {
        EXPECT_EQ(done, whole);
        EXPECT_GT(n, 1u);
        break;
      }
    }
  }
}

// The module file names of the program and of a library, wide and ANSI, each
// C++ allocation failed in turn: the whole name, or 0 with
// ERROR_NOT_ENOUGH_MEMORY and the buffer as it was, never an exception.
TEST_F(OutOfMemoryTest, ModuleFileNamesFailWithTheError) {
  const std::filesystem::path placed = std::filesystem::path(root().path()) / "Windows/System32/QxResMod.DLL";
  std::filesystem::copy_file(QX_RESMOD_FILE, placed, std::filesystem::copy_options::overwrite_existing);
  HMODULE library = LoadLibraryW(u"C:\\Windows\\System32\\QxResMod.DLL");
  ASSERT_NE(library, nullptr) << GetLastError();
  PlatSetProgramPath(u"C:\\Tools\\Prog.exe");
  struct Case {
    HMODULE module;
    bool ansi;
    std::string name;
  } cases[] = {{nullptr, false, "C:\\Tools\\Prog.exe"},
               {nullptr, true, "C:\\Tools\\Prog.exe"},
               {library, false, "C:\\Windows\\System32\\QxResMod.DLL"},
               {library, true, "C:\\Windows\\System32\\QxResMod.DLL"}};
  for (const Case &c : cases) {
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(c.name + (c.ansi ? " ANSI" : " wide") + ": allocation " + std::to_string(n));
      ASSERT_LT(n, 100u);
      WCHAR wide[MAX_PATH] = {u'x', 0};
      char ansi[MAX_PATH] = {'x', 0};
      DWORD answer = 0, error = 0;
      bool failed;
      {
        qxtest::FailingNew fail(n);
        SetLastError(ERROR_SUCCESS);
        answer = c.ansi ? GetModuleFileNameA(c.module, ansi, MAX_PATH) : GetModuleFileNameW(c.module, wide, MAX_PATH);
        error = GetLastError();
        failed = fail.failed();
      }
      const std::string got = c.ansi ? std::string(ansi) : Narrow(wide);
      // A failed allocation that the call can do without (a sort's
      // scratch buffer) leaves the whole answer.
      if (answer) {
        EXPECT_EQ(answer, DWORD(c.name.size()));
        EXPECT_EQ(got, c.name);
      } else {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(got, "x");
      }
      if (!failed) {
        EXPECT_NE(answer, 0u);
        EXPECT_GT(n, 1u);  // the call allocates: the points before were failed
        break;
      }
    }
  }
  PlatSetProgramPath(nullptr);
  FreeLibrary(library);
}

// A search step that runs out of memory loses no entry: the next step
// answers the entry it could not.
TEST_F(OutOfMemoryTest, AFailedSearchStepLosesNoEntry) {
  const std::vector<std::string> names = {"first entry with a long name.dat", "second entry with a long name.dat",
                                          "third entry with a long name.dat"};
  for (const std::string &n : names) root().writeFile("ProgramData/Q Search/" + n, n);
  for (bool ansi : {false, true}) {
    WIN32_FIND_DATAW w{};
    WIN32_FIND_DATAA a{};
    auto name = [&] { return ansi ? std::string(a.cFileName) : Narrow(w.cFileName); };
    // Opens the search (unfailed) and answers the first name.
    auto first = [&](HANDLE &h) {
      h = ansi ? FindFirstFileA("C:\\ProgramData\\Q Search\\*.dat", &a)
               : FindFirstFileW(u"C:\\ProgramData\\Q Search\\*.dat", &w);
      return name();
    };
    // One step; the name is taken from the record after it.
    auto step = [&](HANDLE h) { return ansi ? FindNextFileA(h, &a) : FindNextFileW(h, &w); };
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(ansi ? "FindNextFileA" : "FindNextFileW") + ": allocation " + std::to_string(n));
      ASSERT_LT(n, 200u);
      HANDLE h;
      std::vector<std::string> seen = {first(h)};
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      BOOL ok;
      bool failed;
      {
        qxtest::FailingNew fail(n);
        ok = step(h);
        failed = fail.failed();
      }
      if (ok) {
        seen.push_back(name());
      } else {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
      }
      while (step(h)) seen.push_back(name());
      EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
      FindClose(h);
      EXPECT_EQ(seen, names);
      if (!failed) {
        EXPECT_TRUE(ok);
        break;
      }
    }
  }
}

} // namespace
