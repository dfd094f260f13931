// The support page: two pictures from the model's resource library and a
// button that opens the model's support address. The pictures are painted
// straight onto the page at each activation; no GDI object outlives a paint.
#include <cstring>
#include <initializer_list>
#include "capfile.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "sheet_pages.h"

namespace qxpt {
namespace {

constexpr INT kFramedPicture = 1001, kSupportButton = 1002, kMaskedPicture = 1101;
constexpr UINT kFramedDib = 1100, kMaskedBitmap = 1003;
constexpr DWORD kPageHelpContext = 1000;
constexpr int kAddressChars = 522;

// Where a control lies relative to the page.
POINT ControlOrigin(HWND page, INT id) {
  // Both rectangles are in screen coordinates. Their difference is used for drawing in the client
  // area, which holds as long as the page has no border or caption.
  RECT pageRect{}, controlRect{};
  GetWindowRect(page, &pageRect);
  GetWindowRect(GetDlgItem(page, id), &controlRect);
  return {controlRect.left - pageRect.left, controlRect.top - pageRect.top};
}

// The checked layout of a packed DIB: header, colour count and bits all
// within the resource.
struct DibLayout {
  // Both pointers lead into the caller's data, which the layout does not own; they are valid only
  // while that data stays loaded.
  const BITMAPINFO *info;
  const BYTE *bits;
  LONG width, height;
  DWORD colours;
};

// Fills *out only when every check has passed, so on false it is unchanged. IsPaintableDib and
// DrawFramedDib share these checks.
bool ReadDib(const BYTE *data, DWORD size, DibLayout *out) {
  if (!data || size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof h);
  // A negative height is allowed and means that the rows run from top to bottom; a negative width
  // has no such meaning.
  if (h.biSize < sizeof h || h.biSize > size || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
  const WORD bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (h.biCompression != BI_RGB) return false;
  // Colour tables exist only up to 8 bits per pixel.
  DWORD colours = 0;
  if (bpp <= 8) {
    // A colour count of 0 stands for the full table, for example 256 entries at 8 bits. The limit
    // below also keeps PaletteOf within its 256 entries.
    colours = h.biClrUsed ? h.biClrUsed : DWORD(1) << bpp;
    if (colours > (DWORD(1) << bpp)) return false;
  }
  // Widened before the sign changes, because the smallest LONG has no positive counterpart.
  const LONGLONG height = h.biHeight < 0 ? -LONGLONG(h.biHeight) : h.biHeight;
  // Each row is padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, which take 32
  // bytes.
  const LONGLONG stride = ((LONGLONG(h.biWidth) * bpp + 31) / 32) * 4;
  // The pixels follow the header and the table of 4-byte colours: a 40-byte header with 16 colours
  // puts them at offset 104.
  const LONGLONG bitsAt = LONGLONG(h.biSize) + LONGLONG(colours) * 4;
  if (bitsAt + stride * height > LONGLONG(size) || height > 0x7FFF || h.biWidth > 0x7FFF) return false;
  out->info = reinterpret_cast<const BITMAPINFO *>(data);
  out->bits = data + bitsAt;
  out->width = h.biWidth;
  out->height = LONG(height);
  out->colours = colours;
  return true;
}

} // namespace

BOOL IsPaintableDib(const BYTE *data, DWORD size) {
  DibLayout dib{};
  return ReadDib(data, size, &dib);
}

namespace {

// Returns null for a picture without a colour table; otherwise the caller has to delete the
// palette.
HPALETTE PaletteOf(const DibLayout &dib) {
  if (!dib.colours) return nullptr;
  BYTE storage[sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY)] = {};
  auto *log = reinterpret_cast<LOGPALETTE *>(storage);
  log->palVersion = 0x300;
  log->palNumEntries = WORD(dib.colours);
  // The table starts after biSize bytes, which may be more than a plain BITMAPINFOHEADER.
  const BYTE *table = reinterpret_cast<const BYTE *>(dib.info) + dib.info->bmiHeader.biSize;
  for (DWORD i = 0; i < dib.colours; ++i) {
    PALETTEENTRY &e = log->palPalEntry[i];
    // The table stores blue, green, red, while a PALETTEENTRY begins with red, so the entries
    // cannot be copied as a block.
    e.peBlue = table[i * 4];
    e.peGreen = table[i * 4 + 1];
    e.peRed = table[i * 4 + 2];
    e.peFlags = 0;
  }
  return CreatePalette(log);
}

// Needs at least one point and leaves the pen selected, so the caller must select the old pen
// before deleting this one. LineTo does not draw the end point, which the coordinates of the
// callers have to allow for.
void Line(HDC dc, HPEN pen, std::initializer_list<POINT> points) {
  SelectObject(dc, pen);
  const POINT *p = points.begin();
  MoveToEx(dc, p->x, p->y, nullptr);
  for (++p; p != points.end(); ++p) LineTo(dc, p->x, p->y);
}

void OpenSupportAddress(HWND page, const SheetState *sheet) {
  WCHAR address[kAddressChars] = {};
  ReadCapValue(sheet->printer, sheet->devModePrivate->modelName, TEXT("AskQelURL"), address, kAddressChars);
  // ShellExecuteW would also start programs and open files, so only a web address is passed on. An
  // empty address fails the test and the button does nothing.
  if (IsWebAddress(address)) ShellExecuteW(page, nullptr, address, nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace

void DrawFramedDib(HWND page) {
  const SheetState *sheet = PageSheet(page);
  HMODULE library = sheet ? sheet->supportModule : nullptr;
  HRSRC found = library ? FindResourceW(library, MAKEINTRESOURCEW(kFramedDib), RT_BITMAP) : nullptr;
  // Without a sheet, a library or the resource the page simply stays without this picture.
  if (!found) return;
  const auto *data = static_cast<const BYTE *>(LockResource(LoadResource(library, found)));
  DibLayout dib{};
  if (!ReadDib(data, SizeofResource(library, found), &dib)) return;
  HPALETTE palette = PaletteOf(dib);
  HDC dc = GetDC(page);
  const POINT at = ControlOrigin(page, kFramedPicture);
  HPALETTE oldPalette = nullptr;
  if (palette) {
    // The palette has to be selected and realized before the pixels are drawn, or a palette
    // display would match them to the wrong colours.
    oldPalette = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
  }
  // The offset of 2 leaves room for the two frame lines at the left and top.
  SetDIBitsToDevice(dc, at.x + 2, at.y + 2, DWORD(dib.width), DWORD(dib.height), 0, 0, 0, UINT(dib.height), dib.bits,
                    dib.info, DIB_RGB_COLORS);
  // For a picture of 100 by 50 at (10, 20) the pixels start at (12, 22), and e is 112 and b is 72.
  // The black line then runs at x 11 and y 21, the shadow at x 10 and y 20, and the highlight at x
  // 113 and y 73.
  const LONG x = at.x, y = at.y, e = x + dib.width + 2, b = y + dib.height + 2;
  HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HGDIOBJ oldPen = SelectObject(dc, black);
  Line(dc, black, {{x + 1, b - 1}, {x + 1, y + 1}, {e, y + 1}});
  Line(dc, shadow, {{x, b}, {x, y}, {e + 1, y}});
  Line(dc, highlight, {{e + 1, y}, {e + 1, b + 1}, {x, b + 1}});
  // A pen cannot be deleted while it is selected in a DC, so the old one goes back first; the same
  // holds for the palette below.
  SelectObject(dc, oldPen);
  if (palette) {
    SelectPalette(dc, oldPalette, FALSE);
    RealizePalette(dc);
    DeleteObject(palette);
  }
  DeleteObject(black);
  DeleteObject(shadow);
  DeleteObject(highlight);
  ReleaseDC(page, dc);
}

// Draws the picture with its magenta parts transparent, using a monochrome mask and a colour copy,
// and frees every object before it returns.
void DrawMaskedBitmap(HWND page) {
  const SheetState *sheet = PageSheet(page);
  HMODULE library = sheet ? sheet->supportModule : nullptr;
  HBITMAP picture = library ? LoadBitmapW(library, MAKEINTRESOURCEW(kMaskedBitmap)) : nullptr;
  if (!picture) return;
  BITMAP info{};
  GetObjectW(picture, sizeof info, &info);
  HDC dc = GetDC(page);
  HDC pictureDc = CreateCompatibleDC(dc), maskDc = CreateCompatibleDC(dc), colourDc = CreateCompatibleDC(dc);
  HBITMAP mask = CreateBitmap(info.bmWidth, info.bmHeight, 1, 1, nullptr);
  // Made from the page's DC, because a new memory DC holds a monochrome bitmap and would give a
  // monochrome copy.
  HBITMAP colour = CreateCompatibleBitmap(dc, info.bmWidth, info.bmHeight);
  HGDIOBJ oldPicture = SelectObject(pictureDc, picture);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  HGDIOBJ oldColour = SelectObject(colourDc, colour);
  // White in the mask where the picture is magenta.
  SetBkColor(pictureDc, RGB(255, 0, 255));
  // When colour is copied to monochrome, pixels of the source DC's background colour turn white
  // and all others black; the background must therefore be set before this copy.
  BitBlt(maskDc, 0, 0, info.bmWidth, info.bmHeight, pictureDc, 0, 0, SRCCOPY);
  // The picture with black where it is transparent.
  BitBlt(colourDc, 0, 0, info.bmWidth, info.bmHeight, maskDc, 0, 0, NOTSRCCOPY);
  // The inverted mask is white where the picture is opaque, so AND keeps the colour there and
  // leaves black at the magenta pixels.
  BitBlt(colourDc, 0, 0, info.bmWidth, info.bmHeight, pictureDc, 0, 0, SRCAND);
  const POINT at = ControlOrigin(page, kMaskedPicture);
  // AND with the mask blackens the opaque area and keeps the page elsewhere. The OR that follows
  // fills in the colours, and black changes nothing where the page should show through; the order
  // cannot be swapped.
  BitBlt(dc, at.x, at.y, info.bmWidth, info.bmHeight, maskDc, 0, 0, SRCAND);
  BitBlt(dc, at.x, at.y, info.bmWidth, info.bmHeight, colourDc, 0, 0, SRCPAINT);
  SelectObject(pictureDc, oldPicture);
  SelectObject(maskDc, oldMask);
  SelectObject(colourDc, oldColour);
  DeleteObject(picture);
  DeleteObject(mask);
  DeleteObject(colour);
  DeleteDC(pictureDc);
  DeleteDC(maskDc);
  DeleteDC(colourDc);
  ReleaseDC(page, dc);
}

INT_PTR CALLBACK AskPageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto *psp = reinterpret_cast<const PROPSHEETPAGEW *>(lParam);
    // Has to come before the first drawing, since DrawFramedDib gets its sheet from the window.
    SetWindowLongPtrW(page, DWLP_USER, psp ? psp->lParam : 0);
    DrawFramedDib(page);
    return TRUE;
  }
  SheetState *sheet = PageSheet(page);
  if (!sheet) return FALSE;
  switch (message) {
  case WM_ACTIVATE:
    DrawFramedDib(page);
    return FALSE;
  case WM_DRAWITEM: {
    const INT id = INT(wParam);
    if (id == kFramedPicture) DrawFramedDib(page);
    else if (id == kMaskedPicture) DrawMaskedBitmap(page);
    return TRUE;
  }
  case WM_CHILDACTIVATE:
    if (!sheet->editable) EnableWindow(GetDlgItem(page, kFramedPicture), FALSE);
    return FALSE;
  case WM_COMMAND:
    if (LOWORD(wParam) != kSupportButton) return FALSE;
    OpenSupportAddress(page, sheet);
    return TRUE;
  case WM_NOTIFY: {
    const auto *header = reinterpret_cast<const NMHDR *>(lParam);
    if (!header) return FALSE;
    switch (header->code) {
    case PSN_SETACTIVE: DrawFramedDib(page); break;
    case PSN_HELP: HtmlHelpW(header->hwndFrom, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, kPageHelpContext); break;
    // Applied is a bit in the sheet's shared flags: PSN_APPLY sets it and PSN_RESET clears it
    // again.
    case PSN_APPLY: sheet->sheetFlags |= kSheetApplied; break;
    case PSN_RESET: sheet->sheetFlags &= WORD(~kSheetApplied); break;
    case PSN_KILLACTIVE: break;
    default: return FALSE;
    }
    // The sheet reads its answer from DWLP_MSGRESULT, not from the return value. Zero accepts the
    // activation, lets the user leave the page and reports Apply as successful.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
    return TRUE;
  }
  }
  return FALSE;
}

} // namespace qxpt
