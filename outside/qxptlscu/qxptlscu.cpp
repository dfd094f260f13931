// Stand-in for the image-processing library. BQZ_img_proc_ex_2 copies the
// image box of the input bitmap into the output buffer, row by row in the
// input's row order, and marks each colour byte as processed by setting its
// lowest bit (a change no eye sees, but a test can); the fourth byte of a
// 32-bit pixel is copied as it is. Test hooks count the calls and make the
// following calls fail (mode 1) or describe a result one pixel wider than
// the box (mode 2).
#include "image_library.h"
#include "qx_system.h"

namespace {

LONG g_calls = 0;
INT g_mode = 0;

} // namespace

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT INT WINAPI BQZ_img_proc_ex_2(const ImageProcHeader *input, const void *bits, const RECTL *box,
                                       ImageProcHeader *output, void *outputBits) {
  ++g_calls;
  if (g_mode == 1 || !input || !bits || !box || !output || !outputBits) return 0;
  const BITMAPINFOHEADER &in = input->info;
  if (in.biSize != sizeof(BITMAPINFOHEADER) || (in.biBitCount != 24 && in.biBitCount != 32) || in.biWidth <= 0)
    return 0;
  const LONG height = in.biHeight < 0 ? -in.biHeight : in.biHeight;
  const SIZE_T pixelBytes = in.biBitCount / 8;
  const SIZE_T inStride = (SIZE_T(in.biWidth) * pixelBytes + 3) / 4 * 4;
  if (inStride * SIZE_T(height) > in.biSizeImage) return 0;
  if (box->left < 0 || box->top < 0 || box->right > in.biWidth || box->bottom > height || box->left >= box->right ||
      box->top >= box->bottom)
    return 0;
  const LONG width = box->right - box->left, rows = box->bottom - box->top;
  const SIZE_T outStride = (SIZE_T(width) * pixelBytes + 3) / 4 * 4;
  for (LONG r = 0; r < rows; ++r) {
    const BYTE *src = static_cast<const BYTE *>(bits) + SIZE_T(box->top + r) * inStride + SIZE_T(box->left) * pixelBytes;
    BYTE *dst = static_cast<BYTE *>(outputBits) + SIZE_T(r) * outStride;
    for (SIZE_T i = 0; i < SIZE_T(width) * pixelBytes; ++i) dst[i] = (i % pixelBytes < 3) ? BYTE(src[i] | 1) : src[i];
  }
  output->info.biSize = sizeof(BITMAPINFOHEADER);
  output->info.biWidth = width + (g_mode == 2 ? 1 : 0);
  output->info.biHeight = rows;
  output->info.biPlanes = 1;
  output->info.biBitCount = in.biBitCount;
  output->info.biSizeImage = DWORD(outStride * SIZE_T(rows));
  return 1;
}

// Test hooks.
QX_EXPORT LONG WINAPI QxImageProcCalls() { return g_calls; }
QX_EXPORT void WINAPI QxImageProcSetMode(INT mode) {
  g_mode = mode;
  g_calls = 0;
}
