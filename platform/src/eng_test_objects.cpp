// Test control: clip objects, paths, transforms and brushes made as the
// engine makes them for a driver.
#include <cstdlib>
#include <cstring>

#include "eng_internal.h"
#include "platform_control.h"

using namespace plat::eng;

namespace {

// Reads "x,y" (spaces allowed around the comma) as 28.4 fixed point.
bool ReadPoint(const char *&s, POINTFIX &out) {
  char *end = nullptr;
  double x = std::strtod(s, &end);
  if (end == s) return false;
  s = end;
  while (*s == ' ') ++s;
  if (*s != ',') return false;
  ++s;
  double y = std::strtod(s, &end);
  if (end == s) return false;
  s = end;
  out = POINTFIX{ToFix(x), ToFix(y)};
  return true;
}

bool ParseFigures(const char *s, std::vector<Figure> &figs) {
  char command = 0;
  while (*s) {
    if (*s == ' ') {
      ++s;
      continue;
    }
    if (std::strchr("MLCZ", *s)) {
      command = *s++;
      if (command == 'Z') {
        if (figs.empty()) return false;
        figs.back().closed = true;
        command = 0;
      }
      continue;
    }
    POINTFIX p[3];
    int n = command == 'C' ? 3 : 1;
    for (int i = 0; i < n; ++i) {
      while (*s == ' ') ++s;
      if (!ReadPoint(s, p[i])) return false;
    }
    if (command == 'M') {
      figs.push_back(Figure{});
      figs.back().start = p[0];
      command = 'L';
    } else if ((command == 'L' || command == 'C') && !figs.empty()) {
      figs.back().segs.push_back(Figure::Seg{command == 'C', {p[0], p[1], p[2]}});
    } else {
      return false;
    }
  }
  return true;
}

} // namespace

extern "C" CLIPOBJ *PlatCreateClipObj(const RECTL *rects, ULONG count, SIZEL surface) {
  if (count == 0) return &MakeClip(nullptr, surface).release()->co;
  Rgn rgn;
  for (ULONG i = 0; i < count; ++i)
    rgn = Rgn::Combine(rgn, Rgn::FromRect(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom), RGN_OR);
  return &MakeClip(&rgn, surface).release()->co;
}

extern "C" void PlatDeleteClipObj(CLIPOBJ *clip) {
  if (clip && Tracked(clip, kClip)) delete reinterpret_cast<Clip *>(clip);
}

extern "C" PATHOBJ *PlatCreatePathObj(const char *description, BOOL ellipse) {
  std::vector<Figure> figs;
  if (!description || !ParseFigures(description, figs)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *p = new Path;
  p->figs = std::move(figs);
  p->ellipse = ellipse != FALSE;
  p->Finish();
  return &p->po;
}

extern "C" XFORMOBJ *PlatCreateXformObj(double m11, double m12, double m21, double m22, double dx, double dy) {
  return &MakeXform(m11, m12, m21, m22, dx, dy).release()->xo;
}

extern "C" void PlatDeleteXformObj(XFORMOBJ *xform) {
  if (xform && Tracked(xform, kXform)) delete reinterpret_cast<Xform *>(xform);
}

extern "C" BRUSHOBJ *PlatCreateBrushObj(ULONG solidColour, PFN_PlatRealizeBrush realize, SURFOBJ *target,
                                        SURFOBJ *pattern, SURFOBJ *mask, XLATEOBJ *xlate, ULONG hatch) {
  auto *b = new Brush;
  b->bo.iSolidColor = b->rgb = solidColour;
  b->target = target;
  b->hatch = hatch;
  b->test = {realize, pattern, mask, xlate};
  return &b->bo;
}

extern "C" void PlatDeleteBrushObj(BRUSHOBJ *brush) {
  if (brush && Tracked(brush, kBrush)) delete reinterpret_cast<Brush *>(brush);
}
