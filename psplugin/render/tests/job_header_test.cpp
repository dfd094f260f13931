// The PJL job header and the stream end, written for a job's settings
// through a stand-in of the driver's interface, and whole jobs printed on the
// fixture PostScript printer through the driver host.
#include "fake_driver.h"
#include "job_header.h"
#include "job_info.h"
#include "render_fixture.h"
#include <gtest/gtest.h>
#include <functional>

namespace psrendertest {
namespace {

// Ends in a bare line feed while the other PJL lines end in CR LF. The tests compare whole strings
// byte for byte, so the difference matters.
const std::string kEnter = "@PJL ENTER LANGUAGE=POSTSCRIPT\n";
const std::string kNtLine = "@PJL QELWRITE LOCATE:COLORAPPEARANCENT DATA=H000000E4\r\n";
const std::string kNvLine = "@PJL QELWRITE LOCATE:COLORAPPEARANCENV DATA=H000000E4\r\n";

class PsRenderHeader : public RenderHostTest {
protected:
  // The base set-up runs first and the base tear-down last, so the printer handle is opened and
  // closed while the fixture's state still stands.
  void SetUp() override {
    RenderHostTest::SetUp();
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
  }
  void TearDown() override {
    ClosePrinter(printer);
    RenderHostTest::TearDown();
  }
  // The header of a job named "Report" with the given settings; the job
  // strings are the document's alone (no job-information library).
  BOOL Header(FakeDriver &driver, FakeDevice &device) {
    // No GatherJob runs here, so the data files are located and the document name is set by hand
    // before the injection reads them. The result is Inject's own; the bytes collect in
    // driver.written.
    psrender::FindDataFiles(&device.dev, device.data);
    device.data.job.documentName = "Report";
    return psrender::Inject(&device.dev, PSINJECT_BEGINSTREAM, &driver);
  }
  static void Settings(FakeDriver &d, const char *type, const char *hdd = "False", const char *drum = "OFF",
                       const char *control = "Off", const char *style = "Auto") {
    // Replaces the whole settings map, so a test that erases an entry has to do so after this
    // call. With control "Off" and style "Auto" no colour appearance lines are expected.
    d.settings = {{"QEJob_Type", type}, {"QEHDDSpool", hdd}, {"QEDrumClean", drum}, {"QEControl", control},
                  {"QEColorRenderStyle", style}};
  }
  HANDLE printer = nullptr;
};

void SetText(WCHAR *field, size_t n, std::u16string_view text) {
  // Clearing all n characters first supplies the closing zero and removes older text. The copy
  // checks no bounds, so the text must be shorter than n: 16 characters for JobName[17], 4 for
  // JobPassword[5].
  std::fill(field, field + n, WCHAR(0));
  std::copy(text.begin(), text.end(), field);
}

TEST_F(PsRenderHeader, JobKindDrumAndCompressionLines) {
  // The expected strings fix the order: spool or secure line, job name, drum, compression, ENTER.
  // QELSPOOL needs both Normal and QEHDDSpool "True"; Secure with "True" gets only its password
  // line. Drum values other than ON and OFF write nothing. CompressionLevel 0 writes no comment,
  // while 1, 2 and 3 become FLATE levels 1, 6 and 9.
  struct Case {
    const char *what, *type, *hdd, *drum;
    WORD level;
    std::string expected;
  } cases[] = {
      {"Normal, spool to disk, level 2", "Normal", "True", "OFF", 2,
       kUel + "@PJL QELSPOOL MODE=ALL\r\n@PJL JOB NAME=\"Report\"\r\n@PJL SET QELDRUMCLEANINGMODE = OFF\r\n"
              "@PJL COMMENT COMPRESSION:FLATE LEVEL:6\r\n" + kEnter},
      {"Normal, drum on, level 0", "Normal", "False", "ON", 0,
       kUel + "@PJL JOB NAME=\"Report\"\r\n@PJL SET QELDRUMCLEANINGMODE = ON\r\n" + kEnter},
      {"drum other, level 1", "Normal", "False", "Maybe", 1,
       kUel + "@PJL JOB NAME=\"Report\"\r\n@PJL COMMENT COMPRESSION:FLATE LEVEL:1\r\n" + kEnter},
      {"Secure, level 3", "Secure", "True", "", 3,
       kUel + "@PJL QELSECURE PASSWORD=1234\r\n@PJL JOB NAME=\"Quarterly\"\r\n"
              "@PJL COMMENT COMPRESSION:FLATE LEVEL:9\r\n" + kEnter},
      {"Spool", "Spool", "False", "", 0,
       kUel + "@PJL QELSECURE PASSWORD=1234 PERMANENT=ON\r\n@PJL JOB NAME=\"Quarterly\"\r\n" + kEnter},
      {"Secure_Chip names the document", "Secure_Chip", "True", "", 0, kUel + "@PJL JOB NAME=\"Report\"\r\n" + kEnter},
      {"no job type", "", "True", "", 0, kUel + "@PJL JOB NAME=\"Report\"\r\n" + kEnter},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeDriver driver;
    Settings(driver, c.type, c.hdd, c.drum);
    FakeDevice device(printer);
    device.section.CompressionLevel = c.level;
    // The stored name and password are set in every case. A Normal or Secure_Chip job that still
    // prints "Report" therefore shows that the stored name is used for Secure and Spool but not
    // there.
    SetText(device.section.JobName, 17, u"Quarterly");
    SetText(device.section.JobPassword, 5, u"1234");
    EXPECT_TRUE(Header(driver, device));
    EXPECT_EQ(driver.written, c.expected);
  }
}

TEST_F(PsRenderHeader, StreamEndEpsAndOtherPoints) {
  FakeDriver driver;
  Settings(driver, "Normal", "True");
  FakeDevice device(printer);
  EXPECT_TRUE(psrender::Inject(&device.dev, PSINJECT_ENDSTREAM, &driver));
  ASSERT_EQ(driver.writes.size(), 1u);
  // The length is given as 1 escape byte, 8 for %-12345X, 8 for @PJL EOJ and 2 for CR LF, 19 in
  // all. It has to arrive as a single write.
  EXPECT_EQ(driver.written, std::string("\x1b%-12345X@PJL EOJ\r\n", 19));
  // Points the plug-in does not use, and those with nothing to write for a
  // job without overlay and watermark (the prolog always sets its values).
  driver.written.clear();
  for (DWORD point : {2u, 16u, 19u, 100u, 102u, 201u}) EXPECT_TRUE(psrender::Inject(&device.dev, point, &driver));
  EXPECT_EQ(driver.written, "");
  // EPS: no PJL at all; the next job's first DrvStartDoc gathers again.
  driver.dialect = 2;
  // Set to FALSE beforehand so that the TRUE checked at the end can only come from the injections,
  // which must reset it even when they write nothing.
  device.data.firstStartDoc = FALSE;
  EXPECT_TRUE(psrender::Inject(&device.dev, PSINJECT_BEGINSTREAM, &driver));
  EXPECT_TRUE(psrender::Inject(&device.dev, PSINJECT_ENDSTREAM, &driver));
  EXPECT_EQ(driver.written, "");
  EXPECT_TRUE(device.data.firstStartDoc);
}

TEST_F(PsRenderHeader, AFailedWriteFailsTheHeaderButTheRestIsWritten) {
  FakeDriver driver;
  Settings(driver, "Normal", "True");
  // Only the write holding this text is refused. The lines after it still go out, ENTER included,
  // so the printer still switches to PostScript, and the failure shows in the return value alone.
  driver.refuse = "QELSPOOL";
  FakeDevice device(printer);
  EXPECT_FALSE(Header(driver, device));
  EXPECT_EQ(driver.written, kUel + "@PJL JOB NAME=\"Report\"\r\n@PJL SET QELDRUMCLEANINGMODE = OFF\r\n" + kEnter);
  // A short write counts as failed.
  FakeDriver shortDriver;
  Settings(shortDriver, "Normal");
  shortDriver.shortFrom = 2;
  FakeDevice other(printer);
  EXPECT_FALSE(Header(shortDriver, other));
}

TEST_F(PsRenderHeader, ColourAppearanceFromStoredDataOrTheStyleFiles) {
  const std::string nat = DataFile("QXCMMNAT.DAT"), viv = DataFile("QXCMMVIV.DAT"), dgc = DataFile("QXCMMDGC.DAT"),
                    srg = DataFile("QXCMMSRG.DAT"), lgt = DataFile("QXCMMLGT.DAT");
  ASSERT_EQ(nat.size(), 228u);
  // Each data block is followed by the exit sequence, which takes the printer back to PJL before
  // the next line. An empty block keeps its line and its exit sequence.
  auto both = [&](const std::string &nt, const std::string &nv) {
    return kNtLine + nt + kUel + kNvLine + nv + kUel;
  };
  // Bit 16 of colorSetting chooses the source: 0x10005 sends the stored bytes although the style
  // is Vivid, while 5 alone sends the Natural file. Either source needs control "Office". DigCam
  // is the one style that uses two different files. A missing key is found before anything is
  // written, but a missing file only after its PJL line is out.
  struct Case {
    const char *what, *control, *style;
    DWORD colorSetting;
    std::function<void()> prepare;
    BOOL ok;
    std::string appearance;
  } cases[] = {
      {"stored data", "Office", "Vivid", 0x10005, nullptr, TRUE, both("abc", "xy")},
      {"stored data, not Office", "GraphicsPro", "Vivid", 0x10005, nullptr, TRUE, ""},
      {"Auto", "Office", "Auto", 0, nullptr, TRUE, ""},
      {"Natural", "Office", "Natural", 5, nullptr, TRUE, both(nat, nat)},
      {"Vivid", "Office", "Vivid", 0, nullptr, TRUE, both(viv, viv)},
      {"DigCam", "Office", "DigCam", 0, nullptr, TRUE, both(dgc, lgt)},
      {"sRGB", "Office", "sRGB", 0, nullptr, TRUE, both(srg, srg)},
      {"HighBrightness", "Office", "HighBrightness", 0, nullptr, TRUE, both(lgt, lgt)},
      {"unknown style", "Office", "Sepia", 0, nullptr, FALSE, ""},
      {"no style setting", "Office", nullptr, 0, nullptr, FALSE, ""},
      {"a key missing", "Office", "DigCam", 0, [&] { IniKey(TEXT("DependentFiles"), TEXT("CMM_LIGHT"), nullptr); },
       TRUE, ""},
      {"second file missing", "Office", "DigCam", 0,
       [&] { IniKey(TEXT("DependentFiles"), TEXT("CMM_LIGHT"), TEXT("QXGONE.DAT")); }, FALSE, both(dgc, "")},
      {"first file missing", "Office", "DigCam", 0,
       [&] { IniKey(TEXT("DependentFiles"), TEXT("CMM_DIGICAM"), TEXT("QXGONE.DAT")); }, TRUE, both("", lgt)},
      {"a path instead of a name", "Office", "sRGB", 0,
       [&] {
         // The file really exists in the driver folder and the relative path leads back to it, so
         // the empty data shows that the name was refused for being a path, not because nothing
         // was there.
         DriverFile("QXSECRET.DAT", "secret");
         IniKey(TEXT("DependentFiles"), TEXT("CMM_SRGB"), TEXT("..\\3\\QXSECRET.DAT"));
       },
       FALSE, both("", "")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases remove or change keys in the INI, so it is restored from the fixture before
    // each prepare step runs.
    DriverFile("QXPS3500.INI", DataFile("QXPS3500.INI"));
    if (c.prepare) c.prepare();
    FakeDriver driver;
    Settings(driver, "Normal", "False", "", c.control, c.style ? c.style : "");
    // A null style means that the setting is absent, which differs from an empty value, so the
    // placeholder entry is taken out again.
    if (!c.style) driver.settings.erase("QEColorRenderStyle");
    FakeDevice device(printer);
    device.section.ColorSetting = c.colorSetting;
    device.section.AppearanceNTLength = 3;
    // More bytes are stored than the lengths of 3 and 2 announce. Only "abc" and "xy" may reach
    // the printer.
    std::memcpy(device.section.AppearanceNTData, "abcdef", 6);
    device.section.AppearanceNVLength = 2;
    std::memcpy(device.section.AppearanceNVData, "xyz", 3);
    EXPECT_EQ(Header(driver, device), c.ok);
    // The header is complete whatever the appearance gave.
    EXPECT_EQ(driver.written, kUel + "@PJL JOB NAME=\"Report\"\r\n" + c.appearance + kEnter);
  }
}

TEST_F(PsRenderHeader, DependentFilesAreCopiedInPiecesOf1024Bytes) {
  std::string big(2500, '\0');
  // The pattern holds zero bytes and line feeds, for example at index 73 (73 * 7 + 1 = 512) and
  // index 111 (778, low byte 10), so a copy that treats the file as text would be caught.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + 1);
  DriverFile("QXBIG.DAT", big);
  IniKey(TEXT("DependentFiles"), TEXT("CMM_BIG"), TEXT("QXBIG.DAT"));
  FakeDriver driver;
  FakeDevice device(printer);
  EXPECT_TRUE(psrender::CopyDependentFile(&device.dev, &driver, TEXT("CMM_BIG")));
  EXPECT_EQ(driver.written, big);
  ASSERT_EQ(driver.writes.size(), 3u);
  EXPECT_EQ(driver.writes[0].size(), 1024u);
  EXPECT_EQ(driver.writes[1].size(), 1024u);
  EXPECT_EQ(driver.writes[2].size(), 452u);
  // A short write ends the copy with failure; a key without value fails.
  FakeDriver shortDriver;
  // Writes count from zero: the first piece succeeds, the second comes back short and the third is
  // never tried, which leaves two recorded writes.
  shortDriver.shortFrom = 1;
  EXPECT_FALSE(psrender::CopyDependentFile(&device.dev, &shortDriver, TEXT("CMM_BIG")));
  EXPECT_EQ(shortDriver.writes.size(), 2u);
  EXPECT_FALSE(psrender::CopyDependentFile(&device.dev, &driver, TEXT("NO_SUCH_KEY")));
  // A full path in the INI does not reach another folder.
  DriverFile("../OTHER.DAT", "other user's file");
  // The path names the very file just created one folder up, so a copy that followed it would find
  // data to write.
  IniKey(TEXT("DependentFiles"), TEXT("CMM_PATH"), TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\OTHER.DAT"));
  FakeDriver pathDriver;
  EXPECT_FALSE(psrender::CopyDependentFile(&device.dev, &pathDriver, TEXT("CMM_PATH")));
  EXPECT_EQ(pathDriver.written, "");
}

TEST_F(PsRenderHeader, TheJobNameDialogOnALocalPrinter) {
  FakeDriver driver;
  Settings(driver, "Secure", "False", "");
  FakeDevice device(printer);
  device.section.AskJobName = 1;
  SetText(device.section.JobName, 17, u"Old");
  SetText(device.section.JobPassword, 5, u"4321");
  // The handler is registered before Header because the dialog runs inside the injection, which
  // returns only after it closes.
  platui::OnDialog([](HWND dialog) {
    HWND edit = platui::Item(dialog, 1006);
    EXPECT_EQ(platui::Text(edit), u"Old");
    EXPECT_EQ(platui::Text(dialog), u"Job Name Setting");
    EXPECT_EQ(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    // A double quote and a non-ASCII letter are removed, with one beep each
    // change, and typing goes on where it was.
    SendMessageW(edit, EM_SETSEL, 3, 3);
    platui::Type(edit, u"X\"y\u00e9");
    EXPECT_EQ(platui::Text(edit), u"OldXy");
    EXPECT_EQ(platui::Beeps().size(), 2u);
    // An empty name is refused and the dialog stays.
    SetWindowTextW(edit, u"");
    // Has to be in place before OK is pressed, as the message box comes up during that press.
    platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &m) {
      EXPECT_EQ(m.text, u"Input Job Name");
      EXPECT_EQ(m.caption, u"");
      EXPECT_EQ(m.type & MB_ICONMASK, UINT(MB_ICONERROR));
    });
    platui::Press(dialog, IDOK);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(GetFocus(), edit);
    platui::Type(edit, u"Budget 2026 Q1 draft");  // 16 characters at most
    platui::Press(dialog, IDOK);
  });
  EXPECT_TRUE(Header(driver, device));
  EXPECT_EQ(driver.written, kUel + "@PJL QELSECURE PASSWORD=4321\r\n@PJL JOB NAME=\"Budget 2026 Q1 d\"\r\n" + kEnter);
  // The accepted name is also written back to the section, where its 16 characters and the closing
  // zero fill the field exactly.
  EXPECT_EQ(std::u16string_view(device.section.JobName), u"Budget 2026 Q1 d");
}

TEST_F(PsRenderHeader, ASharedPrinterWritesTheStoredNameWithoutTheDialog) {
  AddPrinter(TEXT("QX Shared PS"), TEXT("PSS:"), PRINTER_ATTRIBUTE_SHARED);
  HANDLE shared = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(TEXT("QX Shared PS")), &shared, nullptr));
  FakeDriver driver;
  Settings(driver, "Spool", "False", "");
  FakeDevice device(shared);
  // The section asks for the dialog, and no dialog handler is registered here. The shared
  // attribute alone must keep it from opening.
  device.section.AskJobName = 1;
  SetText(device.section.JobName, 17, u"Stored");
  EXPECT_TRUE(Header(driver, device));
  EXPECT_EQ(driver.written, kUel + "@PJL QELSECURE PASSWORD= PERMANENT=ON\r\n@PJL JOB NAME=\"Stored\"\r\n" + kEnter);
  ClosePrinter(shared);
}

} // namespace
} // namespace psrendertest
