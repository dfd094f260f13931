// A vector-mode PDEV of a fixture model with a job open on its printer: what
// the job framing writes goes through the spool buffer to the printer's file
// port and is read back from there. Job items are kept as the private
// escapes keep them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer_fixture.h"
#include "stream_decoder.h"

namespace qxtest {

class JobFramingTest : public RendererTest {
protected:
  void TearDown() override;
  // Disables the PDEV and ends its job (Open does it for the one before).
  void Close();
  // Enables a PDEV of the model with its default DEVMODE (raster: with no
  // DEVMODE, as a raster model is enabled) and starts a job.
  PDEV *Open(const WCHAR *model, bool raster = false);
  // Sets the fields the job header reads to the reference job: A4 portrait
  // from tray 2 (source 1) on medium plain paper, simplex, 600 dpi, colour,
  // one uncollated copy, no finishing, size check on, automatic tray switch.
  void Reference();
  // Keeps a payload as the escape does: text payloads (terminated) are kept
  // with two zero bytes more, counted in their size.
  void Keep(KeptPayload &payload, const std::string &bytes, bool terminated = true);
  void KeepJobName(const std::string &name);
  // A private copy of the model record, so that capability flags can change.
  qxpt::ModelRecord &OwnModel();
  // Everything written so far, the job ended.
  std::string Output();
  // The bytes in the spool buffer since the last Take (kept below 4096).
  std::string Take();
  std::vector<std::string> PjlOf(const std::string &bytes);
  std::vector<std::string> PclOf(const std::string &bytes);

  PDEV *pdev_ = nullptr;
  HANDLE printer_ = nullptr;
  std::vector<BYTE> spool_;
  qxpt::ModelRecord model_{};
  bool ended_ = false;
};

} // namespace qxtest
