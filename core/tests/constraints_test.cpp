// The constraint checker: conflict words from the paper's and the media
// type's capability words, the cassette size range, the cover pass, the
// silent output-bin changes and the gate of the conflict dialog.
#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include "constraints.h"
#include "sheet_fixture.h"
#include "user_papers.h"

namespace {

using namespace qxpt;

constexpr DWORD kAll = 0xFFFFFFFF;

struct Case {
  const char *name;
  int paper;
  int source;
  int media;
  int duplex;
  int bin;
  int layout;
  DWORD finishing;
  DWORD q; // capability word of the paper
  DWORD m; // tray mask of the media type
  std::function<void(SheetState *)> tweak;
  DWORD w1;
  DWORD w2;
};

class ConstraintTest : public qxtest::SheetFixture {
protected:
  void SetUp() override {
    SheetFixture::SetUp();
    // Every paper of the family table in the model's list, and media codes
    // 0-13 as the entry's media rows.
    ModelRecord &m = sheet()->model;
    m.paper.count = 0;
    for (int r = 0; r < kPaperTableRows; ++r)
      if (g_paperTable[r].paperId) m.paper.rows[m.paper.count++] = r;
    m.paper.defaultIndex = 0;
    ModelCacheEntry *e = entry();
    e->mediaTypeCount = 14;
    m.mediaTypeCount = 14;
    for (int i = 0; i < 14; ++i) {
      e->mediaTypes[i].mediaCode = SHORT(i);
      m.mediaTypes[i] = i;
    }
    m.flags &= ~DWORD(kFlagA3Printer | kFlagShortMenu | kFlagMPTDuplex);
    m.modelId = 12;
    DriverDevMode &d = dm();
    d.pub.dmOrientation = 1;
    priv().pagesPerSheet = 1;
    priv().coverPagePrinting = 0;
    priv().fitToPaperFlags = 0;
    priv().staplePosition = 0;
    priv().finishingPosition = 0;
    priv().punchUnit = 0;
    priv().coverPaperMediaType = 0;
    sheet()->ChangeReason = 0;
    baseModel_ = sheet()->model;
    baseDm_ = dm();
  }
  // Back to the record and model of SetUp.
  void Restore() {
    sheet()->model = baseModel_;
    dm() = baseDm_;
    sheet()->ChangeReason = 0;
  }
  ModelRecord baseModel_;
  DriverDevMode baseDm_;
  int Row(int paper) {
    int row = FindPaperRow(&sheet()->model, paper);
    EXPECT_GE(row, 0) << "paper " << paper;
    return row;
  }
  void SetMasks(int paper, DWORD q, DWORD m) {
    ModelCacheEntry *e = entry();
    for (int r = 0; r < kPaperTableRows; ++r) e->paperTrayMasks[r] = kAll;
    e->paperTrayMasks[sheet()->model.paper.rows[Row(paper)]] = q;
    for (int i = 0; i < 14; ++i) e->mediaTypes[i].trayMask = m;
  }
  void Run(const Case &c, DWORD *w1, DWORD *w2) {
    SetMasks(c.paper, c.q, c.m);
    dm().pub.dmPaperSize = SHORT(c.paper);
    priv().finishingWord = c.finishing;
    priv().outputBin = SHORT(c.bin);
    if (c.tweak) c.tweak(sheet());
    ConstraintInput in{Row(c.paper), c.source, c.media,  c.duplex, c.bin, c.layout, priv().installedOptions,
                       priv().paperCheckFlags, c.finishing};
    FindConstraintConflicts(sheet(), in, w1, w2);
  }
};

void Landscape(SheetState *s) { s->devMode->pub.dmOrientation = 2; }
void Kind(SheetState *s, int kind, int value = 0) { s->ChangeReason = kind | (value << 16); }
void IdOneShortMenu(SheetState *s) {
  s->model.flags |= kFlagShortMenu;
  s->model.modelId = 1;
}
void Custom(SheetState *s, int w, int l) {
  s->devModePrivate->customPaperWidth = SHORT(w);
  s->devModePrivate->customPaperLength = SHORT(l);
  Kind(s, kChangePaper, 256);
}

constexpr DWORD kNoTray1 = kAll & ~0x1u;
constexpr DWORD B(int n) { return 1u << n; }

TEST_F(ConstraintTest, ConflictWordsOfTheRules) {
  const std::vector<Case> cases = {
      {"nothing", 9, 1, 0, 1, 18, 0, 0, kAll, kAll, nullptr, 0, 0},
      {"tray missing in Q", 9, 1, 0, 1, 18, 0, 0, kNoTray1, kAll, nullptr, 0x1, 0},
      {"tray and other-source bit missing in Q", 9, 1, 0, 1, 18, 0, 0, kNoTray1 & ~0x80u, kAll, nullptr, 0x1, 0x80},
      {"tray missing in M", 9, 1, 0, 1, 18, 0, 0, kAll, kNoTray1, nullptr, 0x20, 0},
      {"duplex, paper cannot", 9, 1, 0, 2, 18, 0, 0, kAll & ~0x100u, kAll, nullptr, 0x4, 0},
      {"duplex, media cannot", 9, 1, 0, 2, 18, 0, 0, kAll, kAll & ~0x100u, nullptr, 0x200, 0},
      {"duplex, neither can", 9, 1, 0, 2, 18, 0, 0, kAll & ~0x100u, kAll & ~0x100u, nullptr, 0x204, 0},
      {"booklet, paper cannot", 9, 1, 0, 1, 18, 1, 0, kAll & ~0x100u, kAll, nullptr, 0x10, 0},
      {"booklet, neither can", 9, 1, 0, 1, 18, 1, 0, kAll & ~0x100u, kAll & ~0x100u, nullptr, 0x810, 0},
      {"booklet with a staple kind", 9, 1, 0, 1, 18, 1, 0x10, kAll, kAll, nullptr, 0x200000, 0},
      {"poster, custom paper", 256, 1, 0, 1, 18, 2, 0, kAll, kAll, nullptr, 0x800000, 0},
      {"poster with finishing", 9, 1, 0, 1, 18, 2, 0x1, kAll, kAll, nullptr, 0x2000000, 0},
      {"simplex with staple kind 0x1000", 9, 1, 0, 1, 18, 0, 0x1000, kAll, kAll, nullptr, 0x80000000, 0},
      {"stapling, paper cannot", 9, 1, 0, 1, 18, 0, 0x10, kAll & ~B(29), kAll, nullptr, 0x8000, 0},
      {"stapling, media cannot", 9, 1, 0, 1, 18, 0, 0x10, kAll, kAll & ~B(29), nullptr, 0x10000, 0},
      {"staple 0x650 on B5, pages not turned", 13, 1, 0, 1, 18, 0, 0x10, kAll, kAll, Landscape, 0x8000000, 0},
      {"staple 0x650, id-1 short menu, A4 not turned", 9, 1, 0, 1, 18, 0, 0x10, kAll, kAll,
       [](SheetState *s) { Landscape(s), IdOneShortMenu(s); }, 0x4000000, 0},
      {"staple 0x650, id-1 short menu, Legal turned", 5, 1, 0, 1, 18, 0, 0x10, kAll, kAll, IdOneShortMenu,
       0xC000000, 0},
      {"staple kind 0x20 on Legal, not turned", 5, 1, 0, 1, 18, 0, 0x20, kAll, kAll, Landscape, 0x8000000, 0},
      {"the same while the staple was changed", 5, 1, 0, 1, 18, 0, 0x20, kAll, kAll,
       [](SheetState *s) { Landscape(s), Kind(s, kChangeStaple); }, 0, 0},
      {"staple 0x1000 without bit 31", 9, 1, 0, 1, 18, 0, 0x1000, kAll & ~B(31), kAll, nullptr, 0x84000000, 0},
      {"staple 0x1000 on an id-1 short-menu booklet", 9, 1, 0, 1, 18, 1, 0x1000, kAll, kAll, IdOneShortMenu,
       0x8000, 0},
      {"punching, paper cannot", 9, 1, 0, 1, 18, 0, 0x10000, kAll & ~0x0F5F0000u, kAll, nullptr, 0x10000000, 0},
      {"punching, media cannot", 9, 1, 0, 1, 18, 0, 0x10000, kAll, kAll & ~0x0F5F0000u, nullptr, 0, 0x8},
      {"punch 0x20000 variant", 5, 1, 0, 1, 18, 0, 0x20000, kAll & ~B(20), kAll, nullptr, 0x50000000, 0},
      {"punch 0x20000 impossible", 5, 1, 0, 1, 18, 0, 0x20000, kAll & ~(B(20) | B(17)), kAll, nullptr, 0x10000000, 0},
      {"punch 0x40000, unit bit 3, short paper", 9, 1, 0, 1, 18, 0, 0x40000, kAll & ~B(26), kAll,
       [](SheetState *s) { s->devModePrivate->punchUnit = 8; }, 0x10000000, 0},
      {"punch 0x10000, unit bit 1, variant", 9, 1, 0, 1, 18, 0, 0x10000, kAll & ~B(19), kAll,
       [](SheetState *s) { s->devModePrivate->punchUnit = 2; }, 0x30000000, 0},
      {"short paper passed, second bit missing", 9, 1, 0, 1, 18, 0, 0x120000, kAll & ~B(20), kAll, nullptr,
       0x10000000, 0},
      {"position group against orientation", 9, 1, 0, 1, 18, 0, 0x210000, kAll, kAll, Landscape, 0x10000000, 0},
      {"punch and position on Legal, not turned", 5, 1, 0, 1, 18, 0, 0x110000, kAll, kAll, Landscape, 0x8000000,
       0},
      {"the same while the punch was changed", 5, 1, 0, 1, 18, 0, 0x110000, kAll, kAll,
       [](SheetState *s) { Landscape(s), Kind(s, kChangePunch); }, 0, 0},
      {"staple position 1 at finishing position 0", 9, 1, 0, 1, 18, 0, 0x1, kAll, kAll,
       [](SheetState *s) { s->devModePrivate->staplePosition = 1; }, 0x80000000, 0},
      {"staple position 2 at finishing position 1", 9, 1, 0, 1, 18, 0, 0x1, kAll, kAll,
       [](SheetState *s) { s->devModePrivate->staplePosition = 2, s->devModePrivate->finishingPosition = 1; },
       0x80000000, 0},
      {"bin 18, media cannot", 9, 1, 0, 1, 18, 0, 0, kAll, kAll & ~0x8000u, nullptr, 0x400, 0},
      {"bin 18, no finisher bins for the paper", 9, 1, 0, 1, 18, 0, 0, kAll & ~0xC000u, kAll & ~0x2000u, nullptr,
       0x400400, 0},
      {"another bin", 9, 1, 0, 1, 5, 0, 0, kAll, kAll, nullptr, 0x408, 0},
      {"bin 1 not for the paper", 9, 1, 0, 1, 1, 0, 0, kAll & ~0x1000u, kAll, nullptr, 0x8, 0},
      {"bin 0 not for the media, finisher, paper 266", 266, 1, 0, 1, 0, 0, 0, kAll, kAll & ~0x2000u,
       [](SheetState *s) { s->devModePrivate->installedOptions |= 1; }, 0x400400, 0},
      {"custom paper outside the finisher range", 256, 1, 0, 1, 17, 0, 0, kAll, kAll,
       [](SheetState *s) { s->devMode->pub.dmPaperWidth = 700; }, 0x400000, 0},
      {"manual feed with duplex", 9, 4, 0, 2, 18, 0, 0, kAll, kAll, nullptr, 0x40, 0},
      {"manual feed with booklet", 9, 4, 0, 1, 18, 1, 0, kAll, kAll, nullptr, 0x100, 0},
      {"manual feed, binding mismatch", 9, 4, 0, 1, 18, 0, 0x1, kAll, kAll, nullptr, 0x20000, 0},
      {"manual feed on an A3 short-menu model", 9, 4, 0, 1, 18, 0, 0x1, kAll, kAll,
       [](SheetState *s) { s->model.flags |= kFlagA3Printer | kFlagShortMenu; }, 0, 0},
      {"paper-type source with an envelope", 20, 512, 0, 1, 18, 0, 0, kAll, kAll, nullptr, 0x1, 0},
      {"paper-type source 514 with stapling, A3 model", 9, 514, 0, 1, 18, 0, 0x10, kAll, kAll,
       [](SheetState *s) { s->model.flags |= kFlagA3Printer; }, 0x80, 0x2},
      {"source 528 with a standard paper", 9, 528, 6, 1, 18, 0, 0, kAll, kAll, nullptr, 0x21, 0x1},
      {"source 528 with a custom paper", 256, 528, 0, 1, 18, 0, 0, kAll, kAll, nullptr, 0, 0},
      {"unknown source", 9, 258, 0, 1, 18, 0, 0, kAll, kAll, nullptr, 0x21, 0},
      {"media 6 with an envelope", 20, 1, 6, 1, 18, 0, 0, kAll, kAll, nullptr, 0x2, 0},
      {"media 1 with an envelope", 20, 1, 1, 1, 18, 0, 0, kAll, kAll, nullptr, 0, 0},
      {"media 1 with paper 43", 43, 1, 1, 1, 18, 0, 0, kAll, kAll, nullptr, 0x2, 0},
      {"cassette: 2159 x 3560 fits", 256, 1, 0, 1, 18, 0, 0, kAll, kAll,
       [](SheetState *s) { Custom(s, 2159, 3560); }, 0, 0},
      {"cassette: 2160 x 3560 does not", 256, 1, 0, 1, 18, 0, 0, kAll, kAll,
       [](SheetState *s) { Custom(s, 2160, 3560); }, 0x1, 0},
      {"cassette: length 1479 fitted counts as 1480", 256, 1, 0, 1, 18, 0, 0, kAll, kAll,
       [](SheetState *s) {
         s->model.flags |= kFlagA3Printer;
         s->devModePrivate->fitToPaperFlags = 1;
         s->devModePrivate->fitToPaperWidth = 1000;
         s->devModePrivate->fitToPaperLength = 1479;
         Kind(s, kChangePaper, 256);
       },
       0, 0},
      {"cassette: length 1479 without fit to paper", 256, 1, 0, 1, 18, 0, 0, kAll, kAll,
       [](SheetState *s) { s->model.flags |= kFlagA3Printer, Custom(s, 1000, 1479); }, 0x1, 0},
      {"cassette: the source change tests dmPaperSize", 256, 1, 0, 1, 18, 0, 0, kAll, kAll,
       [](SheetState *s) { Custom(s, 2160, 3560), Kind(s, kChangeSource, 1); }, 0x1, 0},
      {"cover source cannot feed the paper", 9, 259, 0, 1, 18, 0, 0, kNoTray1, kAll,
       [](SheetState *s) { s->devModePrivate->coverPagePrinting = 1, s->devModePrivate->binIdCoverPage = 1; }, 0,
       0x100},
      {"cover source changed: the first pass is the cover pass", 9, 1, 0, 1, 18, 0, 0, kNoTray1, kAll,
       [](SheetState *s) {
         s->devModePrivate->coverPagePrinting = 1;
         s->devMode->pub.dmDefaultSource = 259;
         Kind(s, kChangeCoverSource);
       },
       0, 0x100},
      {"cover pass moves staple and punch bits", 9, 514, 0, 1, 18, 0, 0x10010, kAll, kAll,
       [](SheetState *s) {
         s->devModePrivate->coverPagePrinting = 1;
         s->devMode->pub.dmDefaultSource = 1;
         Kind(s, kChangeCoverSource);
       },
       0, 0x180000},
      {"cover page setting negative: nothing checked", 9, 1, 0, 1, 18, 0, 0, kNoTray1, kAll,
       [](SheetState *s) { s->devModePrivate->coverPagePrinting = -1; }, 0, 0},
  };
  for (const Case &c : cases) {
    Restore();
    DWORD w1 = 0, w2 = 0;
    Run(c, &w1, &w2);
    EXPECT_EQ(w1, c.w1) << c.name;
    EXPECT_EQ(w2, c.w2) << c.name;
  }
}

TEST_F(ConstraintTest, UserPapersTakeTheirOwnSizeForTheCassettes) {
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("numDefine"), TEXT("2"), g_iniPath);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("PaperEntry"), TEXT("400,401,"), g_iniPath);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("Paper400"), TEXT("Small,1100,2200,0,0"), g_iniPath);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("Paper401"), TEXT("Fits,2100,2970,0,0"), g_iniPath);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("UpdateNo"), TEXT("3"), g_iniPath);
  RefreshUserPaperCache();
  EXPECT_FALSE(FitsCassetteRange(sheet(), 400));
  EXPECT_TRUE(FitsCassetteRange(sheet(), 401));
  EXPECT_TRUE(FitsCassetteRange(sheet(), 402)); // unknown user paper
  EXPECT_TRUE(FitsCassetteRange(sheet(), 9));   // standard papers are not measured
  sheet()->model.flags |= kFlagA3Printer;
  EXPECT_TRUE(FitsCassetteRange(sheet(), 400));
  // Fit to paper measures the output size instead.
  priv().fitToPaperFlags = 1;
  priv().fitToPaperWidth = 999;
  priv().fitToPaperLength = 2000;
  EXPECT_FALSE(FitsCassetteRange(sheet(), 401));
}

TEST_F(ConstraintTest, OutputBinOneWithFinishingIsChangedSilently) {
  // The output bin was changed: the bin stays and the finishing goes.
  Case c{"", 9, 1, 0, 1, 1, 0, 0x10010, kAll, kAll, [](SheetState *s) {
           Kind(s, kChangeOutputBin);
           s->devModePrivate->staplePosition = 1;
           s->devModePrivate->finishingPosition = 1;
           s->devModePrivate->punchHoles = 2;
         }, 0, 0};
  DWORD w1 = 0, w2 = 0;
  Run(c, &w1, &w2);
  EXPECT_EQ(priv().outputBin, 1);
  EXPECT_EQ(priv().finishingWord, 0u);
  EXPECT_EQ(priv().staplePosition, 0);
  EXPECT_EQ(priv().punchHoles, 0);
  EXPECT_EQ(w2, 0u);

  // Any other change: the output goes to bin 18 with the finishing kept.
  Restore();
  c.tweak = [](SheetState *s) { Kind(s, kChangeDuplex); };
  Run(c, &w1, &w2);
  EXPECT_EQ(priv().outputBin, 18);
  EXPECT_EQ(priv().finishingWord, 0x10010u);

  // Without finishing bin 17 stays.
  Restore();
  c.bin = 17;
  c.finishing = 0;
  Run(c, &w1, &w2);
  EXPECT_EQ(priv().outputBin, 17);
  EXPECT_EQ(w1, 0u);
}

TEST_F(ConstraintTest, BindingMismatchOnA3ShortMenuModelsTogglesLongEdge) {
  Case c{"", 9, 4, 0, 1, 18, 0, 0x1, kAll, kAll,
         [](SheetState *s) { s->model.flags |= kFlagA3Printer | kFlagShortMenu; }, 0, 0};
  WORD before = priv().paperCheckFlags;
  DWORD w1 = 0, w2 = 0;
  Run(c, &w1, &w2);
  EXPECT_EQ(w1, 0u);
  EXPECT_EQ(priv().paperCheckFlags, WORD(before ^ 2));
}

TEST_F(ConstraintTest, DialogOnlyForConflicts) {
  SetMasks(9, kAll, kAll);
  dm().pub.dmPaperSize = 9;
  priv().finishingWord = 0;
  // No conflict: 1 without a dialog (an unscripted dialog is a failure).
  EXPECT_EQ(CheckConstraints(nullptr, sheet(), Row(9), 1, 0, 1, 18, 0, 0, 0, 0), 1);
  EXPECT_EQ(sheet()->ConflictWord1, 0);
  EXPECT_EQ(sheet()->ConflictWord2, 0);
  EXPECT_TRUE(platui::TakeFailures().empty());

  // A conflict opens the dialog with the words stored; Cancel gives 2.
  SetMasks(9, kNoTray1, kAll);
  INT seen = -1;
  platui::OnDialog([&](HWND dialog) {
    seen = sheet()->ConflictWord1;
    platui::Press(dialog, IDCANCEL);
  });
  EXPECT_EQ(CheckConstraints(nullptr, sheet(), Row(9), 1, 0, 1, 18, 0, 0, 0, 0), 2);
  EXPECT_EQ(seen, 1);
  platui::OnDialog([&](HWND dialog) { platui::Press(dialog, IDOK); });
  EXPECT_EQ(CheckConstraints(nullptr, sheet(), Row(9), 1, 0, 1, 18, 0, 0, 0, 0), 1);
  EXPECT_TRUE(platui::TakeFailures().empty());
}

TEST_F(ConstraintTest, OfficeModeConflictNeedsBothOn) {
  sheet()->ConflictWord1 = 0x8;
  EXPECT_EQ(CheckOfficeModeConflict(nullptr, sheet(), 1, 0), 1);
  EXPECT_EQ(sheet()->ConflictWord1, 0);
  EXPECT_EQ(sheet()->ConflictWord2, 0);
  INT w1 = -1, w2 = -1;
  platui::OnDialog([&](HWND dialog) {
    w1 = sheet()->ConflictWord1;
    w2 = sheet()->ConflictWord2;
    platui::Press(dialog, IDCANCEL);
  });
  EXPECT_EQ(CheckOfficeModeConflict(nullptr, sheet(), 1, 1), 2);
  EXPECT_EQ(w1, 0);
  EXPECT_EQ(w2, 0x10);
}

TEST_F(ConstraintTest, PaperToModelRow) {
  SheetState *s = sheet();
  EXPECT_EQ(PaperToModelRow(s, 9, 1), Row(9));
  EXPECT_EQ(PaperToModelRow(s, 620, 9), Row(278));  // user long paper
  EXPECT_EQ(PaperToModelRow(s, 400, 9), Row(256));  // user paper
  EXPECT_EQ(PaperToModelRow(s, 999, 9), Row(256));
  EXPECT_EQ(PaperToModelRow(s, 214, 9), s->model.paper.defaultIndex); // unknown paper
  priv().fitToPaperFlags = 1;
  EXPECT_EQ(PaperToModelRow(s, 9, 1), Row(1));      // the output paper
  EXPECT_EQ(PaperToModelRow(s, 9, 360), Row(256));
  EXPECT_EQ(PaperToModelRow(s, 278, 1), Row(278));  // long paper keeps its row
}

} // namespace
