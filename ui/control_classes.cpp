// Registration of the library's own window classes.
#include "bitmap_control.h"
#include "layout_preview.h"
#include "region_select.h"
#include "watermark_preview.h"
#include "sheet_pages.h"

namespace qxpt {
namespace {

// Registers the window classes listed in kClasses, each under a name from the string table of the
// dialog module or, failing that, under its fallback name. RegisterControlClasses takes the
// entries in order and returns TRUE only when each is in place; a failure undoes the
// registrations.
struct ControlClass {
  UINT nameId;
  LPCWSTR fallback;
  WNDPROC proc;
  HBRUSH background;
};

// Registration order.
const ControlClass kClasses[] = {
    {5, TEXT("QELBITMAP_CTL"), MemBmpWndProc, nullptr},
    {3, TEXT("QELPAGE_REGION_CTL"), RgnSelectWndProc, nullptr},
    {2, TEXT("QELPAGE_WATERMARK_CTL"), WatermarkProc, HBRUSH(COLOR_BTNFACE + 1)},
    {4, TEXT("QELLAYOUTPREVIEW_CTL"), LayoutPreviewProc, HBRUSH(COLOR_BTNFACE + 1)},
};

void ClassName(HMODULE names, const ControlClass &c, LPWSTR out) {
  if (!names || LoadStringW(names, c.nameId, out, 128) <= 0) lstrcpynW(out, c.fallback, 128);
}

} // namespace

BOOL RegisterControlClasses(HMODULE ownModule, HMODULE dialogModule) {
  const int count = int(sizeof kClasses / sizeof kClasses[0]);
  for (int i = 0; i < count; ++i) {
    const ControlClass &c = kClasses[i];
    WCHAR name[128];
    ClassName(dialogModule, c, name);
    WNDCLASSW existing{};
    if (GetClassInfoW(ownModule, name, &existing)) {
      // A class that already has our procedure is kept, so a repeated call does no harm. One with
      // another procedure is replaced.
      if (existing.lpfnWndProc == c.proc) continue;
      UnregisterClassW(name, ownModule);
    }
    WNDCLASSW wc{};
    // CS_GLOBALCLASS lets dialogs created by other modules of the process find the class.
    wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = c.proc;
    wc.cbWndExtra = 8;
    wc.hInstance = ownModule;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = c.background;
    wc.lpszClassName = name;
    if (RegisterClassW(&wc)) continue;
    // Goes back from the failed entry: a failure at index 2 unregisters 2, 1 and 0.
    for (int j = i; j >= 0; --j) {
      ClassName(dialogModule, kClasses[j], name);
      UnregisterClassW(name, ownModule);
    }
    return FALSE;
  }
  return TRUE;
}

} // namespace qxpt
