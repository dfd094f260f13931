// Ghostscript runs for tests: the job in one file and a second file that
// reports the operand count, so the stack left by the job can be read.
#include "ghostscript.h"
#include "run_program.h"
#include <fstream>
#include <png.h>
#include <sstream>

namespace qxtest {
// The page changes only once libpng has decoded the whole file, so a false return leaves it as it
// was. A row stride of 0 means rows without gaps, at three bytes a pixel: FF 80 00 becomes
// 0xFF8000.
bool ReadPng(const std::string &path, GhostscriptRun::Page &page) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return false;
  page.width = int(img.width);
  page.height = int(img.height);
  page.pixels.resize(size_t(img.width) * img.height);
  for (size_t i = 0; i < page.pixels.size(); ++i)
    page.pixels[i] = (unsigned(buf[3 * i]) << 16) | (unsigned(buf[3 * i + 1]) << 8) | buf[3 * i + 2];
  return true;
}

// gs runs depth.ps after the job in the same interpreter, so count sees the operands the job left:
// three of them print QXDEPTH=3. A job that ends gs before that leaves stackDepth at -1.
GhostscriptRun RunGhostscript(const std::string &postscript, int dpi) {
  ScratchFolder dir("qxgs");
  std::string job = dir.path() + "/job.ps", depth = dir.path() + "/depth.ps";
  std::ofstream(job, std::ios::binary) << postscript;
  std::ofstream(depth) << "(QXDEPTH=) print count == flush\n";
  std::vector<std::string> args = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
  if (dpi) {
    args.push_back("-sDEVICE=png16m");
    args.push_back("-r" + std::to_string(dpi));
    args.push_back("-sOutputFile=" + dir.path() + "/page%d.png");
  } else {
    args.push_back("-sDEVICE=nullpage");
  }
  args.push_back(job);
  args.push_back(depth);
  ProgramRun r = RunProgram("/usr/bin/gs", args);
  GhostscriptRun out;
  out.status = r.status;
  out.output = r.out + r.err;
  size_t e = out.output.find("Error: ");
  if (e != std::string::npos) out.error = out.output.substr(e, out.output.find('\n', e) - e);
  size_t d = out.output.find("QXDEPTH=");
  if (d != std::string::npos) out.stackDepth = std::stoi(out.output.substr(d + 8));
  // Pages are numbered from 1, and the first file that cannot be read ends the list; with dpi 0
  // none is tried.
  for (int i = 1; dpi; ++i) {
    GhostscriptRun::Page page;
    if (!ReadPng(dir.path() + "/page" + std::to_string(i) + ".png", page)) break;
    out.pages.push_back(std::move(page));
  }
  return out;
}

// The reason is filled in on success too ("depth 0"); an error text takes precedence over the
// depth.
bool LeavesStackClean(const std::string &snippet, std::string *why) {
  GhostscriptRun r = RunGhostscript("%!PS\n" + snippet + "\n");
  if (why) *why = r.error.empty() ? "depth " + std::to_string(r.stackDepth) : r.error;
  return r.status == 0 && r.error.empty() && r.stackDepth == 0;
}

} // namespace qxtest
