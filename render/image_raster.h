// Images of vector pages as PCL raster graphics: stripes of at most 10,000
// source pixels across, scaled by the printer to their destination size,
// thinned out when large, and for 24- and 32-bit colour bitmaps passed
// through the image-processing library first.
#pragma once
#include "pdev.h"

inline constexpr LONG kImageStripePixels = 10000;
// Image modes: actual size (the stripes' destination sizes are sent here),
// or scaled by the printer (the caller sent the destination size).
inline constexpr INT kImageActualSize = 1;
inline constexpr INT kImageScaled = 3;

// Sends the piece of source whose top-left source pixel is sourcePoint at the
// device rectangle piece (left and top in device pixels; width and height in
// source pixels). xlate may be NULL. FALSE for a source format other than 1,
// 4, 8, 16, 24 or 32 bits per pixel, and FALSE with the error of the write
// that was lost once a spool write of the image failed. The caller's source
// and point are left as they were.
BOOL SendImageRaster(SURFOBJ *target, SURFOBJ *source, XLATEOBJ *xlate, RECTL *piece, POINTL *sourcePoint,
                     INT imageMode);

// Thin-out: keep `keep` rows and pixels out of every keep + skip.
struct ImageThinning {
  LONG keep;
  LONG skip;
};
// Whether an image of `pixels` source pixels, a remembered destination width
// and a piece `width` is thinned with `percent` (100: never), and how.
BOOL ComputeImageThinning(LONG percent, LONG destinationWidth, LONG width, LONGLONG pixels, ImageThinning *out);

// Grey level of a colour whose bytes, lowest first, are c0, c1, c2; never
// below 2.
BYTE ImageGrey(BYTE c0, BYTE c1, BYTE c2);

// The two raster row buffers and the PackBits scratch row of the PDEV
// (image.rows, image.scratch), grown to at least bytes each.
bool EnsureImageRows(PDEV *pdev, DWORD bytes);

// Loads the image-processing library for a colour job with the super colour
// setting, from the folder of `self` only. Without the library or its entry
// the image path sends bitmaps unprocessed.
void LoadImageLibrary(PDEV *pdev, HMODULE self);
// Frees the processed-image cache and the image path's row buffers.
void ReleaseImageRaster(PDEV *pdev);
