// The dialog manager: dialogs built from DLGTEMPLATEEX (and DLGTEMPLATE)
// templates, the default dialog procedure, modal runs, dialog item helpers,
// keyboard navigation and message boxes.
#include "user_internal.h"
#include <algorithm>
#include <cstdio>

namespace plat::user {
namespace {

// Turns a binary dialog template into a window with controls, then runs and serves it.
// ParseTemplate reads the bytes through Reader into a Template; CreateFromTemplate measures the
// font, converts dialog units to pixels, creates the windows and sends WM_INITDIALOG. The
// DialogBox calls pass the new window to RunModal, which waits for the ended flag that EndDialog
// sets in the window's DialogInfo. DefDlgProcW offers each message to the application's procedure
// before applying defaults, and IsDialogMessageW turns Tab, Escape and Enter into focus moves or
// WM_COMMAND. DialogInfo carries the font, base units, default id and result between these steps.
struct TemplateItem {
  DWORD helpId = 0, exStyle = 0, style = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  std::u16string cls;
  WORD clsOrd = 0;
  std::u16string title;
  WORD titleOrd = 0;
  bool titleIsOrd = false;
  // Points into the template bytes rather than at a copy, so those bytes must outlive the item.
  const BYTE *data = nullptr;
  WORD dataLen = 0;
};

struct Template {
  DWORD helpId = 0, exStyle = 0, style = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  std::u16string cls;
  WORD clsOrd = 0;
  std::u16string title;
  bool hasFont = false;
  WORD points = 0, weight = 0;
  BYTE italic = 0, charset = 0;
  std::u16string face;
  std::vector<TemplateItem> items;
};

// Bounds-checked cursor over the template. A failed read clears ok_ for good, and later Get calls
// then return zero, so a parser can read a run of fields and test ok() once at the end.
class Reader {
public:
  Reader(const BYTE *p, size_t n) : base_(p), end_(p + n), p_(p) {}
  bool ok() const { return ok_; }
  template <class T> T Get() {
    T v{};
    if (!ok_ || size_t(end_ - p_) < sizeof(T)) {
      ok_ = false;
      return v;
    }
    // Copied with memcpy because template fields need not be aligned for T; a DWORD may start on a
    // 2-byte boundary.
    memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    return v;
  }
  std::u16string Sz() {
    std::u16string s;
    for (;;) {
      WCHAR c = Get<WCHAR>();
      // Running out of data ends the string too, so a missing terminator cannot loop; ok() tells
      // the two cases apart.
      if (!ok_ || !c) break;
      s.push_back(c);
    }
    return s;
  }
  // sz_Or_Ord: 0 (none), 0xFFFF followed by an ordinal, or a string.
  void SzOrOrd(std::u16string &s, WORD &ord, bool *isOrd = nullptr) {
    WORD first = Get<WORD>();
    // A leading zero word leaves both outputs as they were, so callers pass in empty ones.
    if (!ok_ || first == 0) return;
    if (first == 0xFFFF) {
      ord = Get<WORD>();
      if (isOrd) *isOrd = true;
      return;
    }
    // The word read to tell the cases apart was already the first character, so it goes back in
    // front of the rest.
    s.push_back(WCHAR(first));
    s += Sz();
  }
  // Alignment is counted from the start of the template, not from the memory address. At offset 30
  // the pad is (4 - 2) % 4 = 2; at offset 32 it is 0. If the pad runs past the end the cursor
  // stops at the end, and the next read is what fails.
  void Align4() {
    size_t off = size_t(p_ - base_);
    size_t pad = (4 - off % 4) % 4;
    if (size_t(end_ - p_) < pad) p_ = end_;
    else p_ += pad;
  }
  const BYTE *Here() const { return p_; }
  bool Skip(size_t n) {
    if (size_t(end_ - p_) < n) return ok_ = false;
    p_ += n;
    return true;
  }

private:
  const BYTE *base_, *end_, *p_;
  bool ok_ = true;
};

// Fills t from either template format and returns true only if no read failed and the promised
// number of items was read. The used output is written on failure as well, as the offset where
// reading stopped.
bool ParseTemplate(const void *data, size_t size, Template &t, size_t *used = nullptr) {
  Reader r((const BYTE *)data, size);
  WORD ver = r.Get<WORD>(), sig = r.Get<WORD>();
  // The extended format opens with version 1 and signature 0xFFFF. In the older format the same
  // four bytes are the style, so the else branch starts a new Reader at offset 0 to read them
  // again.
  bool ex = ver == 1 && sig == 0xFFFF;
  WORD count = 0;
  if (ex) {
    t.helpId = r.Get<DWORD>();
    t.exStyle = r.Get<DWORD>();
    t.style = r.Get<DWORD>();
  } else {
    r = Reader((const BYTE *)data, size);
    t.style = r.Get<DWORD>();
    t.exStyle = r.Get<DWORD>();
  }
  count = r.Get<WORD>();
  t.x = r.Get<SHORT>();
  t.y = r.Get<SHORT>();
  t.cx = r.Get<SHORT>();
  t.cy = r.Get<SHORT>();
  std::u16string menu;
  WORD menuOrd = 0;
  r.SzOrOrd(menu, menuOrd);
  r.SzOrOrd(t.cls, t.clsOrd);
  t.title = r.Sz();
  // The font block exists only with this style bit. Reading it without the bit, or skipping it
  // with the bit, would shift the items that follow.
  if (t.style & DS_SETFONT) {
    t.hasFont = true;
    t.points = r.Get<WORD>();
    if (ex) {
      t.weight = r.Get<WORD>();
      t.italic = r.Get<BYTE>();
      t.charset = r.Get<BYTE>();
    }
    t.face = r.Sz();
  }
  for (WORD i = 0; i < count && r.ok(); ++i) {
    // Each item starts on a 4-byte boundary, while the strings and control data before it can end
    // on any offset.
    r.Align4();
    TemplateItem it;
    if (ex) {
      it.helpId = r.Get<DWORD>();
      it.exStyle = r.Get<DWORD>();
      it.style = r.Get<DWORD>();
    } else {
      // The older format stores style before exStyle; the extended one has them the other way
      // round.
      it.style = r.Get<DWORD>();
      it.exStyle = r.Get<DWORD>();
    }
    it.x = r.Get<SHORT>();
    it.y = r.Get<SHORT>();
    it.cx = r.Get<SHORT>();
    it.cy = r.Get<SHORT>();
    // The older format has a 16-bit id, which is zero-extended here: 0xFFFF becomes 65535, not -1.
    it.id = ex ? r.Get<DWORD>() : r.Get<WORD>();
    r.SzOrOrd(it.cls, it.clsOrd);
    r.SzOrOrd(it.title, it.titleOrd, &it.titleIsOrd);
    it.dataLen = r.Get<WORD>();
    it.data = r.Here();
    if (it.dataLen && !r.Skip(it.dataLen)) break;
    t.items.push_back(std::move(it));
  }
  if (used) *used = size_t(r.Here() - (const BYTE *)data);
  return r.ok() && t.items.size() == count;
}

const char16_t *OrdinalClass(WORD ord) {
  switch (ord) {
  case 0x80: return u"Button";
  case 0x81: return u"Edit";
  case 0x82: return u"Static";
  case 0x83: return u"ListBox";
  case 0x84: return u"ScrollBar";
  case 0x85: return u"ComboBox";
  }
  return nullptr;
}

// Measures the pixel size of one base unit pair for a font: average letter width and text height.
// A null font means the system font, and a failed measurement falls back to 8 by 16.
SIZE BaseUnitsOf(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(SYSTEM_FONT));
  TEXTMETRICW tm{};
  SIZE ext{};
  static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  bool ok = GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, kLetters, 52, &ext);
  SelectObject(dc, old);
  DeleteDC(dc);
  if (!ok || tm.tmHeight <= 0) return SIZE{8, 16};
  // This is the width of 52 letters divided by 52, rounded to nearest. For a width of 338, 338 /
  // 26 = 13 and (13 + 1) / 2 = 7, where the exact average is 6.5. The lower limit of 1 keeps later
  // conversions from collapsing to zero width.
  return SIZE{std::max<LONG>(1, (ext.cx / 26 + 1) / 2), tm.tmHeight};
}

// A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the base
// height. The far edges are converted from x + cx and y + cy, not from the sizes, so controls that
// touch in units also touch in pixels. With base width 7, x = 3 and cx = 3 give edges 5 and 11, a
// width of 6, though 3 units alone convert to 5.
RECT MapUnits(SIZE base, LONG x, LONG y, LONG cx, LONG cy) {
  return RECT{MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8), MulDiv(x + cx, base.cx, 4), MulDiv(y + cy, base.cy, 8)};
}

// Looks at the control's own style bits, not at those of its parents, so it also answers for
// controls in a dialog that is still hidden.
bool CanTakeFocus(HWND h) {
  WndPtr w = Peek(h);
  return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

HWND FirstTabItem(HWND dlg) {
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    WndPtr w = Peek(c);
    if (w && (w->style & WS_TABSTOP) && CanTakeFocus(c)) return c;
  }
  return nullptr;
}

// Builds the dialog and its controls, sends WM_INITDIALOG and shows the window if the template
// asks for it. Returns null if the template is malformed, a window cannot be created, or the
// dialog is destroyed while it initialises.
HWND CreateFromTemplate(HINSTANCE inst, const void *data, size_t size, HWND owner, DLGPROC proc, LPARAM param) {
  RegisterSystemClasses();
  Template t;
  if (!data || !ParseTemplate(data, size, t)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  DWORD style = t.style, exStyle = t.exStyle;
  // These bits must be settled before AdjustWindowRectEx, because the frame size is computed from
  // them.
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (style & DS_CONTEXTHELP) exStyle |= WS_EX_CONTEXTHELP;
  if (style & DS_CONTROL) {
    style &= ~(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  HFONT font = nullptr;
  if (t.hasFont) {
    // Points become pixels at 96 per inch: 8 points give MulDiv(8, 96, 72) = 11. The negative
    // height asks for character height rather than cell height. A weight of 0, which is what the
    // older format leaves, becomes FW_NORMAL.
    font = CreateFontW(-MulDiv(t.points, 96, 72), 0, 0, 0, t.weight ? t.weight : FW_NORMAL, t.italic, FALSE, FALSE,
                       t.charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                       t.face.c_str());
  }
  SIZE base = BaseUnitsOf(font);
  RECT client = MapUnits(base, t.x, t.y, t.cx, t.cy);
  // The template gives the size of the client area, so the frame and caption are added around it
  // here.
  RECT win{0, 0, client.right - client.left, client.bottom - client.top};
  AdjustWindowRectEx(&win, style, FALSE, exStyle);
  LONG ww = win.right - win.left, wh = win.bottom - win.top;
  LONG x = client.left, y = client.top;
  if (!(style & WS_CHILD)) {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner && (style & DS_CENTER)) GetWindowRect(owner, &area);
    if (style & (DS_CENTER | DS_CENTERMOUSE)) {
      x = area.left + (area.right - area.left - ww) / 2;
      y = area.top + (area.bottom - area.top - wh) / 2;
    } else if (owner && !(style & DS_ABSALIGN)) {
      // Unless DS_ABSALIGN is set, the position is relative to the owner's client area and has to
      // be moved into screen coordinates.
      POINT o{0, 0};
      ClientToScreen(owner, &o);
      x += o.x;
      y += o.y;
    }
  }
  LPCWSTR cls = WC_DIALOG;
  if (!t.cls.empty()) cls = t.cls.c_str();
  else if (t.clsOrd) cls = MAKEINTATOM(t.clsOrd);
  if (cls == WC_DIALOG) cls = u"#32770";
  // WS_VISIBLE is held back so the dialog does not appear before its controls exist and
  // WM_INITDIALOG has run; the template's own bit is tested again at the end.
  HWND dlg = CreateWindowExW(exStyle, cls, t.title.c_str(), style & ~WS_VISIBLE, x, y, ww, wh, owner, nullptr, inst,
                             (LPVOID)param);
  if (!dlg) {
    if (font) DeleteObject(font);
    return nullptr;
  }
  WndPtr w = Peek(dlg);
  // Attached after CreateWindowExW returns, so messages sent during creation find no DialogInfo.
  // That is why DefDlgProcW tests d before using it.
  w->dialog = std::make_unique<DialogInfo>();
  w->dialog->font = font;
  w->dialog->ownsFont = font != nullptr;
  w->dialog->baseUnits = base;
  // A custom class may reserve too few extra bytes for the procedure slot; the procedure is then
  // not stored.
  if (w->extra.size() >= DWLP_DLGPROC + sizeof(LONG_PTR)) SetWindowLongPtrW(dlg, DWLP_DLGPROC, (LONG_PTR)proc);
  if (font) SendMessageW(dlg, WM_SETFONT, (WPARAM)font, 0);
  for (const TemplateItem &it : t.items) {
    std::u16string clsName = it.cls;
    if (clsName.empty() && it.clsOrd) {
      const char16_t *n = OrdinalClass(it.clsOrd);
      // An unknown ordinal leaves the name empty, and the item is then handled like a control
      // whose creation failed.
      if (n) clsName = n;
    }
    RECT r = MapUnits(base, it.x, it.y, it.cx, it.cy);
    HWND c = nullptr;
    if (!clsName.empty())
      c = CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, clsName.c_str(), it.titleIsOrd ? u"" : it.title.c_str(),
                          it.style | WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top, dlg,
                          (HMENU)(ULONG_PTR)it.id, inst, it.dataLen ? (LPVOID)it.data : nullptr);
    if (!c) {
      // One failed control brings down the whole dialog unless DS_NOFAILCREATE is set, in which
      // case it is left out. The error code is set after DestroyWindow so the teardown cannot
      // replace it.
      if (!(t.style & DS_NOFAILCREATE)) {
        DestroyWindow(dlg);
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
      }
      continue;
    }
    if (font) SendMessageW(c, WM_SETFONT, (WPARAM)font, 0);
    // A static control with an ordinal title names an icon or bitmap resource, so it was created
    // with empty text and gets its image here.
    if (it.titleIsOrd && SameText(clsName, u"Static")) {
      DWORD type = it.style & SS_TYPEMASK;
      if (type == SS_ICON) SendMessageW(c, STM_SETICON, (WPARAM)LoadIconW(inst, MAKEINTRESOURCEW(it.titleOrd)), 0);
      else if (type == SS_BITMAP)
        SendMessageW(c, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)LoadBitmapW(inst, MAKEINTRESOURCEW(it.titleOrd)));
    }
    // Recorded as the button Enter presses when focus is not on a push button. If several items
    // have this style, the last one wins.
    if ((it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && SameText(clsName, u"Button")) w->dialog->defId = INT(it.id);
  }
  HWND first = FirstTabItem(dlg);
  LRESULT init = SendMessageW(dlg, WM_INITDIALOG, (WPARAM)first, param);
  // The handler may have destroyed the dialog, so the handle is checked before any further use.
  if (!Peek(dlg)) return nullptr;
  // A nonzero answer asks for focus on the first tab stop; zero means the procedure has dealt with
  // focus itself. A dialog already ended during initialisation gets neither focus nor display.
  if (init && first && Peek(first) && !w->dialog->ended) SetFocus(first);
  if ((t.style & WS_VISIBLE) && !w->dialog->ended) ShowWindow(dlg, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOWNORMAL);
  return dlg;
}

// Writes size only when the resource is found, so callers set it to 0 beforehand.
const void *DialogResource(HINSTANCE inst, LPCWSTR name, size_t *size) {
  HRSRC res = FindResourceW(inst, name, RT_DIALOG);
  if (!res) return nullptr;
  HGLOBAL g = LoadResource(inst, res);
  const void *p = g ? LockResource(g) : nullptr;
  *size = p ? SizeofResource(inst, res) : 0;
  return p;
}

// For these messages the procedure's return value is itself the answer, such as a brush handle or
// a comparison result. For others the answer is read from DWLP_MSGRESULT.
bool IsDlgResultMessage(UINT msg) {
  switch (msg) {
  case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
  case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC: case WM_COMPAREITEM:
  case WM_QUERYDRAGICON: case WM_INITDIALOG:
    return true;
  }
  return false;
}

// Returns the run of siblings that holds ctl, from the nearest WS_GROUP control at or before it up
// to, but excluding, the next one. For A(group), B, C, D(group), asking for C gives A, B, C. The
// result is empty if ctl is not a direct child of dlg.
std::vector<HWND> GroupOf(HWND dlg, HWND ctl) {
  std::vector<HWND> kids;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) kids.push_back(c);
  auto it = std::find(kids.begin(), kids.end(), ctl);
  if (it == kids.end()) return {};
  auto start = it;
  while (start != kids.begin()) {
    WndPtr w = Peek(*start);
    if (w && (w->style & WS_GROUP)) break;
    --start;
  }
  auto stop = it + 1;
  while (stop != kids.end()) {
    WndPtr w = Peek(*stop);
    if (w && (w->style & WS_GROUP)) break;
    ++stop;
  }
  return std::vector<HWND>(start, stop);
}

// The texts of a dialog's visible static controls, one line each: what a
// person would read in it.
std::u16string VisibleStaticText(HWND dlg) {
  std::u16string out;
  WndPtr d = Peek(dlg);
  if (!d) return out;
  std::vector<HWND> kids;
  {
    // The lock covers only the copying of the child list; the loop then works on the copy, and
    // Peek drops children that have gone since.
    std::lock_guard<std::recursive_mutex> g(Lock());
    kids = d->children;
  }
  for (HWND k : kids) {
    WndPtr c = Peek(k);
    if (!c || !(c->style & WS_VISIBLE) || !c->cls || !SameText(c->cls->name, u"Static") || c->text.empty()) continue;
    const DWORD type = c->style & SS_TYPEMASK;
    // Keeps left, centred and right-aligned text plus the simple and no-wrap styles. Icons, frames
    // and the like carry no text to read.
    if (type > SS_RIGHT && type != SS_SIMPLE && type != SS_LEFTNOWORDWRAP) continue;
    if (!out.empty()) out += u'\n';
    out += c->text;
  }
  return out;
}

} // namespace

// Shows the dialog, lets a script step answer it and pumps messages until it has ended. An
// unanswered or still open dialog is reported and closed with IDCANCEL, so the call does not wait
// for input that will not come. Returns -1 if the window no longer exists.
INT_PTR RunModal(HWND dlg, HWND owner, const char *what) {
  WndPtr w = Peek(dlg);
  if (!w) return -1;
  if (!w->dialog) w->dialog = std::make_unique<DialogInfo>();
  // Tells EndDialog to leave the window visible, since this function destroys it itself.
  w->dialog->modal = true;
  // Remembers whether this call is the one disabling the owner. An owner disabled earlier, for
  // example by an outer modal dialog, must stay disabled afterwards.
  bool disabledOwner = owner && IsWindowEnabled(owner);
  if (disabledOwner) EnableWindow(owner, FALSE);
  // Destroying the window without calling EndDialog also counts as an end. EndDialog may already
  // have run during WM_INITDIALOG, in which case showing and pumping are skipped.
  auto ended = [&] { return w->dialog->ended || !Peek(dlg); };
  if (!ended()) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    if (!RunDialogStep(dlg, what)) {
      Fail(std::string("modal ") + what + " " + Describe(dlg) + " opened with no script step to answer it");
      ReportUnanswered(what, w->text, VisibleStaticText(dlg), IDCANCEL);
      if (!ended()) EndDialog(dlg, IDCANCEL);
    }
  }
  while (!ended() && PumpOnce(false)) {
  }
  if (!ended()) {
    Fail(std::string("script step left the modal ") + what + " " + Describe(dlg) + " open");
    EndDialog(dlg, IDCANCEL);
  }
  // Read through w, which still holds the record if the window itself is gone.
  INT_PTR result = w->dialog->result;
  if (disabledOwner && Peek(owner)) {
    // The owner is enabled before the dialog is destroyed, so that activation can return to it
    // instead of passing to another window.
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  if (Peek(dlg)) DestroyWindow(dlg);
  return result;
}

// Reads a template's facts without creating a window. Each output pointer may be null; dlu is in
// dialog units, not pixels. On failure only used may have been written.
bool DialogTemplateInfo(const void *data, size_t size, SIZE *dlu, std::u16string *caption, bool *ex, size_t *used) {
  Template t;
  if (!data || !ParseTemplate(data, size, t, used)) return false;
  if (dlu) *dlu = SIZE{t.cx, t.cy};
  if (caption) *caption = t.title;
  // A successful parse guarantees at least four bytes, so the second word can be read.
  if (ex) *ex = ((const WORD *)data)[1] == 0xFFFF;
  return true;
}

HWND CreateDialogFromTemplate(HINSTANCE inst, const void *data, size_t size, HWND owner, DLGPROC proc, LPARAM param) {
  return CreateFromTemplate(inst, data, size, owner, proc, param);
}

} // namespace plat::user

using namespace plat::user;

extern "C" {

// The size handed on, 1,048,576 bytes, is an upper limit for the reader and not the template's
// real length.
HWND WINAPI CreateDialogIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  // An indirect template carries no size: it is trusted to be well formed.
  return CreateFromTemplate(inst, tmpl, size_t(1) << 20, owner, proc, param);
}

HWND WINAPI CreateDialogParamW(HINSTANCE inst, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  size_t size = 0;
  const void *p = DialogResource(inst, name, &size);
  if (!p) return nullptr;
  return CreateFromTemplate(inst, p, size, owner, proc, param);
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  // The top-level ancestor serves as owner, because disabling only a child control would leave the
  // rest of its window usable during the modal run.
  HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  HWND dlg = CreateFromTemplate(inst, tmpl, size_t(1) << 20, root, proc, param);
  if (!dlg) return -1;
  return RunModal(dlg, root, "dialog");
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE inst, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  size_t size = 0;
  const void *p = DialogResource(inst, name, &size);
  if (!p) return -1;
  HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  HWND dlg = CreateFromTemplate(inst, p, size, root, proc, param);
  if (!dlg) return -1;
  return RunModal(dlg, root, "dialog");
}

// Records the result and raises the ended flag but destroys nothing, so the dialog procedure can
// go on using its window after the call. RunModal sees the flag and does the cleanup; a dialog not
// marked modal is just hidden.
BOOL WINAPI EndDialog(HWND h, INT_PTR result) {
  WndPtr w = Get(h);
  if (!w) return FALSE;
  if (!w->dialog) w->dialog = std::make_unique<DialogInfo>();
  w->dialog->ended = true;
  w->dialog->result = result;
  if (!w->dialog->modal) ShowWindow(h, SW_HIDE);
  return TRUE;
}

// The application's procedure sees each message first. A nonzero return means handled; zero falls
// through to the defaults below.
LRESULT WINAPI DefDlgProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WndPtr w = Peek(h);
  if (!w) return 0;
  DLGPROC proc = nullptr;
  // The check requires room for the whole set of dialog slots, up to and including DWLP_USER,
  // before the procedure slot is read.
  if (w->extra.size() >= DWLP_USER + sizeof(LONG_PTR)) proc = (DLGPROC)GetWindowLongPtrW(h, DWLP_DLGPROC);
  if (proc) {
    // DWLP_MSGRESULT is left as it is: a procedure may set it, then do work
    // that sends it other messages, then return TRUE.
    INT_PTR r = proc(h, msg, wp, lp);
    // The procedure may have destroyed the window, and DWLP_MSGRESULT can then no longer be read.
    if (!Peek(h)) return r;
    if (r) return IsDlgResultMessage(msg) ? r : GetWindowLongPtrW(h, DWLP_MSGRESULT);
  }
  DialogInfo *d = w->dialog.get();
  switch (msg) {
  case WM_INITDIALOG: return 0;
  case WM_ERASEBKGND: {
    // Sent as a message so the dialog procedure can supply its own brush; a null answer selects
    // the standard dialog face colour.
    HBRUSH b = (HBRUSH)SendMessageW(h, WM_CTLCOLORDLG, wp, (LPARAM)h);
    RECT r;
    GetClientRect(h, &r);
    FillRect((HDC)wp, &r, b ? b : GetSysColorBrush(COLOR_3DFACE));
    return 1;
  }
  case WM_SETFONT:
    if (d) d->font = (HFONT)wp;
    return 0;
  case WM_GETFONT: return d ? (LRESULT)d->font : 0;
  case WM_CLOSE: {
    HWND cancel = GetDlgItem(h, IDCANCEL);
    // Closing is passed on as a Cancel click, so the procedure decides whether the dialog ends. A
    // disabled Cancel button blocks it; with no such button the command is still sent, with a null
    // control handle.
    if (!cancel || IsWindowEnabled(cancel)) SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)cancel);
    return 0;
  }
  case DM_GETDEFID: return d ? MAKELRESULT(d->defId, DC_HASDEFID) : 0;
  case DM_SETDEFID:
    if (d) d->defId = INT(wp);
    return TRUE;
  case WM_ACTIVATE:
    if (LOWORD(wp) != WA_INACTIVE) {
      HWND f = GetFocus();
      // Focus already inside the dialog is left alone; otherwise each activation would throw the
      // user back to the first control.
      if (!f || (f != h && !IsChild(h, f))) {
        HWND first = FirstTabItem(h);
        if (first) SetFocus(first);
      }
    }
    return 0;
  case WM_NCDESTROY:
    // The font made from the template belongs to the dialog and is released here. Clearing the
    // handle and the flag keeps it from being deleted twice.
    if (d && d->ownsFont && d->font) {
      DeleteObject(d->font);
      d->font = nullptr;
      d->ownsFont = false;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Searches direct children in sibling order, so with duplicate ids the first one wins. Most item
// helpers below go through this lookup and inherit its error code.
HWND WINAPI GetDlgItem(HWND dlg, INT id) {
  if (!Get(dlg)) return nullptr;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    WndPtr w = Peek(c);
    if (w && INT(w->id) == id) return c;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

INT WINAPI GetDlgCtrlID(HWND h) {
  WndPtr w = Get(h);
  if (!w || !(w->style & WS_CHILD)) return 0;
  return INT(w->id);
}

LRESULT WINAPI SendDlgItemMessageW(HWND dlg, INT id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageW(c, msg, wp, lp) : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND dlg, INT id, LPCWSTR s) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextW(c, s) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND dlg, INT id, LPWSTR buf, INT max) {
  // Emptied first so the caller gets an empty string, not stale contents, when the control is
  // missing.
  if (buf && max > 0) buf[0] = 0;
  HWND c = GetDlgItem(dlg, id);
  return c ? UINT(GetWindowTextW(c, buf, max)) : 0;
}

// The same bits print differently by sign: 0xFFFFFFFF gives "-1" when signed and "4294967295" when
// not. The longest text is 11 characters, which fits the buffer.
BOOL WINAPI SetDlgItemInt(HWND dlg, INT id, UINT value, BOOL isSigned) {
  char buf[16];
  if (isSigned) snprintf(buf, sizeof buf, "%d", INT(value));
  else snprintf(buf, sizeof buf, "%u", value);
  std::u16string s(buf, buf + strlen(buf));
  return SetDlgItemTextW(dlg, id, s.c_str());
}

// Accepts spaces, an optional sign when isSigned, digits and spaces, and nothing else. " -12 "
// read as signed gives 0xFFFFFFF4, while "12a", or "-1" read as unsigned, fails. Failure returns
// 0, so translated is what separates it from a real zero.
UINT WINAPI GetDlgItemInt(HWND dlg, INT id, BOOL *translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND c = GetDlgItem(dlg, id);
  if (!c) return 0;
  std::u16string s = TextOf(c);
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool neg = false;
  if (isSigned && i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  size_t digits = 0;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++digits) {
    v = v * 10 + (s[i] - u'0');
    // Stopping as soon as the value passes 32 bits keeps v far from overflowing, however many
    // digits follow.
    if (v > 0xFFFFFFFFLL) return 0;
  }
  while (i < s.size() && s[i] == u' ') ++i;
  if (!digits || i != s.size()) return 0;
  if (neg) v = -v;
  if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : v > 0xFFFFFFFFLL) return 0;
  if (translated) *translated = TRUE;
  return UINT(uint32_t(int64_t(v)));
}

BOOL WINAPI CheckDlgButton(HWND dlg, INT id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dlg, INT id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? UINT(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

// Checks one id and clears the others in the range first to last. Ids without a control are
// skipped, and a check value outside the range clears them all.
BOOL WINAPI CheckRadioButton(HWND dlg, INT first, INT last, INT check) {
  if (!Get(dlg)) return FALSE;
  for (INT id = first; id <= last; ++id)
    if (HWND c = GetDlgItem(dlg, id)) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL prev) {
  std::vector<HWND> kids;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    WndPtr w = Peek(c);
    // The starting control is kept even if it is not a tab stop, because its place in the order is
    // needed to find its neighbour.
    if ((w && (w->style & WS_TABSTOP) && CanTakeFocus(c)) || c == ctl) kids.push_back(c);
  }
  if (kids.empty()) return nullptr;
  auto it = std::find(kids.begin(), kids.end(), ctl);
  // A null or nested starting control has no place in the list, so the search begins at the near
  // end for its direction.
  if (it == kids.end()) return prev ? kids.back() : kids.front();
  size_t i = size_t(it - kids.begin()), n = kids.size();
  for (size_t k = 1; k <= n; ++k) {
    // Adding n before subtracting keeps the unsigned index from wrapping. With n = 4, i = 0 and
    // prev set, k = 1 gives (0 + 4 - 1) % 4 = 3, the last item. The control itself is returned
    // when it is the sole candidate.
    HWND c = kids[(prev ? i + n - k : i + k) % n];
    if (c != ctl || k == n) return c;
  }
  return ctl;
}

// Moves within the control's group and wraps at its ends, passing over hidden and disabled
// members. WS_TABSTOP plays no part, and ctl comes back if no other member qualifies.
HWND WINAPI GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL prev) {
  std::vector<HWND> g = GroupOf(dlg, ctl);
  if (g.empty()) return nullptr;
  auto it = std::find(g.begin(), g.end(), ctl);
  size_t i = size_t(it - g.begin()), n = g.size();
  for (size_t k = 1; k <= n; ++k) {
    HWND c = g[(prev ? i + n - k : i + k) % n];
    if (CanTakeFocus(c)) return c;
  }
  return ctl;
}

BOOL WINAPI MapDialogRect(HWND dlg, LPRECT r) {
  WndPtr w = Get(dlg);
  if (!w || !r) return FALSE;
  // A window without dialog data is mapped with the same 8 by 16 units that a failed font
  // measurement gives.
  SIZE base = w->dialog ? w->dialog->baseUnits : SIZE{8, 16};
  *r = RECT{MulDiv(r->left, base.cx, 4), MulDiv(r->top, base.cy, 8), MulDiv(r->right, base.cx, 4),
            MulDiv(r->bottom, base.cy, 8)};
  return TRUE;
}

// Measured once for the system font and then kept; the width is in the low word and the height in
// the high word. A dialog with its own font needs MapDialogRect instead.
LONG WINAPI GetDialogBaseUnits(void) {
  static SIZE base = BaseUnitsOf(nullptr);
  return MAKELONG(WORD(base.cx), WORD(base.cy));
}

// Returns TRUE once the message has been dealt with, either as a keyboard command or by
// dispatching it here, so the caller must not dispatch it again. FALSE means it belongs to some
// other window.
BOOL WINAPI IsDialogMessageW(HWND dlg, LPMSG m) {
  if (!m || !dlg || (m->hwnd != dlg && !IsChild(dlg, m->hwnd))) return FALSE;
  if (m->message == WM_KEYDOWN) {
    // The control is asked which keys it wants, so that one handling Tab or Enter itself receives
    // them through the normal dispatch below.
    LRESULT code = SendMessageW(m->hwnd, WM_GETDLGCODE, m->wParam, (LPARAM)m);
    switch (m->wParam) {
    case VK_TAB:
      if (!(code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))) {
        HWND next = GetNextDlgTabItem(dlg, GetFocus(), GetKeyState(VK_SHIFT) < 0);
        if (next) SetFocus(next);
        // Returning before TranslateMessage means no WM_CHAR for the Tab reaches a control.
        return TRUE;
      }
      break;
    case VK_ESCAPE:
      if (!(code & DLGC_WANTALLKEYS)) {
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDCANCEL));
        return TRUE;
      }
      break;
    case VK_RETURN:
      if (!(code & DLGC_WANTALLKEYS)) {
        HWND f = GetFocus();
        LRESULT fc = f ? SendMessageW(f, WM_GETDLGCODE, 0, 0) : 0;
        // Enter presses the focused push button if there is one, otherwise the dialog's default
        // id. If the chosen button is disabled, nothing is sent but the key is still used up.
        INT id = (fc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) ? GetDlgCtrlID(f)
                                                                    : LOWORD(SendMessageW(dlg, DM_GETDEFID, 0, 0));
        HWND b = GetDlgItem(dlg, id);
        if (!b || IsWindowEnabled(b)) SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)b);
        return TRUE;
      }
      break;
    }
  }
  TranslateMessage(m);
  DispatchMessageW(m);
  return TRUE;
}

} // extern "C"
