// What the two watermark dialogs share beyond their public operations.
#pragma once
#include "page_framework.h"
#include "watermark_dialogs.h"

namespace qxpt {

// The sheet the open watermark dialog works on.
extern SheetState *g_watermarkSheet;

// A slider with its edit and range; rows 0-3: size, angle, x, y.
struct SliderRow {
  INT slider;
  INT edit;
  INT minimum;
  INT maximum;
  BOOL isSigned;
};
extern const SliderRow kSliderRows[4];
extern const SpinRow kWatermarkSpinRows[4];
extern const CaptionPair kWatermarkCaptions[];

void ShowItem(HWND dialog, INT id, bool on);
// A message box with a text of the string module and caption 3801.
INT AskOrWarn(HWND owner, SheetState *sheet, UINT textId, UINT type);
bool IsTrackbar(HWND control);
bool IsUpDownControl(HWND control);
// Range, page size and position of a slider row.
void SetSlider(HWND dialog, int row, INT value);
// A slider row's position only.
void SliderFollows(HWND dialog, int row, INT value);
void SetFieldOfRow(WatermarkRecord &record, int row, INT value);
LRESULT SendPreview(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LPARAM PreviewPair(INT low, INT high);
INT WmClamp(INT v, INT lo, INT hi);
// Page notifications of both dialogs (answered PSNRET_NOERROR); FALSE for
// the notifications of controls.
INT_PTR HandleWatermarkNotify(HWND dialog, SheetState *sheet, const NMHDR *header, bool *pending);
// With text in 1011, a pending edit and 2715 enabled: question 4313, and
// on Yes the current record replaces the selected entry.
void AskToKeepPendingEdit(HWND dialog, SheetState *sheet, bool pending);

} // namespace qxpt
