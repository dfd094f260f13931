// Helpers for GDI tests: a memory DC over a 32-bit top-down DIB section and
// pictures written as text, one character per pixel.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "winapi.h"

namespace gditest {

// Unlisted characters give a colour that no listed one has, so a mistyped pixel reads back as '?'.
inline COLORREF ColorOf(char c) {
  switch (c) {
  case '#': return RGB(0, 0, 0);
  case '.': return RGB(255, 255, 255);
  case 'r': return RGB(255, 0, 0);
  case 'g': return RGB(0, 255, 0);
  case 'b': return RGB(0, 0, 255);
  case 'm': return RGB(255, 0, 255);
  case 'y': return RGB(255, 255, 0);
  case 'x': return RGB(128, 128, 128);
  case 'c': return RGB(0, 255, 255);
  default: return RGB(1, 2, 3);
  }
}
inline char CharOf(COLORREF c) {
  // A new colour must be added both here and in ColorOf. The std::string keeps the literal's
  // terminating zero out of the loop.
  for (char ch : std::string("#.rgbmyxc"))
    if (ColorOf(ch) == c) return ch;
  return '?';
}

// A memory DC holding a w x h 32-bit DIB section filled with one colour.
class Canvas {
public:
  Canvas(int w, int h, COLORREF fill = RGB(255, 255, 255)) : w_(w), h_(h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // The negative height makes rows run top-down, and 32-bit rows need no padding, so pixel (x,
    // y) is simply bits[y * w_ + x].
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    // This call sets bits, so Fill can run only after it.
    bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void **>(&bits), nullptr, 0);
    old = SelectObject(dc, bm);
    Fill(fill);
  }
  ~Canvas() {
    // The bitmap must be out of the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  void Fill(COLORREF c) {
    // COLORREF keeps red in the low byte but the DIB keeps blue there, so red 0x0000FF is stored
    // as 0xFF0000.
    for (int i = 0; i < w_ * h_; ++i) bits[i] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }
  // Paints a picture given as rows of characters.
  void Paint(const std::vector<std::string> &rows) {
    // The rows must fit the canvas; pixels they do not cover keep their colour.
    for (int y = 0; y < (int)rows.size(); ++y)
      for (int x = 0; x < (int)rows[y].size(); ++x) {
        COLORREF c = ColorOf(rows[y][x]);
        bits[y * w_ + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
      }
  }
  COLORREF At(int x, int y) const {
    uint32_t v = bits[y * w_ + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  uint32_t Raw(int x, int y) const { return bits[y * w_ + x] & 0xFFFFFF; }
  std::vector<std::string> Picture() const {
    std::vector<std::string> out;
    for (int y = 0; y < h_; ++y) {
      std::string r;
      for (int x = 0; x < w_; ++x) r += CharOf(At(x, y));
      out.push_back(r);
    }
    return out;
  }
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
  uint32_t *bits = nullptr;

private:
  int w_, h_;
};

inline std::string Join(const std::vector<std::string> &rows) {
  std::string s;
  for (auto &r : rows) s += r + "\n";
  return s;
}
// The braced rows contain commas, which the preprocessor treats as argument separators, so
// __VA_ARGS__ puts the list back together.
#define EXPECT_PICTURE(canvas, ...) EXPECT_EQ(::gditest::Join(std::vector<std::string>__VA_ARGS__), ::gditest::Join((canvas).Picture()))

} // namespace gditest
