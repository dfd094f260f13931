/*
 * Paints bitmap resources straight onto a window at the position of one of its controls, so the
 * picture lasts until that area is repainted. One painter derives a mask from a key colour and
 * merges picture and background with raster operations. The other reads the packed DIB in the
 * resource, checks its sizes, realizes its colour table as a palette and adds a frame. Both get
 * their position from the same helper and free the GDI objects they create.
 */
#include "pictures.h"
#include <vector>

namespace psui {

namespace {

constexpr COLORREF kKeyColour = RGB(255, 0, 255);

// The control's top-left corner in the window's client coordinates.
POINT ControlOrigin(HWND window, INT controlId) {
  // A missing control leaves (0, 0), which puts the picture in the corner of the client area.
  POINT at{0, 0};
  if (HWND control = GetDlgItem(window, controlId)) {
    RECT r{};
    GetWindowRect(control, &r);
    at = {r.left, r.top};
    ScreenToClient(window, &at);
  }
  return at;
}

// LineTo leaves out the end point, so a caller that needs the last pixel passes one more.
void Line(HDC dc, HPEN pen, INT x0, INT y0, INT x1, INT y1) {
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
}

} // namespace

BOOL DrawKeyedBitmap(HWND window, HMODULE module, INT controlId, INT bitmapId) {
  HBITMAP picture = LoadBitmapW(module, MAKEINTRESOURCEW(bitmapId));
  if (!picture) return TRUE;
  BITMAP bm{};
  GetObjectW(picture, sizeof bm, &bm);
  const INT w = bm.bmWidth, h = bm.bmHeight;
  const POINT at = ControlOrigin(window, controlId);
  HDC screen = GetDC(window);
  HDC pictureDc = CreateCompatibleDC(screen), maskDc = CreateCompatibleDC(screen), workDc = CreateCompatibleDC(screen);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr), work = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ oldPicture = SelectObject(pictureDc, picture), oldMask = SelectObject(maskDc, mask),
          oldWork = SelectObject(workDc, work);
  // Mask: 1 where the picture is magenta.
  SetBkColor(pictureDc, kKeyColour);
  // Going from colour to monochrome, GDI sets 1 where a pixel equals the source DC's background
  // colour, so only an exact match is transparent.
  BitBlt(maskDc, 0, 0, w, h, pictureDc, 0, 0, SRCCOPY);
  // Work: the picture, black where the mask is set.
  SetBkColor(workDc, RGB(255, 255, 255));
  SetTextColor(workDc, RGB(0, 0, 0));
  // Going from monochrome to colour, 1 takes the target DC's background colour and 0 its text
  // colour. Inverted, key pixels become black and the others white, ready for the AND that
  // follows.
  BitBlt(workDc, 0, 0, w, h, maskDc, 0, 0, NOTSRCCOPY);
  BitBlt(workDc, 0, 0, w, h, pictureDc, 0, 0, SRCAND);
  // Screen: cleared where the picture is opaque, then the picture added.
  SetBkColor(screen, RGB(255, 255, 255));
  SetTextColor(screen, RGB(0, 0, 0));
  // White mask pixels keep the background and black ones clear it. The OR below relies on this,
  // since it can only add colour to black.
  BitBlt(screen, at.x, at.y, w, h, maskDc, 0, 0, SRCAND);
  BitBlt(screen, at.x, at.y, w, h, workDc, 0, 0, SRCPAINT);
  SelectObject(pictureDc, oldPicture);
  SelectObject(maskDc, oldMask);
  SelectObject(workDc, oldWork);
  DeleteDC(pictureDc);
  DeleteDC(maskDc);
  DeleteDC(workDc);
  DeleteObject(mask);
  DeleteObject(work);
  DeleteObject(picture);
  ReleaseDC(window, screen);
  return TRUE;
}

void DrawFramedPaletteBitmap(HWND window, HMODULE module, INT bitmapId, INT controlId) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(bitmapId), RT_BITMAP);
  if (!found) return;
  const DWORD size = SizeofResource(module, found);
  const auto *info = static_cast<const BITMAPINFO *>(LockResource(LoadResource(module, found)));
  if (!info || size < sizeof(BITMAPINFOHEADER) || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
      info->bmiHeader.biSize > size)
    return;
  const BITMAPINFOHEADER &head = info->bmiHeader;
  const INT w = head.biWidth, h = head.biHeight < 0 ? -head.biHeight : head.biHeight;
  // Palette entries: the colour count, or 2 to the bit count up to 8 bits;
  // deeper pictures without a count carry no table.
  DWORD colours = head.biClrUsed;
  if (!colours && head.biBitCount <= 8) colours = 1u << head.biBitCount;
  const DWORD masks = head.biCompression == BI_BITFIELDS ? 3 : 0;
  const unsigned long long tableEnd = head.biSize + (unsigned long long)(colours + masks) * sizeof(RGBQUAD);
  // DIB rows are padded to 4 bytes: 10 pixels at 8 bits give (80 + 31) / 32 * 4 = 12 bytes.
  const unsigned long long rowBytes = ((unsigned long long)w * head.biBitCount + 31) / 32 * 4;
  // The header's figures must fit the resource before pixels are read: 10 x 10 pixels with 256
  // colours need 40 + 1024 + 120 = 1184 bytes.
  if (w <= 0 || colours > 256 || tableEnd + rowBytes * DWORD(h) > size) return;
  const BYTE *bits = reinterpret_cast<const BYTE *>(info) + tableEnd;
  const POINT at = ControlOrigin(window, controlId);
  HDC dc = GetDC(window);
  HPALETTE palette = nullptr, oldPalette = nullptr;
  if (!(head.biClrUsed == 0 && head.biBitCount == 24) && colours) {
    std::vector<BYTE> block(sizeof(LOGPALETTE) + colours * sizeof(PALETTEENTRY));
    auto *logical = reinterpret_cast<LOGPALETTE *>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = WORD(colours);
    const auto *table = reinterpret_cast<const RGBQUAD *>(reinterpret_cast<const BYTE *>(info) + head.biSize);
    for (DWORD i = 0; i < colours; ++i)
      logical->palPalEntry[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    palette = CreatePalette(logical);
    if (palette) {
      oldPalette = SelectPalette(dc, palette, FALSE);
      RealizePalette(dc);
    }
  }
  const INT x = at.x + 2, y = at.y + 2;
  SetDIBitsToDevice(dc, x, y, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), bits, info, DIB_RGB_COLORS);
  // Sunken frame: shadow 2 and black 1 pixel outside on the left and top,
  // highlight on the right (x + w + 1) and the bottom (y + h + 1).
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  // With the control at (100, 50) and a 10 x 10 picture, x is 102, y is 52, right is 113 and
  // bottom is 63.
  const INT right = x + w + 1, bottom = y + h + 1;
  Line(dc, shadow, x - 2, bottom, x - 2, y - 2);
  Line(dc, shadow, x - 2, y - 2, right, y - 2);
  Line(dc, black, x - 1, bottom, x - 1, y - 1);
  Line(dc, black, x - 1, y - 1, right, y - 1);
  Line(dc, light, right, y - 2, right, bottom + 1);
  // Drawn last, so the highlight covers the lower ends of the shadow and black lines.
  Line(dc, light, x - 2, bottom, right, bottom);
  DeleteObject(shadow);
  DeleteObject(black);
  DeleteObject(light);
  if (palette) {
    SelectPalette(dc, oldPalette, FALSE);
    DeleteObject(palette);
  }
  ReleaseDC(window, dc);
}

} // namespace psui
