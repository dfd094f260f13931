// Merging callers' DEVMODEs into default records, the checks of the merge,
// and the conversions between DEVMODE sizes.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>
#include "devmode_test_support.h"
#include "user_papers.h"

using namespace qxpt;
using qxtest::Narrow;

namespace {

// A caller's record in a heap block of exactly dmSize + dmDriverExtra bytes
// (at least the header), so that a read past it is caught.
class CallerRecord {
public:
  // Lays out the public part, cut or zero-padded to size, and directly behind it the private part,
  // cut or padded to extra. 72 bytes is the header up to and including dmDriverExtra, the least
  // needed to write both sizes. The sizes are set after the copies because the copied header still
  // holds the source's own.
  CallerRecord(const DriverDevMode &from, WORD size, WORD extra) {
    bytes_.assign(std::max<size_t>(size + extra, 72), 0);
    std::memcpy(bytes_.data(), &from.pub, std::min<size_t>(size, 220));
    std::memcpy(bytes_.data() + size, &from.priv, std::min<size_t>(extra, 3832));
    dm()->dmSize = size;
    dm()->dmDriverExtra = extra;
  }
  DEVMODEW *dm() { return reinterpret_cast<DEVMODEW *>(bytes_.data()); }
  std::vector<BYTE> bytes_;
};

class DevModeMergeTest : public qxtest::DevModeFixture {
protected:
  // Merges into model's default record a copy of it changed by edit.
  template <typename Edit>
  std::unique_ptr<DriverDevMode> Merge(const WCHAR *model, Edit edit, WORD size = 220, WORD extra = 3832) {
    // Input and target both start as the model default, so a field that the edit leaves alone
    // looks the same whether it was taken or not, and a test sees just the effect of its own
    // changes.
    auto input = Default(model);
    edit(*input);
    CallerRecord caller(*input, size, extra);
    auto target = Default(model);
    EXPECT_EQ(MergeDevMode(target.get(), caller.dm()), 1);
    return target;
  }
};

TEST_F(DevModeMergeTest, CallerSizesAndAcceptance) {
  auto edit = [](DriverDevMode &d) {
    d.pub.dmFields |= DM_COPIES | DM_ORIENTATION;
    d.pub.dmCopies = 5;
    d.pub.dmOrientation = 2;
    d.priv.darkness = 10;
  };
  // The private part is taken when the public part is 220 bytes and at least 660 private bytes
  // follow; 659 is one too few. The public fields are taken in all six rows. A record may be
  // shorter or longer than the full 220 + 3832 = 4052 bytes: one byte is missing in the first row
  // and 948 are surplus in the second.
  struct Case {
    const char *name;
    WORD size, extra;
    bool privateTaken;
  } cases[] = {
      {"4051 bytes padded", 220, 3831, true}, {"5000 bytes cut", 220, 4780, true},
      {"extra 660", 220, 660, true},          {"extra 659", 220, 659, false},
      {"public 212", 212, 3832, false},       {"public 188", 188, 3832, false},
  };
  for (const Case &c : cases) {
    auto t = Merge(qxtest::kModelA, edit, c.size, c.extra);
    EXPECT_EQ(t->pub.dmCopies, 5) << c.name;
    EXPECT_EQ(t->pub.dmOrientation, 2) << c.name;
    EXPECT_EQ(t->priv.darkness, c.privateTaken ? 10 : 0) << c.name;
  }
  // Another model, another driver version: private part stays the default.
  auto other = Merge(qxtest::kModelA, [&](DriverDevMode &d) {
    edit(d);
    CopyText(d.priv.modelName, 32, qxtest::kModelB);
  });
  EXPECT_EQ(other->priv.darkness, 0);
  EXPECT_EQ(other->pub.dmCopies, 5);
  EXPECT_EQ(Narrow(other->priv.modelName), "Varnoth QX-C3500 PCL");
  auto version = Merge(qxtest::kModelA, [&](DriverDevMode &d) {
    edit(d);
    // 0x501 instead of 0x500 is enough to keep the private part out, although model and sizes
    // match.
    d.pub.dmDriverVersion = 0x501;
  });
  EXPECT_EQ(version->priv.darkness, 0);
  // The model name compares without case.
  auto lower = Merge(qxtest::kModelA, [&](DriverDevMode &d) {
    edit(d);
    CopyText(d.priv.modelName, 32, TEXT("varnoth qx-c3500 pcl"));
  });
  EXPECT_EQ(lower->priv.darkness, 10);
  EXPECT_EQ(Narrow(lower->priv.modelName), "varnoth qx-c3500 pcl");
}

TEST_F(DevModeMergeTest, ShortRecordTakesOnlyItsOwnBytes) {
  // A record of 700 private bytes: the fields it carries are taken, every
  // later field keeps the model default (A's finishing position is 2).
  auto t = Merge(qxtest::kModelA, [](DriverDevMode &d) {
    d.priv.darkness = -20;
    d.priv.finishingPosition = 7;
  }, 220, 700);
  EXPECT_EQ(t->priv.darkness, -20);
  EXPECT_EQ(t->priv.finishingPosition, 2);
  // A public part of 80 bytes carries no copies field: the bit is ignored.
  auto shortPublic = Merge(qxtest::kModelA, [](DriverDevMode &d) {
    d.pub.dmFields |= DM_COPIES | DM_ORIENTATION;
    d.pub.dmOrientation = 2;
    d.pub.dmCopies = 9;
  }, 80, 0);
  // In a DEVMODEW dmOrientation is at bytes 76 to 77 and dmCopies at 86 to 87. With 80 public
  // bytes the first is inside and the second is not, so copies stays at the default of 2.
  EXPECT_EQ(shortPublic->pub.dmOrientation, 2);
  EXPECT_EQ(shortPublic->pub.dmCopies, 2);
}

TEST_F(DevModeMergeTest, StringsEndWithinTheirFields) {
  auto t = Merge(qxtest::kModelA, [](DriverDevMode &d) {
    // The caller fills each field to its last character, with no terminating zero. The merge has
    // to end the text itself, which leaves 19 characters of the watermark name, 63 of the stamp
    // text and 255 of the user name; the form name is cut to 16.
    for (WCHAR &c : d.pub.dmFormName) c = 'F';
    for (WCHAR &c : d.priv.watermarkName) c = 'W';
    for (WCHAR &c : d.priv.stampText) c = 'S';
    for (WCHAR &c : d.priv.authUserName) c = 'U';
    for (CHAR &c : d.priv.accountText) c = 'A';
    d.priv.watermarkFlagWord = 1;
  });
  EXPECT_EQ(Narrow(t->pub.dmFormName), std::string(16, 'F'));
  EXPECT_EQ(Narrow(t->priv.watermarkName), std::string(19, 'W'));
  EXPECT_EQ(Narrow(t->priv.stampText), std::string(63, 'S'));
  EXPECT_EQ(Narrow(t->priv.authUserName), std::string(255, 'U'));
  EXPECT_EQ(std::string(t->priv.accountText), std::string(256, 'A'));
}

TEST_F(DevModeMergeTest, PublicFieldRepairs) {
  struct Case {
    const char *name;
    DWORD field;
    SHORT DEVMODEW::*member;
    SHORT value;
    SHORT want;
    SHORT zoom; // expected +220, or 99 when not checked
  } cases[] = {
      {"scale 141", DM_SCALE, &DEVMODEW::dmScale, 141, 141, 1},
      {"scale 120", DM_SCALE, &DEVMODEW::dmScale, 120, 120, 6},
      {"scale -5", DM_SCALE, &DEVMODEW::dmScale, -5, 1, 6},
      {"scale 500", DM_SCALE, &DEVMODEW::dmScale, 500, 400, 6},
      {"copies 0", DM_COPIES, &DEVMODEW::dmCopies, 0, 1, 99},
      {"copies 1000", DM_COPIES, &DEVMODEW::dmCopies, 1000, 999, 99},
      {"orientation 3", DM_ORIENTATION, &DEVMODEW::dmOrientation, 3, 1, 99},
      {"source 261 not on the model", DM_DEFAULTSOURCE, &DEVMODEW::dmDefaultSource, 261, 7, 99},
      {"source 259", DM_DEFAULTSOURCE, &DEVMODEW::dmDefaultSource, 259, 259, 99},
  };
  // Scale and copies are brought to the nearest limit: -5 gives 1, 500 gives 400, and 1000 copies
  // give 999. Orientation 3 becomes 1, and a source the model lacks becomes 7. Scale also sets the
  // zoom choice: 141 gives 1, the other three values give 6.
  for (const Case &c : cases) {
    auto t = Merge(qxtest::kModelA, [&](DriverDevMode &d) {
      d.pub.dmFields |= c.field;
      d.pub.*(c.member) = c.value;
    });
    EXPECT_EQ(t->pub.*(c.member), c.want) << c.name;
    if (c.zoom != 99) {
      EXPECT_EQ(t->priv.zoomChoice, c.zoom) << c.name;
    }
  }
  // Duplex: without the unit and without manual duplex any value gives 1.
  for (SHORT duplex : {2, 3, 9}) {
    auto t = Merge(qxtest::kModelA, [&](DriverDevMode &d) {
      d.priv.installedOptions = 1;
      d.pub.dmDuplex = duplex;
    });
    EXPECT_EQ(t->pub.dmDuplex, 1);
    EXPECT_EQ(t->pub.dmFields & DM_DUPLEX, 0u);
    auto unit = Merge(qxtest::kModelA, [&](DriverDevMode &d) { d.pub.dmDuplex = duplex; });
    EXPECT_EQ(unit->pub.dmDuplex, duplex == 9 ? 1 : duplex);
    EXPECT_NE(unit->pub.dmFields & DM_DUPLEX, 0u);
    // With manual duplex the value is kept although the unit is missing; the invalid 9 still
    // becomes 1.
    auto manual = Merge(qxtest::kModelA, [&](DriverDevMode &d) {
      d.priv.installedOptions = 1;
      d.priv.manualDuplex = 1;
      d.pub.dmDuplex = duplex;
    });
    EXPECT_EQ(manual->pub.dmDuplex, duplex == 9 ? 1 : duplex);
  }
}

TEST_F(DevModeMergeTest, PrintQualityCases) {
  // A: default slot -4; slots -4..-2 at 600 dpi, -1 undefined.
  // B: default 600 dpi; slots -4..-2 at 600, -1 at 300; UDUiQuality -3.
  // C: default 600 dpi; slot -2 undefined.
  struct Case {
    const char *name;
    const WCHAR *model;
    SHORT quality, shownIn;
    SHORT wantQuality, wantShown;
  } cases[] = {
      {"slot/slot lowered", qxtest::kModelA, -1, -4, -2, -2},
      {"slot/slot outside", qxtest::kModelA, -9, -4, -4, -4},
      {"slot/dpi keeps choice", qxtest::kModelA, 600, -2, -2, -2},
      {"slot/dpi unreachable", qxtest::kModelA, 300, -2, -4, -4},
      {"dpi/slot", qxtest::kModelB, -1, -3, 300, -1},
      {"dpi/slot lowered", qxtest::kModelC, -2, -3, 600, -3},
      {"dpi/slot outside", qxtest::kModelB, -7, -1, 600, -3},
      {"dpi/dpi other dpi", qxtest::kModelB, 300, -3, 300, -1},
      {"dpi/dpi same dpi", qxtest::kModelB, 600, -2, 600, -2},
      {"dpi/dpi unreachable", qxtest::kModelB, 1200, -1, 600, -3},
  };
  // The row names give the kind of the model default first and then the kind of the caller's
  // value. On A, slot -1 is undefined and is lowered to -2, and 600 dpi with -2 shown stays at -2
  // because that slot has 600. On B, 300 dpi with -3 shown moves to -1, the slot that has 300,
  // while 1200 dpi fits no slot and gives the default 600 and -3.
  for (const Case &c : cases) {
    auto t = Merge(c.model, [&](DriverDevMode &d) {
      d.pub.dmPrintQuality = c.quality;
      d.priv.printQualityShown = c.shownIn;
    });
    EXPECT_EQ(t->pub.dmPrintQuality, c.wantQuality) << c.name;
    EXPECT_EQ(t->priv.printQualityShown, c.wantShown) << c.name;
  }
}

TEST_F(DevModeMergeTest, OutputBinAndFinishing) {
  // The default media type (code 0) allows every output; Legal (5) has no
  // finisher bins, A4 (9) has them.
  WriteDriverFile("QXC3500C.INI", "[VERSION]\r\nVer=2\r\n[AllMediatype]\r\n"
                                  "1=TRAY.12345AMD_ + STK.UD + FIN.UD + EJS22344L22344SD\r\n");
  // Model data is cached, so the cache is emptied and filled again after the settings file was
  // replaced; otherwise the merge could still use the old output masks.
  FreeModelCache();
  LoadModelData(qxtest::kModelA, nullptr, FALSE);
  // Bit 0 of options is the finisher. On Legal, bin 17 is not allowed, so it becomes 0 with a
  // finisher (9) and 1 without (8). Finishing survives with bin 18 and a finisher; bin 1 drops it,
  // and so does a missing finisher, which leaves bin 18 as it is.
  struct Case {
    const char *name;
    SHORT paper, bin;
    WORD options;
    DWORD finishing;
    SHORT wantBin;
    DWORD wantFinishing;
  } cases[] = {
      {"17 allowed", 9, 17, 9, 0, 17, 0},
      {"17 not allowed, finisher", 5, 17, 9, 0, 0, 0},
      {"17 not allowed, no finisher", 5, 17, 8, 0, 1, 0},
      {"finishing with bin 1", 9, 1, 9, 1, 1, 0},
      {"finishing with bin 18", 9, 18, 9, 1, 18, 1},
      {"finishing without finisher", 9, 18, 8, 1, 18, 0},
  };
  for (const Case &c : cases) {
    auto t = Merge(qxtest::kModelA, [&](DriverDevMode &d) {
      d.pub.dmFields |= DM_PAPERSIZE;
      d.pub.dmPaperSize = c.paper;
      d.priv.outputBin = c.bin;
      d.priv.installedOptions = c.options;
      d.priv.finishingWord = c.finishing;
      d.priv.punchUnit = 1;
    });
    EXPECT_EQ(t->priv.outputBin, c.wantBin) << c.name;
    EXPECT_EQ(t->priv.finishingWord, c.wantFinishing) << c.name;
    if (!(c.options & 1) && c.finishing) {
      EXPECT_EQ(t->priv.finishingPosition, 0) << c.name;
    }
  }
}

TEST_F(DevModeMergeTest, LongPaperSwitchesLayoutOff) {
  auto t = Merge(qxtest::kModelB, [](DriverDevMode &d) {
    d.pub.dmFields |= DM_PAPERSIZE | DM_SCALE;
    // 278 is a long paper that brings its size in dmPaperWidth and dmPaperLength, in tenths of a
    // millimetre. The layout choices set here do not go with long paper, and the merge resets
    // them: scale to 100 without its DM_SCALE bit, n-up to one page on a 1 by 1 grid.
    d.pub.dmPaperSize = 278;
    d.pub.dmPaperWidth = 2100;
    d.pub.dmPaperLength = 9000;
    d.pub.dmScale = 141;
    d.pub.dmPrintQuality = -4;
    d.priv.pageLayoutMode = 2;
    d.priv.nupChoice = 2;
    d.priv.fitToPaperFlags = 1;
    d.priv.bindingEdgeWordBooklets = 3;
    d.priv.longPaperCut = 0;
    d.priv.longPaperStartPosition = 120;
  });
  EXPECT_EQ(t->pub.dmPaperSize, 278);
  EXPECT_EQ(t->pub.dmPaperLength, 9000);
  EXPECT_EQ(t->pub.dmScale, 100);
  EXPECT_EQ(t->pub.dmFields & DM_SCALE, 0u);
  EXPECT_EQ(t->pub.dmPrintQuality, 600); // slot -4 of a dpi model gives its dpi
  EXPECT_EQ(t->priv.pageLayoutMode, 0);
  EXPECT_EQ(t->priv.fitToPaperFlags, 0u);
  EXPECT_EQ(t->priv.nupChoice, 0);
  EXPECT_EQ(t->priv.pagesPerSheet, 1);
  EXPECT_EQ(t->priv.nupGridFirst, 1);
  EXPECT_EQ(t->priv.nupGridSecond, 1);
  EXPECT_EQ(t->priv.bindingEdgeWordNup, 1);
  EXPECT_EQ(t->priv.bindingEdgeWordBooklets, 0);
  EXPECT_EQ(t->priv.longPaperFlags & 1, 1u);
  // The kept long-paper values follow the current ones.
  EXPECT_EQ(t->priv.keptLongPaperCut, 0);
  EXPECT_EQ(t->priv.keptStartPosition, 120);
  EXPECT_EQ(t->priv.keptLongPaperLength, t->priv.longPaperLengthInch);

  // A user long paper (the factory "Banner 700", 617) gives its own kept values.
  WritePrivateProfileStringW(TEXT("UserDefLong"), TEXT("UpdateNo"), TEXT("1"), g_iniPath);
  RefreshUserLongPaperCache();
  auto user = Merge(qxtest::kModelB, [](DriverDevMode &d) {
    d.pub.dmFields |= DM_PAPERSIZE;
    d.pub.dmPaperSize = 617;
    d.priv.nupChoice = 1;
  });
  EXPECT_EQ(user->pub.dmPaperSize, 617);
  EXPECT_EQ(user->pub.dmPaperWidth, 2100);
  EXPECT_EQ(user->pub.dmPaperLength, 7000);
  EXPECT_EQ(user->priv.pagesPerSheet, 1);
  EXPECT_EQ(user->priv.keptStartPosition, -50);
  EXPECT_EQ(user->priv.keptCutLength, 1);
  // Tenths of a millimetre become thousandths of an inch: 2100 / 254 = 8.268 inches gives 8268,
  // and 7000 / 254 = 27.559 inches gives 27559.
  EXPECT_EQ(user->priv.keptLongPaperWidth, 8268);
  EXPECT_EQ(user->priv.keptLongPaperLength, 27559);
  EXPECT_EQ(user->priv.longPaperFlags & 1, 1u);
}

TEST_F(DevModeMergeTest, PrivateRangeRepairs) {
  auto t = Merge(qxtest::kModelA, [](DriverDevMode &d) {
    // These out-of-range values are replaced by a fixed value and not by the nearest limit: a
    // binding width of 301 becomes 0, thin-out 20 becomes 100 though 33 is allowed, and a start
    // position of 33961, one above the limit, becomes 0.
    d.priv.bindingWidthUse = 301;
    d.priv.pageBorderKind = 6;
    d.priv.valueCodeDensity = 17;
    d.priv.keptStartPosition = 33961;
    d.priv.outputMode = 1;
    d.priv.detailFlags = 0x83;
    d.priv.imageThinOutPercentage = 20;
    d.priv.colourBlock1Length = 10;
    d.priv.colourBlock2Length = 10;
    d.priv.nupChoice = 5;
    d.priv.posterEnlargement = 3;
    d.priv.registrationColour = 0x12345678;
    d.priv.finishingWord = 0x2; // an invalid bit
    d.priv.halftoneSelectionWord = 0x0707;
    d.priv.secondCompressionValue = 12;
  });
  const DevModePrivate &p = t->priv;
  EXPECT_EQ(p.bindingWidthUse, 0);
  EXPECT_EQ(p.pageBorderKind, 1);
  EXPECT_EQ(p.valueCodeDensity, 8);
  EXPECT_EQ(p.keptStartPosition, 0);
  EXPECT_EQ(p.outputMode, 0);
  EXPECT_EQ(p.detailFlags, 0x81); // bit 1 never kept
  EXPECT_EQ(p.imageThinOutPercentage, 100);
  EXPECT_EQ(p.colourBlock1Length, 0); // colour adjustment kind 0: no blocks
  EXPECT_EQ(p.colourBlock2Length, 0);
  EXPECT_EQ(p.pagesPerSheet, 9);
  EXPECT_EQ(p.nupGridFirst, 3);
  EXPECT_EQ(p.nupGridSecond, 3);
  EXPECT_EQ(p.posterSheetCount, -1);
  EXPECT_EQ(p.registrationColour, 0x345678u);
  EXPECT_EQ(p.finishingWord, 0u);
  EXPECT_EQ(p.halftoneSelectionWord, 0xFD01); // low byte 1, then high byte 0xFD
  EXPECT_EQ(p.secondCompressionValue, 6);
  EXPECT_EQ(p.jobCompressionClass, 2);
}

TEST_F(DevModeMergeTest, RandomAndTruncatedRecordsGiveValidRecords) {
  // A fixed seed makes each run use the same records, so that a failing round can be repeated.
  std::mt19937 rng(20261214);
  const WCHAR *models[] = {qxtest::kModelA, qxtest::kModelB, qxtest::kModelC};
  for (int round = 0; round < 600; ++round) {
    const WCHAR *model = models[round % 3];
    auto source = Default(model);
    BYTE *raw = reinterpret_cast<BYTE *>(source.get());
    // Half the rounds keep the record acceptable and scramble fields of it.
    bool acceptable = round % 2 == 0;
    int changes = int(rng() % 200);
    // Offsets from 72 on lie behind the header, so versions and sizes stay valid.
    for (int i = 0; i < changes; ++i) raw[72 + rng() % (sizeof(DriverDevMode) - 72)] = BYTE(rng());
    // Bytes 64 to 71 are the two versions and the two sizes; a change to a size is undone by
    // CallerRecord.
    if (!acceptable) raw[64 + rng() % 8] = BYTE(rng());
    WORD size = acceptable ? 220 : WORD(rng() % 300);
    WORD extra = WORD(rng() % 5000);
    // Every fourth round has 660 to 3859 private bytes, enough for the private part to be
    // considered; otherwise extra is anything from 0 to 4999.
    if (acceptable && round % 4 == 0) extra = WORD(660 + rng() % 3200);
    CallerRecord caller(*source, size, extra);
    if (!acceptable) {
      for (size_t i = 0; i < caller.bytes_.size(); i += 1 + rng() % 7) caller.bytes_[i] = BYTE(rng());
      // The random bytes may have hit the sizes. They are restored, since sizes larger than the
      // heap block would make the merge read past it.
      caller.dm()->dmSize = size;
      caller.dm()->dmDriverExtra = extra;
    }
    auto t = Default(model);
    ASSERT_EQ(MergeDevMode(t.get(), caller.dm()), 1);
    const DEVMODEW &pub = t->pub;
    const DevModePrivate &p = t->priv;
    SCOPED_TRACE(round);
    EXPECT_EQ(pub.dmSize, 220);
    EXPECT_EQ(pub.dmDriverExtra, 3832);
    EXPECT_EQ(pub.dmSpecVersion, 0x401);
    EXPECT_EQ(pub.dmDriverVersion, 0x500);
    // Compared without case, because the caller's spelling of the name is kept.
    EXPECT_EQ(lstrcmpiW(p.modelName, model), 0);
    EXPECT_TRUE(pub.dmOrientation == 1 || pub.dmOrientation == 2);
    EXPECT_TRUE(pub.dmCopies >= 1 && pub.dmCopies <= 999);
    EXPECT_TRUE(pub.dmScale >= 1 && pub.dmScale <= 400);
    EXPECT_TRUE(pub.dmDuplex >= 1 && pub.dmDuplex <= 3);
    EXPECT_TRUE(pub.dmTTOption >= 1 && pub.dmTTOption <= 4);
    // -1 means that the model has no such paper, so whatever code came in must end as one the
    // model knows.
    EXPECT_NE(FindPaperRow(GetModelRecord(model), pub.dmPaperSize), -1);
    EXPECT_EQ(pub.dmFormName[31], 0);
    EXPECT_TRUE(p.pageLayoutMode >= 0 && p.pageLayoutMode <= 2);
    EXPECT_TRUE(p.nupChoice >= 0 && p.nupChoice <= 6);
    EXPECT_TRUE(p.pageBorderKind >= 0 && p.pageBorderKind <= 5);
    EXPECT_TRUE(p.outputBin == 0 || p.outputBin == 1 || p.outputBin == 17 || p.outputBin == 18);
    EXPECT_EQ(p.finishingWord & 0xFF88E80Eu, 0u);
    EXPECT_TRUE(p.imageThinOutPercentage >= 33 && p.imageThinOutPercentage <= 100);
    EXPECT_TRUE(p.advancedNumber >= 0 && p.advancedNumber <= 999);
    EXPECT_TRUE(p.colourDarkness >= -100 && p.colourDarkness <= 100);
    EXPECT_TRUE(p.darkness >= -50 && p.darkness <= 50);
    EXPECT_TRUE(p.valueCodeDensity >= 0 && p.valueCodeDensity <= 16);
    EXPECT_TRUE(p.maximumNumberCustomSizes >= 32 && p.maximumNumberCustomSizes <= 200);
    EXPECT_TRUE(p.keptStartPosition >= -31575 && p.keptStartPosition <= 33960);
    EXPECT_TRUE(p.installedOptions <= 15);
    EXPECT_EQ(p.outputMode, 0);
    EXPECT_EQ(p.detailFlags & 2, 0);
    // These last characters must be zero, so that random input cannot leave a text without an end.
    EXPECT_EQ(p.modelName[31], 0);
    EXPECT_EQ(p.authUserName[255], 0);
    EXPECT_EQ(p.watermarkName[19], 0);
    EXPECT_EQ(p.passwordText[66], 0);
    EXPECT_EQ(p.authPassword[511], 0);
  }
}

// ---- conversion ----

class DevModeConvertTest : public qxtest::DevModeFixture {};

TEST_F(DevModeConvertTest, ConvertBetweenSizes) {
  auto source = Default(qxtest::kModelA);
  source->priv.darkness = 33;
  // Into a 3.51 record of 188 public bytes: the destination keeps its sizes.
  std::vector<BYTE> out(188 + 3832, 0);
  auto *o = reinterpret_cast<DEVMODEW *>(out.data());
  o->dmSize = 188;
  o->dmDriverExtra = 3832;
  o->dmDriverVersion = 0x350;
  // The result is the size of the smaller record: 188 + 3832 = 4020 here, and 110 for the short
  // source below. dmSpecVersion follows from the destination size, 0x320 for 188 bytes, and
  // dmDriverVersion stays at the 0x350 already there.
  EXPECT_EQ(ConvertDevMode(&source->pub, o), 188 + 3832);
  EXPECT_EQ(o->dmSpecVersion, 0x320);
  EXPECT_EQ(o->dmSize, 188);
  EXPECT_EQ(o->dmDriverVersion, 0x350);
  EXPECT_EQ(o->dmCopies, 2);
  SHORT darkness = 0;
  // The private part starts directly behind the 188 public bytes, not at the offset it has in
  // DriverDevMode.
  std::memcpy(&darkness, out.data() + 188 + offsetof(DevModePrivate, darkness), 2);
  EXPECT_EQ(darkness, 33);

  // Unknown sizes need a dmSpecVersion; null records fail.
  std::vector<BYTE> odd(100 + 10, 0);
  auto *u = reinterpret_cast<DEVMODEW *>(odd.data());
  u->dmSize = 100;
  u->dmDriverExtra = 10;
  auto dest = Default(qxtest::kModelA);
  // 100 is not a known DEVMODE size and dmSpecVersion is still 0, so the source is refused; with
  // 0x300 set, the same record converts.
  EXPECT_EQ(ConvertDevMode(u, &dest->pub), -1);
  u->dmSpecVersion = 0x300;
  EXPECT_EQ(ConvertDevMode(u, &dest->pub), 100 + 10);
  EXPECT_EQ(dest->pub.dmSize, 220);
  EXPECT_EQ(dest->pub.dmSpecVersion, 0x401);
  EXPECT_EQ(ConvertDevMode(nullptr, &dest->pub), -1);
  u->dmSize = 40; // shorter than its own header
  EXPECT_EQ(ConvertDevMode(u, &dest->pub), -1);
}

TEST_F(DevModeConvertTest, WriteOutputAtTheCallersSizes) {
  auto source = Default(qxtest::kModelA);
  auto whole = std::make_unique<DriverDevMode>();
  EXPECT_EQ(WriteOutputDevMode(source.get(), nullptr, &whole->pub), 1);
  EXPECT_EQ(std::memcmp(whole.get(), source.get(), sizeof(DriverDevMode)), 0);
  EXPECT_EQ(WriteOutputDevMode(nullptr, nullptr, &whole->pub), 0);

  std::vector<BYTE> in(188 + 100, 0);
  auto *i = reinterpret_cast<DEVMODEW *>(in.data());
  i->dmSize = 188;
  i->dmSpecVersion = 0x320;
  i->dmDriverExtra = 100;
  i->dmDriverVersion = 0x123;
  // The output has room for 188 + 100 bytes, the sizes named in the input record, and those limit
  // the copy. The driver version comes from the input too, while the private bytes come from
  // source.
  std::vector<BYTE> out(188 + 100, 0xEE);
  auto *o = reinterpret_cast<DEVMODEW *>(out.data());
  EXPECT_EQ(WriteOutputDevMode(source.get(), i, o), 1);
  EXPECT_EQ(o->dmSize, 188);
  EXPECT_EQ(o->dmSpecVersion, 0x320);
  EXPECT_EQ(o->dmDriverExtra, 100);
  EXPECT_EQ(o->dmDriverVersion, 0x123);
  EXPECT_EQ(std::memcmp(out.data() + 188, &source->priv, 100), 0);
}

TEST_F(DevModeConvertTest, ConvertBodyResultsAndErrors) {
  auto source = Default(qxtest::kModelA);
  // Results are 1 for a conversion, 2 for the driver default and for an unknown mode, and 0 for an
  // error. A short buffer is reported in two ways: CDM_CONVERT leaves the count at 4051 with
  // ERROR_INVALID_PARAMETER, while the other two set it to the size needed, 4020 or 4052, with
  // ERROR_INSUFFICIENT_BUFFER, so that a caller can retry.
  struct Case {
    const char *name;
    DWORD mode;
    WORD outSize, outExtra;
    DWORD count;
    int want;
    DWORD wantCount, wantError;
  } cases[] = {
      {"convert", CDM_CONVERT, 220, 3832, 4052, 1, 4052, 0},
      {"convert short buffer", CDM_CONVERT, 220, 3832, 4051, 0, 4051, ERROR_INVALID_PARAMETER},
      {"convert351", CDM_CONVERT351, 0, 0, 4020, 1, 4020, 0},
      {"convert351 short", CDM_CONVERT351, 0, 0, 4019, 0, 4020, ERROR_INSUFFICIENT_BUFFER},
      {"default", CDM_DRIVER_DEFAULT, 0, 0, 4052, 2, 4052, 0},
      {"default short", CDM_DRIVER_DEFAULT, 0, 0, 100, 0, 4052, ERROR_INSUFFICIENT_BUFFER},
      {"other mode", 8, 0, 0, 10, 2, 10, 0},
  };
  for (const Case &c : cases) {
    std::vector<BYTE> out(4052, 0);
    auto *o = reinterpret_cast<DEVMODEW *>(out.data());
    o->dmSize = c.outSize;
    o->dmDriverExtra = c.outExtra;
    DWORD count = c.count;
    // Successful rows expect error 0, and a failed row before them would leave its code behind.
    SetLastError(0);
    EXPECT_EQ(ConvertDevModeBody(&source->pub, o, &count, c.mode), c.want) << c.name;
    EXPECT_EQ(count, c.wantCount) << c.name;
    EXPECT_EQ(GetLastError(), c.wantError) << c.name;
    if (c.mode == CDM_CONVERT351 && c.want == 1) {
      EXPECT_EQ(o->dmSize, 188);
      EXPECT_EQ(o->dmSpecVersion, 0x320);
      EXPECT_EQ(o->dmDriverVersion, 0x350);
      EXPECT_EQ(o->dmDriverExtra, 3832);
      EXPECT_EQ(std::memcmp(out.data() + 188, &source->priv, 3832), 0);
    }
  }
  DWORD count = 4052;
  std::vector<BYTE> out(4052, 0);
  auto *o = reinterpret_cast<DEVMODEW *>(out.data());
  o->dmSize = 220;
  o->dmDriverExtra = 3832;
  EXPECT_EQ(ConvertDevModeBody(nullptr, o, &count, CDM_CONVERT), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ConvertDevModeBody(&source->pub, nullptr, &count, CDM_CONVERT351), 0);
  // Even with no output record the count reports the 188 + 3832 bytes needed.
  EXPECT_EQ(count, 4020u);
}

// Colour adjustment kind 3 takes both blocks from the colour-matching settings file.
TEST_F(DevModeMergeTest, ColourMatchingBlocksFromTheSettingsFile) {
  InstallData("QXPT.CAP");
  InstallData("QXCCM.INI");
  // The settings file is looked up for the model, so both files and the registration must be in
  // place before the merge runs.
  RegisterDependentFiles(qxtest::kModelA, "QXPT.CAP");
  auto t = Merge(qxtest::kModelA, [](DriverDevMode &d) {
    d.priv.colourPrintingOn = 1;
    d.priv.monochromeKind = 1;
    d.priv.colourAdjustmentKind = 3;
    d.priv.colourMatchingSettingNumber = 1;
  });
  EXPECT_EQ(t->priv.colourBlock1Length, 9);
  EXPECT_EQ(t->priv.colourBlock2Length, 8);
  EXPECT_EQ(t->priv.colourMatchingBlock1[9], 0xD9);
}

} // namespace
