// Ghostscript as a test oracle: runs PostScript bytes and reports how the run
// ended, the error text and how many operands were left on the stack.
#pragma once
#include <string>
#include <vector>

namespace qxtest {

struct GhostscriptRun {
  int status = -1;        // gs's exit status (0: no error)
  std::string error;      // the error line ("Error: /undefined in foo"), or empty
  int stackDepth = -1;    // operands left at the end (-1: not reached)
  std::string output;     // everything gs printed
  // png16m runs: the page images, each as rows of 0xRRGGBB pixels.
  struct Page {
    int width = 0, height = 0;
    std::vector<unsigned> pixels;
    unsigned At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  };
  std::vector<Page> pages;
};

// Reads a PNG file into rows of 0xRRGGBB pixels; false when it cannot.
bool ReadPng(const std::string &path, GhostscriptRun::Page &page);

// Runs the bytes with -dSAFER -dBATCH -dNOPAUSE on the nullpage device, or
// on png16m at the resolution when dpi is not 0.
GhostscriptRun RunGhostscript(const std::string &postscript, int dpi = 0);

// Runs a snippet on an empty stack: true when it ran without error and left
// the stack as it found it.
bool LeavesStackClean(const std::string &snippet, std::string *why = nullptr);

} // namespace qxtest
