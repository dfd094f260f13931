// Bitmap text on vector pages: each glyph the engine renders is ORed into a
// page-sized 1-bpp text bitmap, the string's area is sent as PCL raster at its
// place on the page, and the glyph is cleared again, so every raster area
// carries one glyph and the merge control composes them on the page.
#include "bitmap_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "bitmap_pixels.h"
#include "blits.h"
#include "command_layer.h"
#include "image_raster.h"
#include "palettes.h"
#include "renderer.h"
#include "row_encoder.h"
#include "text_output.h"
#include "vector_paint.h"

namespace {

constexpr ULONG kWhiteColour = 0x00FFFFFF;
constexpr INT kMergeText = 184;       // transparent white
constexpr INT kMergeWatermark = 168;
constexpr INT kRasterAtCursor = 1;    // raster mode: actual size at the cursor
constexpr INT kRasterScaled = 3;      // raster mode: scaled to the destination size
// Rectangles taken per CLIPOBJ_bEnum call; DrawClip also checks the returned count against it.
constexpr ULONG kClipBatch = 50;
// AllocVectorBuffers leaves room for a row item of at least this many bytes
// behind the block buffer's flush threshold.
constexpr DWORD kBlockRowRoom = 3 * DWORD(kImageStripePixels);

// Has the layout of the engine's ENUMRECTS, a count followed by its rectangles, because
// CLIPOBJ_bEnum fills it as a raw buffer; the order of the two fields must stay.
struct ClipRects {
  ULONG c;
  RECTL arcl[kClipBatch];
};

// A scale of 1000 is full size, so it needs no destination size even with the flag set.
bool PerMilleScaleActive(const PDEV *pdev) { return (pdev->devmode.priv.detailFlags & 1) && pdev->scale != 1000; }

// Narrows 64-bit sums without wrapping. A glyph box cut short by the limits no longer has the
// glyph's size, so OrGlyphIntoBitmap refuses it instead of drawing at a wrapped place.
LONG Saturate(LONGLONG v) { return LONG(std::clamp<LONGLONG>(v, INT32_MIN, INT32_MAX)); }

// The row check takes the magnitude of lDelta, which is negative for a bottom-up surface. A width
// of 100 pixels needs 13 bytes, so a stride of 12 is refused.
bool IsOneBitSurface(const SURFOBJ *so) {
  return so && so->iBitmapFormat == BMF_1BPP && so->pvScan0 && so->sizlBitmap.cx > 0 && so->sizlBitmap.cy > 0 &&
         std::llabs(LONGLONG(so->lDelta)) >= (LONGLONG(so->sizlBitmap.cx) + 7) / 8;
}

// pvScan0 addresses the top row, so a negative lDelta also leads to row y; the product is formed
// in 64 bits.
BYTE *RowOf(SURFOBJ *so, LONG y) { return static_cast<BYTE *>(so->pvScan0) + LONGLONG(y) * so->lDelta; }

RECTL SurfaceBounds(const SURFOBJ *so) { return RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy}; }

// The bits a through b - 1 (0 the highest) of a byte.
BYTE BitMask(LONG a, LONG b) { return BYTE((0xFFu >> a) & (0xFFu << (8 - b))); }

// An existing surface is kept whatever its size, so BitmapTextFallback has to free it after each
// string for a new size to take effect.
bool MakeTextBitmap(PDEV *pdev, SIZEL size) {
  TextBitmapState &t = pdev->textBitmap;
  if (t.surface) return true;
  if (size.cx <= 0 || size.cy <= 0) return false;
  // Engine bitmap rows are whole 32-bit words: a width of 4961 gives 156 words, or 624 bytes.
  const LONGLONG stride = (LONGLONG(size.cx) + 31) / 32 * 4;
  // GPTR zeroes the memory; glyphs are ORed in, so the bitmap has to start blank.
  t.bits = static_cast<BYTE *>(GlobalAlloc(GPTR, SIZE_T(stride) * SIZE_T(size.cy)));
  if (t.bits) t.bitmap = EngCreateBitmap(size, LONG(stride), BMF_1BPP, BMF_TOPDOWN, t.bits);
  if (t.bitmap) t.surface = EngLockSurface(reinterpret_cast<HSURF>(t.bitmap));
  if (t.surface) return true;
  // Whichever of the three steps failed, this releases what the earlier ones made.
  FreeTextBitmap(pdev);
  return false;
}

// Null for a null font, a failed request or a glyph without bits; DrawClipRect takes each as a
// failure. The bits stay the engine's and are not freed here.
GLYPHBITS *GlyphBitsOf(FONTOBJ *font, HGLYPH glyph) {
  GLYPHDATA *data = nullptr;
  if (!font || !FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, reinterpret_cast<PVOID *>(&data)) || !data)
    return nullptr;
  return data->gdf.pgb;
}

// Calls visit(index, glyph) for every glyph of the string, from its GLYPHPOS
// array or its enumeration batches, until visit returns false. False when
// the enumeration fails or visit stops it.
template <class Visit> bool ForEachGlyph(STROBJ *str, Visit visit) {
  if (str->pgp) {
    for (ULONG i = 0; i < str->cGlyphs; ++i)
      if (!visit(i, str->pgp[i])) return false;
    return true;
  }
  // Restarting here lets each clip rectangle walk the string from its first glyph again.
  STROBJ_vEnumStart(str);
  // Counts on across batches, since marks is indexed by the glyph's place in the whole string.
  ULONG index = 0;
  for (;;) {
    ULONG count = 0;
    GLYPHPOS *glyphs = nullptr;
    const BOOL more = STROBJ_bEnum(str, &count, &glyphs);
    // DDI_ERROR has all bits set and would pass for TRUE, so it is tested before more is read as a
    // flag.
    if (ULONG(more) == DDI_ERROR || (count && !glyphs)) return false;
    for (ULONG i = 0; i < count; ++i, ++index)
      if (!visit(index, glyphs[i])) return false;
    if (!more) return true;
    if (!count) return false;  // more announced, nothing given
  }
}

// One BitmapTextFallback call.
struct BitmapTextCall {
  PDEV *pdev;
  SURFOBJ *so;
  STROBJ *str;
  FONTOBJ *font;
  // One byte per glyph, or null; a glyph with a non-zero byte is not drawn but still moves the
  // position on.
  const BYTE *marks;
  RECTL area;      // sent for every glyph, within the text bitmap
  INT merge;
  ULONG glyphs;    // glyphs of the string, once walked

  // Draws the glyphs that meet one clip rectangle; false when the string's
  // enumeration, a glyph's bits or a raster area fail.
  bool DrawClipRect(const RECTL &clipRect) {
    SURFOBJ *text = pdev->textBitmap.surface;
    const RECTL bounds = SurfaceBounds(text);
    const FLONG accel = str->flAccel;
    // With a fixed advance only the first glyph's ptl is used and later positions are summed up;
    // otherwise each glyph brings its own.
    const bool fixedAdvance = str->ulCharInc || (accel & SO_CHAR_INC_EQUAL_BM_BASE);
    const LONGLONG sign = (accel & SO_REVERSED) ? -1 : 1;
    LONGLONG x = 0, y = 0;
    return ForEachGlyph(str, [&](ULONG index, const GLYPHPOS &glyph) {
      if (index == 0 || !fixedAdvance) x = glyph.ptl.x, y = glyph.ptl.y;
      const bool marked = marks && marks[index];
      GLYPHBITS *bits = nullptr;
      // A marked glyph's bits are needed only when its bitmap size is the advance.
      if (!marked || (fixedAdvance && !str->ulCharInc)) {
        bits = GlyphBitsOf(font, glyph.hg);
        if (!bits) return false;
      }
      if (!marked && bits->sizlBitmap.cx > 0 && bits->sizlBitmap.cy > 0) {
        const LONGLONG left = x + bits->ptlOrigin.x, top = y + bits->ptlOrigin.y;
        const RECTL full{Saturate(left), Saturate(top), Saturate(left + bits->sizlBitmap.cx),
                         Saturate(top + bits->sizlBitmap.cy)};
        RECTL met;
        // A glyph outside the clip rectangle or the bitmap, or refused by OrGlyphIntoBitmap, is
        // passed over without failing the string.
        if (IntersectBltRect(&met, &full, &clipRect, nullptr, nullptr) &&
            IntersectBltRect(&met, &met, &bounds, nullptr, nullptr) && OrGlyphIntoBitmap(bits, &met, text, &full)) {
          // Both corners are equal because the text bitmap uses page coordinates. The whole area
          // is sent rather than met, so each glyph's raster has the same place and size.
          const POINTL source{area.left, area.top};
          const BOOL sent = SendBitmapAsRaster(so, text, &area, &source, merge);
          // Only the glyph's own pixels were set: clearing them leaves the
          // bitmap blank for the next glyph.
          ClearBitmapRect(text, &met);
          if (!sent) return false;
        }
      }
      if (fixedAdvance) {
        // With ulCharInc 20, SO_HORIZONTAL and SO_REVERSED, a string starting at x 500 continues
        // at 480 and 460.
        const LONGLONG dx = str->ulCharInc ? str->ulCharInc : bits->sizlBitmap.cx;
        const LONGLONG dy = str->ulCharInc ? str->ulCharInc : bits->sizlBitmap.cy;
        if (accel & SO_HORIZONTAL) x += sign * dx;
        if (accel & SO_VERTICAL) y += sign * dy;
      }
      glyphs = std::max(glyphs, index + 1);
      return true;
    });
  }

  // A complex clip is drawn rectangle by rectangle, so a glyph that straddles two of them is sent
  // twice, each time with only the pixels inside that rectangle.
  bool DrawClip(CLIPOBJ *clip) {
    if (!clip || clip->iDComplexity == DC_TRIVIAL) return DrawClipRect(area);
    if (clip->iDComplexity == DC_RECT) return DrawClipRect(clip->rclBounds);
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL more;
    do {
      ClipRects batch{};
      more = CLIPOBJ_bEnum(clip, sizeof batch, &batch.c);
      if (batch.c > kClipBatch) return false;
      for (ULONG i = 0; i < batch.c; ++i)
        if (!DrawClipRect(batch.arcl[i])) return false;
      // An empty batch ends the loop even when more is announced; otherwise it could spin forever.
      if (!batch.c) break;
    } while (more);
    return true;
  }
};

} // namespace

// The bitmap lives in the memory of bits, so the surface is unlocked and deleted before that
// memory is freed. Resetting the state makes a second call do nothing.
BOOL FreeTextBitmap(PDEV *pdev) {
  TextBitmapState &t = pdev->textBitmap;
  if (t.surface) EngUnlockSurface(t.surface);
  if (t.bitmap) EngDeleteSurface(reinterpret_cast<HSURF>(t.bitmap));
  if (t.bits) GlobalFree(t.bits);
  t = TextBitmapState{};
  return TRUE;
}

BOOL ClearBitmapRect(SURFOBJ *surface, const RECTL *rect) {
  if (!IsOneBitSurface(surface) || !rect) return FALSE;
  const RECTL bounds = SurfaceBounds(surface);
  RECTL r;
  if (!IntersectBltRect(&r, rect, &bounds, nullptr, nullptr)) return TRUE;
  // For columns 3 to 20 first is 0 and last is 2: byte 0 loses the bits of 0x1F, byte 1 is zeroed
  // whole and byte 2 loses those of 0xF8.
  const LONG first = r.left >> 3, last = (r.right - 1) >> 3;
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE *row = RowOf(surface, y);
    if (first == last) {
      row[first] &= BYTE(~BitMask(r.left & 7, ((r.right - 1) & 7) + 1));
      continue;
    }
    row[first] &= BYTE(~BitMask(r.left & 7, 8));
    std::memset(row + first + 1, 0, SIZE_T(last - first - 1));
    row[last] &= BYTE(~BitMask(0, ((r.right - 1) & 7) + 1));
  }
  return TRUE;
}

BOOL OrGlyphIntoBitmap(const GLYPHBITS *glyph, const RECTL *clipped, SURFOBJ *target, const RECTL *full) {
  if (!glyph || !clipped || !full || !IsOneBitSurface(target)) return FALSE;
  const SIZEL size = glyph->sizlBitmap;
  const RECTL &c = *clipped;
  if (size.cx < 0 || size.cy < 0 || LONGLONG(full->right) - full->left != size.cx ||
      LONGLONG(full->bottom) - full->top != size.cy || c.left < full->left || c.top < full->top ||
      c.right > full->right || c.bottom > full->bottom || c.left < 0 || c.top < 0 ||
      c.right > target->sizlBitmap.cx || c.bottom > target->sizlBitmap.cy)
    return FALSE;
  // Glyph rows are padded to bytes, not to 32 bits as in the text bitmap: 12 pixels take 2 bytes.
  const SIZE_T glyphRow = (SIZE_T(size.cx) + 7) >> 3;
  for (LONG y = c.top; y < c.bottom; ++y) {
    const BYTE *source = glyph->aj + SIZE_T(y - full->top) * glyphRow;
    BYTE *row = RowOf(target, y);
    for (LONG x = c.left; x < c.right;) {
      const LONG bit = x & 7;
      // Each step fills at most the rest of one target byte. From x 13 up to 30 the runs are 3, 8
      // and 6 pixels.
      const int n = int(std::min<LONG>(8 - bit, c.right - x));
      row[x >> 3] |= BYTE(ReadBitRun(source, glyphRow, LONGLONG(x) - full->left, n) << (8 - bit - n));
      x += n;
    }
  }
  return TRUE;
}

BOOL SendBitmapAsRaster(SURFOBJ *so, SURFOBJ *text, const RECTL *rect, const POINTL *source, INT merge) {
  PDEV *pdev = so ? PdevFrom(so->dhpdev) : nullptr;
  if (!pdev || !IsOneBitSurface(text) || !rect || !source || !pdev->block.base) return FALSE;
  // The text surface's pixels, placed on the page.
  const LONGLONG dx = LONGLONG(rect->left) - source->x, dy = LONGLONG(rect->top) - source->y;
  const RECTL onPage{Saturate(dx), Saturate(dy), Saturate(dx + text->sizlBitmap.cx),
                     Saturate(dy + text->sizlBitmap.cy)};
  RECTL r;
  POINTL from = *source;
  // The cut moves from along with the left and top edges: rect left 10 with source x -5 puts the
  // surface at 15, so r starts at 15 and from.x becomes 0. Nothing to send counts as success.
  if (!IntersectBltRect(&r, rect, &onPage, &from, nullptr) || from.x < 0 || from.y < 0) return TRUE;
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  const DWORD rowBytes = DWORD((LONGLONG(w) + 7) / 8);
  if (rowBytes > kBlockRowRoom) return FALSE;

  SetMergeControl(pdev, merge);
  if (!EnsureImageRows(pdev, rowBytes + 1)) return FALSE;
  BYTE *current = pdev->image.rows[0], *seed = pdev->image.rows[1];
  // The first row is encoded against seed, so it starts blank, without rows of an earlier raster.
  std::memset(current, 0, pdev->image.rowCapacity);
  std::memset(seed, 0, pdev->image.rowCapacity);
  MovePclCursor(pdev, POINTL{r.left, r.top});

  INT mode = kRasterAtCursor;
  if (PerMilleScaleActive(pdev)) {
    const LONGLONG dpi = pdev->resolution > 0 ? pdev->resolution : 600;
    // Works in 7200 units to the inch before scaling: 600 rows at 600 dpi and scale 500 give 3600.
    // A size that truncates to 0 returns before StartRaster, so no raster area is left open.
    const LONGLONG height = LONGLONG(pdev->scale) * h * 72 / (dpi * 10);
    const LONGLONG width = LONGLONG(pdev->scale) * w * 72 / (dpi * 10);
    if (height <= 0 || width <= 0) return TRUE;
    SetDestinationSize(pdev, INT(std::min<LONGLONG>(height, INT32_MAX)), INT(std::min<LONGLONG>(width, INT32_MAX)));
    mode = kRasterScaled;
  }
  StartRaster(pdev, h, w, mode, 1);

  pdev->rowEncoder.seedRowLength = rowBytes;
  pdev->rowEncoder.scratchRow = pdev->image.scratch;
  const SIZE_T lineBytes = (SIZE_T(text->sizlBitmap.cx) + 7) >> 3;
  BOOL encoded = TRUE;
  for (LONG y = 0; y < h && encoded; ++y) {
    const BYTE *line = RowOf(text, from.y + y);
    for (DWORD i = 0; i < rowBytes; ++i) {
      // The last byte may hold fewer pixels: with w 20, byte 2 takes 4, and the shift puts them in
      // its high half.
      const int n = int(std::min<LONGLONG>(8, LONGLONG(w) - 8LL * i));
      current[i] = BYTE(ReadBitRun(line, lineBytes, from.x + 8LL * i, n) << (8 - n));
    }
    encoded = EncodeAdaptiveRow(current, rowBytes, seed, pdev, FALSE, 1);
    // The row just encoded becomes the next one's seed, and the old seed's bytes are overwritten.
    std::swap(current, seed);
  }
  // Reached after a failed row too, so the raster area is closed either way.
  EndRaster(pdev);
  return JobWritesWhole(pdev);
}

BOOL BitmapTextFallback(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                        BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *brushOrigin, MIX mix, BYTE *marks) {
  PDEV *pdev = so ? PdevFrom(so->dhpdev) : nullptr;
  if (!pdev || !str || !JobWritesWhole(pdev)) return FALSE;
  const bool trivial = !clip || clip->iDComplexity == DC_TRIVIAL;
  RECTL area = str->rclBkGround;
  if (!trivial && !IntersectBltRect(&area, &area, &clip->rclBounds, nullptr, nullptr)) return FALSE;
  // A negative page offset pushes part of the page past its left or top edge, and the area is cut
  // to what remains: offset -100 at scale 500 moves the left edge to at least 200.
  if (pdev->devmode.priv.pageLayoutMode == 2 && pdev->scale > 0 && pdev->scale != 1000) {
    const POINTL offset = pdev->placement.pageOffset;
    if (offset.x < 0) area.left = std::max(area.left, Saturate(-LONGLONG(offset.x) * 1000 / pdev->scale));
    if (offset.y < 0) area.top = std::max(area.top, Saturate(-LONGLONG(offset.y) * 1000 / pdev->scale));
    if (area.left >= area.right || area.top >= area.bottom) return TRUE;
  }
  SetSoftClipWindow(pdev, clip);

  if (opaque && back) {
    NoteBlackTextMerge(pdev, TextBrushColour(fore));
    if (!VectorBitBlt(so, nullptr, nullptr, clip, clip, nullptr, opaque, nullptr, nullptr, back, brushOrigin,
                      MixRop(mix)))
      return FALSE;
  }
  if (!fore) return TRUE;
  // Glyphs are drawn only where the text bitmap has pixels: on the page.
  const RECTL page = SurfaceBounds(so);
  // An area off the page skips only the glyphs; FillTextLines still runs.
  if (IntersectBltRect(&area, &area, &page, nullptr, nullptr)) {
    if (!MakeTextBitmap(pdev, so->sizlBitmap)) return FALSE;
    SelectPclPalette(pdev, 6);
    if (!SetTextColour(pdev, TextBrushColour(fore))) {
      FreeTextBitmap(pdev);
      return FALSE;
    }
    // Cleared bits select index 0, white, and glyph bits index 1, black.
    SetPclPaletteEntry(pdev, kWhiteColour, 0, TRUE);
    SetPclPaletteEntry(pdev, 0, 1, TRUE);
    BitmapTextCall call{pdev, so, str, font, marks, area,
                        (pdev->flags & kPdevWatermarkDrawing) ? kMergeWatermark : kMergeText, 0};
    const bool drawn = call.DrawClip(clip);
    FreeTextBitmap(pdev);
    ForgetLabelFontSelection(pdev);
    if (!drawn) return FALSE;
    // Set only after a complete run, so a later call given the same marks skips these glyphs.
    if (marks) std::fill(marks, marks + call.glyphs, BYTE(1));
  }
  return FillTextLines(so, clip, extra, fore, brushOrigin, mix);
}
