// The painters of the layout preview: the N-up sheet, the opened booklet and
// the assembled poster, with the N-up page numbering and the order arrows.
#include "layout_preview.h"
#include <algorithm>
#include <cstdlib>
#include "print_time.h"  // kSineTable

namespace qxpt {
namespace {

// A row is found by the pair of page count and orientation, where orientation 2 is landscape. The
// rotated flag makes PaintNupSheet turn the whole sheet, while columns and rows already describe
// the turned sheet.
struct NupRow {
  BYTE pages, orientation, rotated, columns, rows;
};
// The layouts of 2 and 6 pages are the rotated ones. For example, {2, 1, 1, 2, 1} puts two
// portrait pages side by side on a sheet turned to landscape, and its partner {2, 2, 1, 1, 2}
// stacks two landscape pages.
const NupRow kNupLayoutTable[] = {
    {1, 1, 0, 1, 1}, {1, 2, 0, 1, 1}, {2, 1, 1, 2, 1}, {2, 2, 1, 1, 2}, {4, 1, 0, 2, 2}, {4, 2, 0, 2, 2},
    {6, 1, 1, 3, 2}, {6, 2, 1, 2, 3}, {9, 1, 0, 3, 3}, {9, 2, 0, 3, 3}, {16, 1, 0, 4, 4}, {16, 2, 0, 4, 4},
};

// The ends are in the same length units as OutputWidth and are converted to pixels when drawn.
// Each x counts from the left edge, or from the right edge when its flag is set; each y counts
// from the top.
struct StapleMark {
  WORD code;
  bool fromRight0, fromRight1;
  INT x0, y0, x1, y1;
};
// For codes 256, 512 and 1024 the difference between the two ends matters as the staple length,
// because the painter sets a pair of them symmetrically about the centre.
const StapleMark kStaples[] = {
    {16, false, false, 150, 300, 150, 60},  {32, false, false, 150, 100, 400, 100},
    {64, true, true, 200, 300, 200, 60},    {128, true, true, 200, 100, 450, 100},
    {256, false, false, 0, 100, 200, 100},  {512, true, true, 200, 320, 200, 40},
    {1024, false, false, 150, 320, 150, 40},
};

// A COLORREF stores its bytes as blue, green, red, so this is red 0x40, green 0x80 and blue 0x80,
// a dull teal.
constexpr COLORREF kArrowColor = 0x808040;

// The angle is clamped to 0..90 so that it cannot index outside that range. Callers divide by
// 10000 after multiplying, which is the scale they expect of the table.
INT Sin(INT degrees) { return kSineTable[degrees < 0 ? 0 : degrees > 90 ? 90 : degrees]; }
INT Cos(INT degrees) { return Sin(90 - degrees); }

// Only the shape of the arrow head depends on this; the route comes from the points.
enum class Direction { Right, Left, Down, Up };

// The order arrow: a polyline through the points, a dot at the first and a
// head at the last pointing in the direction given.
void DrawOrderArrow(HDC dc, const POINT *points, INT count, Direction direction) {
  // The first and last points are read without further checks, so an empty path has to stop here.
  // A single point still gives a dot and a head, with no line.
  if (count <= 0) return;
  HPEN pen = CreatePen(PS_SOLID, 3, kArrowColor);
  HBRUSH brush = CreateSolidBrush(kArrowColor);
  // R2_MASKPEN ANDs the colour with what is already there, so pictures and page numbers stay
  // visible under the arrow. The mode is put back at the end because it would affect later drawing
  // on the same DC.
  const INT oldMix = SetROP2(dc, R2_MASKPEN);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  if (count > 1) Polyline(dc, points, count);
  // Without this the 3-pixel pen would outline the dot and the head and make both thicker.
  SelectObject(dc, GetStockObject(NULL_PEN));
  const POINT &a = points[0];
  Ellipse(dc, a.x - 5, a.y - 5, a.x + 6, a.y + 6);
  const POINT &z = points[count - 1];
  POINT head[3];
  switch (direction) {
  case Direction::Right: head[0] = {z.x, z.y - 5}, head[1] = {z.x + 5, z.y}, head[2] = {z.x, z.y + 5}; break;
  case Direction::Left: head[0] = {z.x, z.y - 5}, head[1] = {z.x - 5, z.y}, head[2] = {z.x, z.y + 5}; break;
  case Direction::Down: head[0] = {z.x - 5, z.y}, head[1] = {z.x, z.y + 5}, head[2] = {z.x + 5, z.y}; break;
  case Direction::Up: head[0] = {z.x - 5, z.y}, head[1] = {z.x, z.y - 5}, head[2] = {z.x + 5, z.y}; break;
  }
  Polygon(dc, head, 3);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  // The pen and brush must be out of the DC before they are deleted, since GDI does not delete an
  // object properly while it is selected.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
  SetROP2(dc, oldMix);
}

// Stretches a page picture of the module into the rectangle (nothing when
// the module lacks it).
void DrawPicture(HDC dc, HMODULE module, INT id, INT x, INT y, INT w, INT h, DWORD rop) {
  // Callers subtract a border from the page size, so a tiny preview can arrive here with a zero or
  // negative size. StretchBlt would mirror the picture for a negative one.
  if (!module || w <= 0 || h <= 0) return;
  HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(id));
  if (!bitmap) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  HDC memory = CreateCompatibleDC(dc);
  if (memory) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // COLORONCOLOR drops surplus pixel rows and columns when shrinking instead of combining them,
    // which would distort the colours of the picture.
    const INT oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, x, y, w, h, memory, 0, 0, info.bmWidth, info.bmHeight, rop);
    SetStretchBltMode(dc, oldMode);
    // The bitmap is released from the memory DC first, so that both the DC and then the bitmap can
    // be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  DeleteObject(bitmap);
}

// First-page or other-page picture by colour mode and orientation.
INT PagePictureId(const LayoutPreviewState &s, bool first) {
  // The base gives the tens and the orientation the last digit: a later page in landscape with
  // ColorMode set is 361, and a first portrait page without it is 350.
  const INT base = first ? (s.ColorMode ? 340 : 350) : (s.ColorMode ? 360 : 370);
  return base + (s.Orientation == 2 ? 1 : 0);
}

// Columns, rows, pages and rotation of the N-up grid; false when the state
// names no grid.
bool NupGridOf(const LayoutPreviewState &s, INT *columns, INT *rows, INT *pages, bool *rotated) {
  // Values above 255 are a packed grid with the columns above the low byte and the rows in it.
  // 0x0302 means 3 columns and 2 rows, thus 6 pages, and unequal counts turn the sheet. A zero row
  // byte returns false.
  if (s.NupGrid > 255) {
    *columns = s.NupGrid >> 8;
    *rows = s.NupGrid & 0xFF;
    *pages = *columns * *rows;
    *rotated = *columns != *rows;
    return *columns > 0 && *rows > 0;
  }
  // Smaller values are a page count looked up with the orientation. A count with no row, such as
  // 8, returns false and leaves the outputs untouched, so the caller has to initialise them.
  for (const NupRow &r : kNupLayoutTable)
    if (r.pages == s.NupGrid && r.orientation == s.Orientation) {
      *columns = r.columns, *rows = r.rows, *pages = r.pages, *rotated = r.rotated != 0;
      return true;
    }
  return false;
}

// Order-arrow point of a corner page (-1 when the page gives none).
INT CornerPoint(INT r, INT c, INT rows, INT columns, INT order) {
  // The result is the corner's place in the reading path. Order 3 runs top right, top left, bottom
  // right, bottom left, and order 4 runs top right, bottom right, top left, bottom left. In a grid
  // of one row or column a cell matches two corners and the first test wins, which leaves some
  // points unused.
  const bool top = r == 0, bottom = r == rows - 1, left = c == 0, right = c == columns - 1;
  if (top && left) return order == 4 ? 2 : order == 3 ? 1 : 0;
  if (bottom && left) return order == 3 || order == 4 ? 3 : order == 2 ? 1 : 2;
  if (top && right) return order == 3 || order == 4 ? 0 : order == 2 ? 2 : 1;
  if (bottom && right) return order == 4 ? 1 : order == 3 ? 2 : 3;
  return -1;
}

} // namespace

// Row and column count from zero and the number from one. Two-page sheets are handled apart
// because in a single column the general formulas for orders 3 and 4 would still number from the
// top down, while here those orders put page 2 first.
INT NupPageNumber(INT r, INT c, INT columns, INT rows, INT pages, INT order) {
  if (pages == 2) {
    const bool first = r == 0 && c == 0;
    if (order == 3 || order == 4) return first ? 2 : 1;
    return first ? 1 : 2;
  }
  // On 3 columns by 2 rows, the top left cell is page 1 in order 2, page 3 in order 3 and page 5
  // in order 4. Other orders, including 0, count along the rows from the top left, so the second
  // row starts with page 4.
  switch (order) {
  case 2: return r + c * rows + 1;
  case 3: return (r + 1) * columns - c;
  case 4: return r + (columns - c - 1) * rows + 1;
  default: return c + r * columns + 1;
  }
}

// Lengths pass through two ratios, g and scale, before they become pixels, and every later step
// relies on the sheet rectangle found from them. The client rectangle is taken to start at 0,0.
// The pens stay the caller's. On return the DC has no clip region, so one set before the call is
// lost.
void PaintNupSheet(HWND window, HDC dc, const LayoutPreviewState &s, const RECT &client, const PreviewPens &pens) {
  const INT cw = client.right, ch = client.bottom;
  // 1. Drawn size and reference frame.
  INT g = 100, dw = s.OutputWidth, dl = s.OutputLength, fw = 2970, fl = 4200;
  // A sheet whose long side is up to 4200 is drawn against the fixed 2970 by 4200 frame, so
  // smaller paper looks smaller. Beyond that, the frame becomes the maximum size.
  const bool tooLong = (s.Orientation == 1 && s.OutputLength > 4200) || (s.Orientation == 2 && s.OutputWidth > 4200);
  const INT longest = s.Orientation == 2 ? s.MaxWidth : s.MaxLength;
  if (tooLong && longest > 0) {
    // The long side is set to the maximum and the other follows by the ratio g, in percent. With
    // an output of 2970 by 8400 and a maximum of 6000, g is 140 and the width becomes 2121.
    if (s.OutputLength < s.OutputWidth) {
      dw = longest;
      g = s.OutputWidth * 100 / longest;
      dl = g ? s.OutputLength * 100 / g : 0;
    } else {
      dl = longest;
      g = s.OutputLength * 100 / longest;
      dw = g ? s.OutputWidth * 100 / g : 0;
    }
    fw = s.MaxWidth, fl = s.MaxLength;
  }
  // px divides by g, so a ratio that rounds down to zero ends the painting.
  if (g <= 0) return;
  // 2. Grid.
  INT columns = 0, rows = 0, pages = 0;
  bool rotated = false;
  const bool hasGrid = NupGridOf(s, &columns, &rows, &pages, &rotated);
  // The frame turns together with the sheet; swapping only one would scale the sheet against the
  // wrong sides.
  if (rotated) {
    std::swap(dw, dl);
    std::swap(fw, fl);
  }
  // 3. Scale and sheet.
  const INT room = (cw < ch ? cw : ch) - 24;
  if (room <= 0) return;
  // Scale is the number of length units per pixel, times 100. A frame of 4200 in a room of 200
  // pixels gives 2100, so a 2970 by 4200 sheet is drawn 141 by 200.
  const INT scale = WORD((fw > fl ? fw : fl) * 100 / room);
  if (scale == 0) return;
  // For lengths of the real output, such as margins and staples: g is applied first so that they
  // shrink as much as the sheet. With g 100 and scale 2100, 150 units become 7 pixels. dw and dl
  // already contain g and must not go through here.
  auto px = [g, scale](INT length) { return (length * 100 / g) * 100 / scale; };
  const INT w = dw * 100 / scale, h = dl * 100 / scale, m = px(s.BindingMargin);
  if (w <= 0 || h <= 0) return;
  const INT x = (cw - w) / 2, y = (ch - h) / 2, right = x + w, bottom = y + h;

  // 4-5. Sheet, fold corner and flap.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, pens.black);
  HRGN clip = nullptr;
  if (!s.Duplex) {
    Rectangle(dc, x, y, right, bottom);
    // Rectangle leaves out its right and bottom coordinates, so these shadow lines fall just
    // outside the black border.
    SelectObject(dc, pens.shadow);
    MoveToEx(dc, right, y + 1, nullptr);
    LineTo(dc, right, bottom);
    LineTo(dc, x, bottom);
  } else {
    // The bottom-right figure, mirrored for the other corners.
    const bool flipH = s.BindingEdge == 3, flipV = s.BindingEdge == 4;
    // Mirroring maps x to right - 1 and back again, and likewise for y. The fold thus moves to the
    // bottom left for a right binding and to the top right for a bottom one, away from the bound
    // edge.
    auto at = [&](INT px_, INT py_) {
      return POINT{flipH ? x + right - 1 - px_ : px_, flipV ? y + bottom - 1 - py_ : py_};
    };
    POINT sheet[5] = {at(x, y), at(x, bottom - 1), at(right - 21, bottom - 1), at(right - 1, bottom - 21),
                      at(right - 1, y)};
    Polygon(dc, sheet, 5);
    SelectObject(dc, pens.shadow);
    POINT shadow[4] = {at(x, bottom), at(right - 21, bottom), at(right, bottom - 21), at(right, y)};
    Polyline(dc, shadow, 4);
    SelectObject(dc, pens.black);
    POINT legs[3] = {at(right - 21, bottom - 1), at(right - 21, bottom - 21), at(right - 1, bottom - 21)};
    Polyline(dc, legs, 3);
    HRGN flap = CreatePolygonRgn(legs, 3, WINDING);
    if (flap) {
      // The triangular clip cuts the vertical hatch lines to the flap. SelectClipRgn keeps its own
      // copy, so the region can be deleted as soon as the lines are drawn.
      SelectClipRgn(dc, flap);
      SelectObject(dc, pens.shadow);
      for (INT k = 17; k > 0; k -= 3) {
        POINT a = at(right - 1 - k, bottom - 21), b = at(right - 1 - k, bottom - 1);
        MoveToEx(dc, a.x, a.y, nullptr);
        LineTo(dc, b.x, b.y);
      }
      SelectClipRgn(dc, nullptr);
      DeleteObject(flap);
    }
    POINT c0 = at(right - 21, bottom - 21), c1 = at(right - 1, bottom - 1);
    // From here on the square of the fold is left out of the clip, so bands, pictures and staples
    // cannot paint over the flap.
    clip = CreateRectRgn(x, y, right, bottom);
    // Mirroring can swap the two corners, hence the min and max. The added 1 is there because a
    // region excludes its right and bottom edges.
    HRGN corner = CreateRectRgn(std::min(c0.x, c1.x), std::min(c0.y, c1.y), std::max(c0.x, c1.x) + 1,
                                std::max(c0.y, c1.y) + 1);
    if (clip && corner) CombineRgn(clip, clip, corner, RGN_DIFF);
    if (corner) DeleteObject(corner);
    if (clip) SelectClipRgn(dc, clip);
  }

  // 6. Binding band; the page area keeps the sheet's proportions.
  INT ax = x, ay = y, aw = w, ah = h;
  if (s.BindingEdge >= 1 && s.BindingEdge <= 4) {
    // The extra 3 or 4 pixels carry the band past the margin into the gap that the cell loop
    // leaves before the first cell.
    const INT k = (pages == 1 || s.NupOrder == 0) ? 4 : 3;
    SelectObject(dc, pens.face);
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    switch (s.BindingEdge) {
    case 1: Rectangle(dc, x + 2, y + 2, x + k + m, bottom - 2); break;
    case 2: Rectangle(dc, x + 2, y + 2, right - 2, y + k + m); break;
    case 3: Rectangle(dc, right - k - m, y + 2, right - 2, bottom - 2); break;
    case 4: Rectangle(dc, x + 2, bottom - k - m, right - 2, bottom - 2); break;
    }
    // The page frames below are filled with the current brush, so the grey of the band must not
    // stay selected.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    if (s.BindingEdge == 1 || s.BindingEdge == 3) {
      // The height shrinks by the same percentage as the width and is centred. For a 141 by 200
      // sheet with a 7-pixel margin, aw is 134, which is 95 percent, so ah is 190.
      aw = w - m;
      ah = aw > 0 ? (aw * 100 / w) * h / 100 : 0;
      ax = s.BindingEdge == 1 ? x + m : x;
      ay = y + (h - ah) / 2;
    } else {
      ah = h - m;
      aw = ah > 0 ? (ah * 100 / h) * w / 100 : 0;
      ay = s.BindingEdge == 2 ? y + m : y;
      ax = x + (w - aw) / 2;
    }
  }

  // 7-9. Cells, frames, pictures and numbers.
  POINT arrow[4];
  bool stored[4] = {};
  HFONT oldFont = nullptr;
  UINT oldAlign = 0;
  COLORREF oldBk = 0;
  INT oldBkMode = 0;
  HFONT font = HFONT(SendMessageW(GetParent(window), WM_GETFONT, 0, 0));
  // Arrow points are collected only while numbering, so without an order or a parent font both the
  // numbers and the arrow are left out.
  const bool numbers = hasGrid && pages != 1 && s.NupOrder != 0 && font;
  if (numbers) {
    oldFont = HFONT(SelectObject(dc, font));
    oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
    oldBk = SetBkColor(dc, RGB(255, 255, 255));
    // Opaque white behind the digits keeps them readable on top of the page picture.
    oldBkMode = SetBkMode(dc, OPAQUE);
  }
  if (hasGrid && aw > 0 && ah > 0) {
    // Each cell has a 3-pixel gap before it and one closes the row. With aw 134 and 2 columns the
    // cell is 62 wide and 1 pixel remains, which widens the first gap to 4. The minimum of 1 keeps
    // the divisions below valid.
    const INT cellW = std::max((aw - columns * 3 - 3) / columns, 1);
    const INT cellH = std::max((ah - rows * 3 - 3) / rows, 1);
    const INT restW = aw - columns * (cellW + 3) - 3, restH = ah - rows * (cellH + 3) - 3;
    // The larger ratio wins, so the page fits the cell both ways. A 2970 by 4200 page in a 62 by
    // 90 cell gives 4790 and 4666; with 4790 it is drawn 62 by 87.
    const INT q0 = s.OutputWidth * 100 / cellW, q1 = s.OutputLength * 100 / cellH;
    const INT q = q0 > q1 ? q0 : q1;
    const INT pw = q ? s.OutputWidth * 100 / q : 0, ph = q ? s.OutputLength * 100 / q : 0;
    INT cellY = ay;
    for (INT r = 0; r < rows; ++r) {
      cellY += 3 + (r < restH ? 1 : 0);
      INT cellX = ax;
      for (INT c = 0; c < columns; ++c) {
        cellX += 3 + (c < restW ? 1 : 0);
        const INT left = cellX + (cellW - pw) / 2, top = cellY + (cellH - ph) / 2;
        const RECT page{left, top, left + pw, top + ph};
        if (pages != 1) {
          // The frame stays as a rectangle either way; CellFrame only chooses the pen.
          SelectObject(dc, s.CellFrame ? pens.shadow : pens.face);
          Rectangle(dc, page.left, page.top, page.right, page.bottom);
          MoveToEx(dc, page.right, page.top + 1, nullptr);
          LineTo(dc, page.right, page.bottom);
          LineTo(dc, page.left, page.bottom);
        }
        const INT n = pages == 1 ? 1 : NupPageNumber(r, c, columns, rows, pages, s.NupOrder);
        DrawPicture(dc, s.BitmapModule, PagePictureId(s, n == 1), page.left + 1, page.top + 1, pw - 2, ph - 2,
                    SRCCOPY);
        if (numbers) {
          WCHAR text[12];
          INT len = 0;
          // Digits come out lowest first and the next line reverses them: 16 is stored as 6, 1 and
          // then swapped. Twelve characters are enough for any positive INT.
          for (INT v = n; v > 0 || len == 0; v /= 10) text[len++] = WCHAR(TEXT('0') + v % 10);
          for (INT i = 0; i < len / 2; ++i) std::swap(text[i], text[len - 1 - i]);
          // Clipping to the page keeps a wide number from running into the next cell.
          ExtTextOutW(dc, page.left + 1, page.top + 1, ETO_CLIPPED, &page, text, UINT(len), nullptr);
          // With two pages the number itself gives the place on the path, because NupPageNumber
          // has already applied the order.
          const INT point = pages == 2 ? (n == 1 ? 0 : 1) : CornerPoint(r, c, rows, columns, s.NupOrder);
          if (point >= 0 && point < 4 && !stored[point]) {
            arrow[point] = POINT{left + pw / 2, top + ph / 2};
            stored[point] = true;
          }
        }
        cellX += cellW;
      }
      cellY += cellH;
    }
  }

  // 10. Staples.
  SelectObject(dc, pens.black);
  for (const StapleMark &mark : kStaples) {
    // The code must match exactly, so a value that is not in the table, such as the 4096 of the
    // booklet, draws no staple here.
    if (mark.code != s.StapleCode) continue;
    const INT x0 = mark.fromRight0 ? right - px(mark.x0) : x + px(mark.x0);
    const INT x1 = mark.fromRight1 ? right - px(mark.x1) : x + px(mark.x1);
    const INT y0 = y + px(mark.y0), y1 = y + px(mark.y1);
    // Two parallel lines one pixel apart make a staple 2 pixels thick; dx, dy is the shift between
    // them.
    auto stroke = [dc](INT a, INT b, INT c, INT d, INT dx, INT dy) {
      MoveToEx(dc, a, b, nullptr);
      LineTo(dc, c, d);
      MoveToEx(dc, a + dx, b + dy, nullptr);
      LineTo(dc, c + dx, d + dy);
    };
    // Only the length d and the height come from the table. At scale 2100 d is 9, giving strokes
    // from 18 to 9 pixels left of the centre and from 9 to 18 pixels right of it.
    if (mark.code == 256) {
      const INT d = x1 - x0, cx = cw / 2;
      stroke(cx - 2 * d, y0, cx - d, y1, 0, 1);
      stroke(cx + d, y0, cx + 2 * d, y1, 0, 1);
    } else if (mark.code == 512 || mark.code == 1024) {
      // d is negative here because y1 lies above y0. The two strokes mirror each other about the
      // centre, so the sign only swaps them.
      const INT d = y1 - y0, cy = ch / 2;
      stroke(x0, cy - 2 * d, x0, cy - d, 1, 0);
      stroke(x0, cy + 2 * d, x0, cy + d, 1, 0);
    } else if (x0 == x1) {
      stroke(x0, y0, x1, y1, 1, 0);
    } else {
      stroke(x0, y0, x1, y1, 0, 1);
    }
  }

  // 11. Punch holes, clipped to the plain sheet.
  if (s.PunchCode & 0x70000) {
    static const INT kTwo[] = {-400, 400}, kThree[] = {-800, 0, 800}, kFour[] = {-1200, -400, 400, 1200};
    // Bits 16 to 18 give the number of holes and bits 20 to 22 the edge: 0x100000 is the top,
    // 0x400000 the right, and other values the left. The offsets run along that edge from its
    // middle, so with two holes at scale 2100 they sit 19 pixels either side of it.
    const DWORD holes = s.PunchCode & 0x70000;
    const INT *offsets = holes == 0x20000 ? kThree : holes == 0x40000 ? kFour : kTwo;
    const INT count = holes == 0x20000 ? 3 : holes == 0x40000 ? 4 : 2;
    const DWORD edge = s.PunchCode & 0x700000;
    HRGN plain = CreateRectRgn(x, y, right, bottom);
    // This replaces the clip that leaves out the fold, so a hole near the folded corner is drawn
    // whole.
    if (plain) SelectClipRgn(dc, plain);
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    for (INT i = 0; i < count; ++i) {
      const INT off = px(offsets[i]);
      INT left, top;
      if (edge == 0x100000) left = x + off + w / 2 - 3, top = y + 5;
      else left = edge == 0x400000 ? right - 11 : x + 5, top = y + off + h / 2 - 3;
      Ellipse(dc, left, top, left + 6, top + 6);
    }
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    if (plain) DeleteObject(plain);
  }

  // 12. Font, alignment and background back.
  if (numbers) {
    SelectObject(dc, oldFont);
    SetTextAlign(dc, oldAlign);
    SetBkColor(dc, oldBk);
    SetBkMode(dc, oldBkMode);
  }

  // 13. Order arrow.
  POINT path[4];
  INT count = 0;
  // Unused points are skipped but the order is kept: a single column in order 1 fills only points
  // 0 and 2, which become a path of two.
  for (INT i = 0; i < 4; ++i)
    if (stored[i]) path[count++] = arrow[i];
  if (count > 0) {
    Direction d;
    // In the grid table a landscape pair is stacked and a portrait pair lies side by side, so the
    // head is vertical for the first and horizontal for the second.
    if (pages == 2) {
      const bool back = s.NupOrder == 3 || s.NupOrder == 4;
      d = s.Orientation == 2 ? (back ? Direction::Up : Direction::Down) : (back ? Direction::Left : Direction::Right);
    } else {
      d = (s.NupOrder == 2 || s.NupOrder == 4) ? Direction::Down : s.NupOrder == 3 ? Direction::Left : Direction::Right;
    }
    DrawOrderArrow(dc, path, count, d);
  }

  // 14. Clip, brush and pen back.
  SelectClipRgn(dc, nullptr);
  if (clip) DeleteObject(clip);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

// The booklet is worked out in spine coordinates, u across and v along the spine, and the lambda
// at turns them into client pixels. One set of formulas thus serves both spine directions. Later
// steps paint over earlier ones: sheets, pictures, band, spine and staples, arrow.
void PaintBooklet(HDC dc, const LayoutPreviewState &s, const RECT &client, const PreviewPens &pens) {
  const INT cw = client.right, ch = client.bottom;
  const bool landscape = s.Orientation == 2, twoUp = s.Booklet2Up != 0;
  // The spine is vertical for portrait pages one-up and for landscape pages two-up, and horizontal
  // in the other two cases.
  const bool verticalSpine = landscape == twoUp;
  // 1. Across (A) and along (F) the spine.
  INT across = verticalSpine ? s.OutputLength : s.OutputWidth;
  INT along = verticalSpine ? s.OutputWidth : s.OutputLength;
  // An extremely long sheet is cut to 1.8 times its size across, so the spread stays a usable
  // shape.
  if (along > across * 18 / 10) along = across * 18 / 10;
  if (across <= 0 || along <= 0 || cw <= 24 || ch <= 24) return;
  // 2. Spread (P) and spine (Q) in pixels.
  LONGLONG p, q;
  if (verticalSpine) {
    // The 171 to 141 ratio reserves room along the spine for the raised outer edges. The test
    // finds which side of the window limits the spread; the other size follows from the
    // proportions of the sheet.
    if (LONGLONG(ch) * across < LONGLONG(along * 171 / 141) * cw) {
      q = LONGLONG(ch - 24) * 141 / 171;
      p = across * q / along;
    } else {
      p = cw - 24;
      q = along * p / across;
    }
  } else {
    if (LONGLONG(along * 171 / 141) * ch < LONGLONG(cw) * across) {
      p = ch - 24;
      q = along * p / across;
    } else {
      q = LONGLONG(cw - 24) * 141 / 171;
      p = across * q / along;
    }
  }
  LONGLONG o = 50 * p / across, m = s.BindingEdge ? LONGLONG(s.BindingMargin) * p / across : 0;
  // Spreads up to 4200 across are shrunk in proportion, so 2970 is drawn at about 70 percent;
  // larger ones fill the room.
  if (across <= 4200) {
    p = p * across / 4200, q = q * across / 4200, o = o * across / 4200, m = m * across / 4200;
  }
  if (p <= 1 || q <= 1) return;
  // 3. Tilt.
  const INT need = WORD(q * 720000 / (p * 141));
  INT theta = 0;
  while (theta < 90 && Sin(theta) < need) ++theta;
  const INT sinT = Sin(theta), cosT = Cos(theta);
  const INT half = INT(p / 2), hc = half * cosT / 10000, hs = half * sinT / 10000;
  const INT Q = INT(q), O = INT(o), M = INT(m);

  // 4. Stack of sheets, centred.
  const INT sheets = s.Signature == -1 ? 8 : std::clamp(s.Signature, 1, 32);
  const INT step = s.Signature == -1 ? 1 : 6;
  const INT spread = (sheets - 1) * step;
  INT originU, originV;  // spine top of the front sheet in client pixels
  if (verticalSpine) {
    // The stack shifts right and down by spread, so that is part of the size being centred. The
    // added hs leaves room for the outer edges, which rise above the spine.
    originU = (cw - 2 * hc - spread) / 2 + hc;
    originV = (ch - (Q + hs + spread)) / 2 + hs;
  } else {
    originV = (cw - (Q + hs + spread)) / 2 + hs;
    originU = (ch - 2 * hc - spread) / 2 + hc;
  }
  // u across the spine, v along it, rise towards the outer edges.
  auto at = [&](INT u, INT v, INT rise, INT shift) {
    return verticalSpine ? POINT{originU + u + shift, originV + v - rise + shift}
                         : POINT{originV + v - rise + shift, originU + u + shift};
  };
  auto outline = [&](INT shift, POINT *pts) {
    pts[0] = at(-hc, 0, hs, shift);
    pts[1] = at(-hc, Q - 1, hs, shift);
    pts[2] = at(0, Q - 1, 0, shift);
    pts[3] = at(hc - 1, Q - 1, hs, shift);
    pts[4] = at(hc - 1, 0, hs, shift);
    pts[5] = at(0, 0, 0, shift);
    pts[6] = pts[0];
  };
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, pens.shadow);
  POINT pts[7];
  // Sheets are painted from the back to the front, so each filled outline hides most of the one
  // behind it. The rearmost first gets a shadow one pixel further out.
  for (INT k = sheets - 1; k >= 0; --k) {
    if (k == sheets - 1) {
      outline(k * step + 1, pts);
      SelectObject(dc, pens.shadow);
      Polygon(dc, pts, 7);
    }
    outline(k * step, pts);
    // In the tight stack of 8, black outlines at every pixel would merge, so only the front and
    // rear sheets are black.
    const bool middle = s.Signature == -1 && k > 0 && k < sheets - 1;
    SelectObject(dc, middle ? pens.shadow : pens.black);
    Polygon(dc, pts, 7);
  }

  // 5-6. Page areas and their pictures.
  const INT u0 = (O + M) * cosT / 10000, u1 = (half - O) * cosT / 10000;
  const INT rise = (half - O) * sinT / 10000;
  // place passes no rise to at, so the rise of the outer edge is taken off the start here instead.
  // The picture's box then reaches from the raised edge to the lower end of the spine.
  const INT v0 = O - rise, v1 = Q - O;
  INT ids[4];
  INT count;
  const bool rtl = s.RightToLeft != 0;
  if (!twoUp && !landscape) {
    ids[0] = rtl ? 362 : 342, ids[1] = rtl ? 343 : 363, count = 2;
  } else if (!twoUp) {
    ids[0] = 346, ids[1] = 367, count = 2;
  } else if (!landscape) {
    ids[0] = rtl ? 364 : 344, ids[1] = rtl ? 344 : 364, ids[2] = 365, count = 3;
  } else {
    ids[0] = rtl ? 368 : 348, ids[1] = rtl ? 368 : 368, ids[2] = rtl ? 349 : 369, ids[3] = 369, count = 4;
  }
  // The pictures without colour are numbered 10 higher: a portrait left-to-right booklet uses 342
  // and 363, or 352 and 373.
  if (!s.ColorMode)
    for (INT i = 0; i < count; ++i) ids[i] += 10;
  // Picture rectangles: halves first (the first half is left or top), then
  // two-up halves split along the spine.
  auto place = [&](INT id, INT sideSign, INT va, INT vb) {
    // The left or top half is the mirror image of the other about the spine, so its near and far
    // limits are negated and swapped.
    const INT ua = sideSign < 0 ? -u1 : u0, ub = sideSign < 0 ? -u0 : u1;
    POINT a = at(ua, va, 0, 0), b = at(ub, vb, 0, 0);
    const INT left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const INT width = std::abs(b.x - a.x), height = std::abs(b.y - a.y);
    // SRCAND lets the white parts of a picture leave the sheet and its outlines as they are.
    DrawPicture(dc, s.BitmapModule, id, left + 1, top + 1, width - 4, height - 4, SRCAND);
  };
  const INT mid = (v0 + v1) / 2;
  if (!twoUp) {
    place(ids[0], -1, v0, v1);
    place(ids[1], 1, v0, v1);
  } else {
    place(ids[0], -1, v0, mid);
    place(ids[1], -1, mid, v1);
    if (count == 3) {
      place(ids[2], 1, v0, v1);
    } else {
      place(ids[2], 1, v0, mid);
      place(ids[3], 1, mid, v1);
    }
    SelectObject(dc, pens.face);
    // Each half is divided by a line from the middle of the spine out to its raised edge.
    for (INT side : {-1, 1}) {
      POINT a = at(0, Q / 2, 0, 0), b = at(side * hc, Q / 2, hs, 0);
      MoveToEx(dc, a.x, a.y, nullptr);
      LineTo(dc, b.x, b.y);
    }
  }

  // 7. Binding band.
  if (s.BindingEdge) {
    // The band has the outline of the front sheet cut down to this distance from the spine; the
    // same tilt gives its rise, so its ends lie along the sheet's edges.
    const INT bu = (O + M) * cosT / 10000, br = (O + M) * sinT / 10000;
    POINT band[7] = {at(-bu, 0, br, 0), at(-bu, Q - 1, br, 0), at(0, Q - 1, 0, 0), at(bu, Q - 1, br, 0),
                     at(bu, 0, br, 0),  at(0, 0, 0, 0),         at(-bu, 0, br, 0)};
    SelectObject(dc, pens.face);
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    Polygon(dc, band, 7);
  }

  // 8. Spine and saddle staples.
  SelectObject(dc, pens.black);
  POINT top = at(0, 0, 0, 0), end = at(0, Q - 1, 0, 0);
  MoveToEx(dc, top.x, top.y, nullptr);
  LineTo(dc, end.x, end.y);
  if (s.StapleCode == 4096) {
    // The two staples cover Q/4 to Q/3 and 2Q/3 to 3Q/4; with Q at 120 that is 30 to 40 and 80 to
    // 90.
    const INT spans[2][2] = {{Q / 4, Q / 3}, {2 * Q / 3, 3 * Q / 4}};
    for (const auto &span : spans) {
      for (INT k = 0; k < (verticalSpine ? 2 : 1); ++k) {
        POINT a = at(verticalSpine ? 1 + k : -1, span[0], 0, 0), b = at(verticalSpine ? 1 + k : -1, span[1], 0, 0);
        MoveToEx(dc, a.x, a.y, nullptr);
        LineTo(dc, b.x, b.y);
      }
    }
  }

  // 9. Order arrow.
  if (!s.FinisherBooklet) {
    const INT centre = (u0 + u1) / 2;
    POINT path[4];
    INT n = 0;
    Direction d = Direction::Down;
    if (!landscape && !twoUp) {
      const INT sign = rtl ? 1 : -1;
      path[n++] = at(sign * centre, Q / 2 - hs / 2, 0, 0);
      path[n++] = at(-sign * centre, Q / 2 - hs / 2, 0, 0);
      d = rtl ? Direction::Left : Direction::Right;
    } else if (!landscape) {
      // The spine is horizontal here, so a and b are left and right positions. The path is a Z,
      // and right-to-left reading swaps a and b to mirror it.
      const INT a = rtl ? 3 * Q / 4 : Q / 4, b = rtl ? Q / 4 : 3 * Q / 4;
      path[n++] = at(-centre, a, hs / 2, 0);
      path[n++] = at(-centre, b, hs / 2, 0);
      path[n++] = at(centre, a, hs / 2, 0);
      path[n++] = at(centre, b, hs / 2, 0);
      d = rtl ? Direction::Left : Direction::Right;
    } else if (!twoUp) {
      path[n++] = at(-centre, Q / 2, hs / 2, 0);
      path[n++] = at(centre, Q / 2, hs / 2, 0);
    } else {
      // The path goes down one half and then down the other, starting on the right half when
      // reading right to left. The head keeps the initial Down.
      const INT first = rtl ? 1 : -1;
      path[n++] = at(first * centre, Q / 4, 0, 0);
      path[n++] = at(first * centre, 3 * Q / 4, 0, 0);
      path[n++] = at(-first * centre, Q / 4, 0, 0);
      path[n++] = at(-first * centre, 3 * Q / 4, 0, 0);
    }
    DrawOrderArrow(dc, path, n, d);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

// The poster is sized in length units, reduced to the largest custom size, and then scaled to
// pixels. Everything after the sheet is drawn inside its clip, in layers: page, overlap bands,
// marks, tile lines, red frame and arrow.
void PaintPoster(HDC dc, const LayoutPreviewState &s, const RECT &client, const PreviewPens &pens) {
  const INT cw = client.right, ch = client.bottom;
  const bool landscape = s.Orientation == 2;
  const INT columns = s.PosterColumns, rows = s.PosterRows;
  const INT ow = s.OutputWidth, ol = s.OutputLength;
  // 1. Poster size.
  LONGLONG pw, ph;
  // The poster is made of whole tiles here. A tile turned against the page's orientation
  // contributes its length to the width and its width to the height.
  if (s.Enlarge == 0xFFFF) {
    if (s.TileOrientation == s.Orientation) pw = LONGLONG(columns) * ow, ph = LONGLONG(rows) * ol;
    else pw = LONGLONG(columns) * ol, ph = LONGLONG(rows) * ow;
  } else if (s.Enlarge == 4) {
    pw = 2 * ow, ph = 2 * ol;
  } else if (s.Enlarge == 9) {
    pw = 3 * ow, ph = 3 * ol;
  } else if (landscape) {
    // Other values mean two turned sheets. A portrait 2970 by 4200 output gives a poster 4200 wide
    // and 5940 high.
    pw = 2 * ol, ph = ow;
  } else {
    pw = ol, ph = 2 * ow;
  }
  // 2. Normalised to the largest custom size.
  const INT longest = landscape ? s.MaxWidth : s.MaxLength;
  if (longest <= 0 || pw <= 0 || ph <= 0) return;
  LONGLONG k;
  if (ph < pw) {
    // k is the poster's long side in percent of the maximum. It also scales the paper size below,
    // so page and poster keep their relation.
    k = pw * 100 / longest;
    if (k <= 0) return;
    pw = longest, ph = ph * 100 / k;
  } else {
    k = ph * 100 / longest;
    if (k <= 0) return;
    pw = pw * 100 / k, ph = longest;
  }
  const LONGLONG paperW = LONGLONG(s.PaperWidth) * 100 / k, paperL = LONGLONG(s.PaperLength) * 100 / k;
  // 3. Scale.
  const INT room = (cw < ch ? cw : ch) - 24;
  if (room <= 0) return;
  const INT scale = WORD((s.MaxWidth > s.MaxLength ? s.MaxWidth : s.MaxLength) * 100 / room);
  if (scale == 0) return;
  LONGLONG c = pw * 100 / scale, d = ph * 100 / scale;
  const bool outputLong = (landscape ? ow : ol) > 4200;
  // For output up to 4200 long the poster is reduced by this percentage: a long side of 4200 gives
  // 100, and 2970 gives 70.
  const INT e = (ol > ow ? ol : ow) / 42;
  if (!outputLong) c = c * e / 100, d = d * e / 100;
  if (c <= 0 || d <= 0) return;
  const INT C = INT(c), D = INT(d), X = (cw - C) / 2, Y = (ch - D) / 2;
  // 4. The poster sheet.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, pens.black);
  Rectangle(dc, X, Y, X + C, Y + D);
  SelectObject(dc, pens.shadow);
  MoveToEx(dc, X + C, Y + 1, nullptr);
  LineTo(dc, X + C, Y + D);
  LineTo(dc, X, Y + D);
  // The clip lies one pixel inside the border. Marks centred on the outer edges are therefore cut
  // off at the sheet instead of spilling over it.
  HRGN clip = CreateRectRgn(X + 1, Y + 1, X + C - 1, Y + D - 1);
  if (clip) SelectClipRgn(dc, clip);
  // 5. The document page, fitted and centred.
  const LONGLONG f = outputLong ? k : e;
  const INT v = f > 0 ? INT(LONGLONG(s.OverlapWidth) * 10000 / (LONGLONG(scale) * f)) : 0;
  LONGLONG pageW = paperW * 100 / scale, pageH = paperL * 100 / scale;
  if (pageW > 0 && pageH > 0) {
    // Cross-multiplying compares the proportions without fractions. A 60 by 40 page in a 100 by
    // 100 poster is wider, so it becomes 100 by 66. The dependent side must be computed before the
    // other is overwritten.
    if (pageW * D > pageH * C) pageH = pageH * C / pageW, pageW = C;
    else pageW = pageW * D / pageH, pageH = D;
    if (s.Overlap) {
      // The overlap is applied along the direction with more tiles. If adding it would not leave
      // more than a pixel free, the other side is reduced in proportion instead. Equal counts
      // leave the page as fitted.
      if (columns > rows) {
        if (C - pageW - v > 1) pageW += v;
        else pageH = pageH * (pageW - v) / (pageW > 0 ? pageW : 1);
      } else if (rows > columns) {
        if (D - pageH - v > 1) pageH += v;
        else pageW = pageW * (pageH - v) / (pageH > 0 ? pageH : 1);
      }
    }
  }
  const INT PW = INT(pageW), PH = INT(pageH), px = (cw - PW) / 2, py = (ch - PH) / 2;
  DrawPicture(dc, s.BitmapModule, PagePictureId(s, true), px + 2, py + 2, PW - 4, PH - 4, SRCCOPY);
  // 6. Overlap bands.
  auto boundaryX = [&](INT i) { return X + C * i / columns; };
  auto boundaryY = [&](INT i) { return Y + D * i / rows; };
  // Tile lines are drawn for 2 to 4 tiles in a direction. The test also guarantees a non-zero
  // divisor for the boundary functions.
  const bool barsAcross = columns >= 2 && columns <= 4, barsDown = rows >= 2 && rows <= 4;
  if (s.Overlap && (barsAcross || barsDown)) {
    // This is 50 length units in pixels, found by the same formula as v. It widens the band on
    // both sides of the boundary.
    const INT j = INT(500000 / (LONGLONG(scale) * (f > 0 ? f : 1)));
    const INT a = outputLong ? v : s.OverlapWidth * 100 / scale;
    const INT reach = a + j + 2;
    // The mask mode applies to the fill as well as the pen, so the page picture shows through the
    // grey bands.
    const INT oldMix = SetROP2(dc, R2_MASKPEN);
    SelectObject(dc, pens.face);
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    if (barsAcross)
      for (INT i = 1; i < columns; ++i) Rectangle(dc, boundaryX(i) - reach, Y, boundaryX(i) + reach, Y + D);
    if (barsDown)
      for (INT i = 1; i < rows; ++i) Rectangle(dc, X, boundaryY(i) - reach, X + C, boundaryY(i) + reach);
    SetROP2(dc, oldMix);
  }
  // 7. Registration marks.
  if (s.RegistMarks) {
    SelectObject(dc, pens.black);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (barsAcross && rows > 0)
      for (INT i = 1; i < columns; ++i)
        for (INT r = 0; r <= rows; ++r) Rectangle(dc, boundaryX(i) - 5, boundaryY(r) - 5, boundaryX(i) + 5, boundaryY(r) + 5);
    if (barsDown && columns > 0)
      for (INT i = 1; i < rows; ++i)
        for (INT col = 0; col <= columns; ++col)
          Rectangle(dc, boundaryX(col) - 5, boundaryY(i) - 5, boundaryX(col) + 5, boundaryY(i) + 5);
  }
  // 8. Tile boundaries.
  SelectObject(dc, pens.black);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  if (barsAcross)
    for (INT i = 1; i < columns; ++i) Rectangle(dc, boundaryX(i) - 2, Y, boundaryX(i) + 2, Y + D);
  if (barsDown)
    for (INT i = 1; i < rows; ++i) Rectangle(dc, X, boundaryY(i) - 2, X + C, boundaryY(i) + 2);
  SelectObject(dc, pens.face);
  if (barsAcross)
    for (INT i = 1; i < columns; ++i) {
      MoveToEx(dc, boundaryX(i), Y, nullptr);
      LineTo(dc, boundaryX(i), Y + D);
    }
  if (barsDown)
    for (INT i = 1; i < rows; ++i) {
      MoveToEx(dc, X, boundaryY(i), nullptr);
      LineTo(dc, X + C, boundaryY(i));
    }
  // 9. Red frame round the printed picture.
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SelectObject(dc, red);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, px + 1, py + 1, px + PW - 1, py + PH - 1);
  // Selecting another pen frees the red one so that it can be deleted.
  SelectObject(dc, pens.black);
  DeleteObject(red);
  // 10. Tile order arrow (a Z).
  if (columns * rows > 1) {
    // Gives the centre of the first or last tile along a side. With 4 tiles over 120 pixels these
    // are 15 and 105. A count outside 2 to 4 gives the middle for both, so the two points
    // coincide.
    auto fraction = [](INT n, INT span, bool last) {
      const INT denominator = n == 2 ? 4 : n == 3 ? 6 : n == 4 ? 8 : 2;
      const INT numerator = denominator == 2 ? 1 : last ? denominator - 1 : 1;
      return span * numerator / denominator;
    };
    const INT x0 = X + fraction(columns, C, false), x1 = X + fraction(columns, C, true);
    const INT y0 = Y + fraction(rows, D, false), y1 = Y + fraction(rows, D, true);
    // With one row the last two points retrace the first two and the arrow still ends at the last
    // tile. With one column each pair coincides, leaving a straight line down, hence the Down
    // head.
    POINT path[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    DrawOrderArrow(dc, path, 4, columns == 1 ? Direction::Down : Direction::Right);
  }
  SelectClipRgn(dc, nullptr);
  if (clip) DeleteObject(clip);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

} // namespace qxpt
