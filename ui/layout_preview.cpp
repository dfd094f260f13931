// The layout preview control: its state and messages, the sender
// UpdateLayoutPreview, the paint frame and the test menu.
#include "layout_preview.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "user_papers.h"
#include "window_state.h"

namespace qxpt {
namespace {

// SendSettings reaches the preview through this child ID, so the dialog must give the control the
// same number. It is unrelated to command 30 of the test menu.
constexpr INT kPreviewControl = 30;

using LockedState = LockedWindowState<LayoutPreviewState>;

void Repaint(HWND window) { InvalidateRect(window, nullptr, TRUE); }

// ---- private messages ----
bool StoreMessage(LayoutPreviewState &s, UINT message, WPARAM wParam, LPARAM lParam, HWND window) {
  // Most settings arrive as two unsigned 16-bit halves of lParam, the layout that Pair builds on
  // the sending side.
  const WORD lo = LOWORD(lParam), hi = HIWORD(lParam);
  switch (message) {
  case LPM_SETPAPERSIZE: s.PaperWidth = lo, s.PaperLength = hi; break;
  case LPM_SETORIENTATION: s.Orientation = lo; break;
  case LPM_SETCELLFRAME: s.CellFrame = lo; break;
  case LPM_SETMAXSIZE: s.MaxWidth = lo, s.MaxLength = hi; break;
  case LPM_SETNUP: s.NupGrid = lo, s.NupOrder = hi; break;
  // Storing a setting does not repaint by itself. The sender can therefore pass a whole batch and
  // ask for one repaint at the end.
  case LPM_REDRAW:
    if (wParam) Repaint(window);
    break;
  case LPM_SETDUPLEX: s.Duplex = WORD(wParam); break;
  case LPM_SETBINDING: s.BindingEdge = WORD(wParam), s.BindingMargin = lo; break;
  case LPM_SETOUTPUTSIZE: s.OutputWidth = lo, s.OutputLength = hi; break;
  case LPM_SETLAYOUT: s.LayoutMode = WORD(wParam), s.FinisherBooklet = DWORD(lParam); break;
  // The punch code travels shifted down by 16 bits and is moved back up here: 0x00110000 is sent
  // as 0x11 and stored as 0x00110000 again.
  case LPM_SETFINISHING: s.PunchCode = DWORD(wParam) << 16, s.StapleCode = lo; break;
  case LPM_SETPOSTER: s.Enlarge = WORD(wParam), s.PosterColumns = lo, s.PosterRows = hi; break;
  case LPM_SETREGISTMARKS: s.RegistMarks = DWORD(wParam); break;
  case LPM_SETOVERLAP: s.Overlap = DWORD(wParam); break;
  case LPM_SETOVERLAPWIDTH: s.OverlapWidth = WORD(wParam); break;
  case LPM_SETTILEORIENTATION: s.TileOrientation = WORD(wParam); break;
  case LPM_SETRIGHTTOLEFT: s.RightToLeft = WORD(wParam); break;
  case LPM_SETBOOKLET2UP: s.Booklet2Up = WORD(wParam); break;
  case LPM_SETBITMAPMODULE: s.BitmapModule = HMODULE(wParam); break;
  case LPM_SETCOLORMODE: s.ColorMode = WORD(wParam); break;
  case LPM_SETSIGNATURE: s.Signature = INT(lParam); break;
  default: return false;
  }
  return true;
}

// The message range has holes: the excluded numbers go on to DefWindowProcW. A new message must
// lie inside the range and outside the holes, or StoreMessage will not see it.
bool IsPrivateMessage(UINT message) {
  return message >= LPM_SETPAPERSIZE && message <= LPM_SETSIGNATURE && message != 0x111D &&
         !(message >= 0x1123 && message <= 0x1125) && message != 0x1127;
}

// ---- test menu ----
struct MenuCommand {
  UINT id;  // 0: separator
  LPCWSTR text;
};
// RunTestCommand decodes these IDs by subtracting the start of each group, so the order inside a
// group carries the value. IDs 60 to 71 index its kGrids array and must change together with it.
const MenuCommand kTestMenu[] = {
    {60, TEXT("1-UP")}, {61, TEXT("2-UP")}, {62, TEXT("4-UP")}, {63, TEXT("6-UP")}, {64, TEXT("9-UP")},
    {65, TEXT("16-UP")}, {0, nullptr},
    {66, TEXT("1x2")}, {67, TEXT("4x2")}, {68, TEXT("2x4")}, {69, TEXT("3x4")}, {70, TEXT("4x3")},
    {71, TEXT("5x5")}, {0, nullptr},
    {10, TEXT("N-UP DEFAULT")}, {11, TEXT("N-UP LRLR")}, {12, TEXT("N-UP LLRR")}, {13, TEXT("N-UP RLRL")},
    {14, TEXT("N-UP RRLL")}, {0, nullptr},
    {20, TEXT("Border")}, {0, nullptr},
    {30, TEXT("Duplex None")}, {31, TEXT("Duplex Vert.")}, {32, TEXT("Duplex Hori.")}, {0, nullptr},
    {40, TEXT("Bainding none")}, {41, TEXT("Bainding Left")}, {42, TEXT("Bainding Top")},
    {43, TEXT("Bainding Right")}, {44, TEXT("Bainding Bottom")},
};

void ShowTestMenu(HWND window, LPARAM lParam) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (const MenuCommand &c : kTestMenu) AppendMenuW(menu, c.id ? MF_STRING : MF_SEPARATOR, c.id, c.text);
  // The SHORT casts keep the sign of client coordinates, which LOWORD and HIWORD alone would lose.
  POINT p{SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))};
  ClientToScreen(window, &p);
  // Without TPM_RETURNCMD the choice arrives as a WM_COMMAND message to the window, where
  // LayoutPreviewProc hands it to RunTestCommand.
  TrackPopupMenu(menu, TPM_LEFTBUTTON, p.x, p.y, 0, window, nullptr);
  DestroyMenu(menu);
}

void RunTestCommand(LayoutPreviewState &s, UINT id) {
  // The first six entries are plain page counts; the rest pack one grid dimension into each byte.
  // ID 67, for example, picks kGrids[7], 0x0402.
  static const WORD kGrids[] = {1, 2, 4, 6, 9, 16, 0x0102, 0x0402, 0x0204, 0x0304, 0x0403, 0x0505};
  if (id >= 60 && id <= 71) s.NupGrid = kGrids[id - 60];
  else if (id >= 10 && id <= 14) s.NupOrder = WORD(id - 10);
  else if (id == 20) s.CellFrame = s.CellFrame ? 0 : 1;
  else if (id >= 30 && id <= 32) s.Duplex = WORD(id - 30);
  else if (id >= 40 && id <= 44) s.BindingEdge = WORD(id - 40);
}

// ---- UpdateLayoutPreview helpers ----
LPARAM Pair(INT low, INT high) { return LPARAM(DWORD(WORD(low)) | DWORD(WORD(high)) << 16); }

// The master paper table's size of a model list row in 0.1 mm (1/300 inch x 254 / 300).
bool TablePaperSize(const ModelRecord &model, int listRow, INT *width, INT *length) {
  // Negative rows, such as the -2 and -3 that SendSettings tests for, fail here. On failure the
  // outputs stay untouched, and callers rely on that to keep the size they set beforehand. On
  // success a table width of 2550 becomes 2550 * 254 / 300 = 2159; multiplying first keeps the
  // precision.
  if (listRow < 0 || listRow >= model.paper.count || listRow >= kPaperListCapacity) return false;
  const int row = model.paper.rows[listRow];
  if (row < 0 || row >= kPaperTableRows) return false;
  *width = g_paperTable[row].width * 254 / 300;
  *length = g_paperTable[row].length * 254 / 300;
  return true;
}

bool IsCustomPaper(int paper) { return paper == 256 || paper == 263 || paper == 264; }

// Binding edge of normal and N-up layouts (0 when binding is off).
WPARAM NupBindingEdge(const DriverDevMode &dm) {
  const DevModePrivate &p = dm.priv;
  // Only codes 17 to 20 select an edge, that is, bit 16 plus a number from 1 to 4.
  const int code = p.bindingEdgeWordNup & 0x1F;
  if (code < 17 || code > 20) return 0;
  // A grid with unequal sides turns the sheet against the document, so a portrait document with a
  // 2 by 1 grid uses the landscape columns of the table.
  const bool square = p.nupGridFirst == p.nupGridSecond;
  const bool portraitSheet = dm.pub.dmOrientation == DMORIENT_PORTRAIT ? square : !square;
  static const BYTE kEdges[4][4] = {
      // portrait, PortDirect 0 / set; landscape, LandDirect 1 / not 1
      {1, 3, 2, 4}, {2, 4, 3, 1}, {3, 1, 4, 2}, {4, 2, 1, 3}};
  int column;
  if (portraitSheet) column = p.portraitDirectionFlag ? 1 : 0;
  else column = p.landscapeDirectionFlag == 1 ? 2 : 3;
  // Code 18 on a portrait sheet with the portrait flag set reads kEdges[1][1], edge 4. Code 17 on
  // a landscape sheet with flag 1 reads kEdges[0][2], edge 2.
  return kEdges[code - 17][column];
}

// Turns a single set bit into its position counted from 1. No bit or several bits give 0, the
// value the test menu labels N-UP DEFAULT.
WORD OrderFromBits(DWORD bits) {
  switch (bits) {
  case 1: return 1;
  case 2: return 2;
  case 4: return 3;
  case 8: return 4;
  }
  return 0;
}

// Sends each setting synchronously and the redraw last, so the paint sees a complete state. The
// caller must have checked sheet and devMode. Besides sending, it may change posterFlags and the
// dialog's radio buttons.
LRESULT SendSettings(HWND dialog, SheetState *sheet) {
  DriverDevMode &dm = *sheet->devMode;
  DevModePrivate &p = dm.priv;
  const ModelRecord &model = sheet->model;
  auto send = [dialog](UINT m, WPARAM w, LPARAM l) { return SendDlgItemMessageW(dialog, kPreviewControl, m, w, l); };
  const bool landscape = dm.pub.dmOrientation == DMORIENT_LANDSCAPE;
  auto oriented = [landscape](INT w, INT l) { return landscape ? Pair(l, w) : Pair(w, l); };
  // The grid's rows and columns of a portrait document.
  const INT finishingMode = p.pageLayoutMode, nupPages = p.pagesPerSheet;
  const INT nupRows = p.nupGridFirst, nupColumns = p.nupGridSecond;
  const DWORD finishing = p.finishingWord;

  // This one-page case is shown as a booklet, but finishingMode stays 0. The output size and
  // binding edge below therefore still take the non-booklet path, while the margin test on
  // finishingPosition picks the booklet width.
  if (p.finishingPosition == 5 && finishingMode == 0 && (finishing & 0x1000) && nupPages == 1)
    send(LPM_SETLAYOUT, 1, 1);
  else
    send(LPM_SETLAYOUT, WPARAM(finishingMode), 0);

  const SizeLimitRecord *limits = GetPaperSizeLimits(&model);
  send(LPM_SETMAXSIZE, 0, limits ? oriented(limits->maxWidthMm, limits->maxLengthMm) : 0);
  send(LPM_SETORIENTATION, 0, Pair(dm.pub.dmOrientation, 0));

  const int paper = dm.pub.dmPaperSize;
  const int paperRow = FindPaperRow(&model, paper);
  INT w = dm.pub.dmPaperWidth, l = dm.pub.dmPaperLength;
  // The DEVMODE size is the starting value. It survives for custom papers, for rows -2 and -3, and
  // whenever the table lookup fails.
  if (!IsCustomPaper(paper) && paperRow != -2 && paperRow != -3) TablePaperSize(model, paperRow, &w, &l);
  send(LPM_SETPAPERSIZE, 0, oriented(w, l));
  send(LPM_SETCELLFRAME, 0, 1);

  // The grid bytes swap with the orientation: nupGridFirst 2 and nupGridSecond 1 give 0x0102 in
  // portrait and 0x0201 in landscape. The page order has separate bits for each orientation, and
  // landscape 2-up is fixed at order 2.
  WORD grid, order;
  if (!landscape) {
    grid = WORD((nupColumns & 0xFF) << 8 | (nupRows & 0xFF));
    order = OrderFromBits(p.nupPageOrder & 0xF);
  } else {
    grid = WORD((nupRows & 0xFF) << 8 | (nupColumns & 0xFF));
    order = nupPages == 2 ? 2 : OrderFromBits((p.nupPageOrder >> 16) & 0xF);
  }
  send(LPM_SETNUP, 0, Pair(grid, order));

  // A booklet whose output paper cannot be resolved sends 0 by 0.
  INT ow = 0, ol = 0;
  const bool fit = (p.fitToPaperFlags & 1) != 0;
  if (finishingMode == 1) {
    const int out = fit ? p.fitToPaperOutput : paper;
    if (IsCustomPaper(out)) {
      ow = p.customPaperWidth, ol = p.customPaperLength;
    } else if (out >= 356) {
      UserPaperEntry entry{};
      if (QueryUserPapers(&model, 7, reinterpret_cast<WORD *>(&entry), out, nullptr) != -1)
        ow = entry.width, ol = entry.length;
    } else {
      TablePaperSize(model, FindPaperRow(&model, out), &ow, &ol);
    }
  } else {
    int row = paperRow;
    // Rows -2 and -3 are replaced by the rows of papers 256 and 278, so that the capability lookup
    // gets a list row instead of a marker.
    if (row == -2) row = FindPaperRow(&model, 256);
    else if (row == -3) row = FindPaperRow(&model, 278);
    if (fit || (GetPaperCapability(&model, row) & 0x200)) ow = p.fitToPaperWidth, ol = p.fitToPaperLength;
    else ow = dm.pub.dmPaperWidth, ol = dm.pub.dmPaperLength;
  }
  send(LPM_SETOUTPUTSIZE, 0, oriented(ow, ol));

  send(LPM_SETDUPLEX, dm.pub.dmDuplex == DMDUP_HORIZONTAL ? 2 : dm.pub.dmDuplex == DMDUP_VERTICAL ? 1 : 0, 0);

  const bool booklet = finishingMode == 1;
  const WPARAM edge = booklet ? ((p.bindingEdgeWordBooklets & 16) ? 1 : 0) : NupBindingEdge(dm);
  const INT margin = booklet || p.finishingPosition == 5 ? p.bindingWidthBooklets : p.bindingWidthNupNormal;
  send(LPM_SETBINDING, edge, Pair(margin, 0));

  // The two halves are handled separately. Bit 0 gates the lower half and is stripped before
  // sending: 0x00110005 sends punch 0x11 and staple 4.
  if (finishing == 0) send(LPM_SETFINISHING, 0, 0);
  else
    send(LPM_SETFINISHING, (finishing & 0xFFFF0000) ? (finishing & 0x770000) >> 16 : 0,
         (finishing & 1) ? Pair(finishing & 0xFFFE, 0) : 0);

  send(LPM_SETRIGHTTOLEFT, (p.bookletNupFlags >> 1) & 1, 0);
  send(LPM_SETBOOKLET2UP, (p.bookletNupFlags >> 5) & 1, 0);

  // Sheet counts other than -1, 4 and 9 fall to a two-sheet strip, stacked in portrait and side by
  // side in landscape.
  INT columns, rows;
  if (p.posterSheetCount == -1) columns = p.customTilingColumns, rows = p.customTilingRows;
  else if (p.posterSheetCount == 4) columns = rows = 2;
  else if (p.posterSheetCount == 9) columns = rows = 3;
  else if (landscape) columns = 2, rows = 1;
  else columns = 1, rows = 2;
  send(LPM_SETPOSTER, WPARAM(WORD(p.posterSheetCount)), Pair(columns, rows));

  send(LPM_SETREGISTMARKS, (p.posterFlags >> 2) & 1, 0);
  send(LPM_SETOVERLAP, (p.posterFlags >> 3) & 1, 0);
  send(LPM_SETOVERLAPWIDTH, WPARAM(p.overlapWidth), 0);

  // Bit 1 of posterFlags and radio buttons 812 and 813 are brought into line with the computed
  // orientation, so refreshing the preview can alter the stored settings.
  const int t = ChooseNupOrientation(&dm, &model);
  if ((p.posterFlags & 2) && t != 1) {
    CheckRadioButton(dialog, 812, 813, 813);
    p.posterFlags &= ~DWORD(2);
  } else if (!(p.posterFlags & 2) && t == 1) {
    CheckRadioButton(dialog, 812, 813, 812);
    p.posterFlags |= 2;
  }
  send(LPM_SETTILEORIENTATION, WPARAM(t), 0);

  send(LPM_SETBITMAPMODULE, WPARAM(sheet->dialogModule), 0);
  send(LPM_SETCOLORMODE, WPARAM(WORD(p.colourPrintingOn)), 0);
  send(LPM_SETSIGNATURE, 0, LPARAM(p.bookletSignature));
  return send(LPM_REDRAW, 1, 0);
}

} // namespace

LRESULT UpdateLayoutPreview(HWND dialog, SheetState *sheet) {
  if (!sheet || !sheet->devMode) return 0;
  DriverDevMode &dm = *sheet->devMode;
  // Double postcards are drawn turned: the orientation is flipped for the
  // sends and restored on the way out.
  const short saved = dm.pub.dmOrientation;
  const bool flip = dm.pub.dmPaperSize == 82;
  // The flip must cover the whole of SendSettings, because its helpers read the orientation from
  // the same structure. An early return before the restore would leave the user's setting turned.
  if (flip) dm.pub.dmOrientation = saved == DMORIENT_PORTRAIT ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  const LRESULT result = SendSettings(dialog, sheet);
  if (flip) dm.pub.dmOrientation = saved;
  return result;
}

void PaintLayoutPreview(HWND window, HDC dc) {
  LockedState locked(window);
  if (!locked.get()) return;
  RECT client{};
  GetClientRect(window, &client);
  PreviewPens pens{CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)),
                   CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)),
                   CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE))};
  HGDIOBJ oldPen = SelectObject(dc, pens.shadow);
  const INT r = client.right - 1, b = client.bottom - 1;
  // Each LineTo starts where the last one ended, so the order matters: shadow runs up the left
  // side and along the top, highlight down the right and back along the bottom, giving a sunken
  // frame.
  MoveToEx(dc, 0, b, nullptr);
  LineTo(dc, 0, 0);
  LineTo(dc, r, 0);
  SelectObject(dc, pens.highlight);
  LineTo(dc, r, b);
  LineTo(dc, 0, b);
  switch (locked.get()->LayoutMode) {
  case 0: PaintNupSheet(window, dc, *locked.get(), client, pens); break;
  case 1: PaintBooklet(dc, *locked.get(), client, pens); break;
  case 2: PaintPoster(dc, *locked.get(), client, pens); break;
  default: break;
  }
  // The old pen goes back first, since a pen must not be deleted while it is selected into a
  // device context.
  SelectObject(dc, oldPen);
  DeleteObject(pens.black);
  DeleteObject(pens.highlight);
  DeleteObject(pens.shadow);
  DeleteObject(pens.face);
}

} // namespace qxpt

using namespace qxpt;

LRESULT CALLBACK LayoutPreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsPrivateMessage(message)) {
    LockedState locked(window);
    if (locked.get()) StoreMessage(*locked.get(), message, wParam, lParam, window);
    return 0;
  }
  switch (message) {
  case WM_CREATE:
    return CreateWindowState(window, sizeof(LayoutPreviewState));
  case WM_DESTROY: {
    HGLOBAL block = WindowStateBlock(window);
    // The slot is cleared before the block is freed, so it never holds a freed handle.
    SetWindowLongPtrW(window, 0, 0);
    if (block) GlobalFree(block);
    return 0;
  }
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc) PaintLayoutPreview(window, dc);
    EndPaint(window, &ps);
    return 0;
  }
  case WM_LBUTTONDOWN:
    // A negative GetKeyState result means the key is down. A click without both keys gets default
    // handling.
    if (GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) < 0) {
      ShowTestMenu(window, lParam);
      return 0;
    }
    break;
  case WM_COMMAND: {
    {
      // The inner braces end the LockedState before Repaint is called. Unknown command IDs change
      // nothing but still repaint.
      LockedState locked(window);
      if (locked.get()) RunTestCommand(*locked.get(), LOWORD(wParam));
    }
    Repaint(window);
    return 0;
  }
  default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
