// The custom paper size and long-paper size dialogs, opened from the English
// dialog module and driven as a user would.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include "custom_size_dialog.h"
#include "lang_modules.h"
#include "long_paper_dialog.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "number_text.h"
#include "platform_ui.h"
#include "restore_defaults.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

// Control text arrives as 16-bit code units and is narrowed, so the tests can compare it with
// plain string literals.
std::string TextOf(HWND dialog, INT id) { return Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(dialog, id)).c_str())); }

// Setting the text by program clears an edit's modify flag, so the flag is raised again by hand.
// With an empty text no key follows that could raise it.
void Retype(HWND dialog, INT id, const std::string &text) {
  HWND edit = GetDlgItem(dialog, id);
  SetWindowTextW(edit, TEXT(""));
  SendMessageW(edit, EM_SETMODIFY, TRUE, 0); // as the user's deleting would
  // The iterators widen each char by itself, which is correct for ASCII digits, points and minus
  // signs.
  platui::Type(edit, std::u16string(text.begin(), text.end()));
}

class SizeDialogsTest : public qxtest::UiTest {
protected:
  // Points the sheet at the English string and dialog modules, so message texts and templates come
  // from the same language the tests compare with.
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    s_ = MakeSheet();
    s_->stringModule = englishStrings_;
    s_->dialogModule = englishDialogs_;
    entry_ = FindModelEntry(s_->devModePrivate->modelName);
    ASSERT_NE(entry_, nullptr);
    // Limits are in tenths of a millimetre: widths of 76.2 to 300.0 mm and lengths of 127.0 to
    // 400.0 mm.
    SetLimits(762, 3000, 1270, 4000);
  }
  void SetLimits(SHORT minWidth, SHORT maxWidth, SHORT minLength, SHORT maxLength) {
    // Each size record of the model gets the same limits, so the outcome does not depend on which
    // record the dialog consults.
    for (SizeLimitRecord &l : entry_->sizeLimits) {
      l.minWidthMm = minWidth, l.maxWidthMm = maxWidth, l.minLengthMm = minLength, l.maxLengthMm = maxLength;
    }
  }
  // Expected messages are loaded from the same string module the sheet uses, which keeps their
  // wording out of the tests.
  std::string Text(UINT id) {
    WCHAR t[256];
    LoadStringW(englishStrings_, id, t, 256);
    return Narrow(t);
  }
  // Runs a dialog of the English module with one scripted step.
  INT_PTR Run(UINT templateId, DLGPROC proc, LPARAM param, std::function<void(HWND)> step) {
    // The step has to be registered first, because the dialog is modal: the next call returns only
    // once the step has closed it.
    platui::OnDialog(step);
    return LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, templateId, nullptr, proc, param);
  }
  // Presses OK expecting a refusal with the message and the focus given.
  void ExpectRefused(HWND dialog, UINT message, INT focus, const std::string &what) {
    // Stays empty if no message box appears, so the comparison with the expected message then
    // fails.
    std::string text;
    platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &c) {
      text = Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str()));
      // The type is compared whole. MB_OK is zero, so this also demands a box with a lone OK
      // button.
      EXPECT_EQ(c.type, UINT(MB_ICONWARNING)) << what;
    });
    platui::Press(dialog, IDOK);
    EXPECT_EQ(text, Text(message)) << what;
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, focus)) << what;
    // A refusal must not end the dialog. The caller still has to press Cancel, or the modal run
    // would not return.
    EXPECT_TRUE(IsWindow(dialog)) << what;
  }
  SheetState *s_ = nullptr;
  ModelCacheEntry *entry_ = nullptr;
};

TEST_F(SizeDialogsTest, CustomSizeConvertsChecksAndReturns) {
  // Without this flag a width greater than the length is refused, which the 297.0 by 210.0 row
  // below relies on.
  s_->model.flags &= ~DWORD(kFlagWideUserDefinePaper);
  // Width and length are in tenths of a millimetre, followed by the envelope choice and the unit,
  // where 0 is millimetres and 1 is inches.
  FreeSizeRequest r{2100, 2970, 0, 0, s_};
  INT_PTR result = Run(kCustomSizeTemplate, DialogDm_FreeSize, reinterpret_cast<LPARAM>(&r), [&](HWND d) {
    EXPECT_EQ(TextOf(d, 1911), "210.0");
    EXPECT_EQ(TextOf(d, 1913), "297.0");
    EXPECT_EQ(TextOf(d, 1920), "400.0"); // largest length
    EXPECT_EQ(TextOf(d, 1923), "76.2");  // smallest width
    // 210.0 / 25.4 is 8.268 and shows as 8.27; 297.0 / 25.4 is 11.693 and shows as 11.69. The
    // limits change unit too: 76.2 mm becomes 3.00.
    platui::ClickId(d, 1932);
    EXPECT_EQ(TextOf(d, 1911), "8.27");
    EXPECT_EQ(TextOf(d, 1913), "11.69");
    EXPECT_EQ(TextOf(d, 1923), "3.00");
    EXPECT_EQ(r.Unit, 1);
    platui::ClickId(d, 1931);
    // The size must not be read back from the rounded inch texts: 8.27 inches would give 210.1 mm
    // and 11.69 inches 296.9 mm.
    EXPECT_EQ(TextOf(d, 1911), "210.0");
    EXPECT_EQ(TextOf(d, 1913), "297.0");
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(r.Width, 2100);
  EXPECT_EQ(r.Length, 2970);
  EXPECT_EQ(r.Unit, 0);

  // Each row types into one or both edits and names the outcome. 8.27 inches times 254 is 2100.58,
  // stored as 2101; 8.28 gives 2103, which is raised to the limit of 2104. That limit itself shows
  // as 8.28, so 8.27 is refused against it.
  struct Case {
    SHORT unit;
    SHORT minWidth;
    const char *width, *length;  // typed; null leaves the edit alone
    UINT message;                // 0: accepted
    // Compared only for accepted rows; after a refusal the width must still be 2100.
    SHORT widthAfter;
  } cases[] = {
      {1, 762, "8.27", nullptr, 0, 2101},
      {1, 2104, "8.28", nullptr, 0, 2104},  // rounded below the limit, clamped into it
      {1, 2104, "8.27", nullptr, 1905, 0},
      {0, 762, "", nullptr, 1905, 0},
      {0, 762, "1.2.3", nullptr, 1905, 0},
      {0, 762, "297.0", "210.0", 1904, 0},
      {0, 762, nullptr, "6762.4", 1906, 0}, // 67624 would wrap to a valid 16-bit 2088
  };
  for (const Case &c : cases) {
    SetLimits(c.minWidth, 3000, 1270, 4000);
    // OK writes into the request, so each row starts from a fresh one. The envelope choice starts
    // at 1 to show that it survives.
    FreeSizeRequest q{2100, 2970, 1, c.unit, s_};
    result = Run(kCustomSizeTemplate, DialogDm_FreeSize, reinterpret_cast<LPARAM>(&q), [&](HWND d) {
      if (c.width) Retype(d, 1911, c.width);
      if (c.length) Retype(d, 1913, c.length);
      if (c.message) {
        // Only message 1906 is about the length and moves the focus to 1913. The others put it in
        // the width edit, also when width and length are wrong only in relation to each other.
        ExpectRefused(d, c.message, c.message == 1906 ? 1913 : 1911, c.width ? c.width : c.length);
        platui::Press(d, IDCANCEL);
      } else {
        platui::Press(d, IDOK);
      }
    });
    // A null pointer must not reach std::string, so an edit left alone appears as an empty part of
    // the label.
    const std::string what = std::string(c.width ? c.width : "") + " / " + (c.length ? c.length : "");
    EXPECT_EQ(result, c.message ? IDCANCEL : IDOK) << what;
    EXPECT_EQ(q.Width, c.message ? 2100 : c.widthAfter) << what;
    EXPECT_EQ(q.Length, 2970) << what;
    EXPECT_EQ(q.Envelope, 1) << what; // template 1900 gives it back unchanged
  }

  // A wide paper is accepted on models that allow it.
  SetLimits(762, 3000, 1270, 4000);
  // 297.0 by 210.0 mm was refused with 1904 while the flag was clear; the same shape now passes
  // with OK.
  s_->model.flags |= kFlagWideUserDefinePaper;
  FreeSizeRequest wide{2970, 2100, 0, 0, s_};
  EXPECT_EQ(Run(kCustomSizeTemplate, DialogDm_FreeSize, reinterpret_cast<LPARAM>(&wide),
                [&](HWND d) { platui::Press(d, IDOK); }),
            IDOK);

  // Cancel after a unit switch keeps the size and reports the new unit;
  // template 1901 returns the envelope choice.
  FreeSizeRequest cancel{2100, 2970, 0, 0, s_};
  Run(kCustomSizeEnvelopeTemplate, DialogDm_FreeSize, reinterpret_cast<LPARAM>(&cancel), [&](HWND d) {
    // Typed before the unit switch, so the conversion works on an edited width that Cancel must
    // still drop.
    Retype(d, 1911, "100.0");
    platui::ClickId(d, 1932);
    platui::ClickId(d, 1942);
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(cancel.Width, 2100);
  // The unit is the one choice that outlives Cancel; the click on 1942 is dropped, so the envelope
  // stays 0.
  EXPECT_EQ(cancel.Unit, 1);
  EXPECT_EQ(cancel.Envelope, 0);
  // Reuses the cancelled request, whose envelope is still 0, so one click followed by OK has to
  // turn it into 1.
  Run(kCustomSizeEnvelopeTemplate, DialogDm_FreeSize, reinterpret_cast<LPARAM>(&cancel), [&](HWND d) {
    platui::ClickId(d, 1942);
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(cancel.Envelope, 1);

  // The default-size button takes the model's default paper.
  SHORT width = 0, length = 0;
  // The expected size is asked from the model's own paper table, so the check holds whatever its
  // default paper is.
  GetPaperRowSize(&s_->model, s_->model.paper.defaultIndex, &width, &length);
  // Opens in inches, yet the result is compared in exact tenths of a millimetre.
  FreeSizeRequest size{1000, 2000, 0, 1, s_};
  EXPECT_EQ(Run(kCustomSizeTemplate, DialogDm_FreeSize, reinterpret_cast<LPARAM>(&size), [&](HWND d) {
              platui::ClickId(d, 1950);
              platui::Press(d, IDOK);
            }),
            IDOK);
  EXPECT_EQ(size.Width, width);
  EXPECT_EQ(size.Length, length);
}

// Adds a known long-paper state to the sheet that the base fixture builds, so the base SetUp has
// to run first.
class LongPaperTest : public SizeDialogsTest {
protected:
  void SetUp() override {
    SizeDialogsTest::SetUp();
    ResetFields();
  }
  // A valid long paper of 210 x 300 mm starting at 0, cut every inch.
  void ResetFields() {
    // Comes before the assignments, since it would otherwise overwrite them with the model's
    // values.
    RestoreLongPaperGroup(s_, kRestoreModelDefaults);
    DevModePrivate *p = s_->devModePrivate;
    p->longPaperWidth = 2100;
    // The inch companion is in thousandths and truncated: 2100 * 1000 / 254 gives 8267. The
    // product is computed as int, as 2100000 would not fit a SHORT.
    p->longPaperWidthInch = SHORT(2100 * 1000 / 254);
    p->longPaperLength = 3000;
    p->longPaperLengthInch = SHORT(3000 * 1000 / 254);
    p->longPaperStartPosition = p->startPositionInch = 0;
    // The cut length counts 600 units to the inch, so 600 and the companion's 1000 thousandths are
    // the same inch.
    p->longPaperCutLength = 600, p->cutLengthInch = 1000;
    p->longPaperMargin = 0, p->marginInch = 0;
    p->longPaperAdjustmentMode = 0;
  }
  INT_PTR RunLong(std::function<void(HWND)> step) {
    return Run(kLongPaperTemplate, LongPaperDlgProc, reinterpret_cast<LPARAM>(s_), step);
  }
};

TEST_F(LongPaperTest, LimitsOfLengthStartAndCut) {
  // The shortest length is 12.7 mm or 0.500 inch. 0.499 inch is refused although it would round to
  // the same 127 tenths. The start limit of -52.625 inches applies only in adjustment mode 0, and
  // 6762.4 mm would wrap to 2088 in 16 bits.
  struct Case {
    SHORT measure;
    SHORT adjustMode;
    INT edit;
    const char *typed;
    UINT message;
  } cases[] = {
      {0, 0, 3015, "12.7", 0},     {0, 0, 3015, "12.6", 11952},   {1, 0, 3015, "0.500", 0},
      {1, 0, 3015, "0.499", 11952}, {1, 0, 3051, "-52.625", 0},   {1, 0, 3051, "-52.627", 11953},
      {1, 1, 3051, "-52.625", 0},  {1, 1, 3051, "-52.627", 0},    {1, 0, 3054, "54.6", 0},
      {1, 0, 3054, "55", 11954},   {0, 0, 3015, "6762.4", 11952},
  };
  for (const Case &c : cases) {
    // Accepted rows leave their values in the sheet. The reset must precede the adjustment mode
    // below, which it sets to 0.
    ResetFields();
    s_->model.measure = c.measure;
    s_->devModePrivate->longPaperAdjustmentMode = c.adjustMode;
    INT_PTR result = RunLong([&](HWND d) {
      EXPECT_EQ(IsDlgButtonChecked(d, c.measure ? 3042 : 3041), UINT(BST_CHECKED));
      Retype(d, c.edit, c.typed);
      if (c.message) {
        ExpectRefused(d, c.message, c.edit, c.typed);
        platui::Press(d, IDCANCEL);
      } else {
        platui::Press(d, IDOK);
      }
    });
    EXPECT_EQ(result, c.message ? IDCANCEL : IDOK) << c.typed;
    if (c.message) continue;
    if (c.edit == 3054) {
      // 54.6 inches * 600 is 32760, which still fits a signed 16-bit field; 55 inches would need
      // 33000.
      EXPECT_EQ(s_->devModePrivate->longPaperCutLength, 32760);
    } else if (c.edit == 3051) {
      // The seventh character tells the two accepted starts apart: -52.625 * 600 is -31575, and
      // -52.627 * 600 is -31576.2, stored as -31576.
      EXPECT_EQ(s_->devModePrivate->longPaperStartPosition, c.typed[6] == '7' ? -31576 : -31575);
    } else {
      // Both accepted lengths, 12.7 mm and 0.500 inch, are 127 tenths of a millimetre.
      EXPECT_EQ(s_->devModePrivate->longPaperLength, 127) << c.typed;
    }
  }
}

TEST_F(LongPaperTest, RoundTripCancelAndForcedCut) {
  s_->model.measure = 0;
  s_->devModePrivate->longPaperCut = 0;
  s_->devModePrivate->collateDriver = 1;
  // Taken after the cut and collate settings, so that later comparisons and the restore include
  // them.
  DevModePrivate before = *s_->devModePrivate;
  RunLong([&](HWND d) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 3010)));
    std::string texts[5];
    const INT edits[5] = {3012, 3015, 3051, 3054, 3061};
    for (int i = 0; i < 5; ++i) texts[i] = TextOf(d, edits[i]);
    EXPECT_EQ(texts[0], "210.0");
    platui::ClickId(d, 3042);
    // This is the stored inch companion of 8267; rounding 210.0 mm afresh would show 8.268.
    EXPECT_EQ(TextOf(d, 3012), "8.267");
    EXPECT_EQ(TextOf(d, 3091), "0.500");
    platui::ClickId(d, 3041);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(TextOf(d, edits[i]), texts[i]) << edits[i];
    // Switching units there and back may change the display only, not one byte of the private
    // settings.
    EXPECT_EQ(std::memcmp(&before, s_->devModePrivate, sizeof before), 0);

    // A refused start leaves the stored size in place until Cancel.
    Retype(d, 3012, "200.0");
    // -2000.0 mm is about -78.7 inches, far below the start limit of -52.625.
    Retype(d, 3051, "-2000.0");
    ExpectRefused(d, 11953, 3051, "start");
    // The width is already written when the start is refused, so Cancel has to put back a saved
    // copy, inch companion included.
    EXPECT_EQ(s_->devModePrivate->longPaperWidth, 2000);
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(s_->devModePrivate->longPaperWidth, 2100);
  EXPECT_EQ(s_->devModePrivate->longPaperWidthInch, before.longPaperWidthInch);

  // The defaults button puts the model's long-paper group back and shows it.
  RestoreLongPaperGroup(s_, kRestoreModelDefaults);
  // Keeps the expected defaults, after which the earlier state goes back so that the button has
  // something to change.
  const DevModePrivate defaults = *s_->devModePrivate;
  *s_->devModePrivate = before;
  RunLong([&](HWND d) {
    platui::ClickId(d, 3080);
    // The defaults reach the settings on the click itself, before OK; the Cancel that follows has
    // to undo them.
    EXPECT_EQ(s_->devModePrivate->longPaperWidth, defaults.longPaperWidth);
    EXPECT_EQ(s_->devModePrivate->longPaperCutLength, defaults.longPaperCutLength);
    WCHAR text[16];
    // Formatted with one decimal, as the dialog is in millimetres and the default width is model
    // data.
    SignedFixedToText(text, defaults.longPaperWidth, 1);
    EXPECT_EQ(TextOf(d, 3012), Narrow(text));
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(s_->devModePrivate->longPaperWidth, 2100);

  // A model that always cuts uncollated long paper.
  FindModelDefaults(s_->devModePrivate->modelName)->UDSLP_Cut_Disabled = 1;
  s_->devModePrivate->collateDriver = 0;
  RunLong([&](HWND d) {
    // The box is locked in the checked state: with collating off, this model gives the user no
    // choice about cutting.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 3010)));
    EXPECT_EQ(IsDlgButtonChecked(d, 3010), UINT(BST_CHECKED));
    platui::Press(d, IDCANCEL);
  });
  // With collating on again, the same model leaves the box free, and opening the dialog must not
  // set the cut by itself.
  s_->devModePrivate->longPaperCut = 0;
  s_->devModePrivate->collateDriver = 1;
  RunLong([&](HWND d) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 3010)));
    EXPECT_EQ(s_->devModePrivate->longPaperCut, 0);
    platui::Press(d, IDOK);
  });
}

TEST_F(SizeDialogsTest, LibraryExportsTheCustomSizeDialog) {
  InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
  // Loads the library by full path from the folder it was just installed to, so the lookup tests
  // that file's own export table.
  HMODULE library = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"));
  ASSERT_NE(library, nullptr);
  // The lookup uses the plain name, so an export under a decorated C++ name would fail here.
  EXPECT_NE(GetProcAddress(library, "DialogDm_FreeSize"), nullptr);
  FreeLibrary(library);
}

} // namespace
