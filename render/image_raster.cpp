// Images of vector pages as PCL raster graphics.
#include "image_raster.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bitmap_pixels.h"
#include "command_layer.h"
#include "image_library.h"
#include "renderer.h"
#include "row_encoder.h"

namespace {

constexpr WORD kDetailPerMille = 0x1;
constexpr LONG kProbeColour = 0x123456, kSwappedProbe = 0x563412;

// How the pixels of a direct-colour source become colours 0x00BBGGRR.
enum class Colours { Own, Swapped, Translated };

Colours ColoursOf(XLATEOBJ *xlate, int bpp) {
  if (!xlate || (xlate->flXlate & XO_TRIVIAL)) return Colours::Own;
  if (bpp == 24) {
    ULONG probe = XLATEOBJ_iXlate(xlate, kProbeColour);
    if (probe == ULONG(kProbeColour)) return Colours::Own;
    if (probe == ULONG(kSwappedProbe)) return Colours::Swapped;
  }
  return Colours::Translated;
}

// One raster row: where it comes from and how its pixels are written.
struct RowFormat {
  int bpp;
  bool grey;  // colour mode 8: direct-colour pixels become one grey byte
  Colours colours;
  XLATEOBJ *xlate;
  ImageThinning thin;
  bool thinning;

  bool Direct() const { return bpp >= 16; }
  // Bytes of a row of n pixels.
  DWORD Bytes(LONG n) const {
    if (bpp == 1) return DWORD(n + 7) / 8;
    return Direct() && !grey ? DWORD(n) * 3 : DWORD(n);
  }

  void Colour(ULONG pixel, BYTE c[3]) const {
    if (colours == Colours::Translated) pixel = XLATEOBJ_iXlate(xlate, pixel);
    if (bpp == 16 && colours != Colours::Translated) {
      for (int i = 0; i < 3; ++i) c[i] = BYTE(((pixel >> (5 * i)) & 31) * 255 / 31);
      return;
    }
    c[0] = BYTE(pixel), c[1] = BYTE(pixel >> 8), c[2] = BYTE(pixel >> 16);
    if (colours == Colours::Swapped) std::swap(c[0], c[2]);
  }

  // Writes n pixels from source column x of line into out (cleared).
  void Build(const BYTE *line, LONG x, LONG end, LONG n, BYTE *out) const {
    if (bpp == 24 && !grey && colours == Colours::Own && !thinning) {
      std::memcpy(out, line + 3 * SIZE_T(x), 3 * SIZE_T(n));
      return;
    }
    LONG kept = 0;
    for (LONG i = 0; i < n && x < end; ++i) {
      ULONG pixel = ReadBitmapPixel(line, x, bpp);
      if (bpp == 1) {
        if (pixel) out[i >> 3] |= BYTE(0x80 >> (i & 7));
      } else if (!Direct()) {
        out[i] = BYTE(pixel);
      } else {
        BYTE c[3];
        Colour(pixel, c);
        if (grey) out[i] = ImageGrey(c[0], c[1], c[2]);
        else std::memcpy(out + 3 * SIZE_T(i), c, 3);
      }
      ++x;
      if (thinning && ++kept == thin.keep) {
        kept = 0;
        x += thin.skip;
      }
    }
  }
};


void DropProcessedImage(PDEV *pdev) {
  ImageRasterState &image = pdev->image;
  if (image.processedBits) GlobalFree(image.processedBits);
  image.processedBits = nullptr;
  image.processed = SURFOBJ{};
  image.processedBox = RECTL{};
}

bool SameBox(const RECTL &a, const RECTL &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A top-down or bottom-up copy of the source with rows 4-byte aligned.
BYTE *AlignedCopy(const SURFOBJ &src, int bpp, SURFOBJ *copy) {
  const SIZE_T rowBytes = SIZE_T(src.sizlBitmap.cx) * (bpp / 8);
  const SIZE_T stride = (rowBytes + 3) / 4 * 4;
  const LONG rows = src.sizlBitmap.cy;
  BYTE *block = static_cast<BYTE *>(GlobalAlloc(GPTR, stride * SIZE_T(rows)));
  if (!block) return nullptr;
  const bool bottomUp = !(src.fjBitmap & BMF_TOPDOWN);
  for (LONG y = 0; y < rows; ++y) {
    const BYTE *line = static_cast<const BYTE *>(src.pvScan0) + LONGLONG(y) * src.lDelta;
    std::memcpy(block + SIZE_T(bottomUp ? rows - 1 - y : y) * stride, line, rowBytes);
  }
  *copy = src;
  copy->pvBits = block;
  copy->cjBits = ULONG(stride * SIZE_T(rows));
  copy->pvScan0 = bottomUp ? block + SIZE_T(rows - 1) * stride : block;
  copy->lDelta = bottomUp ? -LONG(stride) : LONG(stride);
  return block;
}

// Passes the image box of src through the image-processing library. On
// success src describes the processed box and point is moved into it.
void ProcessImage(PDEV *pdev, SURFOBJ *src, XLATEOBJ *xlate, int bpp, POINTL *point) {
  ImageRasterState &image = pdev->image;
  const RECTL box = image.box;
  if (!(src->fjBitmap & BMF_DONTCACHE) && src->iUniq != 0 && src->iUniq == image.processed.iUniq &&
      image.processedBits && SameBox(box, image.processedBox)) {
    *src = image.processed;
    point->x -= box.left, point->y -= box.top;
    return;
  }
  DropProcessedImage(pdev);
  const LONG width = src->sizlBitmap.cx, height = src->sizlBitmap.cy;
  if (height <= 0 || box.left < 0 || box.top < 0 || box.left >= box.right || box.top >= box.bottom ||
      box.right > width || box.bottom > height)
    return;

  SURFOBJ input = *src;
  BYTE *copy = nullptr;
  if (src->lDelta % 4 != 0) {
    copy = AlignedCopy(*src, bpp, &input);
    if (!copy) return;
  }
  const bool bottomUp = !(src->fjBitmap & BMF_TOPDOWN);
  const SIZE_T stride = SIZE_T(input.lDelta < 0 ? -input.lDelta : input.lDelta);
  const BYTE *bits = static_cast<const BYTE *>(input.pvScan0) + (input.lDelta < 0 ? LONGLONG(height - 1) * input.lDelta : 0);

  ImageProcHeader request{};
  request.info.biSize = sizeof(BITMAPINFOHEADER);
  request.info.biWidth = width;
  request.info.biHeight = height;
  request.info.biPlanes = 1;
  request.info.biBitCount = WORD(bpp);
  request.info.biSizeImage = DWORD(stride * SIZE_T(height));
  if (bpp == 24) {
    request.info.biCompression = ColoursOf(xlate, 24) == Colours::Swapped ? kImageProcSwappedRgb : BI_RGB;
  } else if (xlate && XLATEOBJ_cGetPalette(xlate, XO_SRCBITFIELDS, 3, request.masks) == 3) {
    request.info.biCompression = BI_BITFIELDS;
  }
  RECTL rows = box;
  if (bottomUp) rows.top = height - box.bottom, rows.bottom = height - box.top;
  const LONG boxWidth = box.right - box.left, boxHeight = box.bottom - box.top;
  const SIZE_T outStride = (SIZE_T(bpp / 8) * boxWidth + 3) / 4 * 4;
  const SIZE_T outSize = outStride * SIZE_T(boxHeight);
  ImageProcHeader result{};
  BYTE *output = static_cast<BYTE *>(GlobalAlloc(GPTR, outSize));
  bool ok = false;
  if (output) {
    auto entry = reinterpret_cast<PFN_BQZ_img_proc_ex_2>(pdev->imageEntry);
    ok = entry(&request, bits, &rows, &result, output) != 0;
    // The result must be the box as asked for, inside the buffer given.
    const LONG resultHeight = result.info.biHeight < 0 ? -result.info.biHeight : result.info.biHeight;
    ok = ok && result.info.biWidth == boxWidth && resultHeight == boxHeight && result.info.biBitCount == bpp &&
         result.info.biSizeImage <= outSize;
  }
  if (copy) GlobalFree(copy);
  if (!ok) {
    if (output) GlobalFree(output);
    return;
  }
  SURFOBJ processed = *src;
  processed.sizlBitmap = {boxWidth, boxHeight};
  processed.cjBits = result.info.biSizeImage;
  processed.pvBits = output;
  const bool resultBottomUp = bottomUp && result.info.biHeight >= 0;
  processed.pvScan0 = resultBottomUp ? output + SIZE_T(boxHeight - 1) * outStride : output;
  processed.lDelta = resultBottomUp ? -LONG(outStride) : LONG(outStride);
  image.processed = processed;
  image.processedBox = box;
  image.processedBits = output;
  *src = processed;
  point->x -= box.left, point->y -= box.top;
}

} // namespace

bool EnsureImageRows(PDEV *pdev, DWORD bytes) {
  ImageRasterState &image = pdev->image;
  if (image.rowCapacity >= bytes) return true;
  BYTE *fresh[3] = {};
  for (BYTE *&b : fresh) b = static_cast<BYTE *>(GlobalAlloc(GPTR, bytes));
  if (!fresh[0] || !fresh[1] || !fresh[2]) {
    for (BYTE *b : fresh)
      if (b) GlobalFree(b);
    return false;
  }
  for (BYTE *b : {image.rows[0], image.rows[1], image.scratch})
    if (b) GlobalFree(b);
  image.rows[0] = fresh[0], image.rows[1] = fresh[1], image.scratch = fresh[2];
  image.rowCapacity = bytes;
  return true;
}

BYTE ImageGrey(BYTE c0, BYTE c1, BYTE c2) {
  UINT grey = (30u * c0 + 59u * c1 + 11u * c2) / 100;
  return BYTE(grey < 2 ? 2 : grey);
}

BOOL ComputeImageThinning(LONG percent, LONG destinationWidth, LONG width, LONGLONG pixels, ImageThinning *out) {
  if (pixels <= 10000 || percent >= 100 || width <= 0) return FALSE;
  const LONGLONG target = LONGLONG(percent) * destinationWidth / 100;
  if (target >= width) return FALSE;
  const LONGLONG q = target * 100 / width;
  if (q <= 0) return FALSE;
  if (100 - q < q) {
    out->keep = LONG(q / (100 - q) + ((q * 10 / (100 - q)) % 10 > 4 ? 1 : 0));
    out->skip = 1;
  } else {
    out->keep = 1;
    out->skip = LONG((100 - q) / q + (((100 - q) * 10 / q) % 10 > 4 ? 1 : 0));
  }
  return TRUE;
}

BOOL SendImageRaster(SURFOBJ *target, SURFOBJ *source, XLATEOBJ *xlate, RECTL *piece, POINTL *sourcePoint,
                     INT imageMode) {
  PDEV *pdev = target ? PdevFrom(target->dhpdev) : nullptr;
  if (!pdev || !source || !piece || !sourcePoint) return FALSE;
  const int bpp = FormatBits(source->iBitmapFormat);
  if (!bpp) return FALSE;
  const qxpt::DevModePrivate &settings = pdev->devmode.priv;
  const bool colour = settings.colourPrintingOn == 1;

  // Work on copies: the caller's description and point stay as they are.
  SURFOBJ src = *source;
  POINTL point = *sourcePoint;
  if (colour && settings.superColourSetting && pdev->imageLibrary && pdev->imageEntry && src.pvBits &&
      src.iType == STYPE_BITMAP && (bpp == 24 || bpp == 32))
    ProcessImage(pdev, &src, xlate, bpp, &point);

  RowFormat format{bpp, !colour, ColoursOf(xlate, bpp), xlate, {1, 0}, false};
  const LONG pieceWidth = piece->right - piece->left, pieceHeight = piece->bottom - piece->top;
  if (pieceWidth <= 0 || pieceHeight <= 0) return TRUE;
  const ImageRasterState &image = pdev->image;
  const LONG rememberedWidth = image.destinationWidth;
  format.thinning = ComputeImageThinning(settings.imageThinOutPercentage, rememberedWidth,
                                         imageMode == kImageScaled ? pieceWidth : rememberedWidth,
                                         LONGLONG(src.sizlBitmap.cx) * src.sizlBitmap.cy, &format.thin);
  const int announcedBits = format.grey && bpp >= 16 ? 8 : bpp;
  const LONG resolution = pdev->resolution > 0 ? pdev->resolution : 600;
  const LONGLONG scale = (settings.detailFlags & kDetailPerMille) ? pdev->scale : 1000;

  const LONG stripes = pieceWidth / kImageStripePixels + 1;
  const bool severalScaled = imageMode == kImageScaled && stripes > 1;
  LONG stripeX = piece->left, previousDestination = 0;
  for (LONG i = 0; i < stripes; ++i) {
    const bool last = i == stripes - 1;
    if (i > 0) stripeX = severalScaled ? stripeX + previousDestination : piece->left + i * kImageStripePixels;
    const LONG sourceX = point.x + i * kImageStripePixels;
    LONG w = last ? pieceWidth - i * kImageStripePixels : kImageStripePixels;
    // A stripe is narrowed to the source bitmap: nothing is read outside it.
    w = std::min<LONG>(w, src.sizlBitmap.cx - sourceX);
    const LONG rows = std::min<LONG>(pieceHeight, src.sizlBitmap.cy - point.y);
    if (w <= 0 || rows <= 0 || sourceX < 0 || point.y < 0) continue;

    const LONG cycle = format.thin.keep + format.thin.skip;
    if (format.thinning && (LONGLONG(format.thin.keep) * rows / cycle == 0 || LONGLONG(format.thin.keep) * w / cycle == 0))
      format.thinning = false;
    const LONG rowsOut = format.thinning ? LONG(LONGLONG(format.thin.keep) * rows / cycle) : rows;
    const LONG widthOut = format.thinning ? LONG(LONGLONG(format.thin.keep) * w / cycle) : w;
    const DWORD rowBytes = format.Bytes(widthOut);
    if (!EnsureImageRows(pdev, rowBytes + 1)) return FALSE;
    BYTE *current = pdev->image.rows[0], *seed = pdev->image.rows[1];
    std::memset(current, 0, pdev->image.rowCapacity);
    std::memset(seed, 0, pdev->image.rowCapacity);

    MovePclCursor(pdev, POINTL{stripeX, piece->top});
    if (imageMode == kImageActualSize) {
      LONGLONG across = scale * kImageStripePixels / 1000;
      if (last) across = scale * piece->right / 1000 - across * i - scale * piece->left / 1000;
      const LONGLONG height = (scale * piece->bottom / 1000 - scale * piece->top / 1000) * 7200 / resolution;
      const LONGLONG width = across * 7200 / resolution;
      if (height == 0 || width == 0) continue;
      SetDestinationSize(pdev, INT(height), INT(width));
    } else if (severalScaled) {
      previousDestination = LONG(LONGLONG(w) * rememberedWidth / pieceWidth);
      SetDestinationSize(pdev, INT(LONGLONG(rows) * image.destinationHeight / pieceHeight * 7200 / resolution),
                         INT(LONGLONG(previousDestination) * 7200 / resolution));
    }
    StartRaster(pdev, rowsOut, widthOut, 3, announcedBits);

    pdev->rowEncoder.seedRowLength = rowBytes;
    pdev->rowEncoder.scratchRow = pdev->image.scratch;
    const BYTE *line = static_cast<const BYTE *>(src.pvScan0) + LONGLONG(point.y) * src.lDelta;
    LONG kept = 0, sent = 0;
    BOOL encoded = TRUE;
    for (LONG r = 0; r < rows && sent < rowsOut && encoded; ++sent) {
      std::memset(current, 0, rowBytes);
      format.Build(line, sourceX, sourceX + w, widthOut, current);
      encoded = EncodeAdaptiveRow(current, rowBytes, seed, pdev, FALSE, announcedBits);
      std::swap(current, seed);
      line += src.lDelta;
      ++r;
      if (format.thinning && ++kept == format.thin.keep) {
        kept = 0;
        line += LONGLONG(format.thin.skip) * src.lDelta;
        r += format.thin.skip;
      }
    }
    EndRaster(pdev);
    // A write the spooler did not take fails the image.
    if (!JobWritesWhole(pdev)) return FALSE;
  }
  return TRUE;
}

void LoadImageLibrary(PDEV *pdev, HMODULE self) {
  const qxpt::DevModePrivate &settings = pdev->devmode.priv;
  if (settings.colourPrintingOn != 1 || !settings.superColourSetting || pdev->imageLibrary) return;
  HMODULE library = LoadBesideModule(self, TEXT("QXPTLSCU.DLL"));
  if (!library) return;
  FARPROC entry = GetProcAddress(library, kImageProcEntry);
  if (!entry) {
    FreeLibrary(library);
    return;
  }
  pdev->imageLibrary = library;
  pdev->imageEntry = reinterpret_cast<void *>(entry);
}

void ReleaseImageRaster(PDEV *pdev) {
  DropProcessedImage(pdev);
  ImageRasterState &image = pdev->image;
  for (BYTE *&b : image.rows) {
    if (b) GlobalFree(b);
    b = nullptr;
  }
  if (image.scratch) GlobalFree(image.scratch);
  image.scratch = nullptr;
  image.rowCapacity = 0;
}
