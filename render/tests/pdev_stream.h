// A PDEV set up directly for the command-layer tests: 600 dpi, simplex
// portrait colour, caches in their start state. What the operations write is
// taken from the spool buffer (each test keeps below one buffer's worth) and
// decoded with the stream decoder.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "command_layer.h"
#include "stream_decoder.h"

// Points compared and printed in assertions.
inline bool operator==(const POINTL &a, const POINTL &b) { return a.x == b.x && a.y == b.y; }
inline std::ostream &operator<<(std::ostream &o, const POINTL &p) { return o << "(" << p.x << ", " << p.y << ")"; }

namespace qxtest {

// A PDEV writing into the given spool and block buffers: 600 dpi, simplex
// portrait colour, caches in their start state.
inline void InitTestPdev(PDEV &p, BYTE *spool, BYTE *block) {
  p.signature1 = p.signature2 = kPdevSignature;
  p.spool = {spool, spool, 0};
  p.block = {block, block, 0};
  p.lastEscapeFinal = 1;
  p.resolution = 600;
  p.scale = 1000;
  p.devmode.pub.dmOrientation = DMORIENT_PORTRAIT;
  p.devmode.pub.dmDuplex = DMDUP_SIMPLEX;
  p.devmode.pub.dmYResolution = 600;
  p.devmode.priv.colourPrintingOn = 1;
  ResetCommandCaches(&p);
}

class PdevStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    buffer_.assign(kSpoolBufferSize, 0);
    blockBuffer_.assign(1024, 0);
    pdev_ = std::make_unique<PDEV>();
    InitTestPdev(*pdev_, buffer_.data(), blockBuffer_.data());
  }
  void TearDown() override {
    EXPECT_EQ(pdev_->flags & kPdevAbort, 0u) << "the spool buffer overflowed in a test";
    FreeCommandCaches(pdev_.get());
  }

  PDEV *pdev() { return pdev_.get(); }
  // The bytes written since the last call; the buffer counts as handed on.
  std::string Take() {
    std::string out(reinterpret_cast<const char *>(pdev_->spool.base), pdev_->spool.count);
    pdev_->spool.cursor = pdev_->spool.base;
    pdev_->spool.count = 0;
    startsInHpgl_ = pdev_->commands.languageMode == 1;
    return out;
  }
  // What was written since the last take, decoded, one line per item as
  // qxdecode::Describe gives it ("HPGL LT1,1,1;", "PCL Esc*p10X").
  std::vector<std::string> TakeItems() {
    bool hpgl = startsInHpgl_;
    std::string bytes = Take();
    std::vector<qxdecode::Item> items = qxdecode::Decode((hpgl ? std::string("\x1b%0B") : std::string()) + bytes);
    std::vector<std::string> out;
    for (size_t i = hpgl ? 1 : 0; i < items.size(); ++i) out.push_back(qxdecode::Describe(items[i]));
    return out;
  }
  // Only the HP-GL/2 commands of TakeItems, without the "HPGL " mark.
  std::vector<std::string> TakeHpgl() {
    std::vector<std::string> out;
    for (const std::string &line : TakeItems())
      if (line.rfind("HPGL ", 0) == 0) out.push_back(line.substr(5));
    return out;
  }

  std::vector<BYTE> buffer_, blockBuffer_;
  std::unique_ptr<PDEV> pdev_;
  bool startsInHpgl_ = false;
};

} // namespace qxtest
