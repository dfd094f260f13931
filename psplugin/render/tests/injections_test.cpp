// The prolog, set-up and page injections: the texts written by hand from the
// table of templates and the rules of each line, and Ghostscript as the
// judge of running and of the operand stack, with the printer's procedure
// files and without them.
#include "injections.h"
#include "fake_driver.h"
#include "job_header.h"
#include "ghostscript.h"
#include "machine_root.h"
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using psrender::TemplateArg;

// Both fallbacks pop 19 operands: the 17 of the set-up line plus two more. Those two are
// /DriverOps and /ProcSet when the resource is missing, or the dictionary and /init_watermark when
// the procedure is. A changed operand count in the template needs both numbers changed.
const std::string kSetupTail =
    "\r\n/DriverOps /ProcSet 2 copy resourcestatus{\r\n pop pop findresource /init_watermark 2 copy "
    "known{get exec}{19 {pop}repeat}ifelse\r\n}{19 {pop}repeat}ifelse\r\n\r\n";
// This call passes no operands of its own, so its fallbacks drop just the two lookup values.
const std::string kDraw = "\r\n/DriverOps /ProcSet 2 copy resourcestatus{\r\n pop pop findresource /draw_watermark 2 "
                          "copy known{get exec}{pop pop}ifelse\r\n}{pop pop}ifelse\r\n\r\n";
const std::string kMatrix = "\r\n/DriverOps /ProcSet 2 copy resourcestatus{\r\n pop pop findresource /getwmmatrix 2 "
                            "copy known{get exec}{pop pop}ifelse\r\n}{pop pop}ifelse\r\n\r\n";

// Read in binary so that line ends stay as they are. A file that can't be opened gives an empty
// string, not an error.
std::string DataFile(const char *name) {
  std::ifstream in(std::string(QX_SOURCE_DIR) + "/data/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using psrendertest::FakeDriver;

// The writes since the list was last emptied.
std::string All(const FakeDriver &driver) {
  std::string s;
  for (auto &w : driver.writes) s += w;
  return s;
}

std::vector<std::u16string> g_copied;  // keys asked of the file copy
// Writes nothing to the driver, so the write lists compared in these tests hold the injections'
// own pieces alone.
BOOL RecordCopy(PDEVOBJ, IPrintOemDriverPS *, LPCWSTR key) {
  g_copied.push_back(key);
  return TRUE;
}

// Copies the terminator as well, which hides whatever a longer earlier text left behind it. The
// text with its terminator must fit the field.
void SetWide(WCHAR *field, const std::u16string &text) {
  std::memcpy(field, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

class PsInjectionTest : public qxtest::MachineRootTest {
protected:
  OemPrivateDevMode dm{};
  DEVMODEW pub{};
  DEVOBJ devobj{};
  FakeDriver driver;
  psrender::InjectionSources sources;

  void SetUp() override {
    MachineRootTest::SetUp();
    dm.dmExtra.dwSize = kPrivateDevModeSize;
    dm.dmExtra.dwSignature = kPrivateDevModeSignature;
    dm.dmExtra.dwVersion = kPrivateDevModeVersion;
    // Zero is a valid overlay number, naming [Overlay_Info 0], so a section that is merely zeroed
    // would have active overlays. Empty slots need kNoOverlay.
    for (auto &id : dm.OverlayIds) id = kNoOverlay;
    pub.dmSize = sizeof pub;
    pub.dmColor = 2;
    devobj.dwSize = sizeof devobj;
    devobj.pPublicDM = &pub;
    devobj.pOEMDM = &dm;
    // The templates are looked up in the test program itself, which carries them as resources.
    sources.module = GetModuleHandleW(nullptr);
    sources.copyDependentFile = RecordCopy;
    g_copied.clear();
  }

  // A watermark as the UI plug-in stores it.
  void Watermark(short angle, LONG x, LONG y, BYTE orientation) {
    dm.WatermarkIndex = 1;
    dm.WatermarkSize = 72;
    dm.WatermarkAngle = angle;
    dm.WatermarkX = x;
    dm.WatermarkY = y;
    dm.WatermarkColor = 0x0000FF;
    // The 14 characters, the written zero and the literal's own terminator make up the 16 bytes
    // copied.
    std::memcpy(dm.WatermarkRgbText, "1.00 0.00 0.00\0", 16);
    SetWide(dm.WatermarkText, u"WATER");
    SetWide(dm.WatermarkFace, u"Helvetica");
    dm.WatermarkPosition = 3;
    dm.WatermarkTrim = 1;
    dm.OrientationCode = orientation;
  }

  // The set-up line written by the prolog injection (its last write).
  std::string SetupLine() {
    // A watermark job has seven writes: three layout lines of two pieces each, then the set-up
    // line. Any other count gives an empty string, which fails the caller's comparison.
    driver.writes.clear();
    EXPECT_TRUE(psrender::InjectPrologStart(&devobj, &driver, sources));
    return driver.writes.size() == 7 ? driver.writes.back() : std::string();
  }

  void WriteIni(const std::string &text) {
    // The test root stands for drive C:, so both lines name the same file.
    root().writeFile("drivers/QXPS3500.INI", text);
    sources.pluginIni = u"C:\\drivers\\QXPS3500.INI";
  }
};

TEST_F(PsInjectionTest, TemplatesAreTheModulesResourcesByteForByte) {
  // The numbers after the percent signs don't select arguments. %2!d! takes the first listed
  // argument, the size, while /%2!S! takes the face; the six %9!d! take six successive values.
  const std::string setup = "\r\n(%1!S!) %2!d! /%2!S! %3 %4 %5!d! %6 %7 %8!d! %9!d! %9!d! %9!d! %9!d! %9!d! %9!d!" +
                            kSetupTail;
  const std::string expected[] = {setup, kDraw, kMatrix};
  for (WORD id = 1; id <= 3; ++id) {
    HRSRC info = FindResourceExW(sources.module, MAKEINTRESOURCEW(20563), MAKEINTRESOURCEW(id), 1041);
    ASSERT_NE(info, nullptr) << id;
    const char *bytes = static_cast<const char *>(LockResource(LoadResource(sources.module, info)));
    // The stored resource ends with one zero byte, which LoadTemplate leaves off; otherwise it
    // would go out into the PostScript.
    EXPECT_EQ(std::string(bytes, SizeofResource(sources.module, info)), expected[id - 1] + std::string(1, '\0'));
    EXPECT_EQ(psrender::LoadTemplate(sources.module, id), expected[id - 1]);
  }
  // The first template is stored under language 1041 and not under 1033, so a lookup has to name
  // the language. An unknown id gives an empty template.
  EXPECT_EQ(FindResourceExW(sources.module, MAKEINTRESOURCEW(20563), MAKEINTRESOURCEW(1), 1033), nullptr);
  EXPECT_EQ(psrender::LoadTemplate(sources.module, 4), "");
}

TEST_F(PsInjectionTest, LayoutLinesAreWrittenInTwoPiecesEach) {
  // Indexed by NupCode. The codes don't rise with the page count: 5 means 16 pages, 6 means 2 and
  // 7 means 1.
  const int pages[] = {1, 2, 4, 6, 9, 16, 2, 1};
  for (BYTE nup = 0; nup <= 7; ++nup) {
    dm.NupCode = nup;
    dm.OrientationCode = 2;
    pub.dmColor = 1;
    driver.writes.clear();
    EXPECT_TRUE(psrender::InjectPrologStart(&devobj, &driver, sources));
    const std::vector<std::string> expected = {
        "globaldict /QE@NupNumber " + std::to_string(pages[nup]), " put \r\n\n", "globaldict /QE@Orientation 2",
        " put \r\n\n", "globaldict /QE@ColorMono 1", " put \r\n\n"};
    EXPECT_EQ(driver.writes, expected) << int(nup);
  }
  // The values reach the printer's global dictionary.
  std::string why;
  // The writes left over are those of the last round, code 7, which is why the dictionary is
  // expected to hold 1.
  EXPECT_TRUE(qxtest::LeavesStackClean(All(driver) + "globaldict /QE@NupNumber get 1 ne {QEcheckfailed} if", &why)) << why;
}

TEST_F(PsInjectionTest, ProcedureFilesFollowTheirSettings) {
  struct Case {
    const char *overlay, *overprint;
    std::vector<std::u16string> keys;
  } cases[] = {
      {"None", "False", {u"PROCSET_JP"}},
      {"Use", "False", {u"PROCSET_JP", u"OVERLAY_JP"}},
      {"Register", "True", {u"PROCSET_JP", u"OVERPRT_JP"}},
      {"Use", "True", {u"PROCSET_JP", u"OVERLAY_JP", u"OVERPRT_JP"}},
  };
  for (auto &c : cases) {
    driver.settings = {{"QEOverlay", c.overlay}, {"QEOverPrint", c.overprint}};
    g_copied.clear();
    psrender::InjectPrologStart(&devobj, &driver, sources);
    EXPECT_EQ(g_copied, c.keys) << c.overlay << " " << c.overprint;
  }
}

// The plug-in's own copy takes the files from the driver folder, by plain
// file names only.
TEST_F(PsInjectionTest, ProcedureFilesAreCopiedByPlainNameOnly) {
  const std::string folder = "Windows/System32/spool/drivers/x64/";
  root().writeFile(folder + "3/QXPROCJP.PS", DataFile("QXPROCJP.PS"));
  // This file and the next really exist where the INI's "..\" and absolute paths point. Their
  // absence from the output therefore shows that the names were refused, not that the files were
  // missing.
  root().writeFile(folder + "QXOVLYJP.PS", "(stepped out) print\n");
  root().writeFile("data/QXOVPRJP.PS", "(elsewhere) print\n");
  root().writeFile(folder + "3/QXPS3500.INI", "[DependentFiles]\r\nPROCSET_JP=QXPROCJP.PS\r\n"
                                              "OVERLAY_JP=..\\QXOVLYJP.PS\r\nOVERPRT_JP=C:\\data\\QXOVPRJP.PS\r\n");
  // The call without sources takes the INI path from the device data, not from the fixture's
  // sources, so this test needs a real RenderDevice behind pdevOEM.
  psrender::RenderDevice device;
  device.pluginIni = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPS3500.INI";
  devobj.pdevOEM = &device;
  driver.settings = {{"QEOverlay", "Use"}, {"QEOverPrint", "True"}};
  // Refused names don't fail the injection; the layout lines still follow.
  EXPECT_TRUE(psrender::InjectPrologStart(&devobj, &driver));
  std::string out = All(driver);
  EXPECT_EQ(out.rfind(DataFile("QXPROCJP.PS"), 0), 0u) << out.substr(0, 200);
  EXPECT_EQ(out.find("stepped out"), std::string::npos);
  EXPECT_EQ(out.find("elsewhere"), std::string::npos);
  EXPECT_NE(out.find("globaldict /QE@NupNumber 1"), std::string::npos);
}

TEST_F(PsInjectionTest, SineTableFollowsTheRoundingRule) {
  // One entry per whole degree, scaled by 10000: entry 45 is 7071 and entry 90 is 10000.
  for (int d = 0; d <= 90; ++d)
    EXPECT_EQ(psrender::kSineTable[d], std::lround(10000 * std::sin(d * M_PI / 180))) << d;
}

TEST_F(PsInjectionTest, WatermarkSetupTurnsWithTheOrientationAndRunsInGhostscript) {
  struct Case {
    short angle;
    BYTE orientation;
    const char *angleText, *x, *y;
    // Orientation 1 adds 90 degrees and turns (x, y) into (y, -x); orientation 2 subtracts 90 and
    // gives (-y, x). The angle is then brought back into -180 to 180: 100 + 90 = 190 becomes -170.
    // The last two columns are the sine and cosine of the turned angle without sign, so -170 gives
    // those of 10 degrees, 1736 and 9848.
    int s, c;
  } cases[] = {
      {45, 0, "45", "10", "-20", 7071, 7071},    {45, 1, "135", "-20", "-10", 7071, 7071},
      {-120, 0, "-120", "10", "-20", 8660, 5000}, {100, 1, "-170", "-20", "-10", 1736, 9848},
      {100, 2, "10", "20", "10", 1736, 9848},     {180, 1, "-90", "-20", "-10", 10000, 0},
      {-120, 2, "150", "20", "10", 5000, 8660},   {500, 0, "140", "10", "-20", 6428, 7660},
  };
  std::string bare, withFiles = DataFile("QXPROCJP.PS");
  // An unread file would leave withFiles without the procedures, and its check would prove no more
  // than the bare one.
  ASSERT_FALSE(withFiles.empty());
  for (auto &c : cases) {
    Watermark(c.angle, 10, -20, c.orientation);
    std::string line = SetupLine();
    std::string expected = "\r\n(WATER) 72 /Helvetica 1.00 0.00 0.00 " + std::string(c.angleText) + " 3 " + c.x +
                           " " + c.y + " 1 " + std::to_string(c.s) + " " + std::to_string(c.c) + " 0 0 0 " +
                           std::to_string(c.orientation) + kSetupTail;
    EXPECT_EQ(line, expected) << c.angle << "/" << int(c.orientation);
    bare += line;
    withFiles += line + kMatrix + "showpage\n";
  }
  // Each line runs and pops its operands, with the procedures and without.
  std::string why;
  EXPECT_TRUE(qxtest::LeavesStackClean(bare, &why)) << why;
  EXPECT_TRUE(qxtest::LeavesStackClean(withFiles, &why)) << why;
}

TEST_F(PsInjectionTest, WatermarkTextsAreMadeSafe) {
  Watermark(45, 0, 0, 0);
  // Finds the text by the size that follows it, so it works only while the watermark keeps size
  // 72. A line of another shape gives "?", which none of the expected texts equals.
  auto textOf = [](const std::string &line) {
    size_t open = line.find('('), close = line.find(") 72 /");
    return open == std::string::npos || close == std::string::npos ? std::string("?")
                                                                   : line.substr(open + 1, close - open - 1);
  };
  SetWide(dm.WatermarkText, u"(a)");
  EXPECT_EQ(textOf(SetupLine()), "\\(a\\)");
  std::u16string long300;
  // 300 characters become 400 bytes once each parenthesis has its backslash. The limit of 384
  // bytes leaves 96 whole groups of four.
  for (int i = 0; i < 100; ++i) long300 += u"xx(";
  SetWide(dm.WatermarkText, long300);
  std::string cut;
  for (int i = 0; i < 96; ++i) cut += "xx\\(";
  std::string line = SetupLine();
  EXPECT_EQ(line, "\r\n(" + cut + ") 72 /Helvetica 1.00 0.00 0.00 45 3 0 0 1 7071 7071 0 0 0 0" + kSetupTail);
  // A line break ends the text; what comes after it is dropped, not joined on.
  SetWide(dm.WatermarkText, u"ab\ncd");
  EXPECT_EQ(textOf(SetupLine()), "ab");
  // The face is a name: nothing after the first delimiter or blank.
  SetWide(dm.WatermarkText, u"T");
  std::string faces;
  // An empty face still writes a slash, because "/ " is a valid empty name and keeps the operand
  // count at 17. In the first face, "] pop" would run as PostScript if it were let through.
  for (auto [face, name] : {std::pair<std::u16string, std::string>{u"Times Roman ] pop", "/Times "},
                            {u"A/B", "/A "}, {u"", "/ "}, {u"Ryumin-Light-83pv-RKSJ-H", "/Ryumin-Light-83pv-RKSJ-H "}}) {
    SetWide(dm.WatermarkFace, face);
    line = SetupLine();
    EXPECT_NE(line.find(") 72 " + name + "1.00 "), std::string::npos) << line;
    faces += line;
  }
  std::string why;
  EXPECT_TRUE(qxtest::LeavesStackClean(faces, &why)) << why;
  // The colour text goes in only in the form the UI plug-in writes.
  struct Rgb {
    // The text is used only as three numbers with two decimals, none above 1 and nothing after
    // them. Otherwise the colour value decides, red in its lowest byte: 0x0080FF gives 255/255,
    // 128/255 and 0, so "1.00 0.50 0.00".
    const char text[16];
    DWORD colour;
    const char *expected;
  } rgbs[] = {
      {"0.75 0.50 0.25", 0, "0.75 0.50 0.25"},      {"1 0 0 0 0 0 0 0", 0x0000FF, "1.00 0.00 0.00"},
      {"1.50 0.00 0.00", 0x0080FF, "1.00 0.50 0.00"}, {"0.00 0.00 0.00 ", 0xFF0000, "0.00 0.00 1.00"},
      {"0.1) 0.0 0.0 x", 0x808080, "0.50 0.50 0.50"}, {"", 0x010203, "0.01 0.01 0.00"},
  };
  for (auto &r : rgbs) {
    std::memcpy(dm.WatermarkRgbText, r.text, 16);
    dm.WatermarkColor = r.colour;
    EXPECT_EQ(psrender::WatermarkRgb(dm), r.expected) << r.text;
  }
}

TEST_F(PsInjectionTest, EscapingCutsWithoutADanglingBackslash) {
  // A tab is kept as it is, whereas another control character such as 0x01 ends the text.
  EXPECT_EQ(psrender::EscapeForPostScript("a\\b(c)\td"), "a\\\\b\\(c\\)\td");
  EXPECT_EQ(psrender::EscapeForPostScript(std::string("ab\x01z")), "ab");
  // One byte for the "a" and two for each parenthesis: 191 of them reach 383 bytes, and the next
  // pair would pass 384. The pair is left out whole, since a lone backslash at the end would
  // escape the string's closing parenthesis.
  std::string text = "a" + std::string(200, '(');
  std::string escaped = psrender::EscapeForPostScript(text);
  EXPECT_EQ(escaped.size(), 383u);
  EXPECT_EQ(escaped.substr(escaped.size() - 2), "\\(");
  escaped = psrender::EscapeForPostScript("a" + std::string(200, '\\'));
  EXPECT_EQ(escaped, "a" + std::string(382, '\\'));
  // Only the first 384 bytes are looked at.
  EXPECT_EQ(psrender::EscapeForPostScript(std::string(383, 'x') + "(" + "yyy"), std::string(383, 'x'));
  // Double-byte text is escaped byte by byte, as the interpreter reads it.
  PlatSetAnsiCodePage(932);
  // In code page 932 this character is 0x95 0x5C, and the second byte is a backslash. It must be
  // doubled, or the interpreter would take it as an escape.
  EXPECT_EQ(psrender::EscapeForPostScript(psrender::ToSystemCodePage(u"\u8868(", 100)), "\x95\\\\\\(");
}

TEST_F(PsInjectionTest, FormatTemplateTakesItsArgumentsInOrder) {
  const char tmpl[] = "<%1!S!|%2!S!|%3|%4!d!|%5!x!|%6!D!|%%|%q|%7>";
  // Taken one after another by the fields that can print them. %5!x! has an unknown format, writes
  // nothing and uses up no argument, so %6!D! still gets the 6. 4000000000 shows that numbers are
  // printed unsigned.
  std::vector<TemplateArg> args = {TemplateArg(std::string("t1")), TemplateArg(DWORD(4000000000u)),
                                   TemplateArg(DWORD(6))};
  EXPECT_EQ(psrender::FormatTemplate(tmpl, sizeof tmpl - 1, u"a(b", u"Face x", args), "<a\\(b|Face|t1|4000000000||6|%|q|>");
  // Missing arguments write nothing; the length ends the template.
  EXPECT_EQ(psrender::FormatTemplate(tmpl, 8, nullptr, nullptr, {}), "<|");
}

TEST_F(PsInjectionTest, FormDictionaryCarriesTheActiveOverlays) {
  // Blanks and delimiters are dropped from form names, so "A4 (x) def" becomes /A4xdef and a name
  // made of nothing else disappears. In CustomPage, "5" becomes [5 5] and the open "7-" becomes [7
  // 9999], while "1] pop (x" and "12345" are left out. Form_Num=50 yields three names at most, and
  // PageMode=7 is written as 0.
  WriteIni("[Overlay_Info 0]\r\nForm_Num=2\r\nForm_Name 0=A4 (x) def\r\nForm_Name 1=LOGO\r\nPageMode=4\r\n"
           "CustomPage=1-3,5,7-,1] pop (x,12345,0-\r\n"
           "[Overlay_Info 1]\r\nForm_Num=0\r\nPageMode=7\r\n"
           "[Overlay_Info 2]\r\nForm_Num=50\r\nForm_Name 0=F0\r\nForm_Name 1=F1\r\nForm_Name 2=F2\r\nForm_Name 3=F3\r\n"
           "PageMode=2\r\n"
           "[Overlay_Info 3]\r\nForm_Num=2\r\nForm_Name 0=%()/<>[\\]{}\r\nForm_Name 1=G\r\nPageMode=4\r\n");
  const std::string open = "%%BeginNonPPDFeature: Form \r\n{ \r\nuserdict /@QEFormDict 2 copy known{\r\n\tget begin\r\n"
                           "\t/OVList [\r\n";
  const std::string close = "\t]def end\r\n}{pop pop}ifelse\r\n}stopped pop\r\n%%EndNonPPDFeature\r\n\r\n";
  // Each slot holds the number of its [Overlay_Info] section, and the entries are written in slot
  // order.
  dm.OverlayIds[0] = 0;
  dm.OverlayIds[1] = 1;
  dm.OverlayIds[2] = 2;
  dm.OverlayIds[3] = 3;
  // Without "Use" nothing is written.
  driver.settings = {{"QEOverlay", "Register"}};
  EXPECT_TRUE(psrender::InjectSetupStart(&devobj, &driver, sources));
  EXPECT_TRUE(driver.writes.empty());
  driver.settings = {{"QEOverlay", "Use"}};
  EXPECT_TRUE(psrender::InjectSetupStart(&devobj, &driver, sources));
  // A page array belongs to page flag 4 alone. There it is written even without CustomPage, as an
  // empty array; overlays 1 and 2 have none.
  const std::vector<std::string> expected = {
      open,
      "\t\t(<<) cvx exec\r\n", "\t\t\t/FormList [ /A4xdef /LOGO]\r\n", "\t\t\t/PageFlag 4\r\n", "\t\t\t/PageArray [",
      " [1 3]", " [5 5]", " [7 9999]", " [0 9999]", "]\r\n", "\t\t(>>) cvx exec\r\n",
      "\t\t(<<) cvx exec\r\n", "\t\t\t/FormList []\r\n", "\t\t\t/PageFlag 0\r\n", "\t\t(>>) cvx exec\r\n",
      "\t\t(<<) cvx exec\r\n", "\t\t\t/FormList [ /F0 /F1 /F2]\r\n", "\t\t\t/PageFlag 2\r\n", "\t\t(>>) cvx exec\r\n",
      "\t\t(<<) cvx exec\r\n", "\t\t\t/FormList [ /G]\r\n", "\t\t\t/PageFlag 4\r\n", "\t\t\t/PageArray [", "]\r\n",
      "\t\t(>>) cvx exec\r\n",
      close};
  EXPECT_EQ(driver.writes, expected);
  // With the printer's overlay procedures the list arrives; without them the
  // feature is skipped. Either way the stack stays as it was.
  std::string why, job = All(driver);
  EXPECT_TRUE(qxtest::LeavesStackClean(job, &why)) << why;
  // The counts come from the INI above: four overlays, six names left after cleaning (A4xdef,
  // LOGO, F0, F1, F2 and G), and four page ranges in the first overlay.
  EXPECT_TRUE(qxtest::LeavesStackClean(DataFile("QXOVLYJP.PS") + job +
                                           "userdict /@QEFormDict get begin OVList length 4 ne {QEcheckfailed} if "
                                           "FormNames length 6 ne {QEcheckfailed} if OVList 0 get /PageArray get "
                                           "length 4 ne {QEcheckfailed} if end",
                                       &why))
      << why;
  // Empty slots: only the opening and the closing piece.
  for (auto &id : dm.OverlayIds) id = kNoOverlay;
  driver.writes.clear();
  EXPECT_TRUE(psrender::InjectSetupStart(&devobj, &driver, sources));
  EXPECT_EQ(driver.writes, (std::vector<std::string>{open, close}));
  // The result is that of the last write.
  driver.writes.clear();
  // The fake driver counts from its list of writes, which has just been emptied: write 0, the
  // opening, is taken whole and write 1, the closing, is one byte short.
  driver.shortFrom = 1;
  EXPECT_FALSE(psrender::InjectSetupStart(&devobj, &driver, sources));
}

TEST_F(PsInjectionTest, PageSetupEndCallsTheWatermarkOfThePage) {
  // No watermark is selected yet, so there is nothing to call and that counts as success.
  EXPECT_TRUE(psrender::InjectPageSetupEnd(&devobj, &driver, sources));
  EXPECT_TRUE(driver.writes.empty());
  Watermark(0, 0, 0, 0);
  EXPECT_TRUE(psrender::InjectPageSetupEnd(&devobj, &driver, sources));
  dm.WatermarkBackground = 1;
  EXPECT_TRUE(psrender::InjectPageSetupEnd(&devobj, &driver, sources));
  // The writes of both calls pile up: a foreground watermark asks for getwmmatrix, a background
  // one for draw_watermark.
  EXPECT_EQ(driver.writes, (std::vector<std::string>{kMatrix, kDraw}));
  for (auto &t : {kMatrix, kDraw}) {
    std::string why;
    EXPECT_TRUE(qxtest::LeavesStackClean(t, &why)) << why;
  }
  // A short write fails.
  driver.shortFrom = 0;
  EXPECT_FALSE(psrender::InjectPageSetupEnd(&devobj, &driver, sources));
}

// The EPS dialect leaves the prolog and set-up alone; the page still gets
// its watermark call.
TEST_F(PsInjectionTest, EpsDialectKeepsOnlyThePageCall) {
  // With both a watermark and an active overlay, prolog and set-up each have something to write,
  // so an empty list under dialect 2 comes from the dialect alone.
  Watermark(0, 0, 0, 0);
  dm.OverlayIds[0] = 0;
  driver.settings = {{"QEOverlay", "Use"}};
  for (DWORD dialect : {0u, 2u}) {
    driver.dialect = dialect;
    driver.writes.clear();
    EXPECT_TRUE(psrender::Inject(&devobj, PSINJECT_BEGINPROLOG, &driver));
    EXPECT_TRUE(psrender::Inject(&devobj, PSINJECT_BEGINSETUP, &driver));
    EXPECT_EQ(driver.writes.empty(), dialect == 2) << dialect;
    driver.writes.clear();
    EXPECT_TRUE(psrender::Inject(&devobj, PSINJECT_ENDPAGESETUP, &driver));
    EXPECT_EQ(driver.writes, std::vector<std::string>{kMatrix}) << dialect;
  }
}

// A two-page job of the injections around plain pages: the printer draws
// the watermark in its colour at the centre, over the page or behind it,
// on every page or on the first alone.
TEST_F(PsInjectionTest, PrinterDrawsTheWatermarkTheInjectionsAskFor) {
  const std::string files = DataFile("QXPROCJP.PS") + DataFile("QXOVLYJP.PS");
  struct Case {
    WORD background;
    BYTE firstOnly;
  } cases[] = {{0, 0}, {1, 0}, {0, 1}};
  for (auto &c : cases) {
    Watermark(0, 0, 0, 0);
    // Upright strokes in a large size put plenty of red into the rows counted below, whichever
    // side of the band they are on.
    SetWide(dm.WatermarkText, u"IIIIIIII");
    dm.WatermarkSize = 200;
    dm.WatermarkTrim = 0;
    dm.WatermarkBackground = c.background;
    dm.WatermarkFirstPageOnly = c.firstOnly;
    driver.writes.clear();
    // The prolog runs once for the job, while the page call is repeated for each page, as in a
    // printed document. The list is emptied in between so that no piece enters the job twice.
    ASSERT_TRUE(psrender::InjectPrologStart(&devobj, &driver, sources));
    std::string job = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n" + files + All(driver);
    for (int page = 0; page < 2; ++page) {
      driver.writes.clear();
      ASSERT_TRUE(psrender::InjectPageSetupEnd(&devobj, &driver, sources));
      // The page's own drawing: a blue band across the middle.
      job += "/pagesave save def\n" + All(driver) + "0 0 1 setrgbcolor 0 401 595 40 rectfill\npagesave restore\nshowpage\n";
    }
    qxtest::GhostscriptRun gs = qxtest::RunGhostscript(job, 20);
    ASSERT_EQ(gs.status, 0) << gs.output;
    EXPECT_EQ(gs.stackDepth, 0);
    ASSERT_EQ(gs.pages.size(), 2u);
    for (int page = 0; page < 2; ++page) {
      const auto &p = gs.pages[size_t(page)];
      // Counts pure red pixels in the middle half of the width, in rows from up to but not
      // including to. Rows run downwards from the top of the page.
      auto red = [&](int from, int to) {
        size_t n = 0;
        for (int y = from; y < to; ++y)
          for (int x = p.width / 4; x < p.width * 3 / 4; ++x) n += p.At(x, y) == 0xFF0000u;
        return n;
      };
      bool drawn = page == 0 || !c.firstOnly;
      // The blue band spans 401 to 441 points, centred on 421, half of the 842-point page, so its
      // middle falls on this row.
      int mid = p.height / 2;
      // Below the band the watermark shows either way; inside it only when
      // it is drawn over the page.
      EXPECT_EQ(red(mid + 8, mid + 18) > 20, drawn) << "background " << c.background << " first " << int(c.firstOnly)
                                                    << " page " << page;
      // The band is painted after the page call, so it covers a watermark already on the page. Red
      // within it means that the watermark was drawn later, over the page's content.
      EXPECT_EQ(red(mid - 3, mid + 3) > 10, drawn && !c.background) << "background " << c.background << " page " << page;
      // Corner pixels must stay white: the watermark may not spill over the whole sheet.
      EXPECT_EQ(p.At(2, p.height - 3), 0xFFFFFFu);
      EXPECT_EQ(p.At(2, 2), 0xFFFFFFu);
    }
  }
}

} // namespace
