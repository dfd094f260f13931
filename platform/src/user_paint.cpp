// Painting windows: every top-level window draws, with its children, into
// one 32-bit surface; window DCs are views of it. Invalidation, WM_PAINT and
// WM_NCPAINT (parent before children), frames, edges, icons, images and the
// "no theme" answers of the visual-styles calls.
#include "user_internal.h"
#include <algorithm>
#include <fstream>
#include <set>

namespace plat::user {
namespace {

std::set<HDC> &OwnDCs() {
  static std::set<HDC> *s = new std::set<HDC>;
  return *s;
}

gdi::BitmapPtr SurfaceOf(HWND root) {
  WndPtr r = Peek(root);
  if (!r) return nullptr;
  int w = std::max<LONG>(1, r->rect.right - r->rect.left), h = std::max<LONG>(1, r->rect.bottom - r->rect.top);
  // The surface is kept while the size stays the same; a resized window gets a new one and its old
  // picture is lost. The minimum of 1 keeps an empty window from asking for a bitmap without
  // pixels.
  if (!r->surface || r->surface->width != w || r->surface->height != h) {
    auto s = gdi::MakeBitmap(w, h, 32, true, true);
    if (!s) return nullptr;
    COLORREF face = GetSysColor(COLOR_3DFACE);
    // COLORREF holds red in its lowest byte while the surface wants it in the third, so the
    // channels are swapped: RGB(1, 2, 3) is 0x030201 as a COLORREF and 0x010203 here.
    uint32_t px = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s->Set(x, y, px);
    r->surface = s;
  }
  return r->surface;
}

// A DC over a window's client area (or whole window), clipped by its parents.
HDC MakeWindowDC(HWND h, bool client) {
  WndPtr w = Get(h);
  if (!w) return nullptr;
  HWND root = RootOf(h);
  WndPtr r = Peek(root);
  gdi::BitmapPtr surface = SurfaceOf(root);
  if (!r || !surface) return nullptr;
  POINT rootOrg = WindowOrigin(*r);
  POINT org = client ? ClientOrigin(*w) : WindowOrigin(*w);
  SIZE size = client ? ClientSize(*w) : SIZE{w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  RECT vis{org.x, org.y, org.x + size.cx, org.y + size.cy};  // screen
  // Walks up through the parents while the window is a child, cutting the visible area to each
  // client area. Once empty it stays empty, so a child scrolled fully out of its parent draws
  // nothing.
  for (WndPtr p = (w->style & WS_CHILD) ? Peek(w->parent) : nullptr; p; p = (p->style & WS_CHILD) ? Peek(p->parent) : nullptr) {
    POINT po = ClientOrigin(*p);
    SIZE ps = ClientSize(*p);
    RECT pr{po.x, po.y, po.x + ps.cx, po.y + ps.cy};
    if (!IntersectRect(&vis, &vis, &pr)) vis = RECT{0, 0, 0, 0};
  }
  OffsetRect(&vis, -org.x, -org.y);
  gdi::Caps caps;
  // The origin is relative to the top-level window, since the surface starts there: a root at
  // (100, 50) and a client area at (120, 90) give (20, 40). The clip rectangle has just been moved
  // to the window's own coordinates.
  HDC dc = gdi::MakeSurfaceDC(surface, POINT{org.x - rootOrg.x, org.y - rootOrg.y}, vis, caps);
  if (dc) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Registering the DC is what allows ReleaseDC to delete it; a handle not in this set is
    // refused there.
    OwnDCs().insert(dc);
  }
  return dc;
}

void MarkTree(HWND h, bool frame) {
  WndPtr w = Peek(h);
  if (!w) return;
  w->needPaint = w->needErase = true;
  if (frame) w->needFrame = true;
  SIZE s = ClientSize(*w);
  w->update = RECT{0, 0, s.cx, s.cy};
  std::vector<HWND> kids;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    kids = w->children;
  }
  // Children are marked with their frames even when the parent's frame is not, because the
  // parent's painting covers the whole child, border included.
  for (HWND c : kids) MarkTree(c, true);
}

// Paints a window and then its children back to front; a painted parent has
// drawn over its children, so they paint again.
void PaintTree(HWND h, bool force) {
  WndPtr w = Peek(h);
  if (!w || !(w->style & WS_VISIBLE)) return;
  bool painted = false;
  if (w->needFrame || force) {
    // Cleared before the message is sent, so a frame change requested by the handler is still
    // pending afterwards.
    w->needFrame = false;
    SendMessageW(h, WM_NCPAINT, 1, 0);
    painted = true;
  }
  // The frame handler may have destroyed the window, in which case its children must not be
  // visited either.
  if (!Peek(h)) return;
  if (w->needPaint || force) {
    if (force) MarkTree(h, false), w->needFrame = false;
    SendMessageW(h, WM_PAINT, 0, 0);
    // A handler that does not call BeginPaint would leave the flag set and be painted again on the
    // next pass.
    if (WndPtr again = Peek(h)) again->needPaint = false;
    painted = true;
  }
  std::vector<HWND> kids;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    kids = w->children;
  }
  if (painted)
    for (HWND c : kids) MarkTree(c, true);
  // The list runs from front to back, so it is walked in reverse and a sibling in front is drawn
  // last, on top. Unpainted parents are passed through too, to reach marked children below them.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) PaintTree(*it, false);
}

void FillSolid(HDC dc, RECT r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

} // namespace

void DrawScrollBar(HDC dc, RECT r, bool vertical, const ScrollState &s) {
  FillSolid(dc, r, GetSysColor(COLOR_SCROLLBAR));
  int len = vertical ? r.bottom - r.top : r.right - r.left, thick = vertical ? r.right - r.left : r.bottom - r.top;
  RECT a = r, b = r;
  if (vertical) a.bottom = a.top + thick, b.top = b.bottom - thick;
  else a.right = a.left + thick, b.left = b.right - thick;
  FillSolid(dc, a, GetSysColor(COLOR_3DFACE));
  FillSolid(dc, b, GetSysColor(COLOR_3DFACE));
  Draw3DRect(dc, a, true);
  Draw3DRect(dc, b, true);
  int track = len - 2 * thick;
  // The thumb is left out if the track is no longer than a button or the range is empty; the
  // second test also prevents a division by zero below.
  if (track > thick && s.max > s.min) {
    int range = s.max - s.min;
    // The thumb takes the page's share of the track, but at least half a button. For a bar 17 wide
    // and 117 long the track is 83; range 0 to 99, page 25 and position 50 give a thumb of 20, 31
    // pixels down the track.
    int thumb = s.page ? std::max(thick / 2, int(track * double(s.page) / (range + 1))) : thick;
    int at = int((track - thumb) * double(std::clamp(s.pos, s.min, s.max) - s.min) / range);
    RECT t = r;
    if (vertical) t.top = r.top + thick + at, t.bottom = t.top + thumb;
    else t.left = r.left + thick + at, t.right = t.left + thumb;
    FillSolid(dc, t, GetSysColor(COLOR_3DFACE));
    Draw3DRect(dc, t, true);
  }
}

void Draw3DRect(HDC dc, RECT r, bool raised) {
  RECT e = r;
  DrawEdge(dc, &e, raised ? EDGE_RAISED : EDGE_SUNKEN, BF_RECT);
}

// Lets the parent choose a control's colours and brush; a control without one gets the default
// answer directly. The DC's text and background colours may be changed by the call as well.
HBRUSH CtlColor(HWND ctl, HDC dc, UINT msg) {
  WndPtr w = Peek(ctl);
  HWND parent = w && (w->style & WS_CHILD) ? w->parent : nullptr;
  if (parent) return (HBRUSH)SendMessageW(parent, msg, (WPARAM)dc, (LPARAM)ctl);
  return (HBRUSH)DefWindowProcW(ctl, msg, (WPARAM)dc, (LPARAM)ctl);
}

void DrawTextIn(HDC dc, const std::u16string &text, RECT r, UINT format) {
  if (text.empty()) return;
  DrawTextW(dc, text.c_str(), INT(text.size()), &r, format);
}

void PaintNonClient(HWND h) {
  WndPtr w = Peek(h);
  if (!w) return;
  RECT in = NcInsets(w->style, w->exStyle);
  if (!in.left && !in.top && !in.right && !in.bottom) return;
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  int frame = 0;
  // The widest style wins. WS_CAPTION contains both WS_BORDER and WS_DLGFRAME, so a captioned
  // window that cannot be resized gets the 3-pixel frame.
  if (w->style & WS_THICKFRAME) frame = 4;
  else if ((w->style & WS_DLGFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME)) frame = 3;
  else if (w->style & WS_BORDER) frame = 1;
  if (frame == 1) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
  } else if (frame > 1) {
    for (int i = 0; i < frame; ++i) {
      RECT f{r.left + i, r.top + i, r.right - i, r.bottom - i};
      FrameRect(dc, &f, GetSysColorBrush(i == 0 ? COLOR_3DSHADOW : COLOR_3DFACE));
    }
  }
  // What is left after each layer: the caption lowers its top, the edge shrinks it through
  // BF_ADJUST, and the scroll bars take their strips from the rest. The order of these steps
  // therefore fixes the layout.
  RECT inner{r.left + frame, r.top + frame, r.right - frame, r.bottom - frame};
  // Compared with the whole mask because WS_CAPTION is two bits; a plain test would also draw a
  // title on windows that have just a border.
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    RECT cap = inner;
    cap.bottom = cap.top + GetSystemMetrics(SM_CYCAPTION);
    FillSolid(dc, cap, GetSysColor(COLOR_ACTIVECAPTION));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT t = cap;
    t.left += 6;
    DrawTextIn(dc, w->text, t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (w->style & WS_SYSMENU) {
      RECT x{cap.right - 20, cap.top + 3, cap.right - 4, cap.bottom - 3};
      DrawTextIn(dc, u"\u00d7", x, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    // The DC's former font goes back before the DC is released.
    SelectObject(dc, old);
    inner.top = cap.bottom;
  }
  if (w->exStyle & WS_EX_CLIENTEDGE) {
    DrawEdge(dc, &inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  } else if (w->exStyle & WS_EX_STATICEDGE) {
    DrawEdge(dc, &inner, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  }
  int sb = GetSystemMetrics(SM_CXVSCROLL);
  // When both bars are shown each stops one bar width short, so they do not overlap in the corner.
  if (w->style & WS_VSCROLL)
    DrawScrollBar(dc, RECT{inner.right - sb, inner.top, inner.right, inner.bottom - ((w->style & WS_HSCROLL) ? sb : 0)},
                  true, w->vscroll);
  if (w->style & WS_HSCROLL)
    DrawScrollBar(dc, RECT{inner.left, inner.bottom - sb, inner.right - ((w->style & WS_VSCROLL) ? sb : 0), inner.bottom},
                  false, w->hscroll);
  ReleaseDC(h, dc);
}

void RedrawAll(HWND h) {
  HWND root = RootOf(h);
  MarkTree(root, true);
  PaintTree(root, false);
}

// The screen's DC, released by ReleaseDC like a window's.
HDC ScreenDC() {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  if (dc) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    OwnDCs().insert(dc);
  }
  return dc;
}

} // namespace plat::user

using namespace plat::user;

extern "C" {

HDC WINAPI GetDC(HWND h) {
  if (!h) return ScreenDC();
  return MakeWindowDC(h, true);
}

HDC WINAPI GetWindowDC(HWND h) {
  if (!h) return ScreenDC();
  return MakeWindowDC(h, false);
}

INT WINAPI ReleaseDC(HWND, HDC dc) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Erasing doubles as the ownership test: a second release of the same DC, or a DC made
    // elsewhere, returns 0 and is not deleted.
    if (!OwnDCs().erase(dc)) return 0;
  }
  DeleteDC(dc);
  return 1;
}

HDC WINAPI BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  WndPtr w = Get(h);
  if (!w || !ps) return nullptr;
  *ps = PAINTSTRUCT{};
  HDC dc = MakeWindowDC(h, true);
  if (!dc) return nullptr;
  SIZE s = ClientSize(*w);
  RECT client{0, 0, s.cx, s.cy};
  RECT upd = w->update;
  // A paint with no recorded update, or one lying wholly outside the client area, is given the
  // full client area. The DC itself is not clipped to this rectangle.
  if (IsRectEmpty(&upd) || !IntersectRect(&upd, &upd, &client)) upd = client;
  bool erase = w->needErase;
  // The flags are cleared before WM_ERASEBKGND is sent, so an invalidation made by that handler is
  // kept and not wiped.
  w->needPaint = w->needErase = false;
  w->update = RECT{};
  ps->hdc = dc;
  ps->rcPaint = upd;
  ps->fErase = TRUE;
  if (erase) ps->fErase = SendMessageW(h, WM_ERASEBKGND, (WPARAM)dc, 0) ? FALSE : TRUE;
  return dc;
}

BOOL WINAPI EndPaint(HWND h, const PAINTSTRUCT *ps) {
  if (!ps) return FALSE;
  ReleaseDC(h, ps->hdc);
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND h, const RECT *r, BOOL erase) {
  if (!h) {
    for (HWND top : TopLevels()) InvalidateRect(top, r, erase);
    return TRUE;
  }
  WndPtr w = Get(h);
  if (!w) return FALSE;
  SIZE s = ClientSize(*w);
  RECT add = r ? *r : RECT{0, 0, s.cx, s.cy};
  // Pending areas grow into one bounding rectangle: {0,0,10,10} and {50,50,60,60} give
  // {0,0,60,60}. The result may reach beyond the client area; BeginPaint trims it.
  if (w->needPaint && !IsRectEmpty(&w->update)) UnionRect(&w->update, &w->update, &add);
  else w->update = add;
  w->needPaint = true;
  // An erase request stays in force once made; a later call without erase does not withdraw it.
  if (erase) w->needErase = true;
  return TRUE;
}

BOOL WINAPI InvalidateRgn(HWND h, HRGN rgn, BOOL erase) {
  RECT box;
  if (rgn && GetRgnBox(rgn, &box) != NULLREGION) return InvalidateRect(h, &box, erase);
  return InvalidateRect(h, nullptr, erase);
}

BOOL WINAPI ValidateRect(HWND h, const RECT *) {
  WndPtr w = Get(h);
  if (!w) return FALSE;
  // The rectangle argument plays no part: validating any portion drops the whole update and the
  // pending erase.
  w->needPaint = w->needErase = false;
  w->update = RECT{};
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND h, LPRECT r, BOOL erase) {
  WndPtr w = Get(h);
  if (!w) return FALSE;
  if (r) *r = w->needPaint ? w->update : RECT{};
  if (erase && w->needPaint && w->needErase) {
    HDC dc = GetDC(h);
    // The erase stays pending if the handler reports that it did not erase.
    w->needErase = !SendMessageW(h, WM_ERASEBKGND, (WPARAM)dc, 0);
    ReleaseDC(h, dc);
  }
  return w->needPaint;
}

BOOL WINAPI UpdateWindow(HWND h) {
  if (!Get(h)) return FALSE;
  PaintTree(h, false);
  return TRUE;
}

BOOL WINAPI RedrawWindow(HWND h, const RECT *r, HRGN rgn, UINT flags) {
  if (!h) h = nullptr;
  if (h && !Get(h)) return FALSE;
  if (flags & RDW_INVALIDATE) {
    if (rgn) InvalidateRgn(h, rgn, flags & RDW_ERASE);
    else InvalidateRect(h, r, flags & RDW_ERASE);
    // Marks the full client area of the window and its descendants, so the rectangle or region
    // given above no longer limits the repaint.
    if (flags & RDW_ALLCHILDREN) MarkTree(h, flags & RDW_FRAME);
  }
  if (flags & RDW_FRAME) {
    if (WndPtr w = Peek(h)) w->needFrame = true;
  }
  if (flags & RDW_VALIDATE) ValidateRect(h, r);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(h);
  return TRUE;
}

BOOL WINAPI DrawEdge(HDC dc, LPRECT rc, UINT edge, UINT flags) {
  if (!dc || !rc) return FALSE;
  RECT r = *rc;
  auto line = [&](RECT rr, int top, int bottom) {
    // top/left colour, bottom/right colour
    HBRUSH tb = GetSysColorBrush(top), bb = GetSysColorBrush(bottom);
    // Bottom and right are drawn after top and left, so the two corners they share take the bottom
    // and right colour.
    if (flags & BF_TOP) { RECT x{rr.left, rr.top, rr.right, rr.top + 1}; FillRect(dc, &x, tb); }
    if (flags & BF_LEFT) { RECT x{rr.left, rr.top, rr.left + 1, rr.bottom}; FillRect(dc, &x, tb); }
    if (flags & BF_BOTTOM) { RECT x{rr.left, rr.bottom - 1, rr.right, rr.bottom}; FillRect(dc, &x, bb); }
    if (flags & BF_RIGHT) { RECT x{rr.right - 1, rr.top, rr.right, rr.bottom}; FillRect(dc, &x, bb); }
  };
  auto shrink = [&](RECT &rr) {
    if (flags & BF_TOP) rr.top++;
    if (flags & BF_LEFT) rr.left++;
    if (flags & BF_BOTTOM) rr.bottom--;
    if (flags & BF_RIGHT) rr.right--;
  };
  // The low two bits choose the outer ring and the next two the inner one: EDGE_RAISED (5) gives 1
  // and 1, EDGE_SUNKEN (10) gives 2 and 2. A zero part draws no ring and takes no space.
  UINT outer = edge & 3, inner = (edge >> 2) & 3;
  if (outer) {
    line(r, outer == BDR_RAISEDOUTER ? COLOR_3DLIGHT : COLOR_3DSHADOW,
         outer == BDR_RAISEDOUTER ? COLOR_3DDKSHADOW : COLOR_3DHIGHLIGHT);
    shrink(r);
  }
  if (inner) {
    line(r, inner == 1 ? COLOR_3DHIGHLIGHT : COLOR_3DDKSHADOW, inner == 1 ? COLOR_3DSHADOW : COLOR_3DLIGHT);
    shrink(r);
  }
  if (flags & BF_MIDDLE) FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
  // The caller's rectangle changes only on request: both rings on all sides turn {0,0,100,50} into
  // {2,2,98,48}.
  if (flags & BF_ADJUST) *rc = r;
  return TRUE;
}

BOOL WINAPI DrawIconEx(HDC dc, INT x, INT y, HICON icon, INT cx, INT cy, UINT, HBRUSH, UINT) {
  plat::IconInfo info; // a copy: the image is changed below
  if (!dc || !plat::IconFromHandle(icon, info)) return FALSE;
  if (cx <= 0) cx = 32;
  if (cy <= 0) cy = 32;
  // An icon image, or a cursor's after its hot spot: a DIB of twice the
  // height (colour rows, then the mask), read only within the resource; one
  // shorter than its header claims is not drawn.
  const size_t at = info.cursor ? 2 * sizeof(WORD) : 0;
  if (info.image.size() >= at + sizeof(BITMAPINFOHEADER)) {
    std::vector<uint8_t> &img = info.image;
    // Removes the hot spot so the header stands at the start of the buffer. The header pointer
    // must be taken after this, since erasing moves the bytes.
    img.erase(img.begin(), img.begin() + at);
    auto *bh = reinterpret_cast<BITMAPINFOHEADER *>(img.data());
    if (bh->biSize == sizeof(BITMAPINFOHEADER) && bh->biHeight > 0) {
      // Only the colour rows are drawn: a 32-pixel icon declares a height of 64, and the lower
      // half of that count is kept. The mask is not applied.
      bh->biHeight /= 2;
      return plat::gdi::StretchPackedDibWithin(dc, x, y, cx, cy, 0, 0, bh->biWidth, bh->biHeight,
                                               reinterpret_cast<const BITMAPINFO *>(img.data()), img.size(),
                                               SRCCOPY) > 0;
    }
  }
  // A stock icon: a coloured disc standing for it.
  COLORREF c = info.stockId == 32513 ? RGB(200, 0, 0) : info.stockId == 32515 ? RGB(230, 180, 0) : RGB(0, 90, 200);
  HBRUSH b = CreateSolidBrush(c);
  HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, x, y, x + cx, y + cy);
  // The brush must be out of the DC before it is deleted below.
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(b);
  return TRUE;
}

BOOL WINAPI DrawIcon(HDC dc, INT x, INT y, HICON icon) { return DrawIconEx(dc, x, y, icon, 32, 32, 0, nullptr, 0); }
BOOL WINAPI DestroyIcon(HICON icon) { return icon != nullptr; }

HANDLE WINAPI LoadImageW(HINSTANCE inst, LPCWSTR name, UINT type, INT cx, INT cy, UINT flags) try {
  PLAT_API_CALL;
  (void)cx;
  (void)cy;
  if (type == IMAGE_ICON) return LoadIconW(inst, name);
  if (type == IMAGE_CURSOR) return LoadCursorW(inst, name);
  if (type != IMAGE_BITMAP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!(flags & LR_LOADFROMFILE)) return LoadBitmapW(inst, name);
  char host[4096];
  if (!name || IS_INTRESOURCE(name) || !PlatHostPath(name, host, sizeof host)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::ifstream f(host, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Catches a file that could not be opened. An empty but readable file passes here and fails the
  // size test that follows.
  if (!f.good() && data.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // BITMAPFILEHEADER: "BM", size, reserved, offset of the bits.
  if (data.size() < 14 + sizeof(BITMAPINFOHEADER) || data[0] != 'B' || data[1] != 'M') {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  uint32_t bitsOff;
  memcpy(&bitsOff, data.data() + 10, 4);
  // The info block follows the 14-byte file header: copied to an aligned
  // buffer before it is read as a record.
  if (bitsOff >= data.size() || bitsOff < 14 + sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Rounded up to whole words, plus 256 zeroed words for a full palette, so reading a colour table
  // longer than the file supplied stays inside the buffer. With bitsOff 54 that is 10 + 256 words.
  std::vector<uint32_t> infoBuf((bitsOff - 14 + 3) / 4 + sizeof(RGBQUAD) * 256 / 4, 0);
  memcpy(infoBuf.data(), data.data() + 14, bitsOff - 14);
  const auto *bi = (const BITMAPINFO *)infoBuf.data();
  if (bi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // A negative height marks rows stored top down. It is widened before the sign is changed because
  // the lowest 32-bit value has no positive counterpart.
  int64_t w = bi->bmiHeader.biWidth, hgt = bi->bmiHeader.biHeight < 0 ? -int64_t(bi->bmiHeader.biHeight) : bi->bmiHeader.biHeight;
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, rounded up to 12 bytes, so two
  // rows need 24.
  int64_t need = ((w * bi->bmiHeader.biBitCount + 31) / 32) * 4 * hgt;
  if (w <= 0 || hgt <= 0 || need > int64_t(data.size() - bitsOff)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  void *bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bm || !bits) return nullptr;
  // The section was made from the file's own header, so row order and padding agree and the bits
  // can be copied in one block.
  memcpy(bits, data.data() + bitsOff, size_t(need));
  return bm;
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

// Visual styles are never active here.
HTHEME WINAPI OpenThemeData(HWND, LPCWSTR) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
HRESULT WINAPI CloseThemeData(HTHEME) { return S_OK; }
// OpenThemeData gives out no handle, so callers normally arrive with null and get E_HANDLE.
HRESULT WINAPI DrawThemeBackground(HTHEME theme, HDC, INT, INT, LPCRECT, LPCRECT) { return theme ? E_FAIL : E_HANDLE; }
HRESULT WINAPI DrawThemeParentBackground(HWND h, HDC dc, const RECT *r) {
  WndPtr w = Get(h);
  if (!w || !dc) return E_FAIL;
  RECT c;
  if (r) c = *r;
  else GetClientRect(h, &c);
  FillRect(dc, &c, GetSysColorBrush(COLOR_3DFACE));
  return S_OK;
}
BOOL WINAPI IsThemeActive(void) { return FALSE; }
BOOL WINAPI IsAppThemed(void) { return FALSE; }
HRESULT WINAPI EnableThemeDialogTexture(HWND, DWORD) { return S_OK; }
HRESULT WINAPI SetWindowTheme(HWND, LPCWSTR, LPCWSTR) { return S_OK; }

// Scroll bars of windows (SB_HORZ, SB_VERT) and scroll bar controls (SB_CTL).
INT WINAPI SetScrollInfo(HWND h, INT bar, LPCSCROLLINFO si, BOOL redraw) {
  if (!si) return 0;
  if (bar == SB_CTL) return INT(SendMessageW(h, SBM_SETSCROLLINFO, redraw, (LPARAM)si));
  WndPtr w = Get(h);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  ScrollState &s = bar == SB_HORZ ? w->hscroll : w->vscroll;
  if (si->fMask & SIF_RANGE) s.min = si->nMin, s.max = si->nMax;
  if (si->fMask & SIF_PAGE) s.page = si->nPage;
  if (si->fMask & SIF_POS) s.pos = si->nPos;
  // The last position at which a full page still fits: range 0 to 99 with page 25 gives 75, so a
  // request for 90 becomes 75. If the page exceeds the range this falls below min, and the
  // position is held at min.
  int top = s.max - std::max<int>(INT(s.page) - 1, 0);
  s.pos = std::clamp(s.pos, s.min, std::max(s.min, top));
  // Only marks the frame; the bar is redrawn by a later paint pass.
  if (redraw) w->needFrame = true;
  return s.pos;
}

BOOL WINAPI GetScrollInfo(HWND h, INT bar, LPSCROLLINFO si) {
  if (!si) return FALSE;
  if (bar == SB_CTL) return BOOL(SendMessageW(h, SBM_GETSCROLLINFO, 0, (LPARAM)si));
  WndPtr w = Get(h);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  ScrollState &s = bar == SB_HORZ ? w->hscroll : w->vscroll;
  if (si->fMask & SIF_RANGE) si->nMin = s.min, si->nMax = s.max;
  if (si->fMask & SIF_PAGE) si->nPage = s.page;
  if (si->fMask & SIF_POS) si->nPos = s.pos;
  // No separate position is kept for a drag, so the tracking position equals the current one.
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s.pos;
  return TRUE;
}

INT WINAPI SetScrollPos(HWND h, INT bar, INT pos, BOOL redraw) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  // If the bar cannot be read, nPos keeps its initial 0, which is then returned as the old
  // position.
  GetScrollInfo(h, bar, &si);
  INT old = si.nPos;
  si.nPos = pos;
  SetScrollInfo(h, bar, &si, redraw);
  return old;
}

INT WINAPI GetScrollPos(HWND h, INT bar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(h, bar, &si) ? si.nPos : 0;
}

BOOL WINAPI SetScrollRange(HWND h, INT bar, INT lo, INT hi, BOOL redraw) {
  SCROLLINFO si{sizeof si, SIF_RANGE, lo, hi, 0, 0, 0};
  if (bar != SB_CTL && !Get(h)) return FALSE;
  // Changing the range also clamps the current position again, so it may move.
  SetScrollInfo(h, bar, &si, redraw);
  return TRUE;
}

BOOL WINAPI GetScrollRange(HWND h, INT bar, LPINT lo, LPINT hi) {
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(h, bar, &si)) return FALSE;
  if (lo) *lo = si.nMin;
  if (hi) *hi = si.nMax;
  return TRUE;
}

BOOL WINAPI EnableScrollBar(HWND h, UINT, UINT) { return Get(h) != nullptr; }

BOOL WINAPI ShowScrollBar(HWND h, INT bar, BOOL show) {
  WndPtr w = Get(h);
  if (!w) return FALSE;
  if (bar == SB_CTL) return ShowWindow(h, show ? SW_SHOW : SW_HIDE), TRUE;
  // A value other than SB_HORZ and SB_VERT selects both bars. The style bits changed here are what
  // PaintNonClient tests when it draws the frame.
  DWORD bits = (bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : (WS_HSCROLL | WS_VSCROLL));
  if (show) w->style |= bits;
  else w->style &= ~bits;
  w->needFrame = true;
  return TRUE;
}

} // extern "C"
