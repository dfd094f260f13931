// Printer device contexts: the printer's driver loaded as GDI loads it (the
// user-interface library for the document events, the graphics library for
// the PDEV and its surface), documents and pages through the spooler, the
// escapes, and the DC's drawing kept per page and played to the driver's DDI
// entries at the page end (once, or band by band).
#include "eng_dispatch.h"
#include "eng_font.h"
#include "nls.h"
#include <cstring>
#include <map>

namespace plat::gdi {
namespace {
namespace eng = plat::eng;

// Copies the text, so the result stays valid when the caller's buffer changes; passing .data() of
// the copy later gives the spooler and the driver a writable string.
std::u16string Str16(LPCWSTR s) { return std::u16string(plat::View(s)); }

// A brush of the DC as it was when a call was made.
struct BrushState {
  // BS_NULL is the state for no brush at all. BrushOf leaves it in place for a null Brush, and the
  // drawing methods test for it before they record a fill.
  UINT style = BS_NULL;
  COLORREF color = 0;
  ULONG_PTR hatch = 0;
  std::shared_ptr<Bitmap> pattern;
  COLORREF text = 0, bk = 0xFFFFFF;
  bool transparent = false;
};
struct PenState {
  bool none = true;
  COLORREF color = 0;
  double width = 0;  // device pixels
};
// The rest of the DC state a page operation needs.
struct DrawState {
  std::optional<Rgn> clip;
  int rop2 = R2_COPYPEN;
  int polyFill = ALTERNATE;
  POINT brushOrg{0, 0};
  int stretch = BLACKONWHITE;
  COLORREF text = 0, bk = 0xFFFFFF;
  int bkMode = OPAQUE;
};

// Resolves the brush to plain values now, because the DC may select another brush or change its
// colours before the page is played. The text and background colours are filled in even without a
// brush. A DC brush counts as solid and takes its colour from the DC state rather than from the
// object.
BrushState BrushOf(const DC &dc, const Brush *b) {
  BrushState s;
  s.text = ResolveColor(dc, dc.st.text);
  s.bk = ResolveColor(dc, dc.st.bk);
  s.transparent = dc.st.bkMode == TRANSPARENT;
  if (!b) return s;
  s.style = b->dcBrush ? BS_SOLID : b->style;
  s.color = ResolveColor(dc, b->dcBrush ? dc.st.dcBrush : b->color);
  s.hatch = b->hatch;
  s.pattern = b->pattern;
  return s;
}

// A missing pen and PS_NULL both give none = true. The width is scaled to device units by the x
// scale alone, and it may come out as 0 or a fraction; Figures decides later whether that counts
// as a wide pen.
PenState PenOf(const DC &dc) {
  PenState p;
  const Pen *pen = dc.st.pen.get();
  if (!pen || pen->style == PS_NULL) return p;
  p.none = false;
  p.color = ResolveColor(dc, pen->dcPen ? dc.st.dcPen : pen->color);
  p.width = ScaleX(dc.st, pen->width);
  return p;
}

// Copies what a recorded operation needs by value. The operations run at the page end, when the
// DC's clip, mix mode and colours may already be different.
DrawState StateOf(const DC &dc) {
  DrawState s;
  s.clip = dc.st.clip;
  s.rop2 = dc.st.rop2;
  s.polyFill = dc.st.polyFill;
  s.brushOrg = dc.st.brushOrg;
  s.stretch = dc.st.stretch;
  s.text = ResolveColor(dc, dc.st.text);
  s.bk = ResolveColor(dc, dc.st.bk);
  s.bkMode = dc.st.bkMode;
  return s;
}

// Prefers the palette of the surface being drawn on, and falls back to the device's when the
// SURFOBJ has no engine surface behind it. Colours must be translated for the actual target of the
// call.
const eng::Palette &PalOf(SURFOBJ *so, eng::Device &d) {
  eng::Surface *s = eng::SurfaceOf(so);
  return s ? s->Pal() : d.Pal();
}

// Returns null for BS_NULL, for a style not listed here and for a pattern brush without a bitmap.
// Figures and FillRegion treat null as a failed drawing, while Blt passes a null BRUSHOBJ on.
std::unique_ptr<eng::Brush> MakeBrush(const BrushState &b, eng::Device &d, SURFOBJ *so) {
  const eng::Palette &pal = PalOf(so, d);
  std::unique_ptr<eng::Brush> out;
  switch (b.style) {
  case BS_SOLID: out = eng::MakeSolidBrush(b.color, pal); break;
  case BS_HATCHED: out = eng::MakeHatchBrush(ULONG(b.hatch), b.color, b.bk, pal); break;
  case BS_PATTERN:
  case BS_DIBPATTERN:
    if (b.pattern) out = eng::MakePatternBrush(*b.pattern, b.text, b.bk, pal);
    break;
  default: break;
  }
  // The brush keeps plain pointers to the device and the target surface, so it must not outlive
  // the operation that made it. That is why brushes are built anew during playback instead of
  // being kept with the recorded state.
  if (out) {
    out->dev = &d;
    out->target = so;
  }
  return out;
}

// Foreground mix in the low byte, background (hatch gaps, mono pattern
// index 1) in the next: left alone when the DC's background is transparent.
MIX FillMix(const BrushState &b, const DrawState &s) {
  // With R2_COPYPEN (13) a solid brush gives 0x0D0D. A hatch brush on a transparent background
  // gives 0x0B0D, because R2_NOP (11) goes into the high byte and the gaps between the lines stay
  // as they were.
  bool twoColour = b.style == BS_HATCHED || (b.pattern && b.pattern->Mono());
  int back = twoColour && b.transparent ? R2_NOP : s.rop2;
  return MIX(s.rop2 | (back << 8));
}

// The clip of a call in the coordinates of a band at org; null when nothing
// of it lies in the band.
std::unique_ptr<eng::Clip> ClipAt(const std::optional<Rgn> &clip, POINTL org, SIZEL size) {
  // No clip region means the whole band may be painted. This differs from an empty region, which
  // ends in the null result below and makes the caller skip the operation.
  if (!clip) return eng::MakeClip(nullptr, size);
  Rgn r = *clip;
  // Moves the page clip into band coordinates and cuts it to the band. For a band at y = 1000 that
  // is 500 high, a clip from 900 to 1200 becomes -100 to 200 and then 0 to 200.
  r.Offset(-org.x, -org.y);
  r = Rgn::Combine(r, Rgn::FromRect(0, 0, size.cx, size.cy), RGN_AND);
  if (r.Empty()) return nullptr;
  return eng::MakeClip(&r, size);
}

// Builds a driver path from page coordinates, relative to the band's origin. Figures with fewer
// than minPoints points are left out: filling asks for 1, stroking for 2, and the background of
// turned text for 3.
std::unique_ptr<eng::Path> MakePath(const std::vector<PathFigure> &figs, POINTL org, size_t minPoints) {
  auto p = std::make_unique<eng::Path>();
  // The origin is subtracted before the conversion to 28.4 fixed point. With the band at y = 1000,
  // a point at 1500.5 becomes 500.5, which is 8008 in sixteenths of a pixel.
  auto fix = [&](PointF q) { return POINTFIX{eng::ToFix(q.x - org.x), eng::ToFix(q.y - org.y)}; };
  for (auto &f : figs) {
    if (f.pts.size() < minPoints || f.pts.empty()) continue;
    eng::Figure g;
    g.start = fix(f.pts[0]);
    for (size_t i = 1; i < f.pts.size(); ++i) g.segs.push_back(eng::Figure::Seg{false, {fix(f.pts[i])}});
    g.closed = f.closed;
    p->figs.push_back(std::move(g));
  }
  // Finish comes after the last figure has been added; Figures reads cCurves of the finished path
  // to see whether there is anything to stroke.
  p->Finish();
  return p;
}

// Returns the driver's entry when the surface belongs to a device and has the hook flag set.
// Otherwise the result is null, and the caller goes to the engine's own routine.
template <class F> F Hooked(SURFOBJ *so, FLONG hook, ULONG index) {
  eng::Surface *s = eng::SurfaceOf(so);
  if (!s || !s->dev || !(s->hooks & hook)) return nullptr;
  return s->dev->Fn<F>(index);
}

// Paints the pixels of shape (band coordinates) inside the clip.
bool PaintShape(SURFOBJ *so, const Rgn &shape, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *org, MIX mix) {
  // The fallback for shapes the driver cannot fill or stroke itself: the shape becomes the clip of
  // a plain paint call. An empty intersection is a success, since there is nothing to draw in this
  // band.
  Rgn area = Rgn::Combine(shape, eng::ClipArea(pco, so->sizlBitmap), RGN_AND);
  if (area.Empty()) return true;
  auto clip = eng::MakeClip(&area, so->sizlBitmap);
  return eng::DispatchPaint(so, &clip->co, pbo, org, mix);
}

// Sets the error last and returns SP_ERROR, so that a caller can write "return Fail(e)" after
// clean-up calls which may have changed the last error.
int Fail(DWORD error) {
  SetLastError(error);
  return SP_ERROR;
}

// The error a driver entry that failed left, or ERROR_CAN_NOT_COMPLETE when
// it left none (the last error is cleared before the call).
DWORD DriverError() {
  DWORD e = GetLastError();
  return e != ERROR_SUCCESS ? e : ERROR_CAN_NOT_COMPLETE;
}

// The error a refused document event reports: the library's reason (the
// last error is cleared before each event), or ERROR_CANCELLED when it gave
// none.
DWORD RefusalError() {
  DWORD e = GetLastError();
  return e != ERROR_SUCCESS ? e : ERROR_CANCELLED;
}

// Source pixels of a transfer, taken when the call is made (0x00RRGGBB).
struct SourcePixels {
  // Held through a shared_ptr by the recorded operation. EndPage copies the operations when it
  // wraps them, and the shared pointer keeps the pixels from being copied along.
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
};

class PrinterDC final : public DrawSink, public std::enable_shared_from_this<PrinterDC> {
public:
  ~PrinterDC() override { Release(); }

  HDC Open(LPCWSTR device, const DEVMODEW *callerDm, bool infoOnly);
  void Deleting(HDC hdc) override;

  int StartDoc(HDC hdc, const DOCINFOW *di);
  int StartPage(HDC hdc);
  int EndPage(HDC hdc);
  int EndDoc(HDC hdc);
  int AbortDoc(HDC hdc);
  HDC Reset(const DCPtr &dc, HDC hdc, const DEVMODEW *dm);
  int Escape(HDC hdc, int code, int cbIn, const void *in, int cbOut, void *out, bool sizedOut);

  bool Figures(DC &dc, const std::vector<PathFigure> &figs, bool fill, bool stroke) override;
  bool FillRegion(DC &dc, const Rgn &rgn, const Brush *brush, bool useRop2) override;
  bool Blt(DC &dc, int x, int y, int w, int h, const BltSource *src, DWORD rop) override;
  bool DrawText(DC &dc, const Text &t) override;
  bool DeviceText(DC &dc, PointF ref, UINT options, const RECT *opaque, const WCHAR *text, UINT count, const INT *dx,
                  bool &handled) override;

  bool inDoc = false;

private:
  HANDLE printer_ = nullptr;
  // The user-interface library must stay loaded as long as event_ is used, because event_ points
  // into it. Release clears both together.
  HMODULE ui_ = nullptr;
  PFN_DrvDocumentEvent event_ = nullptr;
  std::u16string name_, driverName_, driverPath_;
  std::unique_ptr<eng::Device> dev_;
  bool info_ = false;
  // inPage_ gates drawing and page ends. aborting_ is read by the device's aborted callback, so
  // that a page being played can learn that the document was given up.
  bool inPage_ = false, aborting_ = false;
  // The spooler's job number while a document is open, otherwise 0. JobGone takes 0 to mean that
  // there is no job to ask about.
  DWORD job_ = 0;
  std::u16string docName_;
  // The current page in the order it was drawn. An operation takes the target surface and the
  // origin of the band on the page, and may run once for each band, so it must not change what it
  // captured.
  std::vector<eng::PageOp> ops_;
  std::map<std::string, std::shared_ptr<eng::Font>> fonts_;  // by the bytes of the realised font
  // The device's own fonts, asked of the driver when text first needs them.
  struct DeviceFace {
    // The metrics and the glyph set are pointers obtained from the driver for the current PDEV.
    // They are forgotten before that PDEV is disabled, in Reset as well as in Release.
    IFIMETRICS *ifi = nullptr;
    std::u16string family;
    FD_GLYPHSET *glyphs = nullptr;
    bool treeAsked = false;
  };
  std::vector<DeviceFace> faces_;
  bool facesAsked_ = false;
  std::map<std::tuple<ULONG, double, LONG>, std::shared_ptr<eng::Font>> deviceFonts_;  // face, em, escapement
  ULONG FindFace(const WCHAR *name);
  void RecordText(const DrawState &ds, const Text &t, std::shared_ptr<eng::Font> font);
  SURFOBJ stub_{};

  // Sends one document event to the user-interface library. Without the entry point the event
  // counts as accepted. The last error is cleared first, so that RefusalError can tell a reason
  // given by the library from an older error.
  int Event(HDC hdc, int esc, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out) {
    if (!event_) return DOCUMENTEVENT_SUCCESS;
    SetLastError(ERROR_SUCCESS);
    return event_(printer_, hdc, esc, cbIn, in, cbOut, out);
  }
  // Gives the driver a SURFOBJ in any state of the DC. Before a surface exists, or for an
  // information DC, a stub carries the PDEV and device handles. The stub is a member that is
  // rebuilt on the next such call, so the pointer should not be kept.
  SURFOBJ *So() {
    eng::Surface *s = dev_ && dev_->hsurf ? eng::SurfaceFrom(dev_->hsurf) : nullptr;
    if (s) return &s->so;
    stub_ = SURFOBJ{};
    stub_.dhpdev = dev_ ? dev_->dhpdev : nullptr;
    stub_.hdev = dev_ ? eng::HdevOf(dev_.get()) : nullptr;
    stub_.iType = STYPE_DEVICE;
    return &stub_;
  }
  std::unique_ptr<eng::Device> EnableDevice(std::unique_ptr<eng::Device> d, DEVMODEW *dm);
  bool JobGone();
  // Guards the drawing methods: outside StartPage and EndPage nothing may be recorded, since
  // StartPage clears the list and the drawing would be lost.
  bool Drawing() {
    if (inPage_) return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  void Release();
  Caps CapsOf() const;
};

// Translates the driver's GDIINFO for the DC. One bit on four planes gives 4 bits per pixel, and a
// plane count of 0 is taken as 1. A resolution of 0 becomes 300, so that code dividing by it or
// scaling with it has a usable number.
Caps PrinterDC::CapsOf() const {
  const GDIINFO &g = dev_->gdi;
  Caps c;
  c.technology = INT(g.ulTechnology);
  c.horzRes = INT(g.ulHorzRes);
  c.vertRes = INT(g.ulVertRes);
  c.bitsPixel = INT(g.cBitsPixel * (g.cPlanes ? g.cPlanes : 1));
  c.logPixelsX = g.ulLogPixelsX ? INT(g.ulLogPixelsX) : 300;
  c.logPixelsY = g.ulLogPixelsY ? INT(g.ulLogPixelsY) : 300;
  c.physWidth = g.szlPhysSize.cx;
  c.physHeight = g.szlPhysSize.cy;
  c.physOffX = g.ptlPhysOffset.x;
  c.physOffY = g.ptlPhysOffset.y;
  return c;
}

// Asks the spooler whether the job was deleted, for instance by the user in the queue window. The
// first call with no buffer fetches the size. Any failure other than a short buffer also counts as
// gone, because the job can no longer be read.
bool PrinterDC::JobGone() {
  if (!job_) return false;
  DWORD need = 0;
  if (!GetJobW(printer_, job_, 1, nullptr, 0, &need) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return true;
  std::vector<BYTE> buf(need ? need : sizeof(JOB_INFO_1W));
  if (!GetJobW(printer_, job_, 1, buf.data(), DWORD(buf.size()), &need)) return true;
  return (reinterpret_cast<JOB_INFO_1W *>(buf.data())->Status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0;
}

// PDEV (and, for a DC, its surface) of a loaded driver; null on failure with
// the driver's PDEV gone again.
std::unique_ptr<eng::Device> PrinterDC::EnableDevice(std::unique_ptr<eng::Device> d, DEVMODEW *dm) {
  if (!d) return nullptr;
  // The callback captures this without owning it. That works because the device belongs to this
  // object and is destroyed in Release at the latest.
  d->aborted = [this] { return aborting_ || JobGone(); };
  if (!eng::EnablePdev(*d, dm, name_.c_str(), printer_)) return nullptr;
  if (!info_ && !eng::EnableSurface(*d)) {
    // The error is kept across the clean-up, since disabling the PDEV calls the driver, which may
    // change the last error.
    DWORD e = GetLastError();
    eng::DisableSurfaceAndPdev(*d);
    SetLastError(e);
    return nullptr;
  }
  return d;
}

// Opens the printer, loads both driver libraries, lets the library choose the DEVMODE, then
// enables the device and makes the DC. An early return leaves what was opened in the members, and
// the destructor gives it back through Release.
HDC PrinterDC::Open(LPCWSTR device, const DEVMODEW *callerDm, bool infoOnly) {
  info_ = infoOnly;
  name_ = Str16(device);
  if (!OpenPrinterW(const_cast<LPWSTR>(device), &printer_, nullptr)) {
    // Makes sure that Release does not close a handle which was never opened.
    printer_ = nullptr;
    return nullptr;
  }
  DWORD need = 0;
  // The first call is expected to fail and serves to learn the size. If need stays 0 there is no
  // driver to load, and the method gives up.
  GetPrinterDriverW(printer_, nullptr, 3, nullptr, 0, &need);
  std::vector<BYTE> buf(need ? need : 1);
  if (!need || !GetPrinterDriverW(printer_, nullptr, 3, buf.data(), need, &need)) return nullptr;
  auto *di = reinterpret_cast<DRIVER_INFO_3W *>(buf.data());
  driverName_ = Str16(di->pName);
  driverPath_ = Str16(di->pDriverPath);
  ui_ = LoadLibraryW(di->pConfigFile);
  if (!ui_) return nullptr;
  event_ = reinterpret_cast<PFN_DrvDocumentEvent>(reinterpret_cast<void *>(GetProcAddress(ui_, "DrvDocumentEvent")));

  // The user-interface library gives the DEVMODE the DC prints with.
  DOCEVENT_CREATEDCPRE pre{driverName_.data(), name_.data(), const_cast<DEVMODEW *>(callerDm), infoOnly};
  DEVMODEW *dm = nullptr;
  if (Event(nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof dm, &dm) == DOCUMENTEVENT_FAILURE) {
    SetLastError(RefusalError());
    return nullptr;
  }
  // The library's DEVMODE wins over the caller's. When it returns none, the caller's is used, and
  // that may be null as well.
  DEVMODEW *use = dm ? dm : const_cast<DEVMODEW *>(callerDm);
  dev_ = EnableDevice(eng::LoadDriver(driverPath_.c_str()), use);
  HDC hdc = nullptr;
  if (dev_) {
    // The DC becomes an owner of this object through its sink, so the PrinterDC lives on after
    // CreatePrinterDC drops its pointer. shared_from_this requires that the object was made by
    // make_shared, as it is there.
    hdc = MakeSurfaceDC(nullptr, POINT{0, 0}, RECT{0, 0, 0, 0}, CapsOf());
    DCFrom(hdc)->sink = shared_from_this();
  }
  // The post event comes in any case; a null DEVMODE pointer tells of failure.
  DWORD err = GetLastError();
  DEVMODEW *post = hdc ? dm : nullptr;
  Event(hdc, DOCUMENTEVENT_CREATEDCPOST, sizeof post, &post, 0, nullptr);
  if (!hdc) SetLastError(err ? err : ERROR_INVALID_PARAMETER);
  return hdc;
}

// Takes things down in reverse order of use: recorded operations and fonts first, then the surface
// and PDEV, then the printer handle, and the library last. Handles are cleared as they are closed,
// so a second run, from the destructor after Deleting, does nothing.
void PrinterDC::Release() {
  ops_.clear();
  fonts_.clear();
  deviceFonts_.clear();
  faces_.clear();
  if (dev_) eng::DisableSurfaceAndPdev(*dev_);
  dev_.reset();
  if (printer_) ClosePrinter(printer_);
  printer_ = nullptr;
  if (ui_) FreeLibrary(ui_);
  ui_ = nullptr;
  event_ = nullptr;
}

void PrinterDC::Deleting(HDC hdc) {
  // Keeps the object alive until the method ends, even if the DC lets go of its sink during the
  // calls below.
  auto keep = shared_from_this();
  // An open document is aborted, not ended, so an unfinished job is not printed. This comes before
  // the DELETEDC event and before Release, because AbortDoc still needs the device and the printer
  // handle.
  if (inDoc) AbortDoc(hdc);
  Event(hdc, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
  Release();
}

int PrinterDC::StartDoc(HDC hdc, const DOCINFOW *di) {
  if (info_ || inDoc || !di) return Fail(ERROR_INVALID_PARAMETER);
  // The library may rename the document in the caller's record; it puts the
  // caller's name back at STARTDOCPOST.
  DOCINFOW *pdi = const_cast<DOCINFOW *>(di);
  if (Event(hdc, DOCUMENTEVENT_STARTDOC, sizeof pdi, &pdi, 0, nullptr) == DOCUMENTEVENT_FAILURE)
    return Fail(RefusalError());
  // Read after the event, so that a name changed by the library is the one used for the job. The
  // member keeps it for Reset, which must start the document again on the new PDEV.
  docName_ = Str16(di->lpszDocName);
  std::u16string output = Str16(di->lpszOutput);
  // The job's data type: the caller's when it names one, else "RAW".
  std::u16string datatype = di->lpszDatatype && *di->lpszDatatype ? Str16(di->lpszDatatype) : u"RAW";
  DOC_INFO_1W d1{docName_.data(), di->lpszOutput ? output.data() : nullptr, datatype.data()};
  DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&d1));
  if (!job) {
    DWORD e = GetLastError();
    Event(hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr);
    SetLastError(e);
    return SP_ERROR;
  }
  // The state is set before the driver's entry is called: AbortDoc works only with inDoc set, and
  // it is needed if that entry fails. Clearing aborting_ keeps an earlier aborted document from
  // stopping this one.
  job_ = job;
  aborting_ = false;
  inDoc = true;
  auto start = dev_->Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
  if (start && !start(So(), docName_.data(), job_)) {
    // Saved because AbortDoc calls the library, the driver and the spooler, any of which may
    // replace the driver's reason.
    DWORD e = GetLastError();
    AbortDoc(hdc);
    SetLastError(e ? e : ERROR_CAN_NOT_COMPLETE);
    return SP_ERROR;
  }
  DWORD id = job;
  if (Event(hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof id, &id, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
    const DWORD e = RefusalError();
    // The library may have aborted the document itself during the event. The test avoids a second
    // abort, which would only fail.
    if (inDoc) AbortDoc(hdc);
    return Fail(e);
  }
  // The event may succeed and still have aborted the document from inside. In that case the job
  // number is no longer valid and must not be returned.
  return inDoc ? int(job) : SP_ERROR;
}

// The order is library, driver, spooler. Drawing is opened last, with an empty list, so a start
// that fails on the way leaves the document open but with no page.
int PrinterDC::StartPage(HDC hdc) {
  if (!inDoc || inPage_) return Fail(ERROR_INVALID_PARAMETER);
  if (Event(hdc, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
    const DWORD e = RefusalError();
    if (inDoc) AbortDoc(hdc);
    return Fail(e);
  }
  if (!inDoc) {  // aborted from inside the event
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  auto start = dev_->Fn<PFN_DrvStartPage>(INDEX_DrvStartPage);
  SetLastError(ERROR_SUCCESS);
  if (start && !start(So())) return Fail(DriverError());
  StartPagePrinter(printer_);
  ops_.clear();
  inPage_ = true;
  return 1;
}

int PrinterDC::EndPage(HDC hdc) {
  // A refusal by the library below returns with inPage_ still set, so the page and its recorded
  // drawing stay as they are.
  if (!inPage_) return Fail(ERROR_INVALID_PARAMETER);
  // The library may still draw on the page and send escapes.
  if (Event(hdc, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE) return Fail(RefusalError());
  if (!inPage_) return Fail(ERROR_PRINT_CANCELLED);
  // Cleared before playback, so that drawing calls made from now on are refused and cannot add to
  // the list being played.
  inPage_ = false;
  // A drawing that fails does not keep the rest of the page from the
  // driver; the page end reports the first one's reason.
  bool drawn = true;
  DWORD drawError = ERROR_SUCCESS;
  std::vector<eng::PageOp> ops;
  for (auto &op : ops_)
    ops.push_back([&drawn, &drawError, op](SURFOBJ *so, POINTL org) {
      SetLastError(ERROR_SUCCESS);
      if (!op(so, org) && drawn) {
        drawn = false;
        drawError = DriverError();
      }
      return true;
    });
  SetLastError(ERROR_SUCCESS);
  bool ok = eng::PlayPage(*dev_, ops);
  // The driver's reason (a full disk, say) is what the caller learns.
  DWORD error = !drawn ? drawError : ok ? ERROR_SUCCESS : DriverError();
  ops_.clear();
  EndPagePrinter(printer_);
  if (!ok || !drawn) return Fail(error);
  return 1;
}

// Closes an open page, then asks the library, then ends the document in the driver and finally in
// the spooler. A failed page is remembered in ok: the document is still ended, but the caller gets
// SP_ERROR.
int PrinterDC::EndDoc(HDC hdc) {
  if (!inDoc) return Fail(ERROR_INVALID_PARAMETER);
  bool ok = true;
  if (inPage_) ok = EndPage(hdc) > 0;
  // The library can abort the document from inside an event, so the state is tested again after
  // each step that sends one before the document end.
  if (!inDoc) return SP_ERROR;
  if (Event(hdc, DOCUMENTEVENT_ENDDOCPRE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
    const DWORD e = RefusalError();
    if (inDoc) AbortDoc(hdc);
    return Fail(e);
  }
  if (!inDoc) return SP_ERROR;
  auto end = dev_->Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
  DWORD error = ERROR_SUCCESS;
  if (end && !end(So(), 0)) {
    // The driver could not end the document: the job is not whole, so it
    // is aborted rather than printed.
    error = GetLastError();
    AbortPrinter(printer_);
    ok = false;
  } else if (!EndDocPrinter(printer_)) {
    // The spooler could not take the job as whole: it is aborted as well,
    // so that it neither prints when the DC goes nor stays in the queue.
    error = GetLastError();
    AbortPrinter(printer_);
    ok = false;
  } else if (!ok) {
    error = GetLastError();
  }
  // Cleared before the ENDDOCPOST event, so the library already sees the document as closed and an
  // abort sent from inside the event is refused.
  inDoc = inPage_ = false;
  job_ = 0;
  Event(hdc, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr);
  if (!ok) {
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_CAN_NOT_COMPLETE);
    return SP_ERROR;
  }
  return 1;
}

int PrinterDC::AbortDoc(HDC hdc) {
  if (!inDoc) return Fail(ERROR_INVALID_PARAMETER);
  // Setting aborting_ first makes the aborted callback answer yes. inDoc is cleared before the
  // event, so an AbortDoc called by the library from inside it fails instead of running these
  // steps again.
  aborting_ = true;
  inDoc = inPage_ = false;
  ops_.clear();
  Event(hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr);
  // The driver is told with ED_ABORTDOC before the spooler drops the job, so its last output still
  // goes to a job that exists.
  if (auto end = dev_->Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) end(So(), ED_ABORTDOC);
  AbortPrinter(printer_);
  job_ = 0;
  return 1;
}

// Changes the DEVMODE of a living DC. The new PDEV is fully enabled beside the old one, and the
// old one is given up only after that, so a failure up to that point leaves the DC working as
// before. It is refused while a page is open, because the recorded drawing belongs to the old page
// format.
HDC PrinterDC::Reset(const DCPtr &dc, HDC hdc, const DEVMODEW *dm) {
  if (inPage_) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto keep = shared_from_this();
  DEVMODEW *in = const_cast<DEVMODEW *>(dm), *out = nullptr;
  if (Event(hdc, DOCUMENTEVENT_RESETDCPRE, sizeof in, &in, sizeof out, &out) == DOCUMENTEVENT_FAILURE) {
    SetLastError(RefusalError());
    return nullptr;
  }
  DEVMODEW *use = out ? out : in;
  // The new PDEV takes over the old one's state before the old one goes.
  auto fresh = eng::ShareDriver(*dev_, driverPath_.c_str());
  bool ok = false;
  if (fresh) {
    fresh->aborted = [this] { return aborting_ || JobGone(); };
    if (eng::EnablePdev(*fresh, use, name_.c_str(), printer_)) {
      auto reset = dev_->Fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
      // DrvResetPDEV runs between the two enable steps, when the new PDEV exists but has no
      // surface yet. A driver without that entry counts as agreeing. An information DC gets no
      // surface here either.
      ok = (!reset || reset(dev_->dhpdev, fresh->dhpdev)) && (info_ || eng::EnableSurface(*fresh));
      if (!ok) eng::DisableSurfaceAndPdev(*fresh);
    }
  }
  if (!ok) {
    DWORD e = GetLastError();
    DEVMODEW *none = nullptr;
    Event(hdc, DOCUMENTEVENT_RESETDCPOST, sizeof none, &none, 0, nullptr);
    SetLastError(e ? e : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Fonts, metrics and glyph sets were made with the old PDEV and are dropped before it is
  // disabled. Clearing facesAsked_ makes FindFace ask the new PDEV for its own list.
  fonts_.clear();
  deviceFonts_.clear();
  faces_.clear();
  facesAsked_ = false;
  eng::DisableSurfaceAndPdev(*dev_);
  dev_ = std::move(fresh);
  // Page size and resolution may have changed with the new DEVMODE, so the DC's capabilities are
  // read again.
  dc->caps = CapsOf();
  // A document in progress goes on with the new PDEV. When the driver cannot
  // start it there, the reset fails and the document ends: its later pages
  // would be lost.
  if (inDoc)
    if (auto start = dev_->Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc); start && !start(So(), docName_.data(), job_)) {
      const DWORD e = GetLastError();
      DEVMODEW *none = nullptr;
      Event(hdc, DOCUMENTEVENT_RESETDCPOST, sizeof none, &none, 0, nullptr);
      AbortDoc(hdc);
      SetLastError(e ? e : ERROR_CAN_NOT_COMPLETE);
      return nullptr;
    }
  // The library gets back the DEVMODE pointer it returned from RESETDCPRE, or null when it
  // returned none.
  DEVMODEW *post = out;
  Event(hdc, DOCUMENTEVENT_RESETDCPOST, sizeof post, &post, 0, nullptr);
  return hdc;
}

// Answers the page geometry queries from GDIINFO, and sends other codes to the library first and
// then to the driver. sizedOut tells whether cbOut is a real size given by the caller.
int PrinterDC::Escape(HDC hdc, int code, int cbIn, const void *in, int cbOut, void *out, bool sizedOut) {
  const GDIINFO &g = dev_->gdi;
  auto point = [&](POINTL p) {
    if (!out || (sizedOut && cbOut < int(sizeof(POINT)))) return int(SP_ERROR);
    POINT q{p.x, p.y};
    std::memcpy(out, &q, sizeof q);
    return 1;
  };
  switch (code) {
  case QUERYESCSUPPORT: {
    if (!in || cbIn < int(sizeof(WORD))) return 0;
    DWORD asked = 0;
    // The escape number may be passed as a 16-bit or a 32-bit value. asked starts as 0, so two
    // copied bytes on a little-endian machine give the right number.
    std::memcpy(&asked, in, cbIn >= int(sizeof(DWORD)) ? sizeof(DWORD) : sizeof(WORD));
    if (asked == QUERYESCSUPPORT || asked == GETPHYSPAGESIZE || asked == GETPRINTINGOFFSET) return 1;
    break;  // the driver answers for everything else
  }
  case GETPHYSPAGESIZE: return point(POINTL{g.szlPhysSize.cx, g.szlPhysSize.cy});
  case GETPRINTINGOFFSET: return point(g.ptlPhysOffset);
  default:
    // The input size goes to the driver as it is: private escapes may carry
    // a value in it with no input at all.
    DOCEVENT_ESCAPE e{code, cbIn, const_cast<void *>(in)};
    if (Event(hdc, DOCUMENTEVENT_ESCAPE, sizeof e, &e, ULONG(cbOut > 0 ? cbOut : 0), out) == DOCUMENTEVENT_FAILURE)
      return SP_ERROR;
    break;
  }
  auto fn = dev_ ? dev_->Fn<PFN_DrvEscape>(INDEX_DrvEscape) : nullptr;
  // Returning 0 means that the escape is not supported, which is also the right answer to
  // QUERYESCSUPPORT when the driver has no escape entry.
  if (!fn) return 0;
  ULONG r = fn(So(), ULONG(code), ULONG(cbIn), const_cast<void *>(in), ULONG(cbOut > 0 ? cbOut : 0), out);
  return r == 0xFFFFFFFFu ? SP_ERROR : int(r);
}

// ---- drawing -------------------------------------------------------------------
bool PrinterDC::Figures(DC &dc, const std::vector<PathFigure> &figs, bool fill, bool stroke) {
  if (!Drawing()) return false;
  BrushState br = BrushOf(dc, fill ? dc.st.brush.get() : nullptr);
  PenState pen = stroke ? PenOf(dc) : PenState{};
  bool doFill = fill && br.style != BS_NULL, doStroke = stroke && !pen.none;
  // Nothing visible is asked for, so nothing is recorded and the call succeeds.
  if (!doFill && !doStroke) return true;
  DrawState ds = StateOf(dc);
  ops_.push_back([this, figs, br, pen, ds, doFill, doStroke](SURFOBJ *so, POINTL org) {
    auto clip = ClipAt(ds.clip, org, so->sizlBitmap);
    if (!clip) return true;
    eng::Device &d = *dev_;
    FLONG caps = d.info.flGraphicsCaps;
    // The brush origin moves with the band, so that hatches and patterns continue without a step
    // from one band to the next.
    POINTL bo{ds.brushOrg.x - org.x, ds.brushOrg.y - org.y};
    FLONG mode = ds.polyFill == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    bool fillByDriver = caps & (mode == FP_WINDINGMODE ? GCAPS_WINDINGFILL : GCAPS_ALTERNATEFILL);
    std::unique_ptr<eng::Brush> fillB = doFill ? MakeBrush(br, d, so) : nullptr;
    if (doFill && !fillB) return false;
    std::unique_ptr<eng::Brush> penB;
    LINEATTRS la{};
    auto xf = eng::MakeXform(1, 0, 0, 1, 0, 0);
    // A pen of width 0 or 1 is drawn as a cosmetic line one pixel wide. From above 1.5, say 2, it
    // becomes a geometric line with round joins and caps.
    bool wide = pen.width > 1.5;
    if (doStroke) {
      penB = eng::MakeSolidBrush(pen.color, PalOf(so, d));
      penB->dev = &d;
      penB->target = so;
      if (wide) {
        la.fl = LA_GEOMETRIC;
        la.iJoin = JOIN_ROUND;
        la.iEndCap = ENDCAP_ROUND;
        la.elWidth.e = FLOATL(pen.width);
        la.eMiterLimit = 10;
      } else {
        la.elWidth.l = 1;
      }
    }
    MIX penMix = MIX(ds.rop2 | (ds.rop2 << 8)), fillMix = FillMix(br, ds);
    // Thin lines go to the stroke dispatch in any case. Wide ones do so when the driver declares
    // GCAPS_GEOMETRICWIDE; otherwise their outline is computed as a region and painted.
    bool strokeByDriver = !wide || (caps & GCAPS_GEOMETRICWIDE);
    auto fillPath = MakePath(figs, org, 1);
    auto strokePath = MakePath(figs, org, 2);
    // The combined call has a single mix for both parts, so it is used when both mixes agree. A
    // transparent hatch with a solid pen has 0x0B0D against 0x0D0D and therefore takes the two
    // separate steps below, fill first and stroke on top.
    if (doFill && doStroke && fillByDriver && strokeByDriver && fillMix == penMix)
      return eng::DispatchStrokeAndFillPath(so, &strokePath->po, &clip->co, &xf->xo, &penB->bo, &la, &fillB->bo, &bo,
                                            fillMix, mode);
    bool ok = true;
    if (doFill) {
      if (fillByDriver) ok = eng::DispatchFillPath(so, &fillPath->po, &clip->co, &fillB->bo, &bo, fillMix, mode);
      else
        ok = PaintShape(so, PolygonRgn(eng::FlattenAny(&fillPath->po), ds.polyFill), &clip->co, &fillB->bo, &bo,
                        fillMix);
    }
    // cCurves is 0 when no figure had two points; there is then no line to draw, and the result of
    // the fill stands.
    if (ok && doStroke && strokePath->po.cCurves) {
      if (strokeByDriver)
        ok = eng::DispatchStrokePath(so, &strokePath->po, &clip->co, &xf->xo, &penB->bo, &bo, &la, penMix);
      else
        ok = PaintShape(so, eng::StrokeRgn(&strokePath->po, &xf->xo, &la), &clip->co, &penB->bo, &bo, penMix);
    }
    return ok;
  });
  return true;
}

bool PrinterDC::FillRegion(DC &dc, const Rgn &rgn, const Brush *brush, bool useRop2) {
  if (!Drawing()) return false;
  BrushState br = BrushOf(dc, brush);
  if (br.style == BS_NULL || rgn.Empty()) return true;
  DrawState ds = StateOf(dc);
  // Changes the recorded copy only; the DC keeps its own mix mode.
  if (!useRop2) ds.rop2 = R2_COPYPEN;
  // The clip is already worked into the shape here, so playback only has to move the region and
  // cut it to the band.
  Rgn shape = ds.clip ? Rgn::Combine(rgn, *ds.clip, RGN_AND) : rgn;
  ops_.push_back([this, shape, br, ds](SURFOBJ *so, POINTL org) {
    Rgn r = shape;
    r.Offset(-org.x, -org.y);
    r = Rgn::Combine(r, Rgn::FromRect(0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy), RGN_AND);
    if (r.Empty()) return true;
    auto clip = eng::MakeClip(&r, so->sizlBitmap);
    auto b = MakeBrush(br, *dev_, so);
    if (!b) return false;
    POINTL bo{ds.brushOrg.x - org.x, ds.brushOrg.y - org.y};
    return eng::DispatchPaint(so, &clip->co, &b->bo, &bo, FillMix(br, ds));
  });
  return true;
}

// Records a block transfer. The source pixels are read during the call, because the caller may
// draw on the source bitmap or delete it before the page ends.
bool PrinterDC::Blt(DC &dc, int x, int y, int w, int h, const BltSource *src, DWORD rop) {
  if (!Drawing()) return false;
  if (w == 0 || h == 0) return true;
  bool needSrc = RopUsesSource(rop);
  bool needPat = RopUsesPattern(rop);
  if (needSrc && (!src || !src->bm)) return false;
  BrushState br = BrushOf(dc, needPat ? dc.st.brush.get() : nullptr);
  DrawState ds = StateOf(dc);
  // Destination normalised; the source read now, mirrored where the
  // source and destination extents disagree in sign.
  RECTL dst{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
  auto px = std::make_shared<SourcePixels>();
  bool mirrorX = false, mirrorY = false;
  if (needSrc) {
    // The source is normalised the same way: x = 20 with w = -5 is read from 15 to 20. Mirroring
    // follows from the signs, so if both source and destination are negative the picture is not
    // mirrored.
    int sx = src->w < 0 ? src->x + src->w : src->x, sy = src->h < 0 ? src->y + src->h : src->y;
    px->w = std::abs(src->w);
    px->h = std::abs(src->h);
    if (px->w == 0 || px->h == 0) return true;
    mirrorX = (src->w < 0) != (w < 0);
    mirrorY = (src->h < 0) != (h < 0);
    const Bitmap &bm = *src->bm;
    COLORREF text = ResolveColor(dc, dc.st.text), bk = ResolveColor(dc, dc.st.bk);
    // Source pixels outside the bitmap are skipped in the loop and keep this white, so a source
    // rectangle larger than the bitmap is allowed.
    px->rgb.resize(size_t(px->w) * size_t(px->h), 0xFFFFFF);
    for (int j = 0; j < px->h; ++j)
      for (int i = 0; i < px->w; ++i) {
        int bx = sx + i, by = sy + j;
        if (bx < 0 || by < 0 || bx >= bm.width || by >= bm.height) continue;
        uint32_t v = bm.Get(bx, by);
        // A monochrome bitmap takes the destination's text and background colours.
        COLORREF c = bm.Mono() ? (v ? bk : text) : bm.ToColor(v);
        px->rgb[size_t(j) * size_t(px->w) + size_t(i)] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
      }
  }
  // A mirrored transfer takes the stretch path even at equal size, since a plain copy has no way
  // to turn the rows or columns around.
  bool stretch = needSrc && (mirrorX || mirrorY || px->w != dst.right - dst.left || px->h != dst.bottom - dst.top);
  ops_.push_back([=, this](SURFOBJ *so, POINTL org) {
    auto clip = ClipAt(ds.clip, org, so->sizlBitmap);
    if (!clip) return true;
    eng::Device &d = *dev_;
    RECTL r{dst.left - org.x, dst.top - org.y, dst.right - org.x, dst.bottom - org.y};
    POINTL bo{ds.brushOrg.x - org.x, ds.brushOrg.y - org.y};
    auto brush = needPat ? MakeBrush(br, d, so) : nullptr;
    BRUSHOBJ *pbo = brush ? &brush->bo : nullptr;
    // The ternary operation sits in bits 16 to 23. SRCCOPY is 0x00CC0020, which gives r3 = 0xCC
    // and rop4 = 0xCCCC: the same operation for foreground and background, as no mask is used.
    ULONG r3 = (rop >> 16) & 0xFF;
    ROP4 rop4 = ROP4(r3 | (r3 << 8));
    if (!needSrc)
      return eng::DispatchBitBlt(so, nullptr, nullptr, &clip->co, nullptr, &r, nullptr, nullptr, pbo, &bo, rop4);
    const eng::Palette &bgr = eng::DefaultPaletteFor(BMF_24BPP);
    // The pixels go into a 24-bit bitmap made for this call, and the colour translation maps its
    // palette to the target's. This is repeated for each band.
    auto s = eng::MakeBitmapSurface(px->w, px->h, BMF_24BPP, &bgr);
    if (!s) return false;
    eng::Pixels sp;
    sp.Init(&s->so);
    for (int j = 0; j < px->h; ++j)
      for (int i = 0; i < px->w; ++i) sp.Set(i, j, px->rgb[size_t(j) * size_t(px->w) + size_t(i)]);
    auto xl = eng::MakeXlate(bgr, PalOf(so, d));
    POINTL origin{0, 0};
    if (!stretch) {
      // A plain copy tries the driver's CopyBits, then its BitBlt. If an entry is not hooked or
      // returns false, the next one is tried, and the engine's copy comes last.
      if (r3 == 0xCC) {
        if (auto fn = Hooked<PFN_DrvCopyBits>(so, HOOK_COPYBITS, INDEX_DrvCopyBits))
          if (fn(so, &s->so, &clip->co, &xl->xo, &r, &origin)) return true;
        if (auto fn = Hooked<PFN_DrvBitBlt>(so, HOOK_BITBLT, INDEX_DrvBitBlt))
          if (fn(so, &s->so, nullptr, &clip->co, &xl->xo, &r, &origin, nullptr, nullptr, &bo, rop4)) return true;
        return EngCopyBits(so, &s->so, &clip->co, &xl->xo, &r, &origin) != FALSE;
      }
      return eng::DispatchBitBlt(so, &s->so, nullptr, &clip->co, &xl->xo, &r, &origin, nullptr, pbo, &bo, rop4);
    }
    RECTL rd = r, rs{0, 0, px->w, px->h};
    // The source rectangle stays ordered and the destination's edges are swapped. The stretch
    // calls read such a reversed rectangle as a request to mirror.
    if (mirrorX) std::swap(rd.left, rd.right);
    if (mirrorY) std::swap(rd.top, rd.bottom);
    POINTL ht{0, 0};
    ULONG mode = ULONG(ds.stretch);
    if (r3 == 0xCC) {
      if (auto fn = Hooked<PFN_DrvStretchBlt>(so, HOOK_STRETCHBLT, INDEX_DrvStretchBlt))
        if (fn(so, &s->so, nullptr, &clip->co, &xl->xo, nullptr, &ht, &rd, &rs, nullptr, mode)) return true;
      return EngStretchBlt(so, &s->so, nullptr, &clip->co, &xl->xo, nullptr, &ht, &rd, &rs, nullptr, mode) != FALSE;
    }
    if (auto fn = Hooked<PFN_DrvStretchBltROP>(so, HOOK_STRETCHBLTROP, INDEX_DrvStretchBltROP))
      if (fn(so, &s->so, nullptr, &clip->co, &xl->xo, nullptr, &ht, &rd, &rs, nullptr, mode, pbo, rop4)) return true;
    return EngStretchBltROP(so, &s->so, nullptr, &clip->co, &xl->xo, nullptr, &ht, &rd, &rs, nullptr, mode, pbo,
                            rop4) != FALSE;
  });
  return true;
}

bool PrinterDC::DrawText(DC &dc, const Text &t) {
  if (!Drawing()) return false;
  DrawState ds = StateOf(dc);
  std::shared_ptr<eng::Font> font;
  // Text without glyphs is still recorded, with a null font; playback then paints just the opaque
  // rectangle.
  if (!t.glyphs.empty()) {
    // One font object per realised font of the DC, as a driver caches by it.
    std::string key(sizeof(LOGFONTW) + 2 * sizeof(double), '\0');
    std::memcpy(key.data(), &t.lf, sizeof(LOGFONTW));
    std::memcpy(key.data() + sizeof(LOGFONTW), &t.height, sizeof(double));
    std::memcpy(key.data() + sizeof(LOGFONTW) + sizeof(double), &t.width, sizeof(double));
    // slot refers to the map entry itself. When no font can be made the empty entry is removed
    // again, so the cache holds no null fonts.
    auto &slot = fonts_[key];
    if (!slot) {
      SIZE dpi{LONG(dev_->gdi.ulLogPixelsX), LONG(dev_->gdi.ulLogPixelsY)};
      slot = eng::MakeTrueTypeFont(t.lf, t.height, t.width, dpi);
      if (!slot) {
        fonts_.erase(key);
        return false;
      }
    }
    font = slot;
  }
  RecordText(ds, t, font);
  return true;
}

// Returns the driver's font number, which starts at 1, or 0 when the name is empty or unknown. The
// driver is asked once per PDEV, at the first text that needs it.
ULONG PrinterDC::FindFace(const WCHAR *name) {
  if (!facesAsked_) {
    facesAsked_ = true;
    auto query = dev_->Fn<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
    for (ULONG i = 1; query && i <= dev_->info.cFonts; ++i) {
      ULONG_PTR id = 0;
      DeviceFace f;
      f.ifi = query(dev_->dhpdev, 0, i, &id);
      // dpwszFamilyName is an offset in bytes from the start of the IFIMETRICS. It is used only
      // when it lies inside the structure's stated size; otherwise the family stays empty.
      if (f.ifi && f.ifi->dpwszFamilyName > 0 && ULONG(f.ifi->dpwszFamilyName) < f.ifi->cjThis)
        f.family =
            Str16(reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(f.ifi) + f.ifi->dpwszFamilyName));
      // An entry without metrics is stored as well, so that index i in the list goes on matching
      // driver font i + 1.
      faces_.push_back(f);
    }
  }
  std::u16string want = Str16(name);
  for (size_t i = 0; i < faces_.size(); ++i)
    if (faces_[i].ifi && !want.empty() && SameFaceName(faces_[i].family, want)) return ULONG(i + 1);
  return 0;
}

bool PrinterDC::DeviceText(DC &dc, PointF ref, UINT options, const RECT *opaque, const WCHAR *text, UINT count,
                           const INT *dx, bool &handled) {
  // handled stays false when the text is not for a device font. It becomes true once a face is
  // found, so a later false result means failure and not that another font should be tried.
  handled = false;
  // Such text carries glyph numbers, while the lookup below starts from characters and the
  // device's own glyph set.
  if (options & ETO_GLYPH_INDEX) return false;
  const LOGFONTW &lf = dc.st.font->lf;
  ULONG face = FindFace(lf.lfFaceName);
  if (!face) return false;
  handled = true;
  if (!Drawing()) return false;
  DeviceFace &f = faces_[face - 1];
  const IFIMETRICS &ifi = *f.ifi;
  if (!f.treeAsked) {
    f.treeAsked = true;
    ULONG_PTR id = 0;
    if (auto tree = dev_->Fn<PFN_DrvQueryFontTree>(INDEX_DrvQueryFontTree))
      f.glyphs = static_cast<FD_GLYPHSET *>(tree(dev_->dhpdev, 0, face, QFT_GLYPHSET, &id));
  }
  // The em height: a negative height is the character height, a positive one
  // the cell height; none asks for 12 points.
  double upem = ifi.fwdUnitsPerEm > 0 ? ifi.fwdUnitsPerEm : 1000;
  double cell = std::max(1, ifi.fwdWinAscender + ifi.fwdWinDescender);
  double h = lf.lfHeight ? (lf.lfHeight < 0 ? -1 : 1) * ScaleY(dc.st, std::abs(lf.lfHeight)) : 0;
  // With 1000 units per em and a cell of 1200 units, a positive height of 48 pixels gives an em of
  // 40, while -48 gives 48. Height 0 at 600 dots per inch gives 12 * 600 / 72 = 100 pixels.
  double em = h < 0 ? -h : h > 0 ? h * upem / cell : 12.0 * dev_->gdi.ulLogPixelsY / 72;
  double s = em / upem;
  auto &slot = deviceFonts_[{face, em, lf.lfEscapement}];
  if (!slot) {
    slot = eng::MakeDeviceFont(*dev_, face, f.ifi, em, lf.lfEscapement);
    if (auto mode = dev_->Fn<PFN_DrvGetGlyphMode>(INDEX_DrvGetGlyphMode)) mode(dev_->dhpdev, &slot->fo);
  }
  // Characters to the device's glyph handles through its glyph set.
  auto handle = [&](WCHAR c, HGLYPH &hg) {
    for (ULONG r = 0; f.glyphs && r < f.glyphs->cRuns; ++r) {
      const WCRUN &run = f.glyphs->awcrun[r];
      if (c >= run.wcLow && c < run.wcLow + run.cGlyphs) {
        // For a run starting at 0x20, the letter A (0x41) takes entry 0x21 of its handle table. A
        // run without a table uses the character code itself as the handle.
        hg = run.phg ? run.phg[c - run.wcLow] : HGLYPH(c);
        return true;
      }
    }
    return false;
  };
  Text t;
  t.lf = lf;
  t.chars.assign(text, text + count);
  HGLYPH fallback = 0;
  // The font's default character stands in for characters that no run contains. If it is missing
  // too, fallback stays 0, as the lookup leaves its argument alone on a miss.
  handle(ifi.wcDefaultChar, fallback);
  std::vector<HGLYPH> hg;
  for (UINT i = 0; i < count; ++i) {
    HGLYPH g = fallback;
    handle(text[i], g);
    hg.push_back(g);
  }
  // 0xFFFF marks a width the driver did not supply. Such characters fall back to the average width
  // below.
  std::vector<USHORT> widths(count, 0xFFFF);
  auto adv = dev_->Fn<PFN_DrvQueryAdvanceWidths>(INDEX_DrvQueryAdvanceWidths);
  bool asked = !dx && adv && adv(dev_->dhpdev, &slot->fo, QAW_GETWIDTHS, hg.data(), widths.data(), count) == TRUE;
  double extra = ScaleX(dc.st, dc.st.charExtra), total = 0;
  std::vector<double> advances;
  for (UINT i = 0; i < count; ++i) {
    // The caller's distances come first, then the driver's widths in sixteenths of a pixel (160 is
    // 10 pixels), then the average width. With 1000 units per em, an em of 100 and an average of
    // 500, that is 50 pixels. The extra character spacing is left out when the caller gave
    // distances.
    double a = dx ? ScaleX(dc.st, dx[i]) : asked && widths[i] != 0xFFFF ? widths[i] / 16.0 : ifi.fwdAveCharWidth * s;
    advances.push_back(a + (dx ? 0 : extra));
    total += advances.back();
  }
  // The advances run along the baseline the escapement turns.
  double ascent = ifi.fwdWinAscender * s, descent = ifi.fwdWinDescender * s;
  TextFrame frame = PlaceText(dc.st.align, lf.lfEscapement, total, ascent, descent, ref);
  double at = 0;
  for (UINT i = 0; i < count; ++i) {
    t.glyphs.push_back(UINT(hg[i]));
    t.origins.push_back(frame.At(at, 0));
    at += advances[i];
  }
  t.box = FrameBox(frame, total, ascent, descent);
  t.cell = FrameCell(frame, total, ascent, descent);
  // A rectangle without ETO_OPAQUE is not painted; its values are stored but the flag stays false.
  t.opaque = opaque && (options & ETO_OPAQUE);
  if (opaque) t.opaqueRect = *opaque;
  RecordText(StateOf(dc), t, slot);
  return true;
}

void PrinterDC::RecordText(const DrawState &ds, const Text &t, std::shared_ptr<eng::Font> font) {
  // The font is captured as a shared pointer, so the operation can use it even if the cache is
  // emptied before the page is played.
  ops_.push_back([this, t, ds, font](SURFOBJ *so, POINTL org) {
    auto clip = ClipAt(ds.clip, org, so->sizlBitmap);
    if (!clip) return true;
    eng::Device &d = *dev_;
    auto back = eng::MakeSolidBrush(ds.bk, PalOf(so, d));
    back->dev = &d;
    back->target = so;
    auto shift = [&](RECT q) { return RECTL{q.left - org.x, q.top - org.y, q.right - org.x, q.bottom - org.y}; };
    RECTL box = shift(t.box), opaque{};
    RECTL *pOpaque = nullptr;
    if (t.opaque) {
      opaque = shift(t.opaqueRect);
      pOpaque = &opaque;
    }
    POINTL bo{0, 0};
    MIX mix = R2_COPYPEN | (R2_COPYPEN << 8);
    // An opaque background mode fills behind the characters, unless the caller's own opaque
    // rectangle is already being painted.
    if (!t.opaque && ds.bkMode == OPAQUE && font) {
      if (t.cell.empty()) {
        opaque = box;
        pOpaque = &opaque;
      } else {
        // A turned line's background is its cells' parallelogram, which no
        // rectangle describes: filled before the glyphs.
        auto cell = MakePath({PathFigure{t.cell, true}}, org, 3);
        if (!eng::DispatchFillPath(so, &cell->po, &clip->co, &back->bo, &bo, mix, FP_ALTERNATEMODE)) return false;
      }
    }
    if (!font) {  // only an opaque rectangle
      Rgn area = Rgn::FromRect(opaque.left, opaque.top, opaque.right, opaque.bottom);
      return PaintShape(so, area, &clip->co, &back->bo, &bo, R2_COPYPEN | (R2_COPYPEN << 8));
    }
    std::vector<HGLYPH> hg(t.glyphs.begin(), t.glyphs.end());
    std::vector<POINTL> pos;
    // Positions are rounded on the page before the band's origin is taken off, so a glyph crossing
    // two bands lands on the same pixel in both. At 1200.6 with the band at 1000 it becomes 1201
    // and then 201.
    for (auto &p : t.origins) pos.push_back(POINTL{LONG(std::lround(p.x)) - org.x, LONG(std::lround(p.y)) - org.y});
    // A baseline along x (right to left when reversed) or along y (upward
    // when reversed); a slanted one is neither.
    double c, sn;
    TextAngle(t.lf.lfEscapement, c, sn);
    FLONG accel = sn == 0 ? SO_HORIZONTAL | (c < 0 ? SO_REVERSED : 0) : c == 0 ? SO_VERTICAL | (sn > 0 ? SO_REVERSED : 0) : 0;
    auto str = eng::MakeStr(*font, hg, pos, t.chars, accel, box);
    auto fore = eng::MakeSolidBrush(ds.text, PalOf(so, d));
    fore->dev = &d;
    fore->target = so;
    // Only the driver can draw its own fonts.
    bool device = font->dev != nullptr;
    auto fn = device ? d.Fn<PFN_DrvTextOut>(INDEX_DrvTextOut)
                     : Hooked<PFN_DrvTextOut>(so, HOOK_TEXTOUT, INDEX_DrvTextOut);
    if (fn && fn(so, &str->so, &font->fo, &clip->co, nullptr, pOpaque, &fore->bo, &back->bo, &bo, mix)) return true;
    if (device) return false;
    // The driver may have read part of the string before it returned false, so the glyph
    // enumeration is set back to the start for the engine.
    STROBJ_vEnumStart(&str->so);
    return EngTextOut(so, &str->so, &font->fo, &clip->co, nullptr, pOpaque, &fore->bo, &back->bo, &bo, mix) != FALSE;
  });
}

// Finds the printer behind a DC handle. A DC with another kind of sink, or none, gives null with
// ERROR_INVALID_HANDLE. keep hands the DC itself to a caller that must change it, as ResetDCW
// does.
std::shared_ptr<PrinterDC> PrinterOf(HDC hdc, DCPtr *keep = nullptr) {
  auto dc = DCFrom(hdc);
  if (!dc) return nullptr;
  auto p = std::dynamic_pointer_cast<PrinterDC>(dc->sink);
  if (!p) SetLastError(ERROR_INVALID_HANDLE);
  if (keep) *keep = dc;
  return p;
}

} // namespace

HDC CreatePrinterDC(LPCWSTR driver, LPCWSTR device, const void *devmode, bool infoOnly) {
  (void)driver;  // "WINSPOOL", the driver's name or null: the printer decides
  if (!device || !*device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<PrinterDC>();
  HDC h = p->Open(device, static_cast<const DEVMODEW *>(devmode), infoOnly);
  if (!h) {
    // Destroying the object closes handles and libraries, which may change the last error, so the
    // reason for the failure is put back afterwards.
    DWORD e = GetLastError();
    p.reset();
    SetLastError(e);
  }
  return h;
}

} // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

int WINAPI StartDocW(HDC hdc, const DOCINFOW *lpdi) {
  auto p = PrinterOf(hdc);
  return p ? p->StartDoc(hdc, lpdi) : SP_ERROR;
}

int WINAPI StartPage(HDC hdc) {
  auto p = PrinterOf(hdc);
  return p ? p->StartPage(hdc) : SP_ERROR;
}

int WINAPI EndPage(HDC hdc) {
  auto p = PrinterOf(hdc);
  return p ? p->EndPage(hdc) : SP_ERROR;
}

int WINAPI EndDoc(HDC hdc) {
  auto p = PrinterOf(hdc);
  return p ? p->EndDoc(hdc) : SP_ERROR;
}

int WINAPI AbortDoc(HDC hdc) {
  auto p = PrinterOf(hdc);
  return p ? p->AbortDoc(hdc) : SP_ERROR;
}

HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW *lpdm) {
  DCPtr dc;
  auto p = PrinterOf(hdc, &dc);
  return p ? p->Reset(dc, hdc, lpdm) : nullptr;
}

int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  auto dc = DCFrom(hdc);
  if (!dc) return SP_ERROR;
  // Records the call on the DC before looking for a printer, so it is noted for displays and
  // memory DCs too.
  dc->Record(Fmt("ExtEscape(%d,%d)", iEscape, cjInput));
  auto p = std::dynamic_pointer_cast<PrinterDC>(dc->sink);
  if (!p) return 0;  // no escapes on displays and memory DCs
  return p->Escape(hdc, iEscape, cjInput, lpInData, cjOutput, lpOutData, true);
}

// The older form of the escape call. A few codes are turned into the document methods here, and
// the rest go to PrinterDC::Escape. This form has no output size, so it passes 0 with sizedOut
// false and the size test is left out.
int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut) {
  auto dc = DCFrom(hdc);
  if (!dc) return SP_ERROR;
  auto p = std::dynamic_pointer_cast<PrinterDC>(dc->sink);
  if (!p) return 0;
  switch (iEscape) {
  case NEWFRAME: {
    int r = p->EndPage(hdc);
    // The next page is opened only if the current one ended well; otherwise the error of the page
    // end is returned.
    return r > 0 ? p->StartPage(hdc) : r;
  }
  case ENDDOC: return p->EndDoc(hdc);
  case ABORTDOC: return p->AbortDoc(hdc);
  case STARTDOC: {
    // The document name in the ANSI code page.
    std::u16string name;
    // cjIn may count the terminating zero, so trailing zeros are removed after the conversion:
    // "Report" passed with 7 bytes ends up as 6 characters.
    if (pvIn && cjIn > 0) {
      name = plat::MbToWide(std::string_view(pvIn, size_t(cjIn)));
      while (!name.empty() && name.back() == 0) name.pop_back();
    }
    DOCINFOW di{sizeof(DOCINFOW), name.c_str(), nullptr, nullptr, 0};
    int job = p->StartDoc(hdc, &di);
    // This escape also opens the first page, which StartDocW does not do. The job number is
    // returned when both steps succeed.
    return job > 0 ? p->StartPage(hdc) > 0 ? job : SP_ERROR : job;
  }
  default: return p->Escape(hdc, iEscape, cjIn, pvIn, 0, pvOut, false);
  }
}

} // extern "C"
