// DrvEscape and DrvDrawEscape: which codes are answered, the payload checks,
// what the PDEV keeps and for how long.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entries.h"
#include "pdev_stream.h"
#include "private_escapes.h"
#include "renderer.h"

using namespace qxpt;

namespace {

class EscapeTest : public qxtest::PdevStreamTest {
protected:
  void SetUp() override {
    PdevStreamTest::SetUp();
    so_.dhpdev = reinterpret_cast<DHPDEV>(pdev());
  }
  void TearDown() override {
    FreeEscapePayloads(pdev());
    for (void *b : {static_cast<void *>(pdev()->jobName), static_cast<void *>(pdev()->outputFile),
                    static_cast<void *>(pdev()->caucpnt), pdev()->fontSubstitutions})
      if (b) GlobalFree(b);
    PdevStreamTest::TearDown();
  }
  ULONG Escape(ULONG code, const void *in = nullptr, ULONG inSize = 0, void *out = nullptr, ULONG outSize = 0) {
    return DrvEscape(&so_, code, inSize, const_cast<void *>(in), outSize, out);
  }
  ULONG Text(ULONG code, const std::string &text) { return Escape(code, text.data(), ULONG(text.size())); }
  ULONG Query(ULONG code) {
    WORD asked = WORD(code);
    return Escape(QUERYESCSUPPORT, &asked, sizeof asked);
  }
  static std::string Kept(const KeptPayload &p) { return std::string(reinterpret_cast<const char *>(p.data), p.size); }

  SURFOBJ so_{};
};

constexpr ULONG kSupported[] = {8,     17,    19,    10000, 10001, 10100, 10200, 11000, 11001, 11010, 11011, 11012,
                                11023, 11024, 11029, 11030, 11032, 11033, 11034, 11035, 11036, 11037, 11038, 11039,
                                11040, 11041, 11042, 11043, 11044, 11045, 11046, 11047, 11050, 11051, 11052, 11053,
                                11054, 11055, 11100, 11200, 11201};
constexpr ULONG kUnsupported[] = {0, 7, 9, 18, 20, 9999, 10002, 10099, 10101, 10199, 10201, 10999, 11002, 11009,
                                  11013, 11022, 11025, 11028, 11031, 11048, 11049, 11056, 11099, 11101, 11199, 11202};

TEST_F(EscapeTest, QueryEscSupportAnswersForTheListedCodesAlone) {
  for (ULONG code : kSupported) EXPECT_EQ(Query(code), 1u) << code;
  for (ULONG code : kUnsupported) {
    EXPECT_EQ(Query(code), 0u) << code;
    EXPECT_EQ(Escape(code), 0u) << code;
  }
  // Only the low 16 bits of the input are read; one byte is too short.
  DWORD wide = 0x10000 + 17;
  EXPECT_EQ(Escape(QUERYESCSUPPORT, &wide, sizeof wide), 1u);
  EXPECT_EQ(Escape(QUERYESCSUPPORT, &wide, 1), 0u);
  EXPECT_EQ(Escape(QUERYESCSUPPORT, nullptr, 2), 0u);
  // 11044 is listed, but the escape itself answers 0.
  EXPECT_EQ(Escape(11044), 0u);
  // The query needs no PDEV; every other code does.
  WORD asked = 17;
  EXPECT_EQ(DrvEscape(nullptr, QUERYESCSUPPORT, 2, &asked, 0, nullptr), 1u);
  pdev()->signature2 = 0;
  EXPECT_EQ(Escape(QUERYESCSUPPORT, &asked, 2), 1u);
  EXPECT_EQ(Escape(DRVESC_WATERMARKBEGIN), 0u);
  EXPECT_EQ(pdev()->flags & kPdevWatermarkDrawing, 0u);
  pdev()->signature2 = kPdevSignature;
}

TEST_F(EscapeTest, DrawEscapeAnswersOnlyTheQueryForItself) {
  WORD eight = QUERYESCSUPPORT, other = 17;
  EXPECT_EQ(DrvDrawEscape(&so_, QUERYESCSUPPORT, nullptr, nullptr, 2, &eight), ULONG(TRUE));
  EXPECT_EQ(DrvDrawEscape(&so_, QUERYESCSUPPORT, nullptr, nullptr, 2, &other), 0u);
  EXPECT_EQ(DrvDrawEscape(&so_, QUERYESCSUPPORT, nullptr, nullptr, 1, &eight), 0u);
  EXPECT_EQ(DrvDrawEscape(&so_, QUERYESCSUPPORT, nullptr, nullptr, 2, nullptr), 0u);
  EXPECT_EQ(DrvDrawEscape(&so_, 17, nullptr, nullptr, 2, &eight), 0u);
}

TEST_F(EscapeTest, SetCopyCountKeepsOneToNinetyNine) {
  const struct { INT asked; DWORD kept; } cases[] = {{0, 1}, {1, 1}, {50, 50}, {98, 98}, {99, 99}, {150, 99}, {-5, 99}};
  for (auto c : cases) {
    DWORD out = 12345;
    EXPECT_EQ(Escape(SETCOPYCOUNT, &c.asked, sizeof c.asked, &out, sizeof out), 1u) << c.asked;
    EXPECT_EQ(pdev()->copies, c.kept) << c.asked;
    EXPECT_EQ(out, c.kept) << c.asked;
  }
  // No input, or too little of it to hold the count: refused, nothing changes.
  INT two = 2;
  EXPECT_EQ(Escape(SETCOPYCOUNT, nullptr, 4), 0u);
  EXPECT_EQ(Escape(SETCOPYCOUNT, &two, 2), 0u);
  EXPECT_EQ(pdev()->copies, 99u);
  // A short output is left alone.
  WORD small = 7;
  EXPECT_EQ(Escape(SETCOPYCOUNT, &two, sizeof two, &small, sizeof small), 1u);
  EXPECT_EQ(small, 7);
  EXPECT_EQ(pdev()->copies, 2u);
}

TEST_F(EscapeTest, PassThroughSpoolsItsCountedBytes) {
  std::string in = std::string("\x0a\x00", 2) + "0123456789";
  EXPECT_EQ(Escape(PASSTHROUGH, in.data(), 11), 0u);
  EXPECT_EQ(Take(), "");
  EXPECT_EQ(Escape(PASSTHROUGH, in.data(), 1), 0u);
  // An open combined escape is ended before the bytes go out.
  pdev()->lastEscapeFinal = 0;
  EXPECT_EQ(Escape(PASSTHROUGH, in.data(), 12), 1u);
  EXPECT_EQ(Take(), "0123456789");
  EXPECT_EQ(pdev()->lastEscapeFinal, 1u);
  EXPECT_EQ(Escape(PASSTHROUGH, "\0\0", 2), 1u);
  EXPECT_EQ(Take(), "");
}

TEST_F(EscapeTest, BracketsSetAndClearTheirFlags) {
  EXPECT_EQ(Escape(DRVESC_WATERMARKBEGIN), 1u);
  EXPECT_EQ(Escape(DRVESC_FRAMEBEGIN), 1u);
  EXPECT_EQ(pdev()->flags & (kPdevWatermarkDrawing | kPdevFrameDrawing), kPdevWatermarkDrawing | kPdevFrameDrawing);
  EXPECT_EQ(Escape(DRVESC_WATERMARKEND), 1u);
  EXPECT_EQ(pdev()->flags & (kPdevWatermarkDrawing | kPdevFrameDrawing), kPdevFrameDrawing);
  EXPECT_EQ(Escape(DRVESC_FRAMEEND), 1u);
  EXPECT_EQ(pdev()->flags & kPdevFrameDrawing, 0u);
  EXPECT_EQ(Escape(DRVESC_ISJOBOPEN), 0u);
  pdev()->flags |= kPdevJobOpen;
  EXPECT_EQ(Escape(DRVESC_ISJOBOPEN), 1u);
}

TEST_F(EscapeTest, TextPayloadsAreKeptTerminatedAndRawOnesAsGiven) {
  JobItems &kept = pdev()->jobItems;
  // Names need not be terminated by the sender.
  EXPECT_EQ(Text(DRVESC_SETJOBNAME, "Job"), 1u);
  EXPECT_EQ(std::string(pdev()->jobName, pdev()->jobNameSize), std::string("Job\0\0", 5));
  EXPECT_EQ(Text(DRVESC_SETDOCUMENTNAME, "Report"), 1u);
  EXPECT_EQ(Kept(kept.documentName), std::string("Report\0\0", 8));
  EXPECT_EQ(Text(DRVESC_SETVALCODECUSTOM2, "1,2"), 1u);
  EXPECT_EQ(Kept(kept.valCodeCustom[2]), std::string("1,2\0\0", 5));
  EXPECT_EQ(kept.valCodeCustom[0].data, nullptr);
  EXPECT_EQ(Text(DRVESC_SETACCESSCODE, std::string(20, 'k')), 1u);
  EXPECT_EQ(kept.accessCode.size, 22u);
  // A code shorter than its 20 bytes is refused; the kept one stays.
  EXPECT_EQ(Text(DRVESC_SETACCESSCODE, std::string(19, 's')), 0u);
  EXPECT_EQ(Kept(kept.accessCode), std::string(20, 'k') + std::string(2, '\0'));
  EXPECT_EQ(Text(DRVESC_SETVALCODELIST, "1,2,1"), 1u);
  EXPECT_EQ(Kept(kept.valCodeList), "1,2,1");
  EXPECT_EQ(Text(DRVESC_SETJOBINFOCMD, "@PJL SET X=1\n"), 1u);
  EXPECT_EQ(Kept(kept.jobInfoCommand), "@PJL SET X=1\n");
  // A second payload replaces the first.
  EXPECT_EQ(Text(DRVESC_SETDOCUMENTNAME, "Q"), 1u);
  EXPECT_EQ(Kept(kept.documentName), std::string("Q\0\0", 3));
  // Wide text of an odd byte count still ends in a whole zero unit.
  const WCHAR path[] = TEXT("C:\\x.prn");
  EXPECT_EQ(Escape(DRVESC_SETOUTPUTFILE, path, 7), 1u);
  ASSERT_EQ(pdev()->outputFileSize, 10u);
  EXPECT_EQ(pdev()->outputFile[4], 0);
  // The application name arrives wide and is kept as ANSI text.
  const WCHAR app[] = TEXT("Writer");
  EXPECT_EQ(Escape(DRVESC_SETAPPNAME, app, 12), 1u);
  EXPECT_EQ(Kept(kept.appName), std::string("Writer\0\0\0\0\0\0\0\0", 14));
}

TEST_F(EscapeTest, RequiredInputIsCheckedAndRefusalsKeepWhatWasThere) {
  JobItems &kept = pdev()->jobItems;
  for (ULONG code : {DRVESC_SETFONTSUBST, DRVESC_SETJOBNAME, DRVESC_SETOUTPUTFILE, DRVESC_SETCAUCPNT,
                     DRVESC_SETDOCUMENTNAME, DRVESC_SETVALCODELIST, DRVESC_SETVALCODECUSTOM0, DRVESC_SETACCESSMODE,
                     DRVESC_SETACCESSCODE, DRVESC_SETVALCODEFILLDATA, DRVESC_SETUSERAUTHTAG, DRVESC_SETUSERAUTHNAME,
                     DRVESC_SETJOBINFOSTAMPON, DRVESC_SETAPPNAME}) {
    EXPECT_EQ(Escape(code, nullptr, 8), 0u) << code;
    EXPECT_EQ(Escape(code, "abcdefgh", 0), 0u) << code;
  }
  EXPECT_EQ(pdev()->jobName, nullptr);
  EXPECT_EQ(pdev()->fontSubstitutions, nullptr);
  // An empty fill-data escape keeps the earlier data.
  EXPECT_EQ(Text(DRVESC_SETVALCODEFILLDATA, "fill"), 1u);
  EXPECT_EQ(Escape(DRVESC_SETVALCODEFILLDATA), 0u);
  EXPECT_EQ(Kept(kept.valCodeFillData), "fill");
  // These drop their payload first: with no input the earlier one is gone.
  const struct { ULONG code; KeptPayload *payload; } freeFirst[] = {
      {DRVESC_SETAUXDATA, &kept.auxData},         {DRVESC_SETPORTNAME, &kept.portName},
      {DRVESC_SETSUBMITTIME, &kept.submitTime},   {DRVESC_SETHOSTADDRESS, &kept.hostAddress},
      {DRVESC_SETMACADDRESS, &kept.macAddress},   {DRVESC_SETJOBINFOCMD, &kept.jobInfoCommand},
      {DRVESC_SETACCESSCONTROL, &kept.accessControl}};
  for (auto c : freeFirst) {
    EXPECT_EQ(Text(c.code, "value"), 1u) << c.code;
    EXPECT_NE(c.payload->data, nullptr) << c.code;
    EXPECT_EQ(Escape(c.code), 0u) << c.code;
    EXPECT_EQ(c.payload->data, nullptr) << c.code;
    EXPECT_EQ(c.payload->size, 0u) << c.code;
  }
  // The OS version record has one size.
  OSVERSIONINFOA os{};
  os.dwOSVersionInfoSize = sizeof os;
  os.dwMajorVersion = 10;
  EXPECT_EQ(Escape(DRVESC_SETOSVERSION, &os, sizeof os - 1), 0u);
  EXPECT_EQ(pdev()->jobItems.osVersion.dwMajorVersion, 0u);
  EXPECT_EQ(Escape(DRVESC_SETOSVERSION, &os, sizeof os), 1u);
  EXPECT_EQ(pdev()->jobItems.osVersion.dwMajorVersion, 10u);
  // Font substitutions: rows of 68 bytes.
  std::vector<BYTE> rows(68 * 3 + 10, 0x41);
  EXPECT_EQ(Escape(DRVESC_SETFONTSUBST, rows.data(), ULONG(rows.size())), 1u);
  EXPECT_EQ(pdev()->fontSubstitutionRows, 3u);
}

TEST_F(EscapeTest, AtMostFourOverlaysAreKept) {
  OverlayEntry entry{};
  for (DWORD i = 0; i < 4; ++i) {
    entry.overlayId = i + 1;
    EXPECT_EQ(Escape(DRVESC_ADDOVERLAY, &entry, sizeof entry), 1u);
  }
  entry.overlayId = 5;
  EXPECT_EQ(Escape(DRVESC_ADDOVERLAY, &entry, sizeof entry), 0u);
  EXPECT_EQ(pdev()->overlayCount, 4u);
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(pdev()->overlays[i].overlayId, i + 1);
  pdev()->overlayCount = 0;
  EXPECT_EQ(Escape(DRVESC_ADDOVERLAY, &entry, sizeof entry - 1), 0u);
  EXPECT_EQ(pdev()->overlayCount, 0u);
}

TEST_F(EscapeTest, JobIdStampFlagsAndPaperValue) {
  DWORD id = 0;
  pdev()->jobId = 42;
  EXPECT_EQ(Escape(DRVESC_GETJOBID, nullptr, 0, &id, 3), 0u);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(Escape(DRVESC_GETJOBID, nullptr, 0, &id, sizeof id), 1u);
  EXPECT_EQ(id, 42u);

  pdev()->devmode.priv.stampFlags = 0x8002;
  INT on = 5, off = 0;
  EXPECT_EQ(Escape(DRVESC_SETJOBINFOSTAMPON, &on, sizeof on), 1u);
  EXPECT_EQ(Escape(DRVESC_GETDEVMODEFLAGS), 0x8003u);
  EXPECT_EQ(Escape(DRVESC_SETJOBINFOSTAMPON, &off, sizeof off), 1u);
  EXPECT_EQ(Escape(DRVESC_GETDEVMODEFLAGS), 0x8002u);

  // The paper value travels as the input size; no input is read.
  EXPECT_EQ(Escape(DRVESC_SETPAPERVALUE, nullptr, 9), 1u);
  EXPECT_EQ(pdev()->jobItems.paperValue, 9);
  EXPECT_EQ(Escape(DRVESC_SETPAPERVALUE, nullptr, ULONG(-3)), 1u);
  EXPECT_EQ(pdev()->jobItems.paperValue, 0xFFFD);
}

TEST_F(EscapeTest, JobInfoStampReplacesTheTextAndFillsOnlyAWholeBlock) {
  DevModePrivate &p = pdev()->devmode.priv;
  p.watermarkFlagWord = 0xFFFE;
  p.stampFontSize = 60;
  p.stampAngle = 45;
  p.stampColour = 0x0000FF;
  p.stampXOffset = -12;
  p.stampYOffset = 34;
  p.stampWeight = 700;
  p.stampItalic = 0x101;
  p.stampCharSet = 0x280;
  p.watermarkPosition = 4;
  p.watermarkFrame = 2;
  p.jobInformationStampItems = 0x15;
  for (size_t i = 0; i < std::size(p.watermarkName); ++i) p.watermarkName[i] = WCHAR('A' + i);  // no terminator
  lstrcpyW(p.stampFontFace, TEXT("Arial"));

  // An output of 503 bytes is left alone; the text is replaced.
  const WCHAR text[] = TEXT("User Doc");
  std::vector<BYTE> out(504, 0xCC);
  EXPECT_EQ(Escape(DRVESC_JOBINFOSTAMP, text, sizeof text, out.data(), 503), 0xFFFFFFFEu);
  EXPECT_EQ(std::basic_string<WCHAR>(p.stampText), text);
  EXPECT_EQ(out, std::vector<BYTE>(504, 0xCC));
  // Without an output the answer is 1.
  EXPECT_EQ(Escape(DRVESC_JOBINFOSTAMP), 1u);

  ASSERT_EQ(Escape(DRVESC_JOBINFOSTAMP, nullptr, 0, out.data(), 504), 0xFFFFFFFEu);
  JobInfoStampSettings s;
  std::memcpy(&s, out.data(), sizeof s);
  EXPECT_EQ(s.fontSize, 60);
  EXPECT_EQ(s.angle, 45);
  EXPECT_EQ(s.colour, 0x0000FFu);
  EXPECT_EQ(s.xOffset, -12);
  EXPECT_EQ(s.yOffset, 34);
  EXPECT_EQ(s.weight, 700u);
  EXPECT_EQ(s.italic, 1);
  EXPECT_EQ(s.charSet, 0x80);
  EXPECT_EQ(s.position, 4);
  EXPECT_EQ(s.trim, 2);
  EXPECT_EQ(s.stampItems, 0x15);
  EXPECT_EQ(std::basic_string<WCHAR>(s.stampText), text);
  EXPECT_EQ(std::basic_string<WCHAR>(s.fontFace), TEXT("Arial"));
  // The watermark text field has 20 characters: the copy stops there.
  EXPECT_EQ(std::basic_string<WCHAR>(s.watermarkText), TEXT("ABCDEFGHIJKLMNOPQRST"));
  for (BYTE b : s.unused0) EXPECT_EQ(b, 0xCC);
  for (BYTE b : s.unused422) EXPECT_EQ(b, 0xCC);
  for (BYTE b : s.unused498) EXPECT_EQ(b, 0xCC);

  // The text is cut at 63 characters and at the input size.
  std::basic_string<WCHAR> longText(80, WCHAR('x'));
  EXPECT_EQ(Escape(DRVESC_JOBINFOSTAMP, longText.data(), ULONG(longText.size() * 2)), 1u);
  EXPECT_EQ(std::basic_string<WCHAR>(p.stampText), std::basic_string<WCHAR>(63, WCHAR('x')));
  EXPECT_EQ(Escape(DRVESC_JOBINFOSTAMP, text, 5), 1u);
  EXPECT_EQ(std::basic_string<WCHAR>(p.stampText), TEXT("Us"));
}

TEST_F(EscapeTest, GetCollateReadsAWholeDriverDevMode) {
  DriverDevMode dm{};
  dm.pub.dmSize = 220;
  dm.pub.dmDriverExtra = 3832;
  dm.pub.dmCollate = 1;
  dm.priv.collateDriver = 0;
  WORD out = 9;
  EXPECT_EQ(Escape(DRVESC_GETCOLLATE, &dm, sizeof dm - 1, &out, sizeof out), 0u);
  EXPECT_EQ(Escape(DRVESC_GETCOLLATE, &dm, sizeof dm, &out, 1), 0u);
  EXPECT_EQ(out, 9);
  // Collate in the driver unless the printer collates.
  EXPECT_EQ(Escape(DRVESC_GETCOLLATE, &dm, sizeof dm, &out, sizeof out), 1u);
  EXPECT_EQ(out, 0);
  dm.priv.detailFlags = 0x10;
  EXPECT_EQ(Escape(DRVESC_GETCOLLATE, &dm, sizeof dm, &out, sizeof out), 1u);
  EXPECT_EQ(out, 1);
  dm.pub.dmDriverExtra = 3831;
  EXPECT_EQ(Escape(DRVESC_GETCOLLATE, &dm, sizeof dm, &out, sizeof out), 0u);
}

} // namespace
