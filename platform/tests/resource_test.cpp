// Resources compiled into a module by the resource compiler and read back:
// strings by language, a dialog template, custom types, bitmaps, icons,
// enumeration and version information.
#include "gdi_test_support.h"
#include "machine_root.h"
#include "module_internal.h"
#include "platform_ui.h"
#include "resource_module.h"
#include "rsrc_format.h"
#include "child_processes.h"
#include "failing_new.h"
#include <sanitizer/asan_interface.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

// The sanitizer's count of heap bytes in use (absent without it).
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

size_t HeapInUse() { return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0; }

std::string ReadSource(const char *name) {
  std::ifstream in(std::string(QX_TESTMODULE_SOURCES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Bytes(HMODULE h, LPCWSTR name, LPCWSTR type) {
  HRSRC r = FindResourceW(h, name, type);
  if (!r) return "<missing " + std::to_string(GetLastError()) + ">";
  auto *p = static_cast<const char *>(LockResource(LoadResource(h, r)));
  return std::string(p, SizeofResource(h, r));
}

class ResourceTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    fs::copy_file(QX_RESMOD_FILE, fs::path(root().path()) / "Windows/System32/QxResMod.Dll");
    SetThreadLocale(0x0409);
    module_ = LoadLibraryW(u"QXRESMOD.DLL");
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    SetThreadLocale(0x0409);
    if (module_) FreeLibrary(module_);
    MachineRootTest::TearDown();
  }
  std::u16string String(UINT id) {
    WCHAR buf[128];
    int n = LoadStringW(module_, id, buf, 128);
    return std::u16string(buf, size_t(n));
  }
  HMODULE module_ = nullptr;
};

TEST_F(ResourceTest, StringsFollowTheThreadLocaleThenNeutralThenEnglish) {
  struct Case {
    LCID locale;
    UINT id;
    const char16_t *text;
  } cases[] = {
      {0x0409, 1, u"Hello"},
      {0x0409, 2014, u"Paper size"},
      {0x0407, 1, u"Hallo"},
      {0x0407, 2014, u"Papierformat"},
      {0x0C07, 1, u"Hallo"},      // German (Austria): the German block
      {0x0407, 17, u"Seventeen"}, // no German block 2: English
      {0x0411, 1, u"Hello"},      // no Japanese, no neutral block 1: English
      {0x0411, 40, u"Neutral only"},
      {0x0409, 40, u"Neutral only"},
      {0x0409, 31, u"Tab\there, quote \" and \u00e9"},
      {0x0409, 2, u""}, // an empty slot of a present block
      {0x0409, 999, u""},
  };
  for (auto &c : cases) {
    SetThreadLocale(c.locale);
    EXPECT_EQ(String(c.id), c.text) << "locale " << c.locale << " id " << c.id;
  }
}

TEST_F(ResourceTest, LoadStringBufferRules) {
  WCHAR buf[8];
  std::fill(buf, buf + 8, u'x');
  EXPECT_EQ(LoadStringW(module_, 1, buf, 3), 2);
  EXPECT_EQ(std::u16string(buf), u"He");
  EXPECT_EQ(LoadStringW(module_, 1, buf, 1), 0);
  EXPECT_EQ(buf[0], 0);
  SetLastError(0);
  std::fill(buf, buf + 8, u'x');
  EXPECT_EQ(LoadStringW(module_, 999, buf, 8), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  // A zero-size buffer receives a read-only pointer to the text itself.
  LPCWSTR ro = nullptr;
  EXPECT_EQ(LoadStringW(module_, 2014, reinterpret_cast<LPWSTR>(&ro), 0), 10);
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(std::u16string(ro, 10), u"Paper size");

  char ansi[64];
  EXPECT_EQ(LoadStringA(module_, 31, ansi, 64), 23);
  EXPECT_STREQ(ansi, "Tab\there, quote \" and \xe9");
  EXPECT_EQ(LoadStringA(module_, 1, ansi, 4), 3);
  EXPECT_STREQ(ansi, "Hel");
}

// DLGTEMPLATEEX of dialog 100 written out by hand from the documented
// layout: header, menu, class, title, font, then three DWORD-aligned items.
const uint8_t kSampleDialog[] = {
    0x01, 0x00, 0xFF, 0xFF,                         // dlgVer 1, signature 0xFFFF
    0x07, 0x00, 0x00, 0x00,                         // helpID 7
    0x00, 0x04, 0x00, 0x00,                         // exStyle WS_EX_CONTEXTHELP
    0xC0, 0x00, 0xC8, 0x80,                         // style incl. DS_SETFONT (0x40) and DS_MODALFRAME
    0x03, 0x00,                                     // cDlgItems
    0x0A, 0x00, 0x14, 0x00, 0xC8, 0x00, 0x64, 0x00, // x 10, y 20, cx 200, cy 100
    0x00, 0x00,                                     // no menu
    0x00, 0x00,                                     // predefined dialog class
    'S', 0, 'a', 0, 'm', 0, 'p', 0, 'l', 0, 'e', 0, 0, 0,
    0x08, 0x00, 0x90, 0x01, 0x00, 0x01, // 8 points, weight 400, not italic, charset 1
    'M', 0, 'S', 0, ' ', 0, 'S', 0, 'h', 0, 'e', 0, 'l', 0, 'l', 0, ' ', 0, 'D', 0, 'l', 0, 'g', 0, 0, 0,
    // item 1 at offset 76
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // helpID, exStyle
    0x01, 0x00, 0x01, 0x50,                         // WS_CHILD|WS_VISIBLE|WS_TABSTOP|BS_DEFPUSHBUTTON
    0x8C, 0x00, 0x50, 0x00, 0x32, 0x00, 0x0E, 0x00, // 140, 80, 50, 14
    0x01, 0x00, 0x00, 0x00,                         // id 1
    0xFF, 0xFF, 0x80, 0x00,                         // class: button ordinal
    'O', 0, 'K', 0, 0, 0,
    0x00, 0x00, // no creation data
    // item 2 at offset 112
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // helpID 3, exStyle 0
    0x00, 0x00, 0x00, 0x50,                         // WS_CHILD|WS_VISIBLE
    0x05, 0x00, 0x05, 0x00, 0x1E, 0x00, 0x14, 0x00, // 5, 5, 30, 20
    0xE9, 0x03, 0x00, 0x00,                         // id 1001
    'Q', 0, 'X', 0, 'B', 0, 'I', 0, 'T', 0, 'M', 0, 'A', 0, 'P', 0, 0, 0,
    0x00, 0x00, // empty title
    0x00, 0x00, // no creation data
    0x00, 0x00, // padding to offset 160
    // item 3 at offset 160
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x50,                         // WS_CHILD|WS_VISIBLE|SS_ICON
    0x05, 0x00, 0x1E, 0x00, 0x10, 0x00, 0x10, 0x00, // 5, 30, 16, 16
    0xEA, 0x03, 0x00, 0x00,                         // id 1002
    0xFF, 0xFF, 0x82, 0x00,                         // class: static ordinal
    0xFF, 0xFF, 0x4A, 0x01,                         // title: ordinal 330
    0x00, 0x00,
};

TEST_F(ResourceTest, DialogTemplateIsByteExactAndChosenByLanguage) {
  HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(100), RT_DIALOG);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(SizeofResource(module_, r), sizeof kSampleDialog);
  const void *p = LockResource(LoadResource(module_, r));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u);
  EXPECT_EQ(std::memcmp(p, kSampleDialog, sizeof kSampleDialog), 0);
  EXPECT_FALSE(FreeResource(LoadResource(module_, r)));

  SetThreadLocale(0x0407);
  HRSRC german = FindResourceW(module_, MAKEINTRESOURCEW(100), RT_DIALOG);
  ASSERT_NE(german, nullptr);
  EXPECT_NE(german, r);
  EXPECT_EQ(FindResourceExW(module_, RT_DIALOG, MAKEINTRESOURCEW(100), 0x0407), german);
  EXPECT_EQ(FindResourceExW(module_, RT_DIALOG, MAKEINTRESOURCEW(100), 0x0409), r);
  SetLastError(0);
  EXPECT_EQ(FindResourceExW(module_, RT_DIALOG, MAKEINTRESOURCEW(100), 0x0411), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST_F(ResourceTest, CustomTypesByNumberNameAndHashForm) {
  std::string blob = ReadSource("blob.bin");
  ASSERT_EQ(blob.size(), 300u);
  EXPECT_EQ(Bytes(module_, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(272)), blob);
  EXPECT_EQ(Bytes(module_, u"#1", u"#272"), blob);
  EXPECT_EQ(Bytes(module_, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(258)), std::string("\0\1\0\0", 4));
  EXPECT_EQ(Bytes(module_, u"table", u"QxData"), "\x01\x02\x03\x04");
  struct Case {
    LPCWSTR name, type;
    DWORD error;
  } missing[] = {
      {MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(373), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEW(9), MAKEINTRESOURCEW(272), ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"other", u"QXDATA", ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"#x1", MAKEINTRESOURCEW(272), ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (auto &c : missing) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(module_, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(ResourceTest, BitmapIsThePackedDibOfTheFile) {
  std::string file = ReadSource("picture.bmp");
  DWORD size = 0;
  auto *dib = static_cast<const uint8_t *>(plat::FindPackedDib(module_, MAKEINTRESOURCEW(330), &size));
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(size, 56u); // 40-byte header and two 8-byte rows
  uint32_t headerSize;
  int32_t width, height;
  uint16_t bits;
  std::memcpy(&headerSize, dib, 4);
  std::memcpy(&width, dib + 4, 4);
  std::memcpy(&height, dib + 8, 4);
  std::memcpy(&bits, dib + 14, 2);
  EXPECT_EQ(headerSize, 40u);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(bits, 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(dib), size), file.substr(14));
  EXPECT_EQ(plat::FindPackedDib(module_, MAKEINTRESOURCEW(331), &size), nullptr);
}

// A bitmap resource is read within its own size: one that is empty, cut
// inside the header or the colours, or shorter than its header's bits is
// refused, though the bytes after it would complete it.
TEST_F(ResourceTest, LoadBitmapReadsNoFurtherThanTheResource) {
  auto dib = [](int32_t width, uint16_t bits, size_t extra) {
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), width, 2, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
    std::string s(reinterpret_cast<const char *>(&h), sizeof h);
    return s + std::string(extra, '\x7f');
  };
  const std::string colour = dib(2, 24, 16), mono = dib(8, 1, 8 + 8); // 2x2 24-bit; 8x2 with two colours
  const std::string data = colour + mono;
  struct Case {
    const char *what;
    uint32_t offset, size;
    bool loads;
  } cases[] = {
      {"whole", 0, 56, true},
      {"whole monochrome", 56, 56, true},
      {"empty", 0, 0, false},
      {"empty at the table's end", uint32_t(data.size()), 0, false},
      {"inside the header", 0, 20, false},
      {"header only", 0, 40, false},
      {"one row of two", 0, 48, false},
      {"colours cut", 56, 44, false},
  };
  const size_t count = std::size(cases);
  const uint32_t dataAt = uint32_t(sizeof(qxrsrc::Header) + count * sizeof(qxrsrc::Entry) + 7) & ~7u;
  qxrsrc::Header h{qxrsrc::kMagic, qxrsrc::kVersion, uint32_t(dataAt + data.size()), uint32_t(count),
                   sizeof(qxrsrc::Header)};
  std::string table(reinterpret_cast<const char *>(&h), sizeof h);
  for (size_t i = 0; i < count; ++i) {
    qxrsrc::Entry e{2, uint32_t(i + 1), 0x0409, 0, dataAt + cases[i].offset, cases[i].size};
    table.append(reinterpret_cast<const char *>(&e), sizeof e);
  }
  table.resize(dataAt, '\0');
  table += data;
  root().writeFile("Windows/Cut.dll", qxtest::ModuleFileWithResources(table));
  HMODULE m = LoadLibraryExW(u"C:\\Windows\\Cut.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].what);
    SetLastError(0);
    HBITMAP b = LoadBitmapW(m, MAKEINTRESOURCEW(i + 1));
    EXPECT_EQ(b != nullptr, cases[i].loads);
    if (b) {
      BITMAP info{};
      ASSERT_EQ(GetObjectW(b, sizeof info, &info), int(sizeof info));
      EXPECT_EQ(info.bmWidth, i == 0 ? 2 : 8);
      EXPECT_EQ(info.bmHeight, 2);
      DeleteObject(b);
    } else {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
    }
  }
  EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ResourceTest, IconGroupNamesItsImage) {
  std::string ico = ReadSource("app.ico");
  // GRPICONDIR {0, 1, 1} and one entry: 1x1, 0 colours, 1 plane, 32 bits,
  // 48 bytes, image id 1.
  const char group[] = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 48, 0, 0, 0, 1, 0};
  EXPECT_EQ(Bytes(module_, MAKEINTRESOURCEW(1), RT_GROUP_ICON), std::string(group, sizeof group));
  EXPECT_EQ(Bytes(module_, MAKEINTRESOURCEW(1), RT_ICON), ico.substr(22));
  HICON icon = LoadIconW(module_, MAKEINTRESOURCEW(1));
  ASSERT_NE(icon, nullptr);
  plat::IconInfo info;
  ASSERT_TRUE(plat::IconFromHandle(icon, info));
  EXPECT_EQ(std::string(info.image.begin(), info.image.end()), ico.substr(22));
  EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(1)), icon);
  EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(2)), nullptr);
  HICON stock = LoadIconW(nullptr, IDI_APPLICATION);
  ASSERT_NE(stock, nullptr);
  ASSERT_TRUE(plat::IconFromHandle(stock, info));
  EXPECT_EQ(info.stockId, 32512);
  EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
  EXPECT_EQ(LoadCursorW(module_, MAKEINTRESOURCEW(1)), nullptr);
}

// A module file of a resource table: each resource's type, name and bytes,
// in language 0x0409.
struct Res {
  uint32_t type, name;
  std::string data;
};
std::string ModuleFile(const std::vector<Res> &res) {
  const uint32_t count = uint32_t(res.size());
  const uint32_t dataAt = uint32_t(sizeof(qxrsrc::Header) + count * sizeof(qxrsrc::Entry) + 7) & ~7u;
  std::string data, entries;
  for (const Res &r : res) {
    qxrsrc::Entry e{r.type, r.name, 0x0409, 0, uint32_t(dataAt + data.size()), uint32_t(r.data.size())};
    entries.append(reinterpret_cast<const char *>(&e), sizeof e);
    data += r.data;
    data.resize((data.size() + 7) & ~size_t(7), '\0');
  }
  qxrsrc::Header h{qxrsrc::kMagic, qxrsrc::kVersion, uint32_t(dataAt + data.size()), count, sizeof(qxrsrc::Header)};
  std::string table = std::string(reinterpret_cast<const char *>(&h), sizeof h) + entries;
  table.resize(dataAt, '\0');
  return qxtest::ModuleFileWithResources(table + data);
}

// An icon image of `bytes` bytes: a 32-bit DIB of red pixels and a clear
// mask (a cursor's is this after its hot spot).
std::string IconImage(int32_t width, int32_t height, size_t bytes) {
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::string s(reinterpret_cast<const char *>(&h), sizeof h);
  for (size_t i = 0; s.size() < bytes; ++i) s += i % 4 == 2 ? '\xff' : '\0';
  return s;
}

// A group directory (type 1 icon, 2 cursor) of one image.
std::string IconGroup(WORD type, WORD id, size_t bytes) {
  const uint8_t g[] = {0, 0, uint8_t(type), 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0, uint8_t(bytes), uint8_t(bytes >> 8), 0, 0, uint8_t(id), 0};
  return std::string(reinterpret_cast<const char *>(g), sizeof g);
}

// An icon's or a cursor's image is read within its own resource: one whose
// header claims more rows than the resource holds is not drawn, directly or
// through a dialog's icon control, and nothing past it is read (the
// sanitizer watches); a whole one is drawn.
TEST_F(ResourceTest, IconAndCursorImagesAreReadWithinTheirResources) {
  const std::string shortImage = IconImage(2048, 4096, 48), whole = IconImage(2, 4, 40 + 16 + 8);
  const std::string hotSpot("\1\0\1\0", 4);
  root().writeFile("Windows/Icons.dll",
                   ModuleFile({
                       {3, 1, shortImage},           {14, 1, IconGroup(1, 1, shortImage.size())},
                       {3, 2, whole},                {14, 2, IconGroup(1, 2, whole.size())},
                       {1, 3, hotSpot + shortImage}, {12, 3, IconGroup(2, 3, hotSpot.size() + shortImage.size())},
                       {1, 4, hotSpot + whole},      {12, 4, IconGroup(2, 4, hotSpot.size() + whole.size())},
                   }));
  HMODULE m = LoadLibraryExW(u"C:\\Windows\\Icons.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);

  struct Case {
    const char *what;
    HICON icon;
    bool drawn;
  } cases[] = {
      {"short icon", LoadIconW(m, MAKEINTRESOURCEW(1)), false},
      {"whole icon", LoadIconW(m, MAKEINTRESOURCEW(2)), true},
      {"short cursor", LoadCursorW(m, MAKEINTRESOURCEW(3)), false},
      {"whole cursor", LoadCursorW(m, MAKEINTRESOURCEW(4)), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.icon, nullptr);
    gditest::Canvas canvas(4, 4);
    EXPECT_EQ(DrawIconEx(canvas.dc, 0, 0, c.icon, 2, 2, 0, nullptr, 3 /* DI_NORMAL */), BOOL(c.drawn));
    EXPECT_EQ(canvas.Picture(), (std::vector<std::string>{c.drawn ? "rr.." : "....", c.drawn ? "rr.." : "....", "....", "...."}));
  }

  // A dialog whose icon control names the short icon: its header, then only
  // the sample's icon item (offset 160), with the title ordinal made 1.
  std::vector<uint8_t> dialog(kSampleDialog, kSampleDialog + 76);
  dialog[16] = 1;
  dialog.insert(dialog.end(), kSampleDialog + 160, kSampleDialog + sizeof kSampleDialog);
  dialog[76 + 30] = 1;
  dialog[76 + 31] = 0;
  HWND window = CreateDialogIndirectParamW(m, reinterpret_cast<LPCDLGTEMPLATEW>(dialog.data()), nullptr,
                                           [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendDlgItemMessageW(window, 1002, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(cases[0].icon));
  EXPECT_TRUE(platui::SavePng(window, root().host("dialog.png")));
  DestroyWindow(window);
  EXPECT_TRUE(FreeLibrary(m));
}

struct Collected {
  std::vector<std::string> items;
  size_t stopAfter = 100;
};
std::string Describe(LPCWSTR v) {
  return IS_INTRESOURCE(v) ? std::to_string(LOWORD(reinterpret_cast<ULONG_PTR>(v))) : plat::ToUtf8(v);
}
BOOL CALLBACK OnType(HMODULE, LPWSTR type, LONG_PTR p) {
  auto *c = reinterpret_cast<Collected *>(p);
  c->items.push_back(Describe(type));
  return c->items.size() < c->stopAfter;
}
BOOL CALLBACK OnName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR p) {
  reinterpret_cast<Collected *>(p)->items.push_back(Describe(name));
  return TRUE;
}
BOOL CALLBACK OnLang(HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR p) {
  reinterpret_cast<Collected *>(p)->items.push_back(std::to_string(lang));
  return TRUE;
}

TEST_F(ResourceTest, EnumerationOrder) {
  Collected types;
  EXPECT_TRUE(EnumResourceTypesW(module_, OnType, reinterpret_cast<LONG_PTR>(&types)));
  EXPECT_EQ(types.items, (std::vector<std::string>{"QXDATA", "2", "3", "5", "6", "14", "16", "258", "272"}));
  Collected first;
  first.stopAfter = 2;
  SetLastError(0);
  EXPECT_FALSE(EnumResourceTypesW(module_, OnType, reinterpret_cast<LONG_PTR>(&first)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_ENUM_USER_STOP));
  EXPECT_EQ(first.items.size(), 2u);

  Collected names;
  EXPECT_TRUE(EnumResourceNamesW(module_, RT_STRING, OnName, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(names.items, (std::vector<std::string>{"1", "2", "3", "126"}));
  Collected named;
  EXPECT_TRUE(EnumResourceNamesW(module_, u"qxdata", OnName, reinterpret_cast<LONG_PTR>(&named)));
  EXPECT_EQ(named.items, (std::vector<std::string>{"TABLE"}));
  Collected langs;
  EXPECT_TRUE(EnumResourceLanguagesW(module_, RT_STRING, MAKEINTRESOURCEW(1), OnLang, reinterpret_cast<LONG_PTR>(&langs)));
  EXPECT_EQ(langs.items, (std::vector<std::string>{"1031", "1033"}));
  SetLastError(0);
  EXPECT_FALSE(EnumResourceNamesW(module_, MAKEINTRESOURCEW(99), OnName, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // The platform's own system modules carry no resources.
  SetLastError(0);
  EXPECT_FALSE(EnumResourceTypesW(GetModuleHandleW(u"kernel32.dll"), OnType, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST_F(ResourceTest, DataFileLoadReadsResourcesWithoutRunningTheModule) {
  fs::copy_file(QX_RESMOD_FILE, fs::path(root().path()) / "Windows/Other.dll");
  HMODULE h = LoadLibraryExW(u"C:\\WINDOWS\\other.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h, module_);
  EXPECT_EQ(GetProcAddress(h, "ResModAdd"), nullptr);
  WCHAR buf[32];
  EXPECT_EQ(LoadStringW(h, 2014, buf, 32), 10);
  EXPECT_EQ(Bytes(h, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(272)), ReadSource("blob.bin"));
  EXPECT_EQ(GetModuleFileNameW(h, buf, 32), 0u); // not a module of the process
  EXPECT_EQ(GetModuleHandleW(u"other.dll"), nullptr);
  // A data-file load of a loaded module is that module.
  EXPECT_EQ(LoadLibraryExW(u"qxresmod.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), module_);
  FreeLibrary(module_);
  EXPECT_TRUE(FreeLibrary(h));
}

uint16_t W16(const uint8_t *p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}

TEST_F(ResourceTest, VersionInformationOfAModuleFile) {
  FreeLibrary(module_); // read from the file, not from the loaded module
  module_ = nullptr;
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeW(u"c:\\windows\\SYSTEM32\\qxresmod.DLL", &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<uint8_t> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(u"c:\\windows\\SYSTEM32\\qxresmod.DLL", 0, size, data.data()));

  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), u"\\", reinterpret_cast<LPVOID *>(&fixed), &len));
  EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed->dwStrucVersion, VS_FFI_STRUCVERSION);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);
  EXPECT_EQ(fixed->dwFileOS, VOS_NT_WINDOWS32);

  WORD *translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID *>(&translation), &len));
  ASSERT_EQ(len, 8u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04b0);
  EXPECT_EQ(translation[2], 0x0411);
  EXPECT_EQ(translation[3], 0x03a4);

  struct Case {
    const char16_t *path;
    const char16_t *value;
  } cases[] = {
      {u"\\StringFileInfo\\040904b0\\FileDescription", u"Resource test module"},
      {u"\\StringFileInfo\\040904B0\\fileversion", u"1.2.3.4"},
      {u"\\StringFileInfo\\041103a4\\FileDescription", u"Second description"},
      {u"\\StringFileInfo\\041103a4\\FileVersion", nullptr},
      {u"\\StringFileInfo\\04090000\\FileDescription", nullptr},
  };
  for (auto &c : cases) {
    LPWSTR text = nullptr;
    BOOL ok = VerQueryValueW(data.data(), c.path, reinterpret_cast<LPVOID *>(&text), &len);
    if (!c.value) {
      EXPECT_FALSE(ok) << plat::ToUtf8(c.path);
      continue;
    }
    ASSERT_TRUE(ok) << plat::ToUtf8(c.path);
    EXPECT_EQ(std::u16string(text), c.value);
    EXPECT_EQ(len, std::u16string(c.value).size() + 1);
  }

  // The A forms give the texts in the ANSI code page.
  DWORD sizeA = GetFileVersionInfoSizeA("C:\\Windows\\System32\\QXRESMOD.DLL", nullptr);
  ASSERT_GT(sizeA, 0u);
  std::vector<uint8_t> dataA(sizeA);
  ASSERT_TRUE(GetFileVersionInfoA("C:\\Windows\\System32\\QXRESMOD.DLL", 0, sizeA, dataA.data()));
  char *ansi = nullptr;
  ASSERT_TRUE(VerQueryValueA(dataA.data(), "\\StringFileInfo\\041103a4\\FileDescription", reinterpret_cast<LPVOID *>(&ansi), &len));
  EXPECT_STREQ(ansi, "Second description");
  EXPECT_EQ(len, 19u);
  ASSERT_TRUE(VerQueryValueA(dataA.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID *>(&translation), &len));
  EXPECT_EQ(len, 8u);

  // A buffer cut short still answers what it holds and nothing beyond.
  std::vector<uint8_t> cut(120);
  ASSERT_TRUE(GetFileVersionInfoW(u"qxresmod.dll", 0, DWORD(cut.size()), cut.data()));
  EXPECT_TRUE(VerQueryValueW(cut.data(), u"\\", reinterpret_cast<LPVOID *>(&fixed), &len));
  EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID *>(&translation), &len));
}

TEST_F(ResourceTest, VersionErrors) {
  fs::copy_file(QX_INITFAIL_FILE, fs::path(root().path()) / "Windows/System32/plain.dll");
  root().writeFile("Windows/System32/text.dll", "not a module");
  struct Case {
    const char16_t *file;
    DWORD error;
  } cases[] = {
      {u"C:\\Windows\\System32\\plain.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"C:\\Windows\\System32\\absent.dll", ERROR_FILE_NOT_FOUND},
      {u"C:\\Windows\\System32\\text.dll", ERROR_BAD_EXE_FORMAT},
  };
  for (auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(c.file, nullptr), 0u) << plat::ToUtf8(c.file);
    EXPECT_EQ(GetLastError(), c.error) << plat::ToUtf8(c.file);
  }
  // Nothing is left loaded by the look-ups.
  EXPECT_EQ(GetModuleHandleW(u"plain.dll"), nullptr);
}

// The program's own version resource, structure checked field by field
// against offsets worked out by hand from the VS_VERSIONINFO layout.
TEST_F(ResourceTest, ProgramVersionResourceLayout) {
  PlatSetProgramPath(u"C:\\Tools\\Platform.exe");
  DWORD size = GetFileVersionInfoSizeW(u"c:\\tools\\PLATFORM.EXE", nullptr);
  ASSERT_GE(size, 292u);
  std::vector<uint8_t> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(u"c:\\tools\\PLATFORM.EXE", 0, size, data.data()));
  const uint8_t *p = data.data();
  struct Node {
    size_t at;
    uint16_t length, valueLength, type;
    const char16_t *key;
  } nodes[] = {
      {0, 292, 52, 0, u"VS_VERSION_INFO"}, {92, 130, 0, 1, u"StringFileInfo"}, {128, 94, 0, 1, u"040904e4"},
      {152, 70, 15, 1, u"FileDescription"}, {224, 68, 0, 1, u"VarFileInfo"},    {256, 36, 4, 0, u"Translation"},
  };
  for (auto &n : nodes) {
    EXPECT_EQ(W16(p, n.at), n.length) << plat::ToUtf8(n.key);
    EXPECT_EQ(W16(p, n.at + 2), n.valueLength) << plat::ToUtf8(n.key);
    EXPECT_EQ(W16(p, n.at + 4), n.type) << plat::ToUtf8(n.key);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(p + n.at + 6)), n.key);
  }
  uint32_t signature;
  std::memcpy(&signature, p + 40, 4);
  EXPECT_EQ(signature, VS_FFI_SIGNATURE);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(p + 192)), u"Platform tests");
  EXPECT_EQ(W16(p, 288), 0x0409);
  EXPECT_EQ(W16(p, 290), 0x04e4);
}

// A version resource whose root claims more bytes than the resource holds:
// copied into a buffer of exactly its size, the walk ends with "not found"
// and reads nothing past the copy (the sanitizer watches the buffer's end).
TEST_F(ResourceTest, VersionRootLongerThanItsResourceIsNotWalked) {
  fs::copy_file(QX_BADVER_FILE, fs::path(root().path()) / "Windows/System32/badver.dll");
  DWORD size = GetFileVersionInfoSizeW(u"C:\\Windows\\System32\\badver.dll", nullptr);
  ASSERT_GT(size, 4u);
  for (DWORD give : {(size - 4) / 2, size}) {
    SCOPED_TRACE(give);
    std::vector<uint8_t> data(give);
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\Windows\\System32\\badver.dll", 0, give, data.data()));
    LPVOID value = nullptr;
    UINT len = 7;
    SetLastError(0);
    EXPECT_FALSE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904e4\\FileDescription", &value, &len));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(len, 0u);
    EXPECT_FALSE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904e4\\FileDescription", &value, &len));
  }
}

// A block of exactly the resource's size, filled by the call or copied from
// a larger block: the ANSI text comes back without anything read or written
// past the block (the sanitizer watches its end), and the block is unchanged.
TEST_F(ResourceTest, AnsiTextOfABlockOfExactlyTheResourceSize) {
  const char16_t *file = u"C:\\Windows\\System32\\QXRESMOD.DLL";
  DWORD size = GetFileVersionInfoSizeW(file, nullptr);
  ASSERT_GT(size, 6u);
  std::vector<uint8_t> full(size);
  ASSERT_TRUE(GetFileVersionInfoW(file, 0, size, full.data()));
  const WORD resourceSize = W16(full.data(), 0);
  ASSERT_LT(resourceSize, size);
  for (bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "copied" : "filled");
    std::vector<uint8_t> exact(resourceSize);
    if (copied) {
      std::memcpy(exact.data(), full.data(), resourceSize);
    } else {
      ASSERT_TRUE(GetFileVersionInfoW(file, 0, resourceSize, exact.data()));
    }
    const std::vector<uint8_t> before = exact;
    char *ansi = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(exact.data(), "\\StringFileInfo\\041103a4\\FileDescription", reinterpret_cast<LPVOID *>(&ansi), &len));
    EXPECT_STREQ(ansi, "Second description");
    EXPECT_EQ(len, 19u);
    EXPECT_TRUE(ansi < reinterpret_cast<char *>(exact.data()) || ansi >= reinterpret_cast<char *>(exact.data()) + 2 * size);
    EXPECT_EQ(exact, before);
  }
  // In the large block, neither is the room behind the resource written,
  // nor does a text go when another is asked for.
  const std::vector<uint8_t> before = full;
  char *second = nullptr, *first = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(full.data(), "\\StringFileInfo\\041103a4\\FileDescription", reinterpret_cast<LPVOID *>(&second), &len));
  ASSERT_TRUE(VerQueryValueA(full.data(), "\\StringFileInfo\\040904b0\\FileDescription", reinterpret_cast<LPVOID *>(&first), &len));
  EXPECT_STREQ(second, "Second description");
  EXPECT_STREQ(first, "Resource test module");
  EXPECT_EQ(full, before);
}

// A caller's block made where a block GetFileVersionInfo filled lay (its
// memory freed and taken again) holds only what its own root claims: the
// ANSI query reads and writes nothing past it, whatever the earlier fill
// left there (the sanitizer watches the bytes behind it).
TEST_F(ResourceTest, AnsiQueryOfABlockMadeWhereAFilledOneLay) {
  const char16_t *file = u"C:\\Windows\\System32\\QXRESMOD.DLL";
  const DWORD size = GetFileVersionInfoSizeW(file, nullptr);
  ASSERT_GT(size, 6u);
  std::vector<uint8_t> memory(size);
  ASSERT_TRUE(GetFileVersionInfoW(file, 0, size, memory.data()));
  const WORD resourceSize = W16(memory.data(), 0);
  ASSERT_LT(resourceSize, size);
  // The caller's block: the resource's bytes, then memory not its own.
  const std::vector<uint8_t> behind(memory.begin() + resourceSize, memory.end());
  ASAN_POISON_MEMORY_REGION(memory.data() + resourceSize, size - resourceSize);
  char *ansi = nullptr;
  UINT len = 0;
  const BOOL ok =
      VerQueryValueA(memory.data(), "\\StringFileInfo\\041103a4\\FileDescription", reinterpret_cast<LPVOID *>(&ansi), &len);
  ASAN_UNPOISON_MEMORY_REGION(memory.data() + resourceSize, size - resourceSize);
  ASSERT_TRUE(ok);
  EXPECT_STREQ(ansi, "Second description");
  EXPECT_EQ(len, 19u);
  EXPECT_EQ(std::vector<uint8_t>(memory.begin() + resourceSize, memory.end()), behind);
}

// A version block of one text value, "\T": the root (key "R", no value)
// and its one child.
std::vector<uint8_t> TextBlock(const std::string &text) {
  const size_t child = 12 + 2 * (text.size() + 1), root = 12 + child;
  std::vector<uint8_t> b(root, 0);
  auto put = [&](size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
  put(0, uint16_t(root));
  put(6, u'R');
  put(12, uint16_t(child));
  put(14, uint16_t(text.size() + 1));
  put(16, 1);
  put(18, u'T');
  for (size_t i = 0; i < text.size(); ++i) put(24 + 2 * i, uint8_t(text[i]));
  return b;
}

// VerQueryValueA's texts stay valid as long as the caller's blocks: many
// blocks of distinct texts queried on two threads at once, every pointer
// still reads its own block's text after all the queries (the sanitizer
// watches freed memory). The texts' room is capped: in a child process,
// whose texts go with it, texts fill it up to near a mebibyte, then a new
// text fails with ERROR_NOT_ENOUGH_MEMORY while those kept are still
// answered where they were.
TEST_F(ResourceTest, AnsiVersionTextsStayValidWithinACappedRoom) {
  struct Query {
    std::string text;
    std::vector<uint8_t> block;
    char *ansi = nullptr;
    UINT len = 0;
  };
  constexpr int kThreads = 2, kBlocks = 150;
  std::vector<std::vector<Query>> queries(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kBlocks; ++i) {
      const std::string text = "thread " + std::to_string(t) + " block " + std::to_string(i);
      queries[t].push_back({text, TextBlock(text)});
    }
  std::vector<std::thread> threads;
  for (auto &mine : queries)
    threads.emplace_back([&mine] {
      for (Query &q : mine) VerQueryValueA(q.block.data(), "\\T", reinterpret_cast<LPVOID *>(&q.ansi), &q.len);
    });
  for (std::thread &t : threads) t.join();
  for (auto &mine : queries)
    for (Query &q : mine) {
      ASSERT_NE(q.ansi, nullptr) << q.text;
      EXPECT_STREQ(q.ansi, q.text.c_str());
      EXPECT_EQ(q.len, q.text.size() + 1);
    }

  constexpr size_t kLong = 30000;
  qxtest::RunInChildren(1, [&](int) {
    std::vector<uint8_t> block = TextBlock(std::string(kLong, '-'));
    auto query = [&](size_t i, char **text) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%06zu", i); // text i begins with i
      for (int k = 0; k < 6; ++k) block[24 + 2 * k] = uint8_t(digits[k]);
      UINT len = 0;
      SetLastError(0);
      return VerQueryValueA(block.data(), "\\T", reinterpret_cast<LPVOID *>(text), &len) && len == kLong + 1 &&
             std::strlen(*text) == kLong && std::memcmp(*text, digits, 6) == 0;
    };
    char *first = nullptr, *text = nullptr;
    if (!query(0, &first)) return false;
    size_t kept = 1;
    while (kept <= (1 << 20) / kLong && query(kept, &text)) ++kept;
    const DWORD error = GetLastError();
    char *again = nullptr;
    return kept * (kLong + 1) <= (1 << 20) && kept * (kLong + 1) > (1 << 20) - (128 << 10) &&
           error == ERROR_NOT_ENOUGH_MEMORY && query(0, &again) && again == first && query(kept - 1, &text);
  });
}

// The resource and version calls answer ERROR_NOT_ENOUGH_MEMORY when a C++
// allocation fails, each allocation failed in turn, and leave nothing held:
// the same call then answers in full, and the module they opened goes when
// its last handle is freed.
TEST_F(ResourceTest, CallsOutOfMemoryFailWithNotEnoughMemory) {
  const DWORD size = GetFileVersionInfoSizeW(u"qxresmod.dll", nullptr);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> filled(size);
  ASSERT_TRUE(GetFileVersionInfoW(u"qxresmod.dll", 0, size, filled.data()));
  // A text no other query made: the call keeps it anew.
  const std::vector<uint8_t> block = TextBlock("text of the out-of-memory test");
  std::vector<uint8_t> copy(size);
  // Each call allocates nothing itself besides the call it makes.
  struct Case {
    const char *name;
    std::function<bool()> call;     // true when it answered in full
    std::function<void()> before{}; // run unfailed before each try
  } cases[] = {
      {"VerQueryValueA",
       [&] {
         char *text = nullptr;
         UINT len = 0;
         return VerQueryValueA(block.data(), "\\T", reinterpret_cast<LPVOID *>(&text), &len) &&
                std::strcmp(text, "text of the out-of-memory test") == 0 && len == 31;
       }},
      {"GetFileVersionInfoSizeA", [&] { return GetFileVersionInfoSizeA("C:\\Windows\\System32\\QXRESMOD.DLL", nullptr) == size; }},
      {"GetFileVersionInfoA",
       [&] {
         std::fill(copy.begin(), copy.end(), 0);
         return GetFileVersionInfoA("qxresmod.dll", 0, size, copy.data()) && copy == filled;
       }},
      {"LoadStringA",
       [&] {
         char text[32] = "x";
         return LoadStringA(module_, 2014, text, 32) == 10 && text[10] == 0;
       }},
      {"FindResourceW", [&] { return FindResourceW(module_, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(272)) != nullptr; }},
      {"LoadIconW",
       [&] { return LoadIconW(module_, MAKEINTRESOURCEW(1)) != nullptr; },
       // a module loaded afresh, whose icons are not made yet
       [&] {
         FreeLibrary(module_);
         module_ = LoadLibraryW(u"QXRESMOD.DLL");
       }},
  };
  for (const Case &c : cases) {
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ": allocation " + std::to_string(n));
      ASSERT_LT(n, 500u);
      if (c.before) c.before();
      ASSERT_NE(module_, nullptr);
      bool ok, failed;
      DWORD error;
      {
        qxtest::FailingNew fail(n);
        SetLastError(0);
        ok = c.call();
        error = GetLastError();
        failed = fail.failed();
      }
      if (!ok) {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      }
      ASSERT_TRUE(c.call());
      if (!failed) {
        EXPECT_TRUE(ok);
        EXPECT_GT(n, 1u); // the call allocates: the points before were failed
        break;
      }
    }
  }
  FreeLibrary(module_);
  module_ = nullptr;
  EXPECT_EQ(GetModuleHandleW(u"qxresmod.dll"), nullptr);
}

// Icons and cursors go with their module: modules of distinct images, each
// loaded, its icon drawn and then unloaded, leave the heap as it was; the
// handle of an unloaded module's icon draws nothing and is never handed out
// again.
TEST_F(ResourceTest, IconsGoWithTheirModule) {
  constexpr size_t kImageBytes = 16 * 1024;
  constexpr int kModules = 16;
  std::set<HICON> handles;
  size_t heapAtStart = 0;
  for (int i = 0; i < kModules; ++i) {
    SCOPED_TRACE(i);
    std::string image = IconImage(2, 4, kImageBytes);
    std::memcpy(image.data() + kImageBytes - sizeof i, &i, sizeof i); // distinct images
    root().writeFile("Windows/Icons.dll", ModuleFile({{3, 1, image}, {14, 1, IconGroup(1, 1, image.size())},
                                                      {1, 2, std::string("\1\0\1\0", 4) + image}, {12, 2, IconGroup(2, 2, image.size() + 4)}}));
    HMODULE m = LoadLibraryExW(u"C:\\Windows\\Icons.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(m, nullptr);
    HICON icon = LoadIconW(m, MAKEINTRESOURCEW(1));
    HCURSOR cursor = LoadCursorW(m, MAKEINTRESOURCEW(2));
    gditest::Canvas canvas(2, 2);
    for (HICON h : {icon, HICON(cursor)}) {
      ASSERT_NE(h, nullptr);
      EXPECT_TRUE(handles.insert(h).second);
      EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, h, 2, 2, 0, nullptr, 3 /* DI_NORMAL */));
    }
    EXPECT_TRUE(FreeLibrary(m));
    for (HICON h : {icon, HICON(cursor)}) {
      EXPECT_FALSE(DrawIconEx(canvas.dc, 0, 0, h, 2, 2, 0, nullptr, 3));
    }
    if (i == 0) heapAtStart = HeapInUse();
  }
  if (heapAtStart) {
    EXPECT_LT(HeapInUse(), heapAtStart + kImageBytes);
  }
}

TEST(ResourceTable, MalformedTablesAreRefused) {
  // A table of one entry: type 10, name 1, language 1033, 4 bytes of data.
  std::vector<uint8_t> blob(48, 0);
  qxrsrc::Header h{qxrsrc::kMagic, qxrsrc::kVersion, 48, 1, 20};
  qxrsrc::Entry e{10, 1, 1033, 0, 40, 4};
  std::memcpy(blob.data(), &h, sizeof h);
  std::memcpy(blob.data() + 20, &e, sizeof e);
  plat::ResTable t;
  ASSERT_TRUE(t.Parse(blob.data(), blob.size()));
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].data, blob.data() + 40);

  struct Case {
    const char *what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"magic", 0, 0x12345678},        {"total beyond blob", 8, 64},      {"entry count", 12, 3},
      {"data beyond total", 32, 46},   {"data size", 36, 9},              {"id zero", 20, 0},
      {"id too large", 24, 0x10000},   {"name offset", 24, 0x80000000u | 47}, {"misaligned data", 32, 42},
  };
  for (auto &c : cases) {
    std::vector<uint8_t> bad = blob;
    std::memcpy(bad.data() + c.offset, &c.value, 4);
    plat::ResTable r;
    EXPECT_FALSE(r.Parse(bad.data(), bad.size())) << c.what;
    EXPECT_TRUE(r.entries.empty()) << c.what;
  }
  // A table at a misaligned address would misalign every block in it.
  std::vector<uint8_t> shifted(blob.size() + 8);
  std::memcpy(shifted.data() + 4, blob.data(), blob.size());
  plat::ResTable r;
  EXPECT_FALSE(r.Parse(shifted.data() + 4, blob.size()));
}

} // namespace
