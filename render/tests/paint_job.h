// A vector-mode PDEV drawing into a raw job on the test printer: 600 dpi,
// an 8 x 11 inch page (4800 x 6600 pixels, user y = 6600 - device y), colour,
// caches in their start state, and the device surface the engine hands to
// the drawing entries. What reached the file port is decoded by the test
// stream decoder into one line per command ("PU10,6590", "PE 0 5;",
// "Esc*c256G", "Esc*c20W [20 bytes]").
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_layer.h"
#include "pdev_stream.h"
#include "image_raster.h"
#include "platform_control.h"
#include "spool_buffer.h"
#include "spool_job.h"
#include "stream_decoder.h"

namespace qxtest {

class PaintJobTest : public MachineRootTest {
protected:
  static constexpr LONG kPageWidth = 4800, kPageHeight = 6600;

  void SetUp() override {
    MachineRootTest::SetUp();
    DWORD job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFilePortJob(root(), &printer_, &job));
    spool_.assign(kSpoolBufferSize, 0);
    block_.assign(64 * 1024, 0);
    scratch_.assign(64 * 1024, 0);
    PDEV &p = pdev_;
    InitTestPdev(p, spool_.data(), block_.data());
    p.printer = printer_;
    p.rowEncoder.scratchRow = scratch_.data();
    p.nextBrushId = 256;
    p.devmode.priv.imageThinOutPercentage = 100;
    p.placement.pageExtent = {kPageWidth, kPageHeight};
    p.placement.pageSize = {kPageWidth, kPageHeight};
    p.printableArea[0] = p.savedPrintableArea[0] = DWORD(kPageHeight);
    p.printableArea[1] = p.savedPrintableArea[1] = DWORD(kPageWidth);
    p.printerData.division = 524288;
    device_.iType = STYPE_DEVICE;
    device_.dhpdev = reinterpret_cast<DHPDEV>(&pdev_);
    device_.dhsurf = reinterpret_cast<DHSURF>(&pdev_);
    device_.sizlBitmap = {kPageWidth, kPageHeight};
    device_.iBitmapFormat = BMF_24BPP;
  }
  void TearDown() override {
    ReleaseImageRaster(&pdev_);
    FreeCommandCaches(&pdev_);
    if (printer_) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
    MachineRootTest::TearDown();
  }

  PDEV *pdev() { return &pdev_; }
  // Ends the job and returns what reached the port.
  std::string Output() {
    EXPECT_TRUE(SpoolFlush(&pdev_));
    EndDocPrinter(printer_);
    ClosePrinter(printer_);
    printer_ = nullptr;
    return root().readFile("out/file1.prn");
  }
  std::vector<qxdecode::Item> Items() { return qxdecode::Decode(Output()); }
  // One line per command; language switches are left out.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const qxdecode::Item &item : Items()) {
      std::string line = qxdecode::Describe(item);
      if (line == "PCL Esc%0B" || line == "PCL Esc%0A") continue;
      if (line.rfind("HPGL ", 0) == 0) line = line.substr(5);
      else if (line.rfind("PCL ", 0) == 0) line = line.substr(4);
      out.push_back(line);
    }
    return out;
  }
  // Lines whose command starts with one of the prefixes.
  static std::vector<std::string> Only(const std::vector<std::string> &lines, std::vector<std::string> prefixes) {
    std::vector<std::string> out;
    for (const std::string &l : lines)
      for (const std::string &p : prefixes)
        if (l.rfind(p, 0) == 0) {
          out.push_back(l);
          break;
        }
    return out;
  }
  static bool Has(const std::vector<std::string> &lines, const std::string &prefix) {
    return !Only(lines, {prefix}).empty();
  }

  HANDLE printer_ = nullptr;
  std::vector<BYTE> spool_, block_, scratch_;
  PDEV pdev_{};
  SURFOBJ device_{};
};

// A bitmap surface over bytes the test owns (top-down rows of `stride`
// bytes), locked for the test's lifetime.
struct TestBitmap {
  std::vector<BYTE> bits;
  HSURF handle = nullptr;
  SURFOBJ *so = nullptr;
  TestBitmap(LONG width, LONG height, ULONG format, int bpp) {
    LONG stride = (width * bpp + 31) / 32 * 4;
    bits.assign(size_t(stride) * size_t(height), 0);
    handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, stride, format, BMF_TOPDOWN, bits.data()));
    so = EngLockSurface(handle);
  }
  ~TestBitmap() {
    EngUnlockSurface(so);
    EngDeleteSurface(handle);
  }
  BYTE *Row(LONG y) { return static_cast<BYTE *>(so->pvScan0) + LONGLONG(y) * so->lDelta; }
};

} // namespace qxtest
