// The region-select control: regions over a printer picture, mouse and key
// choice, double-buffered painting with magenta transparent, and the
// printer pictures and regions of the Setup page.
#include "region_select.h"
#include "bitmap_control.h"
#include "library.h"
#include "model_record_queries.h"
#include "window_state.h"

namespace qxpt {
namespace {

// Shows a picture with a list of selectable regions on it and reports the region chosen by mouse
// or arrow key to the parent. The state lives in a movable memory block whose handle is kept in
// the window's extra bytes. Handlers lock it for a short scope and release it before repainting or
// notifying, as both can send messages back into the window procedure. Painting builds the picture
// off screen, copies it over and then draws focus, selection and pressed frame on top.
// SetPrinterPictureRegions supplies the picture and polygons for a printer model; the control then
// owns them.
struct RegionSelectState {
  INT RegionCount;
  INT Selected;  // one-based, 0 none
  // One-based region on which the button went down, 0 when no press is under way.
  INT Pressed;
  DWORD HasFocus;
  // Equals Pressed while the pointer is inside the pressed region and is 0 otherwise; painting
  // frames this region.
  INT Hot;
  // A copy of the window style taken at creation. RSM_SETSTYLE has to update both, since painting
  // reads this one.
  DWORD Style;
  // Zero stands for the system face colour, so plain black cannot be chosen.
  COLORREF BkColor;
  HANDLE Picture;         // resource (with PictureModule) or bitmap handle
  HMODULE PictureModule;
  HPALETTE Palette;
  HTHEME Theme;
  HRGN Regions[1];        // RegionCount handles; the block grows with them
};
constexpr SIZE_T kStateHead = offsetof(RegionSelectState, Regions);
// There is always room for at least one handle: counts 0 and 1 give the same size, 7 gives the
// head plus seven handles.
SIZE_T StateBytes(INT count) { return kStateHead + sizeof(HRGN) * SIZE_T(count > 1 ? count : 1); }

constexpr COLORREF kKeyColor = RGB(255, 0, 255);

template <class Fn> Fn Entry(ThemeEntry which) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetThemeEntry(which)));
}
HTHEME OpenTabTheme(HWND window) {
  // The theme functions are looked up at run time and may be absent, so the pointer is tested as
  // well as the binding.
  auto open = Entry<HTHEME(WINAPI *)(HWND, LPCWSTR)>(kThemeOpen);
  return IsThemeBound() && open ? open(window, TEXT("Tab")) : nullptr;
}
void CloseTabTheme(HTHEME theme) {
  auto close = Entry<HRESULT(WINAPI *)(HTHEME)>(kThemeClose);
  if (theme && close) close(theme);
}

using Locked = LockedWindowState<RegionSelectState>;

void Repaint(HWND window) {
  InvalidateRect(window, nullptr, TRUE);
  // Paints at once instead of waiting for the queue. WM_PAINT locks the state itself, so callers
  // close their own lock first.
  UpdateWindow(window);
}

// A region of the table, or null for an index outside it.
HRGN RegionAt(const RegionSelectState *s, INT oneBased) {
  return oneBased >= 1 && oneBased <= s->RegionCount ? s->Regions[oneBased - 1] : nullptr;
}

void FreePicture(RegionSelectState *s) {
  if (s->Picture) {
    // The module tells the two kinds of picture apart: a loaded resource has one, a plain bitmap
    // handle does not. Each needs its own way of being freed.
    if (s->PictureModule) FreeResource(s->Picture);
    else DeleteObject(s->Picture);
  }
  if (s->Palette) DeleteObject(s->Palette);
  // Clearing the fields makes a second call do nothing and keeps painting away from freed handles.
  s->Picture = nullptr;
  s->PictureModule = nullptr;
  s->Palette = nullptr;
}

// Palette from the colour table of a picture of 8 bits or less per pixel.
HPALETTE PictureAsPalette(const BITMAPINFOHEADER *h) {
  if (h->biBitCount > 8) return nullptr;
  const int full = 1 << h->biBitCount;
  // A colour count of 0 means a full table, 16 entries at 4 bits. A larger count is cut to the
  // full size, so 300 at 8 bits becomes 256.
  int n = h->biClrUsed ? int(h->biClrUsed) : full;
  if (n > full) n = full;
  // The colour table follows the header, whose length is given by biSize.
  const auto *table = reinterpret_cast<const RGBQUAD *>(reinterpret_cast<const BYTE *>(h) + h->biSize);
  auto *lp = static_cast<LOGPALETTE *>(LocalAlloc(LPTR, sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(n)));
  if (!lp) return nullptr;
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(n);
  for (int i = 0; i < n; ++i) lp->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  HPALETTE palette = CreatePalette(lp);
  LocalFree(lp);
  return palette;
}

void SetRegions(HWND window, INT count, const HRGN *regions, LRESULT *result) {
  HGLOBAL block = WindowStateBlock(window);
  if (!block) return;
  {
    Locked s(window);
    // The control owns its regions and deletes the old ones before taking new ones. With the count
    // at 0 the state stays consistent even if the resize below fails.
    for (INT i = 0; i < s->RegionCount; ++i) DeleteObject(s->Regions[i]);
    s->RegionCount = 0;
  }
  if (count < 0) count = 0;
  // Done outside any lock, because a movable block can only be moved while it is unlocked. On
  // failure the old block stays valid and still belongs to the window.
  HGLOBAL grown = GlobalReAlloc(block, StateBytes(count), GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!grown) {
    *result = FALSE;
    return;
  }
  // The block may have a new handle after resizing, and the next lock finds it through the window,
  // so it is stored first.
  SetWindowLongPtrW(window, 0, LONG_PTR(grown));
  Locked s(window);
  // The handles are taken over, not duplicated. A null array leaves the control without regions,
  // whatever the count says.
  for (INT i = 0; i < count; ++i) s->Regions[i] = regions ? regions[i] : nullptr;
  s->RegionCount = regions ? count : 0;
  *result = TRUE;
}

void Notify(HWND window, INT index) {
  // The index is zero-based and travels in lParam, where WM_COMMAND normally carries the control's
  // window handle; the parent has to read it accordingly.
  SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), 0), LPARAM(index));
}

// ---- painting ----
void PaintRegionSelect(HWND window, HDC dc, RegionSelectState *s) {
  RECT client{};
  GetClientRect(window, &client);
  const INT cw = client.right, ch = client.bottom;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP memBitmap = CreateCompatibleBitmap(dc, cw, ch);
  if (!mem || !memBitmap) {
    if (mem) DeleteDC(mem);
    if (memBitmap) DeleteObject(memBitmap);
    return;
  }
  HGDIOBJ oldMem = SelectObject(mem, memBitmap);
  // Starts from what the window already shows, so with RSS_NATURALSIZE the area beside a small
  // picture keeps its background.
  BitBlt(mem, 0, 0, cw, ch, dc, 0, 0, SRCCOPY);

  // The picture as a device bitmap.
  HBITMAP picture = nullptr;
  bool ownPicture = false;
  SIZE size{0, 0};
  if (s->Picture && s->PictureModule) {
    const auto *h = static_cast<const BITMAPINFOHEADER *>(LockResource(s->Picture));
    const int entries = h ? DibTableEntries(h) : -1;
    if (entries >= 0) {
      HPALETTE oldPal = s->Palette ? SelectPalette(mem, s->Palette, FALSE) : nullptr;
      if (s->Palette) RealizePalette(mem);
      // A negative height marks a top-down bitmap, so the absolute value is the picture's size.
      size = SIZE{h->biWidth, h->biHeight < 0 ? -h->biHeight : h->biHeight};
      picture = CreateCompatibleBitmap(dc, size.cx, size.cy);
      // The pixels come after header and colour table: a 40-byte header with 16 entries puts them
      // at offset 104.
      const BYTE *bits = reinterpret_cast<const BYTE *>(h) + h->biSize + entries * 4;
      if (picture) SetDIBits(mem, picture, 0, UINT(size.cy), bits, reinterpret_cast<const BITMAPINFO *>(h), DIB_RGB_COLORS);
      if (oldPal) SelectPalette(mem, oldPal, FALSE);
      // This device copy is made for one paint and deleted below. The plain handle in the other
      // branch belongs to the state and must survive.
      ownPicture = true;
    }
  } else if (s->Picture) {
    picture = HBITMAP(s->Picture);
    BITMAP bm{};
    if (GetObjectW(picture, sizeof bm, &bm)) size = SIZE{bm.bmWidth, bm.bmHeight};
    else picture = nullptr;
  }

  INT dw = cw, dh = ch;
  // Natural size draws one to one and cuts off what does not fit: a picture 200 wide in a window
  // 150 wide gives 150. Otherwise the whole picture is stretched over the client area.
  if (s->Style & RSS_NATURALSIZE) {
    dw = size.cx < cw ? size.cx : cw;
    dh = size.cy < ch ? size.cy : ch;
  }
  // Background.
  HTHEME theme = s->Theme;
  auto drawTheme = Entry<HRESULT(WINAPI *)(HTHEME, HDC, INT, INT, LPCRECT, LPCRECT)>(kThemeBackground);
  if (IsThemeBound() && theme && drawTheme) {
    RECT sheet{};
    // The tab background is drawn at the size of the grandparent's client area with doubled
    // height; the bitmap shows the top left part of it.
    GetClientRect(GetParent(GetParent(window)), &sheet);
    sheet.bottom *= 2;
    drawTheme(theme, mem, 10, 0, &sheet, nullptr);
  } else {
    const COLORREF bk = s->BkColor ? s->BkColor : GetSysColor(COLOR_3DFACE);
    HBRUSH brush = CreateSolidBrush(bk);
    // Rectangle outlines with the pen, so the pen takes the fill colour to avoid a visible border.
    HPEN pen = CreatePen(PS_SOLID, 1, bk);
    HGDIOBJ ob = SelectObject(mem, brush), op = SelectObject(mem, pen);
    Rectangle(mem, 0, 0, dw, dh);
    SelectObject(mem, ob);
    SelectObject(mem, op);
    DeleteObject(brush);
    DeleteObject(pen);
  }
  // Transparent copy: a mask of the key colour and a copy with it white.
  if (picture && size.cx > 0 && size.cy > 0) {
    const INT sw = (s->Style & RSS_NATURALSIZE) ? dw : size.cx, sh = (s->Style & RSS_NATURALSIZE) ? dh : size.cy;
    HDC src = CreateCompatibleDC(dc), maskDc = CreateCompatibleDC(dc), copyDc = CreateCompatibleDC(dc);
    HBITMAP mask = CreateBitmap(size.cx, size.cy, 1, 1, nullptr);
    HBITMAP copy = CreateCompatibleBitmap(dc, size.cx, size.cy);
    if (src && maskDc && copyDc && mask && copy) {
      HGDIOBJ os = SelectObject(src, picture), om = SelectObject(maskDc, mask), oc = SelectObject(copyDc, copy);
      // Copying colour to a one-bit bitmap turns pixels of the source's background colour into 1
      // and the rest into 0, so the mask is 1 exactly where the picture is transparent.
      SetBkColor(src, kKeyColor);
      BitBlt(maskDc, 0, 0, size.cx, size.cy, src, 0, 0, SRCCOPY);
      BitBlt(copyDc, 0, 0, size.cx, size.cy, src, 0, 0, SRCCOPY);
      SetTextColor(copyDc, RGB(0, 0, 0));
      SetBkColor(copyDc, RGB(255, 255, 255));
      // ORs the mask in, with 1 as white and 0 as black: the key colour turns white and the other
      // pixels keep their colour.
      BitBlt(copyDc, 0, 0, size.cx, size.cy, maskDc, 0, 0, SRCPAINT);
      SetTextColor(mem, RGB(0, 0, 0));
      SetBkColor(mem, RGB(255, 255, 255));
      // The first step whitens the target under the opaque pixels and leaves it alone elsewhere.
      // The AND that follows puts the picture on the white and keeps the background under the
      // white key pixels. Neither step works without the other.
      StretchBlt(mem, 0, 0, dw, dh, maskDc, 0, 0, sw, sh, MERGEPAINT);
      StretchBlt(mem, 0, 0, dw, dh, copyDc, 0, 0, sw, sh, SRCAND);
      // The old objects go back in before the contexts are deleted, so the picture is free again
      // for the next paint or for deletion.
      SelectObject(src, os);
      SelectObject(maskDc, om);
      SelectObject(copyDc, oc);
    }
    if (src) DeleteDC(src);
    if (maskDc) DeleteDC(maskDc);
    if (copyDc) DeleteDC(copyDc);
    if (mask) DeleteObject(mask);
    if (copy) DeleteObject(copy);
  }
  if (ownPicture && picture) DeleteObject(picture);
  HPALETTE oldPal = nullptr;
  if (s->Palette) {
    oldPal = SelectPalette(dc, s->Palette, FALSE);
    RealizePalette(dc);
  }
  // The finished image reaches the window in a single copy, so the background is never seen
  // without the picture.
  BitBlt(dc, 0, 0, cw, ch, mem, 0, 0, SRCCOPY);
  if (oldPal) SelectPalette(dc, oldPal, FALSE);
  SelectObject(mem, oldMem);
  DeleteObject(memBitmap);
  DeleteDC(mem);

  // Overlays.
  if (s->RegionCount == 0) return;
  if (s->HasFocus && !(s->Style & RSS_NOFOCUSRECT)) {
    const COLORREF old = SetBkColor(dc, GetSysColor(COLOR_3DFACE));
    RECT focus{2, 2, dw - 2, dh - 2};
    DrawFocusRect(dc, &focus);
    SetBkColor(dc, old);
  }
  if (HRGN selected = RegionAt(s, s->Selected)) {
    // A checkerboard of alternating bits, one WORD per row because CreateBitmap expects rows
    // aligned to words.
    static const WORD kChecker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, kChecker);
    HBRUSH brush = pattern ? CreatePatternBrush(pattern) : nullptr;
    if (brush) {
      // ANDs the brush with the picture: black pattern pixels darken it and white ones leave it,
      // which shades the region while the picture stays visible.
      const INT oldMix = SetROP2(dc, R2_MASKPEN);
      const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0)), oldBk = SetBkColor(dc, RGB(255, 255, 255));
      HGDIOBJ ob = SelectObject(dc, brush);
      SelectClipRgn(dc, selected);
      PaintRgn(dc, selected);
      SelectObject(dc, ob);
      SetTextColor(dc, oldText);
      SetBkColor(dc, oldBk);
      SetROP2(dc, oldMix);
      DeleteObject(brush);
    }
    if (pattern) DeleteObject(pattern);
  }
  if (HRGN hot = RegionAt(s, s->Hot)) {
    // Replaces the clip region set for the selection, so the frame is not limited to the selected
    // region.
    SelectClipRgn(dc, hot);
    FrameRgn(dc, hot, HBRUSH(GetStockObject(BLACK_BRUSH)), 2, 2);
  }
  SelectClipRgn(dc, nullptr);
}

} // namespace

// ---- printer pictures and regions ----
namespace {

// Holds at most 12 points, which kTopC uses up; a longer outline needs a bigger array.
struct Poly {
  INT count;
  POINT points[12];
};
// A single point encloses no area, so the mouse cannot hit it. The entry still takes its place in
// the numbering, and the arrow keys can reach it.
const Poly kOrigin = {1, {{0, 0}}};
const Poly kAutoB = {1, {{31, 34}}}, kAutoC = {1, {{46, 43}}};
const Poly kTopB0 = {4, {{41, 29}, {83, 33}, {83, 50}, {41, 44}}};
const Poly kTopB8 = {8, {{36, 28}, {49, 28}, {51, 30}, {83, 33}, {83, 49}, {41, 44}, {32, 33}, {41, 33}}};
const Poly kTopC = {12, {{145, 26}, {149, 23}, {151, 24}, {162, 19}, {163, 20}, {153, 26}, {157, 30}, {169, 24},
                         {169, 27}, {159, 31}, {159, 34}, {145, 41}}};
const Poly kTraysB[5] = {
    {4, {{45, 58}, {87, 65}, {87, 76}, {45, 69}}},   {4, {{45, 69}, {87, 77}, {87, 88}, {45, 80}}},
    {4, {{45, 80}, {87, 88}, {87, 101}, {45, 91}}},  {4, {{45, 91}, {87, 101}, {87, 112}, {45, 101}}},
    {4, {{45, 101}, {87, 112}, {87, 124}, {45, 112}}}};
const Poly kTraysC[5] = {
    {6, {{77, 62}, {143, 62}, {143, 73}, {123, 74}, {98, 74}, {77, 73}}},
    {8, {{77, 73}, {98, 74}, {123, 74}, {143, 73}, {143, 83}, {130, 85}, {121, 84}, {77, 84}}},
    {8, {{77, 84}, {121, 84}, {130, 85}, {143, 83}, {142, 94}, {140, 95}, {82, 95}, {78, 94}}},
    {8, {{78, 94}, {82, 95}, {140, 95}, {142, 94}, {141, 105}, {137, 105}, {84, 105}, {78, 104}}},
    {8, {{78, 104}, {84, 105}, {137, 105}, {141, 105}, {141, 113}, {139, 114}, {81, 114}, {79, 113}}}};

// Picture ids by code column (0-4, 8-12) and model; 0 where the model does not list the code.
INT PictureId(INT modelId, INT code, bool finisher) {
  // The position of a code here is the column in the tables below: code 9 is at index 6, which
  // gives 386 for model 2. Every table must keep these ten columns.
  static const INT kCodes[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12};
  static const INT kModel0[] = {321, 322, 323, 0, 0, 324, 325, 326, 0, 0};
  static const INT kModel2[] = {380, 381, 382, 383, 384, 385, 386, 387, 388, 389};
  static const INT kModel3[] = {301, 302, 303, 304, 305, 311, 312, 313, 314, 315};
  static const INT kModel5[] = {411, 412, 413, 414, 415, 421, 422, 423, 424, 425};
  static const INT kModel5F[] = {411, 417, 413, 418, 416, 421, 427, 423, 428, 426};
  static const INT kOther[] = {301, 302, 303, 304, 305, 311, 312, 313, 314, 315};
  static const INT kOtherF[] = {301, 307, 303, 308, 306, 311, 317, 313, 318, 316};
  const INT *row;
  INT fallback;
  switch (modelId) {
  case 0: row = kModel0, fallback = 321; break;
  case 2: row = kModel2, fallback = 380; break;
  case 3: row = kModel3, fallback = 301; break;
  case 5: row = finisher ? kModel5F : kModel5, fallback = 411; break;
  // The fallback 300 appears in neither table of this case, so it is used only for codes missing
  // from kCodes, such as 5.
  default: row = finisher ? kOtherF : kOther, fallback = 300; break;
  }
  for (INT i = 0; i < 10; ++i)
    if (kCodes[i] == code) return row[i] ? row[i] : fallback;
  return fallback;
}

} // namespace

void SetPrinterPictureRegions(HWND page, INT code, SheetState *sheet) {
  const ModelRecord &model = sheet->model;
  const INT id = model.modelId;
  const bool autoBin = FindSourceRow(&model, 7) >= 0;
  const bool otherIds = id != 0 && id != 2 && id != 3;
  const bool manualBin = otherIds && FindSourceRow(&model, 4) >= 0;
  const bool finisher = otherIds && (sheet->devModePrivate->installedOptions & 1);
  const INT picture = PictureId(id, code, finisher);

  const bool known = (code >= 0 && code <= 4) || (code >= 8 && code <= 12);
  // An unlisted code gets the regions of code 0, while the picture takes the fallback of its
  // model.
  const INT regionCode = known ? code : 0;
  // Both code groups stand for one to five trays: 0 and 8 give 1, 2 and 10 give 3, 4 and 12 give
  // 5.
  const INT trays = regionCode <= 4 ? regionCode + 1 : regionCode - 7;
  // Seven is the largest case: one automatic entry, one top entry and five trays. The order of
  // insertion sets the index that the parent is sent.
  const Poly *list[7];
  INT n = 0;
  if (id == 0) {
    if (autoBin) list[n++] = &kOrigin;
    list[n++] = &kOrigin;
    for (INT k = 0; k < trays; ++k) list[n++] = &kOrigin;
  } else if (id == 2) {
    if (autoBin) list[n++] = &kAutoB;
    list[n++] = regionCode <= 4 ? &kTopB0 : &kTopB8;
    for (INT k = 0; k < trays; ++k) list[n++] = &kTraysB[k];
  } else {
    if (autoBin) list[n++] = &kAutoC;
    list[n++] = &kTopC;
    for (INT k = 0; k < trays; ++k) list[n++] = &kTraysC[k];
  }
  // Shortens the list from its end, so the earlier entries keep their index: automatic, top and
  // three trays go from 5 entries to 4.
  if ((id == 5 || otherIds) && autoBin && !manualBin) --n;

  HRGN regions[7];
  for (INT i = 0; i < n; ++i) regions[i] = CreatePolygonRgn(list[i]->points, list[i]->count, WINDING);
  HWND control = GetDlgItem(page, kPrinterPictureControl);
  SendMessageW(control, RSM_SETBITMAP, WPARAM(sheet->dialogModule), LPARAM(picture));
  // Once accepted, the regions belong to the control. If it refuses them or does not exist, the
  // answer is 0 and they are deleted here.
  if (!SendMessageW(control, RSM_SETREGIONS, WPARAM(n), LPARAM(regions)))
    for (INT i = 0; i < n; ++i) DeleteObject(regions[i]);
}

} // namespace qxpt

using namespace qxpt;

LRESULT CALLBACK RgnSelectWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read as signed numbers, because with the mouse captured the pointer can be left of or above
  // the window.
  const POINT at{SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))};
  switch (message) {
  case WM_NCCREATE: {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, StateBytes(0));
    // Returning 0 here makes the window creation fail, so no window goes on without a state.
    if (!block) return 0;
    SetWindowLongPtrW(window, 0, LONG_PTR(block));
    break;
  }
  case WM_CREATE: {
    Locked s(window);
    if (!s) return 0;
    s->Style = reinterpret_cast<const CREATESTRUCTW *>(lParam)->style;
    s->Theme = OpenTabTheme(window);
    return 0;
  }
  case WM_THEMECHANGED: {
    if (!IsThemeBound()) break;
    Locked s(window);
    if (s) {
      CloseTabTheme(s->Theme);
      s->Theme = OpenTabTheme(window);
    }
    return 0;
  }
  case WM_NCDESTROY: {
    HGLOBAL block = WindowStateBlock(window);
    if (block) {
      {
        Locked s(window);
        for (INT i = 0; i < s->RegionCount; ++i) DeleteObject(s->Regions[i]);
        FreePicture(s.get());
        CloseTabTheme(s->Theme);
      }
      // The handle is cleared before the block is freed, so that a later lookup cannot find freed
      // memory.
      SetWindowLongPtrW(window, 0, 0);
      GlobalFree(block);
    }
    break;
  }
  case RSM_SETREGIONS: {
    LRESULT result = FALSE;
    SetRegions(window, INT(wParam), reinterpret_cast<const HRGN *>(lParam), &result);
    return result;
  }
  case RSM_SETBITMAP: {
    {
      Locked s(window);
      if (!s) return FALSE;
      // The old picture goes first, so a failed load leaves the control without one.
      FreePicture(s.get());
      // With a module in wParam, lParam holds a resource id. Without one it is a bitmap handle,
      // which the control takes over and later deletes.
      if (wParam) {
        HMODULE module = HMODULE(wParam);
        HGLOBAL loaded = LoadCheckedBitmap(module, LOWORD(lParam), nullptr);
        if (loaded) {
          s->Picture = loaded;
          s->PictureModule = module;
          s->Palette = PictureAsPalette(static_cast<const BITMAPINFOHEADER *>(LockResource(loaded)));
        }
      } else {
        s->Picture = HANDLE(lParam);
      }
    }
    Repaint(window);
    return TRUE;
  }
  case RSM_SETBKCOLOR: {
    {
      Locked s(window);
      if (s) s->BkColor = COLORREF(lParam);
    }
    Repaint(window);
    return TRUE;
  }
  case RSM_SETCURSEL: {
    {
      Locked s(window);
      // Takes a zero-based index and stores it one-based: 2 becomes 3. Anything out of range,
      // including -1, selects the first region.
      if (s) s->Selected = INT(wParam) >= 0 && INT(wParam) < s->RegionCount ? INT(wParam) + 1 : 1;
    }
    Repaint(window);
    return TRUE;
  }
  case RSM_SETSTYLE: {
    if (LOWORD(wParam) != 1) return -1;
    // Only the two low style bits can be changed. If neither is given, the style stays as it was
    // and the control is just repainted.
    if (lParam & 3) {
      DWORD style = DWORD(GetWindowLongW(window, GWL_STYLE));
      style = (style & ~3u) | DWORD(lParam & 3);
      SetWindowLongW(window, GWL_STYLE, LONG(style));
      Locked s(window);
      if (s) s->Style = (s->Style & ~3u) | DWORD(lParam & 3);
    }
    Repaint(window);
    return TRUE;
  }
  // Without this the dialog would use the arrow keys to move between controls.
  case WM_GETDLGCODE: return DLGC_WANTARROWS;
  case WM_LBUTTONDOWN: {
    bool hit = false;
    {
      Locked s(window);
      if (!s) return 0;
      s->Pressed = 0;
      // The loop runs to the end, so where regions overlap the last one in the list wins.
      for (INT i = 1; i <= s->RegionCount; ++i)
        if (s->Regions[i - 1] && PtInRegion(s->Regions[i - 1], at.x, at.y)) {
          s->Pressed = s->Hot = i;
          hit = true;
        }
    }
    if (hit) {
      // A window that already has the focus gets no WM_SETFOCUS and must repaint itself; otherwise
      // that message does the painting.
      if (GetFocus() == window) Repaint(window);
      else SetFocus(window);
      // Capture brings the button release here even when it happens outside the window.
      SetCapture(window);
    }
    return 0;
  }
  case WM_MOUSEMOVE: {
    bool changed = false;
    {
      Locked s(window);
      if (!s || !s->Pressed) return 0;
      HRGN pressed = RegionAt(s.get(), s->Pressed);
      // Only the pressed region can light up again; dragging onto another one does not switch to
      // it.
      const INT hot = pressed && PtInRegion(pressed, at.x, at.y) ? s->Pressed : 0;
      changed = hot != s->Hot;
      s->Hot = hot;
    }
    if (changed) Repaint(window);
    return 0;
  }
  case WM_LBUTTONUP: {
    INT chosen = -1;
    {
      Locked s(window);
      if (!s) return 0;
      HRGN hot = RegionAt(s.get(), s->Hot);
      // The choice counts only if the button is released inside the pressed region; releasing
      // elsewhere cancels it.
      if (hot && PtInRegion(hot, at.x, at.y)) {
        s->Selected = s->Hot;
        chosen = s->Hot - 1;
      }
      s->Hot = 0;
    }
    // Sent with the state unlocked, since the parent may answer with messages that change the
    // regions or the selection.
    if (chosen >= 0) Notify(window, chosen);
    Repaint(window);
    {
      Locked s(window);
      if (s) s->Pressed = s->Hot = 0;
    }
    if (GetCapture() == window) ReleaseCapture();
    return 0;
  }
  case WM_KEYUP: {
    INT chosen = -1;
    {
      Locked s(window);
      if (!s || s->RegionCount <= 0) return 0;
      // The selection may point past a list that has since become shorter; it then counts as none.
      INT sel = s->Selected >= 1 && s->Selected <= s->RegionCount ? s->Selected : 0;
      // Moves wrap around: with 5 regions, left from 1 goes to 5 and right from 5 to 1. With no
      // selection, left starts at the last and right at the first. Acting on key release gives one
      // step per keystroke, however long the key is held.
      if (wParam == VK_LEFT || wParam == VK_UP) sel = sel <= 1 ? s->RegionCount : sel - 1;
      else if (wParam == VK_RIGHT || wParam == VK_DOWN) sel = sel >= s->RegionCount ? 1 : sel + 1;
      else return 0;
      s->Selected = sel;
      chosen = sel - 1;
    }
    Notify(window, chosen);
    Repaint(window);
    return 0;
  }
  case WM_SETFOCUS: {
    {
      Locked s(window);
      if (s) s->HasFocus = 1;
    }
    Repaint(window);
    return 0;
  }
  case WM_KILLFOCUS: {
    bool repaint = true;
    {
      Locked s(window);
      if (s) {
        s->HasFocus = 0;
        // Losing the focus also ends a press under way, so a later button release chooses nothing.
        s->Pressed = s->Hot = 0;
        repaint = !(s->Style & RSS_NOFOCUSRECT);
      }
    }
    if (repaint) Repaint(window);
    return 0;
  }
  case WM_QUERYNEWPALETTE: {
    Locked s(window);
    if (!s || !s->Palette) return 0;
    HDC dc = GetDC(window);
    HPALETTE old = SelectPalette(dc, s->Palette, FALSE);
    const UINT realized = RealizePalette(dc);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    // Repaints only if realizing the palette changed colours; the count is also the answer to the
    // message.
    if (realized) InvalidateRect(window, nullptr, TRUE);
    return LRESULT(realized);
  }
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    {
      Locked s(window);
      // Drawing is skipped without a state, but BeginPaint and EndPaint still run, or Windows
      // would keep sending WM_PAINT.
      if (dc && s) PaintRegionSelect(window, dc, s.get());
    }
    EndPaint(window, &ps);
    return 0;
  }
  default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
