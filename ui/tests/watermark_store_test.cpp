// The watermark list of a sheet and its QXPT.INI sections.
#include <gtest/gtest.h>
#include <cstdio>
#include <vector>
#include "model_data.h"
#include "ui_fixture.h"
#include "watermark_store.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

constexpr WCHAR kSection[] = TEXT("Watermark");

// Tests write the INI section, load it into the sheet's list and compare copies of the records. A
// value has sixteen comma-separated fields: size, angle, colour, x and y offset, weight, italic,
// character set, face, reserved text, text, one field not checked here, reserved number, base
// position, trim and job information.
class WatermarkStoreTest : public qxtest::UiTest {
protected:
  // The list as records, in order.
  std::vector<WatermarkRecord> List() {
    std::vector<WatermarkRecord> out;
    // The records are copied out of the list's nodes, so a result is a snapshot: after a load or
    // store List must be called again. A list that cannot be walked gives an empty vector.
    NodeList *list = sheet_->watermarks;
    if (!NodeListBeginWalk(list)) return out;
    while (BYTE *p = NodeListNext(list)) out.push_back(*reinterpret_cast<WatermarkRecord *>(p));
    return out;
  }
  std::vector<std::string> Keys() {
    std::vector<std::string> out;
    for (const auto &r : List()) out.push_back(Narrow(r.key));
    return out;
  }
};

TEST_F(WatermarkStoreTest, RoundTripThroughTheIniFile) {
  SheetState *s = MakeSheet();
  // The larger key stands first on purpose: the list and the saved section must keep file order,
  // not sort by key.
  WriteIniSection(kSection, "W0000100=72,45,12632256,10,-20,700,1,0,Arial,,CONFIDENTIAL,,,3,2,0\n"
                            "W0000007=96,-30,255,0,-200,400,0,128,Times New Roman,,DRAFT,,,7,0,0\n");
  ASSERT_EQ(LoadWatermarks(s), 0);
  std::vector<WatermarkRecord> list = List();
  // Two stored watermarks and the none entry, which each successful load puts in front.
  ASSERT_EQ(list.size(), 3u);
  // The none entry first: the model's defaults, no key, no text.
  const DefaultSettings *d = FindModelDefaults(s->devModePrivate->modelName);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Narrow(list[0].key), "");
  EXPECT_EQ(Narrow(list[0].text), "");
  EXPECT_EQ(Narrow(list[0].face), Narrow(d->UDszFont));
  EXPECT_EQ(list[0].size, 60);
  EXPECT_EQ(list[0].colour, 0x0000FFu);
  EXPECT_EQ(list[0].reservedNumber, 300);
  // Then the stored ones in file order.
  const WatermarkRecord &a = list[1];
  EXPECT_EQ(Narrow(a.key), "W0000100");
  EXPECT_EQ(a.size, 72);
  EXPECT_EQ(a.angle, 45);
  EXPECT_EQ(a.colour, 12632256u);
  EXPECT_EQ(a.xOffset, 10);
  EXPECT_EQ(a.yOffset, -20);
  EXPECT_EQ(a.weight, 700);
  EXPECT_EQ(a.italic, 1);
  EXPECT_EQ(Narrow(a.face), "Arial");
  EXPECT_EQ(Narrow(a.text), "CONFIDENTIAL");
  EXPECT_EQ(a.basePosition, 3);
  EXPECT_EQ(a.trim, 2);
  EXPECT_EQ(list[2].charSet, 128);
  EXPECT_EQ(Narrow(list[2].key), "W0000007");

  // Saving rewrites the section from the list; the none entry is not written.
  WriteIniSection(kSection, "W9999999=1,0,0,0,0,0,0,0,X,,gone,,,0,0,0\n");
  SaveWatermarks(s);
  EXPECT_EQ(IniKeys(kSection), "W0000100|W0000007");
  EXPECT_EQ(IniValue(kSection, TEXT("W0000100")), "72,45,12632256,10,-20,700,1,0,Arial,,CONFIDENTIAL,,,3,2,0");
  EXPECT_EQ(IniValue(kSection, TEXT("W0000007")), "96,-30,255,0,-200,400,0,128,Times New Roman,,DRAFT,,,7,0,0");
}

TEST_F(WatermarkStoreTest, ValuesAreClampedAndShortValuesReadAsZero) {
  SheetState *s = MakeSheet();
  // The first two lines go beyond both ends of the ranges: size 1 to 600, angle -180 to 180,
  // offsets -1000 to 1000. The second also stops after five fields.
  WriteIniSection(kSection, "W0000001=0,400,16777216,5000,-5000,400,0,0,Arial,,A,,,0,0,0\n"
                            "W0000002=601,-400,-1,-1001,1001\n"
                            "W0000003=65537,x,junk\n");
  ASSERT_EQ(LoadWatermarks(s), 0);
  std::vector<WatermarkRecord> list = List();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1].size, 1);
  EXPECT_EQ(list[1].angle, 180);
  // 16777216 is 0x1000000, one above the largest colour. It is limited to 0xFFFFFF; masking to 24
  // bits would give 0. The -1 of the next record ends at the same limit.
  EXPECT_EQ(list[1].colour, 0xFFFFFFu);
  EXPECT_EQ(list[1].xOffset, 1000);
  EXPECT_EQ(list[1].yOffset, -1000);
  EXPECT_EQ(list[2].size, 600);
  // Stored angles stop at the limit instead of wrapping round: -400 becomes -180, not -40.
  EXPECT_EQ(list[2].angle, -180);
  EXPECT_EQ(list[2].colour, 0xFFFFFFu);
  EXPECT_EQ(list[2].xOffset, -1000);
  EXPECT_EQ(list[2].yOffset, 1000);
  EXPECT_EQ(Narrow(list[2].face), "");
  EXPECT_EQ(Narrow(list[2].text), "");
  EXPECT_EQ(list[2].basePosition, 0);
  // 65537 taken as 16 bits is 1; unreadable numbers are 0.
  EXPECT_EQ(list[3].size, 1);
  EXPECT_EQ(list[3].angle, 0);
  EXPECT_EQ(list[3].colour, 0u);
}

TEST_F(WatermarkStoreTest, OversizedStringsAreCutToTheirFields) {
  SheetState *s = MakeSheet();
  std::string face(40, 'F'), reserved(40, 'R'), text(100, 'T');
  WriteIniSection(kSection, "W0000001=10,0,0,0,0,400,0,0," + face + "," + reserved + "," + text + ",,77,5,1,0\n");
  ASSERT_EQ(LoadWatermarks(s), 0);
  std::vector<WatermarkRecord> list = List();
  ASSERT_EQ(list.size(), 2u);
  const WatermarkRecord &r = list[1];
  // Each string keeps one place for its terminator: 31 characters of face and reserved text, 63 of
  // text.
  EXPECT_EQ(Narrow(r.face), std::string(31, 'F'));
  EXPECT_EQ(Narrow(r.reservedText), std::string(31, 'R'));
  EXPECT_EQ(Narrow(r.text), std::string(63, 'T'));
  // The fields after the strings keep the value's own numbers.
  EXPECT_EQ(r.weight, 400);
  EXPECT_EQ(r.reservedNumber, 77);
  EXPECT_EQ(r.basePosition, 5);
  EXPECT_EQ(r.trim, 1);
  // The reserved bytes stay zero, so nothing of the cut strings has run into them.
  for (BYTE b : r.reserved422) EXPECT_EQ(b, 0);
}

TEST_F(WatermarkStoreTest, OnlySixteenKeysAreRead) {
  SheetState *s = MakeSheet();
  std::string lines;
  // The loop makes the keys W0000011 to W0000030, since 10 + i has two digits throughout.
  for (int i = 1; i <= 20; ++i) lines += "W00000" + std::to_string(10 + i) + "=10,0,0,0,0,400,0,0,Arial,,T,,,0,0,0\n";
  WriteIniSection(kSection, lines);
  ASSERT_EQ(LoadWatermarks(s), 0);
  std::vector<std::string> keys = Keys();
  // Sixteen stored records and the none entry; the last one read is number 10 + 16 = 26.
  ASSERT_EQ(keys.size(), 17u);
  EXPECT_EQ(keys[1], "W0000011");
  EXPECT_EQ(keys[16], "W0000026");
  SaveWatermarks(s);
  // Saving writes back what was loaded, so the keys beyond the sixteenth disappear from the file
  // as well.
  EXPECT_EQ(IniValue(kSection, TEXT("W0000027")), "");
  EXPECT_EQ(IniValue(kSection, TEXT("W0000026")), "10,0,0,0,0,400,0,0,Arial,,T,,,0,0,0");
}

TEST_F(WatermarkStoreTest, NewKeysFromTheTextAndChangesCompared) {
  SheetState *s = MakeSheet();
  WriteIniSection(kSection, "");
  ASSERT_EQ(LoadWatermarks(s), 0);
  WatermarkRecord r;
  BuildDefaultWatermark(s, r);
  CopyText(r.text, 64, TEXT("A"));
  ASSERT_EQ(StoreWatermark(s, r), 1);
  // The key is written into the caller's record. "A" has the character code 65, which gives
  // W0000065; the second record with the same text finds that key taken and gets the next number.
  EXPECT_EQ(Narrow(r.key), "W0000065");
  WatermarkRecord second;
  BuildDefaultWatermark(s, second);
  CopyText(second.text, 64, TEXT("A"));
  ASSERT_EQ(StoreWatermark(s, second), 1);
  EXPECT_EQ(Narrow(second.key), "W0000066");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"", "W0000065", "W0000066"}));

  // A change of case only is no change; another size is.
  CopyText(r.text, 64, TEXT("a"));
  // Subtracting 32 turns ASCII lower case into upper case, so the face differs from the stored one
  // in case alone, like the text.
  for (WCHAR *f = r.face; *f; ++f) *f = WCHAR(*f >= 'a' && *f <= 'z' ? *f - 32 : *f);
  EXPECT_EQ(StoreWatermark(s, r), 0);
  r.size = 99;
  // The key now exists, so the stored record is replaced rather than a new one added. The whole
  // record is taken over, including the lower-case text that did not count as a change by itself.
  EXPECT_EQ(StoreWatermark(s, r), 1);
  EXPECT_EQ(List()[1].size, 99);
  EXPECT_EQ(Narrow(List()[1].text), "a");
  // A key the list does not hold changes nothing.
  CopyText(r.key, 64, TEXT("W0000001"));
  EXPECT_EQ(StoreWatermark(s, r), 0);
  EXPECT_EQ(List().size(), 3u);
}

TEST_F(WatermarkStoreTest, ModelJobInformationWatermark) {
  SheetState *s = MakeSheet();
  // The flag is read while loading, so it must be set in the model's defaults before
  // LoadWatermarks.
  FindModelDefaults(s->devModePrivate->modelName)->UDJobInfo = 1;
  WriteIniSection(kSection, "W0000005=10,0,0,0,0,400,0,0,Arial,,Plain,,,0,0,0\n");
  ASSERT_EQ(LoadWatermarks(s), 0);
  std::vector<WatermarkRecord> list = List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Narrow(list[0].key), "");
  // The built-in one: size 50, the first 32 characters of string 1706, items 0-2 and the mark.
  EXPECT_EQ(list[1].size, 50);
  // 0x1007 is the mark 0x1000 with bits 0 to 2 set, 1 + 2 + 4 = 7. In the INI value the same
  // number appears in decimal as 4103.
  EXPECT_EQ(list[1].jobInfo, 0x1007);
  EXPECT_EQ(Narrow(list[1].text), "Job information stamp of the mod");
  EXPECT_EQ(std::string(Narrow(list[1].key)).substr(0, 1), "W");
  EXPECT_EQ(Narrow(list[2].text), "Plain");

  // A stored job-information record comes first after the none entry and
  // no second one is built.
  SaveWatermarks(s);
  WriteIniSection(kSection, "W0000005=10,0,0,0,0,400,0,0,Arial,,Plain,,,0,0,0\n"
                            "W0000009=50,0,0,0,0,400,0,0,Arial,,Stored,,,0,0,4103\n");
  ASSERT_EQ(LoadWatermarks(s), 0);
  // W0000009 is second in the file but precedes W0000005 here, because its last field marks it as
  // job information. The count stays at three, as the stored record takes the place of the
  // built-in one.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"", "W0000009", "W0000005"}));

  // Without the model's job-information watermark such records are dropped.
  FindModelDefaults(s->devModePrivate->modelName)->UDJobInfo = 0;
  // The section is unchanged since the last load; the different list comes from the model flag
  // alone.
  ASSERT_EQ(LoadWatermarks(s), 0);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"", "W0000005"}));
}

TEST_F(WatermarkStoreTest, JobInformationLibraryPresent) {
  // The model names a job-information watermark library that is installed:
  // stored job-information records are dropped and none is built.
  WriteDriverFile("QXWMK.CAP", "[Capability]\nVarnoth QX-C3500 PCL=QXC3500\n[QXC3500]\nJobInfoWMK=qxwmkstamp.dll\n");
  WriteDriverFile("qxwmkstamp.dll", "stand-in");
  SheetState *s = MakeSheet();
  s->printer = AddPrinter(qxtest::kModelA, "QXWMK.CAP");
  ASSERT_NE(s->printer, nullptr);
  FindModelDefaults(s->devModePrivate->modelName)->UDJobInfo = 1;
  WriteIniSection(kSection, "W0000005=10,0,0,0,0,400,0,0,Arial,,Plain,,,0,0,0\n"
                            "W0000009=50,0,0,0,0,400,0,0,Arial,,Stored,,,0,0,4103\n");
  ASSERT_EQ(LoadWatermarks(s), 0);
  EXPECT_TRUE(g_jobInfoWmkLibraryPresent);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"", "W0000005"}));
  // Without the library file the stored one is kept again.
  std::remove(root().host(DriverFile("qxwmkstamp.dll")).c_str());
  ASSERT_EQ(LoadWatermarks(s), 0);
  EXPECT_FALSE(g_jobInfoWmkLibraryPresent);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"", "W0000009", "W0000005"}));
}

TEST_F(WatermarkStoreTest, ChosenWatermarkIntoTheDevMode) {
  SheetState *s = MakeSheet();
  WriteIniSection(kSection, "W0000100=72,45,12632256,10,-20,700,1,2,Arial,,CONFIDENTIAL,,,3,2,0\n");
  ASSERT_EQ(LoadWatermarks(s), 0);
  DevModePrivate *p = s->devModePrivate;
  // A nonzero first character makes it visible that copying a watermark empties the second face
  // name.
  p->stampFontFace2[0] = 'x';
  CopyWatermarkToDevMode(p, List()[1], TRUE);
  EXPECT_EQ(p->watermarkFlagWord & 1, 1);
  EXPECT_EQ(Narrow(p->watermarkName), "W0000100");
  EXPECT_EQ(Narrow(p->stampText), "CONFIDENTIAL");
  EXPECT_EQ(Narrow(p->stampFontFace), "Arial");
  EXPECT_EQ(p->stampFontFace2[0], 0);
  EXPECT_EQ(p->stampFontSize, 72);
  EXPECT_EQ(p->stampAngle, 45);
  EXPECT_EQ(p->stampColour, 12632256u);
  EXPECT_EQ(p->stampXOffset, 10);
  EXPECT_EQ(p->stampYOffset, -20);
  EXPECT_EQ(p->stampWeight, 700);
  EXPECT_EQ(p->stampItalic, 1);
  EXPECT_EQ(p->stampCharSet, 2);
  EXPECT_EQ(p->watermarkPosition, 3);
  EXPECT_EQ(p->watermarkFrame, 2);
  // FALSE clears bit 0 of the flag word, and the none entry's empty key empties the watermark
  // name.
  CopyWatermarkToDevMode(p, List()[0], FALSE);
  EXPECT_EQ(p->watermarkFlagWord & 1, 0);
  EXPECT_EQ(Narrow(p->watermarkName), "");
}

TEST_F(WatermarkStoreTest, FontEnumerationProcedures) {
  HWND combo = CreateWindowExW(0, TEXT("combobox"), TEXT(""), WS_POPUP | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  HDC screen = GetDC(nullptr);
  // The lParam carries the procedure's target: here the combo box that receives the names, below
  // the LOGFONTW that is filled in.
  EnumFontFamiliesW(screen, nullptr, FontEnumAddProc, reinterpret_cast<LPARAM>(combo));
  // Starting at -1 searches the whole list, and CB_ERR is negative, so 0 or more means found. The
  // list is sorted, which is why no fixed index is expected.
  EXPECT_GE(SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(TEXT("DejaVu Sans"))), 0);
  LOGFONTW found{};
  EnumFontFamiliesW(screen, TEXT("DejaVu Sans"), FontEnumCopyProc, reinterpret_cast<LPARAM>(&found));
  EXPECT_EQ(Narrow(found.lfFaceName), "DejaVu Sans");
  ReleaseDC(nullptr, screen);
  DestroyWindow(combo);
}

TEST_F(WatermarkStoreTest, CustomColorsInFileOrder) {
  MakeSheet();
  // The colours are global and may hold values from elsewhere; a known fill shows which entries
  // the load leaves alone.
  for (COLORREF &c : g_customColors) c = 0xC0C0C0;
  WriteIniSection(TEXT("Custom Colors"), "Zeta=1,2,3\nColor0=255,128,0\nodd=257,0,512\n");
  LoadCustomColors();
  // Entries are filled by their order in the file, whatever the key names. A COLORREF has red in
  // the low byte, so 1,2,3 becomes 0x030201.
  EXPECT_EQ(g_customColors[0], 0x030201u);
  EXPECT_EQ(g_customColors[1], 0x0080FFu);
  // 257 is 0x101 and keeps 1; 512 is 0x200 and keeps 0.
  EXPECT_EQ(g_customColors[2], 0x000001u);  // each channel keeps its low byte
  EXPECT_EQ(g_customColors[3], 0xC0C0C0u);
  SaveCustomColors();
  EXPECT_EQ(IniKeys(TEXT("Custom Colors")), "Color0|Color1|Color2|Color3|Color4|Color5|Color6|Color7|Color8|Color9|"
                                            "Color10|Color11|Color12|Color13|Color14|Color15");
  // Saving names the entries by index, so the value read under Color0 as the second line is now
  // Color1. The untouched entries are written too, 0xC0 being 192.
  EXPECT_EQ(IniValue(TEXT("Custom Colors"), TEXT("Color1")), "255,128,0");
  EXPECT_EQ(IniValue(TEXT("Custom Colors"), TEXT("Color15")), "192,192,192");
}

} // namespace
