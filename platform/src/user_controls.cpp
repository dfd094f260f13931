// The standard controls: button, static, edit, list box, combo box and
// scroll bar, and the registration of the built-in window classes.
#include "user_internal.h"
#include <algorithm>
#include <mutex>

namespace plat::user {
namespace {

// Falls back to 0 when the handle no longer resolves to a window, so callers can fill in message
// structures without checking first.
INT IdOf(HWND h) {
  WndPtr w = Peek(h);
  return w ? INT(w->id) : 0;
}

// Asks the parent to draw one part of an owner-drawn control. The message is sent, not posted, so
// the structure on this stack frame stays alive while the parent reads it. A control without a
// parent draws nothing here.
void SendDrawItem(HWND h, UINT type, UINT item, UINT state, HDC dc, RECT rc, ULONG_PTR data) {
  HWND p = ParentOf(h);
  if (!p) return;
  DRAWITEMSTRUCT d{type, UINT(IdOf(h)), item, ODA_DRAWENTIRE, state, h, dc, rc, data};
  SendMessageW(p, WM_DRAWITEM, WPARAM(IdOf(h)), (LPARAM)&d);
}

// ---- button -------------------------------------------------------------------
struct ButtonState : CtlState {
  // Check state: 0 unchecked, 1 checked, 2 indeterminate. The value 2 arises just for the
  // three-state types, because BM_SETCHECK reduces other types to 0 or 1.
  UINT check = 0;
  // pushed lasts from mouse or space-bar press to release and decides whether the release counts
  // as a click; losing the focus clears it.
  bool pushed = false, focus = false;
  HFONT font = nullptr;
  HANDLE image = nullptr;
};

// Read from the live style on each call rather than cached, because BM_SETSTYLE can turn one kind
// of button into another while the window exists.
UINT ButtonType(HWND h) { return StyleOf(h) & BS_TYPEMASK; }

// Tells which types carry a check mark. BM_SETCHECK ignores the others and BM_GETCHECK answers 0
// for them.
bool IsCheckType(UINT t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE || t == BS_RADIOBUTTON ||
         t == BS_AUTORADIOBUTTON;
}

// Completes a click from the mouse or the space bar. The automatic types update their own check
// state first; the plain check, three-state and radio types just notify, which leaves it to the
// parent to set the new state with BM_SETCHECK.
void ButtonClicked(HWND h) {
  auto &s = StateOf<ButtonState>(h);
  switch (ButtonType(h)) {
  case BS_AUTOCHECKBOX: s.check = s.check ? 0 : 1; Invalidate(h); break;
  // Cycles 0, 1, 2 and back: from 2, (2 + 1) % 3 gives 0.
  case BS_AUTO3STATE: s.check = (s.check + 1) % 3; Invalidate(h); break;
  case BS_AUTORADIOBUTTON: {
    // Uncheck the other automatic radio buttons of the group (from the
    // control with WS_GROUP before it to the next one).
    std::vector<HWND> sib;
    // The siblings are collected in a vector so that the group can be searched in both directions.
    // Without a parent it stays empty, the find below yields end(), and just this button changes.
    if (HWND p = ParentOf(h))
      for (HWND c = GetWindow(p, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) sib.push_back(c);
    auto at = std::find(sib.begin(), sib.end(), h);
    if (at != sib.end()) {
      // Walks back to the nearest control with WS_GROUP, which is the button itself if it has that
      // style. The forward walk starts one past the button, so its own WS_GROUP does not end the
      // group. With A(group) B C D(group) and a click on B, first is A and last is D, so A and C
      // are unchecked.
      auto first = at;
      while (first != sib.begin() && !(StyleOf(*first) & WS_GROUP)) --first;
      auto last = at + 1;
      while (last != sib.end() && !(StyleOf(*last) & WS_GROUP)) ++last;
      // BM_SETCHECK changes the state without sending BN_CLICKED, so unchecking a sibling does not
      // come back into ButtonClicked. Other kinds of control inside the group are passed over.
      for (auto it = first; it != last; ++it)
        if (*it != h && ButtonType(*it) == BS_AUTORADIOBUTTON) SendMessageW(*it, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    s.check = 1;
    Invalidate(h);
    break;
  }
  }
  // Sent last, so that a parent asking for BM_GETCHECK in its handler sees the new state, and so
  // that nothing here touches the window after a handler that may have destroyed it.
  NotifyParent(h, BN_CLICKED);
}

// Draws the button by type in four branches: owner-drawn, push buttons, group box, and the check
// and radio types as the remainder. Font and focus come from ButtonState, the caption and the
// disabled flag from the window.
void PaintButton(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!dc) return;
  auto &s = StateOf<ButtonState>(h);
  RECT rc;
  GetClientRect(h, &rc);
  DWORD style = StyleOf(h);
  UINT type = style & BS_TYPEMASK;
  bool disabled = style & WS_DISABLED;
  // The previous font is kept and selected back before EndPaint, so the DC is not handed back with
  // a font the application may later delete.
  HGDIOBJ oldFont = SelectObject(dc, s.font ? (HGDIOBJ)s.font : GetStockObject(DEFAULT_GUI_FONT));
  std::u16string text = TextOf(h);
  if (type == BS_OWNERDRAW) {
    UINT st = (s.pushed ? ODS_SELECTED : 0) | (s.focus ? ODS_FOCUS : 0) | (disabled ? ODS_DISABLED : 0);
    SendDrawItem(h, ODT_BUTTON, 0, st, dc, rc, 0);
  } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_PUSHBOX || type == BS_USERBUTTON) {
    CtlColor(h, dc, WM_CTLCOLORBTN);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_3DFACE));
    RECT e = rc;
    // The default button gets a one-pixel black frame, and its raised edge moves in by one pixel
    // so that the two do not overlap.
    if (type == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &e, (HBRUSH)GetStockObject(BLACK_BRUSH));
      InflateRect(&e, -1, -1);
    }
    DrawEdge(dc, &e, s.pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    RECT t = rc;
    // Shifting the caption one pixel right and down goes with the sunken edge and makes the button
    // look pressed.
    if (s.pushed) OffsetRect(&t, 1, 1);
    DrawTextIn(dc, text, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (s.focus) {
      RECT f = rc;
      InflateRect(&f, -4, -4);
      DrawFocusRect(dc, &f);
    }
  } else if (type == BS_GROUPBOX) {
    HBRUSH b = CtlColor(h, dc, WM_CTLCOLORSTATIC);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    RECT frame = rc;
    // Lowers the top of the frame by half a text row, so that its line runs through the middle of
    // the caption: with a text height of 16 the line sits 8 pixels down.
    frame.top += tm.tmHeight / 2;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (!text.empty()) {
      RECT t{rc.left + 8, rc.top, rc.right - 8, rc.top + tm.tmHeight};
      RECT calc = t;
      // DT_CALCRECT measures the caption without drawing it. The result trims t to the text's
      // width, yet no further right than 8 pixels from the control's edge.
      DrawTextW(dc, text.c_str(), INT(text.size()), &calc, DT_SINGLELINE | DT_CALCRECT);
      t.right = std::min(t.right, calc.right + 2);
      t.left -= 2;
      // Paints over the frame line behind the caption, 2 pixels wider than the text on the left
      // and up to 2 on the right. Without this the etched line would run through the letters.
      // t.left is then moved back to where the text starts.
      if (b) FillRect(dc, &t, b);
      t.left += 2;
      SetBkMode(dc, TRANSPARENT);
      if (disabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      DrawTextIn(dc, text, t, DT_SINGLELINE | DT_LEFT | DT_TOP);
    }
  } else {
    HBRUSH b = CtlColor(h, dc, WM_CTLCOLORSTATIC);
    if (b) FillRect(dc, &rc, b);
    // The box or circle is 13 pixels square and centred vertically: in a client area 23 high, by
    // is (23 - 13) / 2 = 5. BS_LEFTTEXT puts it at the right edge, with the text to its left.
    int box = 13;
    bool leftText = style & BS_LEFTTEXT;
    int bx = leftText ? rc.right - box : rc.left;
    int by = rc.top + (rc.bottom - rc.top - box) / 2;
    RECT br{bx, by, bx + box, by + box};
    bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    HBRUSH white = GetSysColorBrush(COLOR_WINDOW);
    if (radio) {
      HGDIOBJ ob = SelectObject(dc, white), op = SelectObject(dc, GetStockObject(BLACK_PEN));
      Ellipse(dc, br.left, br.top, br.right, br.bottom);
      // The dot is a second circle inset by 4 pixels on each side, which leaves 5 of the 13
      // pixels. It reuses the black pen that is already selected.
      if (s.check) {
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        Ellipse(dc, br.left + 4, br.top + 4, br.right - 4, br.bottom - 4);
      }
      // Restores the brush and pen found on entry. ob holds the original brush even though a
      // second brush was selected for the dot, since the result of that later call is not kept.
      SelectObject(dc, ob);
      SelectObject(dc, op);
    } else {
      // State 2 is shown by a grey box; the tick below is drawn for states 1 and 2 alike.
      FillRect(dc, &br, s.check == 2 ? GetSysColorBrush(COLOR_3DLIGHT) : white);
      RECT e = br;
      DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
      if (s.check) {
        HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
        // Draws the same tick twice, the second time one pixel lower, to thicken the one-pixel pen
        // stroke.
        for (int k = 0; k < 2; ++k) {
          MoveToEx(dc, br.left + 3, br.top + 6 + k, nullptr);
          LineTo(dc, br.left + 5, br.top + 8 + k);
          LineTo(dc, br.left + 10, br.top + 3 + k);
        }
        SelectObject(dc, op);
      }
    }
    // The text takes what the box leaves, with a gap of 3 pixels when the box is on the right and
    // 4 when it is on the left. The focus rectangle is derived from this area, so it surrounds the
    // text and not the box.
    RECT t = rc;
    if (leftText) t.right = bx - 3;
    else t.left = bx + box + 4;
    SetBkMode(dc, TRANSPARENT);
    if (disabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextIn(dc, text, t, DT_VCENTER | ((style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE));
    if (s.focus) {
      RECT f = t;
      InflateRect(&f, 1, -1);
      DrawFocusRect(dc, &f);
    }
  }
  // The font goes back before EndPaint, because the DC must not be used after that call.
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

// ---- static -------------------------------------------------------------------
struct StaticState : CtlState {
  HFONT font = nullptr;
  HANDLE image = nullptr;
};

// Draws a static control according to its SS_ type: owner-drawn, icon, bitmap, the plain
// rectangles and frames, or text as the default. The SS_SUNKEN edge comes after the switch, so it
// lies on top of whichever type was drawn.
void PaintStatic(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!dc) return;
  auto &s = StateOf<StaticState>(h);
  RECT rc;
  GetClientRect(h, &rc);
  DWORD style = StyleOf(h);
  DWORD type = style & SS_TYPEMASK;
  HGDIOBJ oldFont = SelectObject(dc, s.font ? (HGDIOBJ)s.font : GetStockObject(DEFAULT_GUI_FONT));
  switch (type) {
  case SS_OWNERDRAW: SendDrawItem(h, ODT_STATIC, 0, (style & WS_DISABLED) ? ODS_DISABLED : 0, dc, rc, 0); break;
  case SS_ICON:
    CtlColor(h, dc, WM_CTLCOLORSTATIC);
    if (s.image) DrawIconEx(dc, 0, 0, (HICON)s.image, 32, 32, 0, nullptr, 0);
    break;
  case SS_BITMAP: {
    HBRUSH b = CtlColor(h, dc, WM_CTLCOLORSTATIC);
    if (b) FillRect(dc, &rc, b);
    // GetObjectW supplies the bitmap's size. When it fails, or no image has been set, just the
    // background remains.
    BITMAP bm{};
    if (s.image && GetObjectW(s.image, sizeof bm, &bm)) {
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, s.image);
      // Centring takes half of the spare room: a bitmap 40 wide in a client area of 100 starts at
      // x = 30. A bitmap larger than the control gets a negative start, so it is cropped evenly on
      // both sides.
      int x = (style & SS_CENTERIMAGE) ? (rc.right - bm.bmWidth) / 2 : 0;
      int y = (style & SS_CENTERIMAGE) ? (rc.bottom - bm.bmHeight) / 2 : 0;
      BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      // The bitmap must be selected out before the memory DC is deleted. It still belongs to the
      // application, and nothing here deletes it.
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    break;
  }
  case SS_BLACKRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); break;
  case SS_GRAYRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_3DSHADOW)); break;
  case SS_WHITERECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW)); break;
  case SS_BLACKFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); break;
  case SS_GRAYFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_3DSHADOW)); break;
  case SS_WHITEFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW)); break;
  case SS_ETCHEDHORZ: { RECT e = rc; DrawEdge(dc, &e, EDGE_ETCHED, BF_TOP); break; }
  case SS_ETCHEDVERT: { RECT e = rc; DrawEdge(dc, &e, EDGE_ETCHED, BF_LEFT); break; }
  case SS_ETCHEDFRAME: { RECT e = rc; DrawEdge(dc, &e, EDGE_ETCHED, BF_RECT); break; }
  default: {
    // The parent may choose colours, mode and font for the text.
    HBRUSH b = CtlColor(h, dc, WM_CTLCOLORSTATIC);
    if (b) FillRect(dc, &rc, b);
    if (style & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    // Unless SS_NOPREFIX is set, DrawText treats an ampersand as a mnemonic prefix and underlines
    // the next character.
    UINT fmt = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    if (type == SS_CENTER) fmt |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT) fmt |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) fmt |= DT_LEFT | DT_SINGLELINE;
    else fmt |= DT_LEFT | DT_WORDBREAK;
    // DT_VCENTER takes effect just for single-line text, hence the two flags together.
    if (style & SS_CENTERIMAGE) fmt |= DT_VCENTER | DT_SINGLELINE;
    DrawTextIn(dc, TextOf(h), rc, fmt);
  }
  }
  if (style & SS_SUNKEN) {
    RECT e = rc;
    DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT);
  }
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

// ---- edit -----------------------------------------------------------------------
struct EditState : CtlState {
  // Offsets into the window text in UTF-16 units. Equal values mean no selection; the caret may
  // lie on either side of the anchor, so code that needs an ordered range takes the minimum and
  // maximum of the two.
  DWORD anchor = 0, caret = 0;
  // Most UTF-16 units that EditReplace lets the text grow to. WM_SETTEXT does not apply it.
  DWORD limit = 30000;
  bool modified = false;
  HFONT font = nullptr;
  WCHAR password = u'*';
  INT firstLine = 0;  // multi-line: first visible line
};

// Hands out the window's own string, not a copy, so EditReplace edits the window text in place. A
// handle that no longer resolves yields a shared empty string instead.
std::u16string &EditText(HWND h) {
  static std::u16string none;
  WndPtr w = Peek(h);
  return w ? w->text : none;
}

// Lines of a multi-line edit: the text split at CR LF.
std::vector<std::u16string> EditLines(HWND h) {
  // n separators give n + 1 lines. Empty text therefore counts as one empty line, and text ending
  // in CR LF has an empty last line.
  const std::u16string &t = EditText(h);
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (;;) {
    size_t e = t.find(u"\r\n", start);
    if (e == std::u16string::npos) break;
    lines.push_back(t.substr(start, e - start));
    start = e + 2;
  }
  lines.push_back(t.substr(start));
  return lines;
}

// Repaints and tells the parent, EN_UPDATE before EN_CHANGE. The handler of the first may destroy
// the window, so it is checked again before the second.
void EditChanged(HWND h) {
  Invalidate(h);
  NotifyParent(h, EN_UPDATE);
  if (IsWindow(h)) NotifyParent(h, EN_CHANGE);
}

// Replaces the selection with s as typing does; false when nothing changed.
bool EditReplace(HWND h, std::u16string s, bool setModified) {
  auto &st = StateOf<EditState>(h);
  std::u16string &t = EditText(h);
  // The stored positions are clamped to the current length before they index the string, so that a
  // position past the end cannot make replace() throw.
  DWORD a = std::min<DWORD>(std::min(st.anchor, st.caret), DWORD(t.size()));
  DWORD b = std::min<DWORD>(std::max(st.anchor, st.caret), DWORD(t.size()));
  // Room is the limit less the text that survives the replacement. With a limit of 10, 8
  // characters of text and 3 of them selected, 5 survive and 5 more fit, so an insertion of 7 is
  // cut to 5. If the surviving text already reaches the limit, room is 0 instead of wrapping
  // around.
  size_t room = st.limit > t.size() - (b - a) ? st.limit - (t.size() - (b - a)) : 0;
  bool cut = s.size() > room;
  if (cut) s.resize(room);
  // Nothing to insert and nothing selected means no change. An empty string with a selection goes
  // on, since that is how EditDelete removes text.
  if (s.empty() && a == b) {
    if (cut) NotifyParent(h, EN_MAXTEXT);
    return false;
  }
  t.replace(a, b - a, s);
  // Collapses the selection to just after the inserted text. This has to precede EditChanged,
  // because the parent may ask for EM_GETSEL in its handler.
  st.anchor = st.caret = a + DWORD(s.size());
  if (setModified) st.modified = true;
  EditChanged(h);
  if (cut && IsWindow(h)) NotifyParent(h, EN_MAXTEXT);
  return true;
}

// Backspace (before) or Delete. An existing selection is removed as it is; otherwise the anchor is
// moved one unit off the caret to make a one-unit selection, which EditReplace then replaces with
// nothing. With the caret at 3, Backspace removes unit 2 and leaves the caret at 2; Delete removes
// unit 3 and leaves it at 3.
void EditDelete(HWND h, bool before) {
  auto &st = StateOf<EditState>(h);
  std::u16string &t = EditText(h);
  if (st.anchor == st.caret) {
    if (before) {
      // At the start of the text there is nothing before the caret, and subtracting 1 would wrap
      // the unsigned position.
      if (st.caret == 0) return;
      st.anchor = st.caret - 1;
    } else {
      if (st.caret >= t.size()) return;
      st.anchor = st.caret + 1;
    }
  }
  EditReplace(h, u"", true);
}

// Fills the background, then draws either one line or, for ES_MULTILINE, rows from firstLine on.
void PaintEdit(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!dc) return;
  auto &s = StateOf<EditState>(h);
  RECT rc;
  GetClientRect(h, &rc);
  DWORD style = StyleOf(h);
  // Read-only and disabled edits ask the parent for colours with the static message and fall back
  // to the button face colour, while editable ones use the edit message and the window colour.
  bool readOnly = (style & ES_READONLY) || (style & WS_DISABLED);
  HGDIOBJ oldFont = SelectObject(dc, s.font ? (HGDIOBJ)s.font : GetStockObject(DEFAULT_GUI_FONT));
  HBRUSH b = CtlColor(h, dc, readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  FillRect(dc, &rc, b ? b : GetSysColorBrush(readOnly ? COLOR_3DFACE : COLOR_WINDOW));
  if (style & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  std::u16string text = EditText(h);
  if (style & ES_PASSWORD) text.assign(text.size(), s.password);
  RECT t = rc;
  InflateRect(&t, -2, -1);
  UINT fmt = DT_NOPREFIX | DT_SINGLELINE;
  if (style & ES_CENTER) fmt |= DT_CENTER;
  else if (style & ES_RIGHT) fmt |= DT_RIGHT;
  if (style & ES_MULTILINE) {
    // One row per line, from the first visible one.
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // At least 1, so that t.top advances on each pass even if the metrics could not be read and tm
    // is still zero.
    LONG rowHeight = std::max<LONG>(tm.tmHeight, 1);
    std::vector<std::u16string> lines = EditLines(h);
    // Stops at the first row that would start below the text area; a row cut off by the bottom
    // edge is still drawn.
    for (size_t i = size_t(std::max(s.firstLine, 0)); i < lines.size() && t.top < t.bottom; ++i) {
      RECT row{t.left, t.top, t.right, t.top + rowHeight};
      DrawTextIn(dc, lines[i], row, fmt | DT_TOP);
      t.top += rowHeight;
    }
  } else {
    DrawTextIn(dc, text, t, fmt);
  }
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

// ---- list box and combo box items -------------------------------------------------
struct ListItem {
  std::u16string text;
  // The application's value for the item. In an owner-drawn list without strings it is the item
  // itself, taken from the lParam of the insert message.
  ULONG_PTR data = 0;
  // Used by list boxes with multiple selection; single selection is held in ListState::cur
  // instead.
  bool selected = false;
};

// Shared by list box and combo box, so the List functions serve both. Their combo flag picks the
// right style bits, error value and control type for the messages.
struct ListState : CtlState {
  std::vector<ListItem> items;
  // cur is the current item or -1 for none, and has to follow its item when others are inserted or
  // deleted before it. top is the first visible row of a list box.
  INT cur = -1, top = 0;
  UINT itemHeight = 16;
  HFONT font = nullptr;
  bool dropped = false;
  // Height of a combo box's selection field, borders included. While it is 0, painting uses the
  // item height plus 6.
  LONG fieldHeight = 0;
};

// Tells whether the lParam of an insert or find is a string or a plain value. It is a plain value
// just for owner-drawn lists that lack the HASSTRINGS style.
bool ListHasStrings(HWND h, bool combo) {
  DWORD s = StyleOf(h);
  bool ownerDraw = combo ? (s & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))
                         : (s & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE));
  return !ownerDraw || (s & (combo ? CBS_HASSTRINGS : LBS_HASSTRINGS));
}

// Adds an item and returns its index. The position comes from the sort order if the message and
// style ask for it, otherwise from index, where a negative value means the end. Without strings
// there is nothing to compare, so such lists are not sorted here even with the sort style.
INT ListInsert(HWND h, bool combo, INT index, LPARAM lp, bool sortable) {
  auto &st = StateOf<ListState>(h);
  ListItem it;
  bool strings = ListHasStrings(h, combo);
  if (strings) it.text = lp ? std::u16string((LPCWSTR)lp) : std::u16string();
  else it.data = ULONG_PTR(lp);
  INT n = INT(st.items.size());
  if (sortable && strings && (StyleOf(h) & (combo ? CBS_SORT : LBS_SORT))) {
    index = 0;
    while (index < n) {
      const std::u16string &o = st.items[size_t(index)].text;
      // Stops at the first item that is greater than the new one, so an equal item is placed after
      // those already there. Adding "Pear" to "apple", "pear" and "plum" compares without case,
      // passes two items and gives index 2.
      if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, o.c_str(), INT(o.size()), it.text.c_str(),
                         INT(it.text.size())) == CSTR_GREATER_THAN)
        break;
      ++index;
    }
  } else if (index < 0 || index > n) {
    // An index equal to n is still valid and appends; just a gap after the end is refused.
    if (index > n) return combo ? CB_ERR : LB_ERR;
    index = n;
  }
  st.items.insert(st.items.begin() + index, it);
  // Keeps the selection on the same item: with cur at 2, an insert at 1 makes it 3. When nothing
  // is selected, cur is -1 and stays below any index.
  if (st.cur >= index) st.cur++;
  DWORD style = StyleOf(h);
  if ((combo && (style & CBS_OWNERDRAWVARIABLE)) || (!combo && (style & LBS_OWNERDRAWVARIABLE))) {
    MEASUREITEMSTRUCT mi{UINT(combo ? ODT_COMBOBOX : ODT_LISTBOX), UINT(IdOf(h)), UINT(index), 0, st.itemHeight,
                         strings ? (ULONG_PTR)lp : it.data};
    if (HWND p = ParentOf(h)) SendMessageW(p, WM_MEASUREITEM, WPARAM(IdOf(h)), (LPARAM)&mi);
  }
  Invalidate(h);
  return index;
}

// Removes an item and returns how many are left, or the error value for a bad index. Clearing a
// whole list goes through here as well, so that an owner-drawing parent hears of each item.
INT ListDelete(HWND h, bool combo, INT index) {
  auto &st = StateOf<ListState>(h);
  if (index < 0 || size_t(index) >= st.items.size()) return combo ? CB_ERR : LB_ERR;
  DWORD style = StyleOf(h);
  bool ownerDraw = combo ? (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))
                         : (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE));
  if (ownerDraw) {
    // WM_DELETEITEM goes out while the item is still in the list, because the parent needs its
    // data value to release what it attached.
    DELETEITEMSTRUCT di{UINT(combo ? ODT_COMBOBOX : ODT_LISTBOX), UINT(IdOf(h)), UINT(index), h,
                        st.items[size_t(index)].data};
    if (HWND p = ParentOf(h)) SendMessageW(p, WM_DELETEITEM, WPARAM(IdOf(h)), (LPARAM)&di);
  }
  st.items.erase(st.items.begin() + index);
  // Deleting the selected item clears the selection; deleting one before it moves cur down by one
  // to stay on the same item.
  if (st.cur == index) st.cur = -1;
  else if (st.cur > index) st.cur--;
  Invalidate(h);
  return INT(st.items.size());
}

// Searches circularly from the item after start and returns the first match. The start item itself
// is tested last, so a repeated search steps through the matches and finds a lone match again.
INT ListFind(HWND h, bool combo, INT start, LPARAM lp, bool exact) {
  auto &st = StateOf<ListState>(h);
  INT n = INT(st.items.size());
  if (!n) return combo ? CB_ERR : LB_ERR;
  bool strings = ListHasStrings(h, combo);
  std::u16string_view key = (strings && lp) ? std::u16string_view((LPCWSTR)lp) : std::u16string_view();
  // Any start outside the list becomes -1, which makes the first candidate item 0. With 5 items
  // and start 2, the order is 3, 4, 0, 1, 2.
  if (start < -1 || start >= n) start = -1;
  for (INT k = 1; k <= n; ++k) {
    INT i = (start + k) % n;
    const ListItem &it = st.items[size_t(i)];
    // Without strings the item value is compared with lp itself, and exact makes no difference.
    bool hit = strings ? (exact ? SameText(it.text, key) : StartsWithText(it.text, key)) : it.data == ULONG_PTR(lp);
    if (hit) return i;
  }
  return combo ? CB_ERR : LB_ERR;
}

// Copies an item's text, or its value for a list without strings, and returns the length without
// the terminator. A null buffer gives just the length.
INT ListGetText(HWND h, bool combo, INT index, LPARAM buf) {
  auto &st = StateOf<ListState>(h);
  if (index < 0 || size_t(index) >= st.items.size()) return combo ? CB_ERR : LB_ERR;
  const ListItem &it = st.items[size_t(index)];
  if (!ListHasStrings(h, combo)) {
    if (buf) memcpy((void *)buf, &it.data, sizeof it.data);
    return INT(sizeof it.data);
  }
  if (buf) {
    // No size comes with the message, so the caller's buffer must hold the text plus one unit for
    // the terminator. ListTextLen returns the length without that unit.
    std::copy(it.text.begin(), it.text.end(), (LPWSTR)buf);
    ((LPWSTR)buf)[it.text.size()] = 0;
  }
  return INT(it.text.size());
}

LRESULT ListTextLen(HWND h, bool combo, INT i) {
  auto &st = StateOf<ListState>(h);
  if (i < 0 || size_t(i) >= st.items.size()) return combo ? CB_ERR : LB_ERR;
  return ListHasStrings(h, combo) ? LRESULT(st.items[size_t(i)].text.size()) : LRESULT(sizeof(ULONG_PTR));
}

// LB_/CB_GETITEMDATA and SETITEMDATA.
LRESULT ListData(HWND h, bool combo, INT i, bool set, LPARAM v) {
  auto &st = StateOf<ListState>(h);
  if (i < 0 || size_t(i) >= st.items.size()) return combo ? CB_ERR : LB_ERR;
  if (!set) return LRESULT(st.items[size_t(i)].data);
  st.items[size_t(i)].data = ULONG_PTR(v);
  return TRUE;
}

// Draws items from first downward until the area is full. List box and combo box share it; the
// caller selects the font and fills the background, as no row is painted below the last item.
void PaintItems(HWND h, bool combo, HDC dc, RECT area, INT first) {
  auto &st = StateOf<ListState>(h);
  DWORD style = StyleOf(h);
  bool ownerDraw = combo ? (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))
                         : (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE));
  bool multi = !combo && (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL));
  LONG y = area.top;
  for (INT i = std::max(first, 0); i < INT(st.items.size()) && y < area.bottom; ++i) {
    RECT r{area.left, y, area.right, y + LONG(st.itemHeight)};
    const ListItem &it = st.items[size_t(i)];
    // With multiple selection each item has its own flag and cur does not show as selected;
    // otherwise cur is the selection.
    bool sel = multi ? it.selected : i == st.cur;
    if (ownerDraw) {
      // The parent gets the row's rectangle, its data and the selected state, and draws background
      // and text itself.
      SendDrawItem(h, combo ? ODT_COMBOBOX : ODT_LISTBOX, UINT(i), sel ? ODS_SELECTED : 0, dc, r, it.data);
    } else {
      FillRect(dc, &r, GetSysColorBrush(sel ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      RECT t = r;
      t.left += 2;
      DrawTextIn(dc, it.text, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    y += LONG(st.itemHeight);
  }
}

// Sets the item height when the control is created: the text height of its font, at least 13
// pixels, which the parent of a fixed-height owner-drawn control may replace.
void MeasureFixed(HWND h, bool combo, CREATESTRUCTW *) {
  auto &st = StateOf<ListState>(h);
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOf(h));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  // A text height of 11 is raised to 13. It also covers failed metrics, where tm is still zero.
  st.itemHeight = UINT(std::max<LONG>(tm.tmHeight, 13));
  DWORD style = StyleOf(h);
  HWND p = ParentOf(h);
  if (p && ((combo && (style & CBS_OWNERDRAWFIXED)) || (!combo && (style & LBS_OWNERDRAWFIXED)))) {
    if (combo) {
      // A combo box asks twice, first with item -1 for the selection field and then with item 0
      // for the rows of the list.
      MEASUREITEMSTRUCT field{ODT_COMBOBOX, UINT(IdOf(h)), UINT(-1), 0, st.itemHeight, 0};
      SendMessageW(p, WM_MEASUREITEM, WPARAM(IdOf(h)), (LPARAM)&field);
    }
    MEASUREITEMSTRUCT mi{UINT(combo ? ODT_COMBOBOX : ODT_LISTBOX), UINT(IdOf(h)), 0, 0, st.itemHeight, 0};
    SendMessageW(p, WM_MEASUREITEM, WPARAM(IdOf(h)), (LPARAM)&mi);
    // The structure went out with the default height in it, so a parent that does not answer
    // leaves it unchanged. A height of zero is ignored.
    if (mi.itemHeight) st.itemHeight = mi.itemHeight;
  }
}

// Selection change of a list box, as the user's input makes it.
void ListBoxPick(HWND h, INT index, bool dbl) {
  auto &st = StateOf<ListState>(h);
  DWORD style = StyleOf(h);
  // index must already be valid, since it is used on the vector unchecked; the callers test or
  // clamp it.
  if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
    // A double click follows a single click that has already toggled the item, so toggling again
    // would undo it.
    if (!dbl) st.items[size_t(index)].selected = !st.items[size_t(index)].selected;
    st.cur = index;
  } else {
    st.cur = index;
  }
  Invalidate(h);
  if (style & LBS_NOTIFY) {
    NotifyParent(h, LBN_SELCHANGE);
    // The LBN_SELCHANGE handler may close the window, for instance by ending a dialog, so it is
    // checked before the second notification.
    if (dbl && IsWindow(h)) NotifyParent(h, LBN_DBLCLK);
  }
}

// Sets the selection and copies the item's string into the window text, so GetWindowText and the
// painted field agree with it. index must be -1 or valid; -1, or a list without strings, empties
// the text. The parent is not told: callers send CBN_SELCHANGE when the change comes from the
// user.
void ComboSetCur(HWND h, INT index) {
  auto &st = StateOf<ListState>(h);
  st.cur = index;
  WndPtr w = Peek(h);
  if (w) w->text = index >= 0 && ListHasStrings(h, true) ? st.items[size_t(index)].text : std::u16string();
  Invalidate(h);
}

// Draws the selection field with its arrow button and, when dropped, the list in whatever client
// area lies below the field.
void PaintCombo(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!dc) return;
  auto &st = StateOf<ListState>(h);
  DWORD style = StyleOf(h);
  RECT rc;
  GetClientRect(h, &rc);
  LONG field = st.fieldHeight ? st.fieldHeight : LONG(st.itemHeight) + 6;
  RECT f{0, 0, rc.right, std::min(rc.bottom, field)};
  HGDIOBJ oldFont = SelectObject(dc, st.font ? (HGDIOBJ)st.font : GetStockObject(DEFAULT_GUI_FONT));
  bool disabled = style & WS_DISABLED;
  HBRUSH b = CtlColor(h, dc, disabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  FillRect(dc, &f, b ? b : GetSysColorBrush(COLOR_WINDOW));
  RECT e = f;
  DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
  // The arrow button is 16 pixels wide inside the 2-pixel edge. In a field 100 wide it spans 82 to
  // 98, and the text runs from 3 to 81.
  RECT arrow{f.right - 2 - 16, f.top + 2, f.right - 2, f.bottom - 2};
  FillRect(dc, &arrow, GetSysColorBrush(COLOR_3DFACE));
  RECT ae = arrow;
  DrawEdge(dc, &ae, EDGE_RAISED, BF_RECT);
  POINT tri[3] = {{arrow.left + 4, arrow.top + (arrow.bottom - arrow.top) / 2 - 2},
                  {arrow.right - 4, arrow.top + (arrow.bottom - arrow.top) / 2 - 2},
                  {arrow.left + 8, arrow.top + (arrow.bottom - arrow.top) / 2 + 2}};
  HGDIOBJ ob = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Polygon(dc, tri, 3);
  SelectObject(dc, ob);
  RECT t{f.left + 3, f.top + 2, arrow.left - 1, f.bottom - 2};
  if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    // With no selection cur is -1, so the items must not be indexed. The parent then gets data 0
    // and item -1 as an unsigned number.
    ULONG_PTR data = st.cur >= 0 ? st.items[size_t(st.cur)].data : 0;
    SendDrawItem(h, ODT_COMBOBOX, UINT(st.cur), ODS_COMBOBOXEDIT | (GetFocus() == h ? ODS_FOCUS | ODS_SELECTED : 0),
                 dc, t, data);
  } else {
    SetBkMode(dc, TRANSPARENT);
    if (disabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextIn(dc, TextOf(h), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (st.dropped && rc.bottom > f.bottom) {
    RECT list{0, f.bottom, rc.right, rc.bottom};
    FillRect(dc, &list, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &list, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&list, -1, -1);
    PaintItems(h, true, dc, list, 0);
  }
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

// ---- scroll bar -----------------------------------------------------------------
struct ScrollBarState : CtlState {
  ScrollState s;
};

} // namespace

// Window procedure of the button. Mouse and keyboard messages keep the pushed flag and end in
// ButtonClicked, the BM_ messages read or set ButtonState, and visible changes go through
// Invalidate to PaintButton.
LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto &s = StateOf<ButtonState>(h);
  UINT type = ButtonType(h);
  switch (msg) {
  case WM_SETFONT:
    s.font = (HFONT)wp;
    if (lp) Invalidate(h);
    return 0;
  case WM_GETFONT: return (LRESULT)s.font;
  // The dialog manager uses these codes to move the default-button look between push buttons and
  // to recognise radio buttons.
  case WM_GETDLGCODE:
    switch (type) {
    case BS_PUSHBUTTON: case BS_PUSHBOX: case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    default: return DLGC_BUTTON;
    }
  case BM_GETCHECK: return IsCheckType(type) ? s.check : 0;
  case BM_SETCHECK:
    if (IsCheckType(type)) {
      UINT v = UINT(wp);
      // Three-state types accept 0 to 2 and cut higher values to 2; the others reduce any non-zero
      // value to 1.
      s.check = (type == BS_3STATE || type == BS_AUTO3STATE) ? std::min(v, 2u) : (v ? 1 : 0);
      Invalidate(h);
    }
    return 0;
  // The check value fits into the two lowest bits, so the pushed and focus flags can be combined
  // with it.
  case BM_GETSTATE: return s.check | (s.pushed ? BST_PUSHED : 0) | (s.focus ? BST_FOCUS : 0);
  case BM_SETSTATE:
    s.pushed = wp != 0;
    Invalidate(h);
    return 0;
  case BM_SETSTYLE: {
    WndPtr w = Peek(h);
    // The button styles occupy the low word. The high word holds the WS_ styles such as visible
    // and disabled, which have to survive the change.
    if (w) w->style = (w->style & 0xFFFF0000) | (DWORD(wp) & 0xFFFF);
    if (lp) Invalidate(h);
    return 0;
  }
  case BM_CLICK: {
    if (!IsWindowEnabled(h)) return 0;
    RECT r;
    GetClientRect(h, &r);
    // Replays a real click at the centre of the client area, so focus, capture and notification
    // work as with the mouse and the hit test on release succeeds. The button-down half can run
    // the application's focus handlers, hence the check before the second message.
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right / 2, r.bottom / 2));
    if (IsWindow(h)) SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(r.right / 2, r.bottom / 2));
    return 0;
  }
  case BM_SETIMAGE: {
    HANDLE old = s.image;
    s.image = (HANDLE)lp;
    Invalidate(h);
    return (LRESULT)old;
  }
  case BM_GETIMAGE: return (LRESULT)s.image;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK:
    if (type == BS_GROUPBOX) return 0;
    if (GetFocus() != h) SetFocus(h);
    // SetFocus sends messages to this window and the one losing the focus, and a handler may
    // destroy the button.
    if (!IsWindow(h)) return 0;
    s.pushed = true;
    // Capture brings the button-up message here even if the mouse has left the button, so pushed
    // cannot stay set.
    SetCapture(h);
    Invalidate(h);
    return 0;
  case WM_LBUTTONUP: {
    // The old flag is saved because it is cleared before the click is handled. A click needs both
    // a press that began here and a release inside the client area; dragging off the button and
    // letting go cancels it.
    bool was = s.pushed;
    s.pushed = false;
    if (GetCapture() == h) ReleaseCapture();
    RECT r;
    GetClientRect(h, &r);
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    if (was && PtInRect(&r, p)) ButtonClicked(h);
    // The BN_CLICKED handler may have destroyed the button.
    if (IsWindow(h)) Invalidate(h);
    return 0;
  }
  case WM_KEYDOWN:
    if (wp == VK_SPACE && type != BS_GROUPBOX) {
      s.pushed = true;
      return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  case WM_KEYUP:
    if (wp == VK_SPACE && s.pushed) {
      s.pushed = false;
      ButtonClicked(h);
      return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  case WM_SETFOCUS:
    s.focus = true;
    Invalidate(h);
    if (StyleOf(h) & BS_NOTIFY) NotifyParent(h, BN_SETFOCUS);
    return 0;
  case WM_KILLFOCUS:
    s.focus = false;
    // Forgets a press in progress, so a space bar released after the focus has moved on does not
    // click.
    s.pushed = false;
    Invalidate(h);
    if (StyleOf(h) & BS_NOTIFY) NotifyParent(h, BN_KILLFOCUS);
    return 0;
  case WM_ENABLE: Invalidate(h); return 0;
  // A group box surrounds other controls, so it lets the mouse through to what lies beneath it.
  case WM_NCHITTEST: return type == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
  // Reports the erase as done and leaves the background to WM_PAINT, which avoids flicker.
  case WM_ERASEBKGND: return 1;
  case WM_PAINT: PaintButton(h); return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Window procedure of the static control. It stores font and image, repaints on changes, and takes
// part in mouse input just when SS_NOTIFY is set.
LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto &s = StateOf<StaticState>(h);
  switch (msg) {
  case WM_SETFONT:
    s.font = (HFONT)wp;
    if (lp) Invalidate(h);
    return 0;
  case WM_GETFONT: return (LRESULT)s.font;
  // Without SS_NOTIFY a label is transparent to the mouse, so clicks reach the window behind it.
  case WM_NCHITTEST: return (StyleOf(h) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
  case WM_GETDLGCODE: return DLGC_STATIC;
  case STM_SETICON:
  case STM_SETIMAGE: {
    HANDLE old = s.image;
    // STM_SETICON passes its handle in wParam, STM_SETIMAGE in lParam. The old handle is returned
    // so that the caller can free it; the control does not.
    s.image = (HANDLE)(msg == STM_SETICON ? wp : lp);
    Invalidate(h);
    return (LRESULT)old;
  }
  case STM_GETICON:
  case STM_GETIMAGE: return (LRESULT)s.image;
  case WM_LBUTTONUP:
    if (StyleOf(h) & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
    return 0;
  case WM_LBUTTONDBLCLK:
    if (StyleOf(h) & SS_NOTIFY) NotifyParent(h, STN_DBLCLK);
    return 0;
  case WM_SETTEXT: {
    // The default procedure stores the text first, so the repaint requested afterwards shows the
    // new one.
    LRESULT r = DefWindowProcW(h, msg, wp, lp);
    Invalidate(h);
    return r;
  }
  case WM_ENABLE: Invalidate(h); return 0;
  case WM_ERASEBKGND: return 1;
  case WM_PAINT: PaintStatic(h); return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Window procedure of the edit control. Typing, deletion and EM_REPLACESEL come together in
// EditReplace, which applies the limit and notifies the parent; WM_SETTEXT replaces the text
// directly.
LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto &s = StateOf<EditState>(h);
  switch (msg) {
  case WM_SETTEXT: {
    WndPtr w = Peek(h);
    if (!w) return FALSE;
    w->text = lp ? std::u16string((LPCWSTR)lp) : std::u16string();
    // Offsets into the old text mean nothing in the new one. Selection and modified flag are reset
    // before EditChanged, so the parent's handlers see the finished state.
    s.anchor = s.caret = 0;
    s.modified = false;
    EditChanged(h);
    return TRUE;
  }
  case WM_CHAR: {
    WCHAR ch = WCHAR(wp);
    DWORD style = StyleOf(h);
    if (style & ES_READONLY) return 0;
    // Backspace and Ctrl+A have codes below 32, so they must be handled before the filter that
    // drops control characters.
    if (ch == VK_BACK) {
      EditDelete(h, true);
      return 0;
    }
    if (ch == 1) {  // Ctrl+A
      s.anchor = 0;
      s.caret = DWORD(EditText(h).size());
      return 0;
    }
    // Carriage return passes just in a multi-line edit with ES_WANTRETURN; other control
    // characters are swallowed.
    if (ch < 32 && !(ch == u'\r' && (style & ES_MULTILINE) && (style & ES_WANTRETURN))) return 0;
    if ((style & ES_NUMBER) && !(ch >= u'0' && ch <= u'9')) {
      MessageBeep(MB_OK);
      return 0;
    }
    if (style & ES_UPPERCASE) {
      // CharUpperW takes a terminated string and converts it in place, so the character is wrapped
      // in a two-element array.
      WCHAR b[2] = {ch, 0};
      CharUpperW(b);
      ch = b[0];
    } else if (style & ES_LOWERCASE) {
      WCHAR b[2] = {ch, 0};
      CharLowerW(b);
      ch = b[0];
    }
    EditReplace(h, std::u16string(1, ch == u'\r' ? u'\n' : ch), true);
    return 0;
  }
  case WM_KEYDOWN: {
    DWORD len = DWORD(EditText(h).size());
    bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (wp) {
    case VK_DELETE:
      if (!(StyleOf(h) & ES_READONLY)) EditDelete(h, false);
      return 0;
    case VK_LEFT: s.caret = s.caret ? s.caret - 1 : 0; break;
    case VK_RIGHT: s.caret = std::min(len, s.caret + 1); break;
    case VK_HOME: s.caret = 0; break;
    case VK_END: s.caret = len; break;
    default: return DefWindowProcW(h, msg, wp, lp);
    }
    // Without Shift the anchor follows the caret and the selection collapses. With Shift it stays:
    // from anchor and caret at 2, Shift+Right gives the selection 2 to 3.
    if (!shift) s.anchor = s.caret;
    Invalidate(h);
    return 0;
  }
  case EM_GETSEL: {
    DWORD a = std::min(s.anchor, s.caret), b = std::max(s.anchor, s.caret);
    if (wp) *(DWORD *)wp = a;
    if (lp) *(DWORD *)lp = b;
    // The return value has 16 bits for each position, so -1 reports that one does not fit. The two
    // pointers receive the full values either way.
    return (a > 0xFFFF || b > 0xFFFF) ? -1 : MAKELRESULT(a, b);
  }
  case EM_SETSEL: {
    DWORD len = DWORD(EditText(h).size());
    INT a = INT(wp), b = INT(lp);
    // A start of -1 removes the selection and leaves the caret in place. An end of -1 means the
    // end of the text, so 0 and -1 select everything.
    if (a == -1) {
      s.anchor = s.caret;
    } else {
      if (b == -1) b = INT(len);
      s.anchor = DWORD(std::clamp(a, 0, INT(len)));
      s.caret = DWORD(std::clamp(b, 0, INT(len)));
    }
    Invalidate(h);
    return 0;
  }
  case EM_REPLACESEL: EditReplace(h, lp ? std::u16string((LPCWSTR)lp) : std::u16string(), true); return 0;
  case EM_GETMODIFY: return s.modified;
  case EM_SETMODIFY: s.modified = wp != 0; return 0;
  // Zero asks for the largest limit, and larger requests are cut to the same value.
  case EM_LIMITTEXT: s.limit = wp ? DWORD(std::min<WPARAM>(wp, 0x7FFFFFFE)) : 0x7FFFFFFE; return 0;
  case EM_GETLIMITTEXT: return s.limit;
  case EM_SETREADONLY: {
    WndPtr w = Peek(h);
    if (!w) return FALSE;
    if (wp) w->style |= ES_READONLY;
    else w->style &= ~DWORD(ES_READONLY);
    Invalidate(h);
    return TRUE;
  }
  case EM_SETPASSWORDCHAR: s.password = WCHAR(wp); Invalidate(h); return 0;
  case EM_GETLINECOUNT: return (StyleOf(h) & ES_MULTILINE) ? LRESULT(EditLines(h).size()) : 1;
  case EM_GETFIRSTVISIBLELINE: return (StyleOf(h) & ES_MULTILINE) ? s.firstLine : 0;
  case EM_LINESCROLL: {
    if (!(StyleOf(h) & ES_MULTILINE)) return FALSE;
    INT count = INT(EditLines(h).size());
    s.firstLine = std::clamp(s.firstLine + INT(lp), 0, std::max(count - 1, 0));
    Invalidate(h);
    return TRUE;
  }
  case EM_GETLINE: {
    if (!lp) return 0;
    // The first word of the caller's buffer holds its capacity on entry. It must be read before
    // the copy overwrites it. The copied line gets no terminator; the caller goes by the returned
    // length.
    WORD max = *(WORD *)lp;
    std::u16string line;
    if (StyleOf(h) & ES_MULTILINE) {
      std::vector<std::u16string> lines = EditLines(h);
      if (wp >= lines.size()) return 0;
      line = lines[wp];
    }
    const std::u16string &t = (StyleOf(h) & ES_MULTILINE) ? line : EditText(h);
    size_t n = std::min<size_t>(max, t.size());
    std::copy(t.begin(), t.begin() + long(n), (LPWSTR)lp);
    return LRESULT(n);
  }
  case EM_GETRECT:
    if (lp) GetClientRect(h, (LPRECT)lp);
    return 0;
  case EM_SCROLLCARET: return TRUE;
  case EM_CANUNDO: case EM_UNDO: return FALSE;
  case WM_SETFONT:
    s.font = (HFONT)wp;
    if (lp) Invalidate(h);
    return 0;
  case WM_GETFONT: return (LRESULT)s.font;
  case WM_GETDLGCODE: {
    LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    // Makes a dialog pass on keys such as Enter and Tab to a multi-line edit instead of using them
    // itself.
    if (StyleOf(h) & ES_MULTILINE) code |= DLGC_WANTALLKEYS;
    return code;
  }
  case WM_LBUTTONDOWN:
    if (GetFocus() != h) SetFocus(h);
    return 0;
  case WM_SETFOCUS:
    Invalidate(h);
    NotifyParent(h, EN_SETFOCUS);
    return 0;
  case WM_KILLFOCUS:
    Invalidate(h);
    NotifyParent(h, EN_KILLFOCUS);
    return 0;
  case WM_ENABLE: Invalidate(h); return 0;
  case WM_ERASEBKGND: return 1;
  case WM_PAINT: PaintEdit(h); return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Rows a list box shows whole (at least one).
INT ListVisibleRows(HWND h) {
  auto &st = StateOf<ListState>(h);
  RECT rc{};
  GetClientRect(h, &rc);
  // Whole rows by integer division: 100 pixels at a row height of 16 give 6. The inner maximum
  // guards the division against a height of zero.
  return std::max<INT>(1, INT(rc.bottom - rc.top) / INT(std::max(st.itemHeight, 1u)));
}

// Moves the top row (kept where no empty rows show below the last item) and
// keeps the vertical scroll bar in step: range 0 to count - 1, a page of the
// visible rows, the top row as position.
void ListSetTop(HWND h, INT top) {
  auto &st = StateOf<ListState>(h);
  INT n = INT(st.items.size()), rows = ListVisibleRows(h);
  // With 10 items and 4 visible rows the highest top row is 6. When all items fit, the result is
  // 0, so callers may pass any value, even a negative one.
  top = std::clamp(top, 0, std::max(n - rows, 0));
  bool moved = top != st.top;
  st.top = top;
  // Done even if the top row has not moved, because the number of items or visible rows may have
  // changed. The redraw below is needed just for an actual move.
  if (StyleOf(h) & WS_VSCROLL) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(n - 1, 0), UINT(rows), top, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
  }
  if (moved) Invalidate(h);
}

// Turns wheel and scroll bar messages into a new top row and leaves the limits to ListSetTop.
LRESULT ListBoxScroll(HWND h, UINT msg, WPARAM wp) {
  auto &st = StateOf<ListState>(h);
  INT rows = ListVisibleRows(h);
  if (msg == WM_MOUSEWHEEL) {
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    INT step = std::min<INT>(INT(lines), rows);
    INT notches = GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
    // A positive wheel delta means turning away from the user, which scrolls up, hence the minus
    // sign. A delta of 240 is two notches: with a step of 3, top goes from 10 to 4.
    ListSetTop(h, st.top - notches * step);
    return 0;
  }
  INT top = st.top;
  switch (LOWORD(wp)) {
  case SB_LINEUP: --top; break;
  case SB_LINEDOWN: ++top; break;
  // A page keeps one row of the previous view for orientation: with 8 visible rows it moves by 7,
  // and by at least 1.
  case SB_PAGEUP: top -= std::max(rows - 1, 1); break;
  case SB_PAGEDOWN: top += std::max(rows - 1, 1); break;
  case SB_TOP: top = 0; break;
  // The item count lies past the last possible top row; ListSetTop brings it down to that row.
  case SB_BOTTOM: top = INT(st.items.size()); break;
  case SB_THUMBPOSITION:
  case SB_THUMBTRACK: top = HIWORD(wp); break;
  default: return 0;
  }
  ListSetTop(h, top);
  return 0;
}

// Window procedure of the list box. Item messages go to the List functions shared with the combo
// box, user input goes through ListBoxPick, and changes of count or size end in ListSetTop to keep
// top row and scroll bar valid.
LRESULT CALLBACK ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto &st = StateOf<ListState>(h);
  DWORD style = StyleOf(h);
  bool multi = style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
  INT n = INT(st.items.size());
  INT i = INT(wp);
  switch (msg) {
  case WM_CREATE: MeasureFixed(h, false, (CREATESTRUCTW *)lp); return 0;
  case LB_ADDSTRING:
  case LB_INSERTSTRING: {
    // LB_ADDSTRING lets the sort style choose the place, or appends. LB_INSERTSTRING uses the
    // given index even in a sorted list.
    LRESULT r = ListInsert(h, false, msg == LB_ADDSTRING ? -1 : i, lp, msg == LB_ADDSTRING);
    // Passing the unchanged top row refreshes the scroll range for the new count.
    ListSetTop(h, st.top);
    return r;
  }
  case LB_DELETESTRING: {
    LRESULT r = ListDelete(h, false, i);
    // An owner-drawing parent was called during the deletion and may have destroyed the window.
    // Otherwise the top row is clamped again, since the list is now shorter.
    if (IsWindow(h)) ListSetTop(h, st.top);
    return r;
  }
  case LB_RESETCONTENT:
    while (!st.items.empty()) ListDelete(h, false, INT(st.items.size()) - 1);
    st.cur = -1;
    ListSetTop(h, 0);
    return 0;
  case WM_VSCROLL:
  case WM_MOUSEWHEEL: return ListBoxScroll(h, msg, wp);
  case WM_SIZE: ListSetTop(h, st.top); return 0;
  case LB_ITEMFROMPOINT: {
    if (!n) return MAKELONG(0, 1);
    POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    RECT rc{};
    GetClientRect(h, &rc);
    // Integer division rounds towards zero, so a point just above the list would count as row 0;
    // it is set to -1 explicitly.
    INT row = pt.y < 0 ? -1 : pt.y / INT(std::max(st.itemHeight, 1u));
    INT idx = std::clamp(st.top + row, 0, n - 1);
    // The high word of the result is 1 when the point misses the client area or when the row had
    // to be clamped to an existing item.
    bool outside = !PtInRect(&rc, pt) || st.top + row != idx;
    return MAKELONG(idx, outside ? 1 : 0);
  }
  case LB_GETCOUNT: return n;
  case LB_SETCURSEL:
    if (multi) return LB_ERR;
    // Any index outside the list, -1 included, clears the selection and returns LB_ERR.
    st.cur = (i >= 0 && i < n) ? i : -1;
    Invalidate(h);
    return st.cur == -1 ? LB_ERR : st.cur;
  case LB_GETCURSEL: return st.cur;
  case LB_SETSEL: {
    if (!multi) return LB_ERR;
    INT idx = INT(lp);
    // Index -1 applies the new state to all items and leaves cur where it was.
    if (idx == -1) {
      for (auto &it : st.items) it.selected = wp != 0;
    } else {
      if (idx < 0 || idx >= n) return LB_ERR;
      st.items[size_t(idx)].selected = wp != 0;
      st.cur = idx;
    }
    Invalidate(h);
    return 0;
  }
  case LB_GETSEL:
    if (i < 0 || i >= n) return LB_ERR;
    return multi ? st.items[size_t(i)].selected : i == st.cur;
  case LB_GETSELCOUNT: {
    if (!multi) return LB_ERR;
    return std::count_if(st.items.begin(), st.items.end(), [](const ListItem &it) { return it.selected; });
  }
  case LB_GETSELITEMS: {
    if (!multi) return LB_ERR;
    INT k = 0;
    // wParam is the capacity of the caller's array, so copying stops there even if more items are
    // selected.
    for (INT j = 0; j < n && k < i; ++j)
      if (st.items[size_t(j)].selected) ((INT *)lp)[k++] = j;
    return k;
  }
  case LB_GETTEXT: return ListGetText(h, false, i, lp);
  case LB_GETTEXTLEN: return ListTextLen(h, false, i);
  case LB_FINDSTRING: return ListFind(h, false, i, lp, false);
  case LB_FINDSTRINGEXACT: return ListFind(h, false, i, lp, true);
  case LB_SELECTSTRING: {
    INT f = ListFind(h, false, i, lp, false);
    if (f >= 0 && !multi) st.cur = f, Invalidate(h);
    return f;
  }
  case LB_GETITEMDATA: return ListData(h, false, i, false, 0);
  case LB_SETITEMDATA: return ListData(h, false, i, true, lp);
  case LB_GETTOPINDEX: return st.top;
  case LB_SETTOPINDEX:
    if (i < 0 || (n && i >= n)) return LB_ERR;
    ListSetTop(h, i);
    return 0;
  case LB_GETITEMRECT:
    if (i < 0 || i >= n || !lp) return LB_ERR;
    // Left and right come from the client area, top and bottom from the row. With height 16 and
    // top row 2, item 3 spans 16 to 32; an item scrolled off above gets negative values.
    GetClientRect(h, (LPRECT)lp);
    ((LPRECT)lp)->top = (i - st.top) * LONG(st.itemHeight);
    ((LPRECT)lp)->bottom = ((LPRECT)lp)->top + LONG(st.itemHeight);
    return 1;
  case LB_SETITEMHEIGHT:
    if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return LB_ERR;
    st.itemHeight = LOWORD(lp);
    return 0;
  case LB_GETITEMHEIGHT: return st.itemHeight;
  case WM_SETFONT:
    st.font = (HFONT)wp;
    if (lp) Invalidate(h);
    return 0;
  case WM_GETFONT: return (LRESULT)st.font;
  case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK: {
    if (GetFocus() != h) SetFocus(h);
    // Row under the mouse: y = 35 at height 16 is row 2, which with top row 2 is item 4. A click
    // below the last item takes the focus but picks nothing.
    INT idx = st.top + GET_Y_LPARAM(lp) / INT(std::max(st.itemHeight, 1u));
    if (idx >= 0 && idx < n) ListBoxPick(h, idx, msg == WM_LBUTTONDBLCLK);
    return 0;
  }
  case WM_KEYDOWN:
    if ((wp == VK_DOWN || wp == VK_UP) && n) {
      // With no selection cur is -1, and both arrow keys lead to item 0: Down gives 0 directly, Up
      // gives -2 and is clamped.
      INT idx = std::clamp(st.cur + (wp == VK_DOWN ? 1 : -1), 0, n - 1);
      ListBoxPick(h, idx, false);
      return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  case WM_SETFOCUS:
    if (style & LBS_NOTIFY) NotifyParent(h, LBN_SETFOCUS);
    return 0;
  case WM_KILLFOCUS:
    if (style & LBS_NOTIFY) NotifyParent(h, LBN_KILLFOCUS);
    return 0;
  case WM_ERASEBKGND: return 1;
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return 0;
    RECT rc;
    GetClientRect(h, &rc);
    HGDIOBJ of = SelectObject(dc, st.font ? (HGDIOBJ)st.font : GetStockObject(DEFAULT_GUI_FONT));
    HBRUSH b = CtlColor(h, dc, WM_CTLCOLORLISTBOX);
    FillRect(dc, &rc, b ? b : GetSysColorBrush(COLOR_WINDOW));
    PaintItems(h, false, dc, rc, st.top);
    SelectObject(dc, of);
    EndPaint(h, &ps);
    return 0;
  }
  // Deletes the items one by one while the state still exists, so an owner-drawing parent gets
  // WM_DELETEITEM for each and can release its data.
  case WM_NCDESTROY:
    while (!st.items.empty()) ListDelete(h, false, INT(st.items.size()) - 1);
    return DefWindowProcW(h, msg, wp, lp);
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Window procedure of the combo box. It shares the item functions with the list box, but changes
// the selection through ComboSetCur so that the window text follows.
LRESULT CALLBACK ComboBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto &st = StateOf<ListState>(h);
  DWORD style = StyleOf(h);
  bool dropList = (style & 3) == CBS_DROPDOWNLIST;
  INT n = INT(st.items.size());
  INT i = INT(wp);
  switch (msg) {
  case WM_CREATE: {
    MeasureFixed(h, true, (CREATESTRUCTW *)lp);
    // The window is the selection field; the list drops below it.
    if ((style & 3) != CBS_SIMPLE) {
      WndPtr w = Peek(h);
      // Needs the item height that MeasureFixed has just set: 16 gives a field of 22. The window
      // is then cut to that height, whatever height it was created with.
      st.fieldHeight = LONG(st.itemHeight) + 6;
      if (w) w->rect.bottom = w->rect.top + st.fieldHeight;
    }
    return 0;
  }
  case CB_ADDSTRING: return ListInsert(h, true, -1, lp, true);
  case CB_INSERTSTRING: return ListInsert(h, true, i, lp, false);
  case CB_DELETESTRING: {
    // ListDelete resets st.cur when the selected item goes, so the old value is saved to tell
    // whether the text copied from that item must be cleared too.
    INT cur = st.cur;
    INT r = ListDelete(h, true, i);
    if (r != CB_ERR && cur == i) ComboSetCur(h, -1);
    return r;
  }
  case CB_RESETCONTENT:
    while (!st.items.empty()) ListDelete(h, true, INT(st.items.size()) - 1);
    ComboSetCur(h, -1);
    return 0;
  case CB_GETCOUNT: return n;
  case CB_GETCURSEL: return st.cur;
  case CB_SETCURSEL:
    if (i < 0 || i >= n) {
      ComboSetCur(h, -1);
      return CB_ERR;
    }
    ComboSetCur(h, i);
    return i;
  case CB_GETLBTEXT: return ListGetText(h, true, i, lp);
  case CB_GETLBTEXTLEN: return ListTextLen(h, true, i);
  case CB_FINDSTRING: return ListFind(h, true, i, lp, false);
  case CB_FINDSTRINGEXACT: return ListFind(h, true, i, lp, true);
  case CB_SELECTSTRING: {
    INT f = ListFind(h, true, i, lp, false);
    if (f >= 0) ComboSetCur(h, f);
    return f;
  }
  case CB_GETITEMDATA: return ListData(h, true, i, false, 0);
  case CB_SETITEMDATA: return ListData(h, true, i, true, lp);
  case CB_SETITEMHEIGHT:
    if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return CB_ERR;
    // Index -1 addresses the selection field, whose stored height includes 6 pixels of border.
    // CB_GETITEMHEIGHT takes them off again, so a value that was set reads back the same.
    if (i == -1) st.fieldHeight = LOWORD(lp) + 6;
    else st.itemHeight = LOWORD(lp);
    return 0;
  case CB_GETITEMHEIGHT: return i == -1 ? (st.fieldHeight ? st.fieldHeight - 6 : LONG(st.itemHeight)) : LONG(st.itemHeight);
  case CB_SHOWDROPDOWN:
    // Acts just on a real change, so a repeated request sends no second CBN_DROPDOWN or
    // CBN_CLOSEUP. A simple combo box ignores the request.
    if (bool(wp) != st.dropped && (style & 3) != CBS_SIMPLE) {
      st.dropped = wp != 0;
      Invalidate(h);
      NotifyParent(h, st.dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
    }
    return TRUE;
  case CB_GETDROPPEDSTATE: return st.dropped;
  case CB_LIMITTEXT: return dropList ? CB_ERR : TRUE;
  case CB_GETEDITSEL: {
    if (dropList) return CB_ERR;
    DWORD len = DWORD(TextOf(h).size());
    if (wp) *(DWORD *)wp = len;
    if (lp) *(DWORD *)lp = len;
    return MAKELRESULT(len, len);
  }
  case CB_SETEDITSEL: return dropList ? CB_ERR : TRUE;
  case WM_SETTEXT: {
    if (dropList) {
      // A drop-down list can show nothing but its own items, so setting the text selects the item
      // that matches as a whole. Without a match, text and selection stay as they are.
      INT f = ListFind(h, true, -1, lp, true);
      if (f < 0) return CB_ERR;
      ComboSetCur(h, f);
      return TRUE;
    }
    LRESULT r = DefWindowProcW(h, msg, wp, lp);
    NotifyParent(h, CBN_EDITUPDATE);
    if (IsWindow(h)) NotifyParent(h, CBN_EDITCHANGE);
    return r;
  }
  case WM_SETFONT:
    st.font = (HFONT)wp;
    if (lp) Invalidate(h);
    return 0;
  case WM_GETFONT: return (LRESULT)st.font;
  case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
  case WM_LBUTTONDOWN:
    if (GetFocus() != h) SetFocus(h);
    if (IsWindow(h)) SendMessageW(h, CB_SHOWDROPDOWN, !st.dropped, 0);
    return 0;
  case WM_KEYDOWN:
    if ((wp == VK_DOWN || wp == VK_UP) && n) {
      INT idx = std::clamp(st.cur + (wp == VK_DOWN ? 1 : -1), 0, n - 1);
      // At either end of the list the clamped index equals cur, and the parent gets no
      // CBN_SELCHANGE for a key that changed nothing.
      if (idx != st.cur) {
        ComboSetCur(h, idx);
        NotifyParent(h, CBN_SELCHANGE);
      }
      return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  case WM_SETFOCUS: NotifyParent(h, CBN_SETFOCUS); return 0;
  case WM_KILLFOCUS:
    // Closes the list before reporting the lost focus. Its CBN_CLOSEUP handler may destroy the
    // window, hence the check that follows.
    if (st.dropped) SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
    if (IsWindow(h)) NotifyParent(h, CBN_KILLFOCUS);
    return 0;
  case WM_ENABLE: Invalidate(h); return 0;
  case WM_ERASEBKGND: return 1;
  case WM_PAINT: PaintCombo(h); return 0;
  case WM_NCDESTROY:
    while (!st.items.empty()) ListDelete(h, true, INT(st.items.size()) - 1);
    return DefWindowProcW(h, msg, wp, lp);
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Window procedure of the scroll bar control. It keeps range, page and position and paints them;
// scrolling by the user is reported to the parent by ScrollBarUserScroll.
LRESULT CALLBACK ScrollBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto &st = StateOf<ScrollBarState>(h).s;
  switch (msg) {
  case SBM_SETPOS: {
    INT old = st.pos;
    // The upper bound is raised to min when a caller has set max below it, because std::clamp
    // requires ordered bounds.
    st.pos = std::clamp(INT(wp), st.min, std::max(st.min, st.max));
    if (lp) Invalidate(h);
    return old;
  }
  case SBM_GETPOS: return st.pos;
  case SBM_SETRANGE: {
    INT old = st.pos;
    st.min = INT(wp);
    st.max = INT(lp);
    st.pos = std::clamp(st.pos, st.min, std::max(st.min, st.max));
    return old;
  }
  case SBM_GETRANGE:
    if (wp) *(INT *)wp = st.min;
    if (lp) *(INT *)lp = st.max;
    return 0;
  case SBM_SETSCROLLINFO: {
    auto *si = (LPCSCROLLINFO)lp;
    if (!si) return st.pos;
    if (si->fMask & SIF_RANGE) st.min = si->nMin, st.max = si->nMax;
    if (si->fMask & SIF_PAGE) st.page = si->nPage;
    if (si->fMask & SIF_POS) st.pos = si->nPos;
    // Range, page and position are stored first and clamped together, so their order in one call
    // does not matter. The last position leaves a full page in view: with range 0 to 99 and page
    // 10 it is 90.
    st.pos = std::clamp(st.pos, st.min, std::max(st.min, st.max - std::max<INT>(INT(st.page) - 1, 0)));
    if (wp) Invalidate(h);
    return st.pos;
  }
  case SBM_GETSCROLLINFO: {
    auto *si = (LPSCROLLINFO)lp;
    if (!si) return FALSE;
    if (si->fMask & SIF_RANGE) si->nMin = st.min, si->nMax = st.max;
    if (si->fMask & SIF_PAGE) si->nPage = st.page;
    if (si->fMask & SIF_POS) si->nPos = st.pos;
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = st.pos;
    return TRUE;
  }
  case WM_GETDLGCODE: return DLGC_WANTARROWS;
  case WM_ERASEBKGND: return 1;
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return 0;
    RECT rc;
    GetClientRect(h, &rc);
    DrawScrollBar(dc, rc, StyleOf(h) & SBS_VERT, st);
    EndPaint(h, &ps);
    return 0;
  }
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Reports a scroll action to the parent as user input would, followed by SB_ENDSCROLL if both
// windows still exist. The position is not changed here; that is up to the parent's handler.
// Returns false if there is no parent.
bool ScrollBarUserScroll(HWND h, INT code) {
  auto &st = StateOf<ScrollBarState>(h).s;
  HWND p = ParentOf(h);
  if (!p) return false;
  UINT msg = (StyleOf(h) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  SendMessageW(p, msg, MAKEWPARAM(code, WORD(SHORT(st.pos))), (LPARAM)h);
  if (IsWindow(h) && IsWindow(p)) SendMessageW(p, msg, MAKEWPARAM(SB_ENDSCROLL, 0), (LPARAM)h);
  return true;
}

// Picks an item in a combo box or list box with the same notifications as user input. Returns
// false for a missing window, a bad index or another class. Once the pick has begun the result is
// true, even if a handler destroys the window on the way.
bool UserSelect(HWND h, INT index, bool dbl) {
  WndPtr w = Peek(h);
  if (!w) return false;
  auto &st = StateOf<ListState>(h);
  if (index < 0 || size_t(index) >= st.items.size()) return false;
  if (SameText(w->cls->name, u"ComboBox")) {
    if (GetFocus() != h) SetFocus(h);
    SendMessageW(h, CB_SHOWDROPDOWN, TRUE, 0);
    if (!IsWindow(h)) return true;
    // Must be read before ComboSetCur overwrites cur. Picking the current item again sends
    // CBN_SELENDOK but no CBN_SELCHANGE.
    bool changed = st.cur != index;
    ComboSetCur(h, index);
    if (changed) NotifyParent(h, CBN_SELCHANGE);
    if (IsWindow(h)) NotifyParent(h, CBN_SELENDOK);
    if (IsWindow(h)) SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
    return true;
  }
  if (SameText(w->cls->name, u"ListBox")) {
    if (GetFocus() != h) SetFocus(h);
    if (IsWindow(h)) ListBoxPick(h, index, dbl);
    return true;
  }
  return false;
}

void RegisterSystemClasses() {
  static std::once_flag once;
  // Runs the registration once for the process; threads that arrive meanwhile wait until it is
  // complete, so none continues with half of the classes.
  std::call_once(once, [] {
    RegisterSystemClass(u"#32770", DefDlgProcW, CS_DBLCLKS | CS_SAVEBITS, 32, nullptr, IDC_ARROW);
    // The redraw styles repaint the whole control after a resize. A button needs this because its
    // centred caption and its edges move with the size.
    RegisterSystemClass(u"Button", ButtonProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, nullptr, IDC_ARROW);
    RegisterSystemClass(u"Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr, IDC_IBEAM);
    RegisterSystemClass(u"Static", StaticProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr, IDC_ARROW);
    RegisterSystemClass(u"ListBox", ListBoxProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr, IDC_ARROW);
    RegisterSystemClass(u"ComboBox", ComboBoxProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, nullptr,
                        IDC_ARROW);
    RegisterSystemClass(u"ScrollBar", ScrollBarProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, nullptr,
                        IDC_ARROW);
    RegisterSystemClass(u"msctls_trackbar32", TrackbarProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr, IDC_ARROW);
    RegisterSystemClass(u"msctls_updown32", UpDownProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr, IDC_ARROW);
    RegisterSystemClass(u"SysListView32", ListViewProc, CS_DBLCLKS, 0, nullptr, IDC_ARROW);
    RegisterSystemClass(u"SysDateTimePick32", DateTimeProc, CS_DBLCLKS, 0, nullptr, IDC_ARROW);
    RegisterSystemClass(u"SysTabControl32", TabProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr, IDC_ARROW);
    RegisterSystemClass(u"msctls_progress32", ProgressProc, CS_PARENTDC, 0, nullptr, IDC_ARROW);
  });
}

} // namespace plat::user
