/*
 * Opens a print job on a model's PDEV, lets a test set job fields and payloads, and hands back the
 * bytes written. Open enables the PDEV, starts a document on its printer and points the spool at a
 * buffer the fixture owns. Reference, Keep, KeepJobName and OwnModel work on that PDEV or its
 * items, so they come after Open. Output flushes the spool, ends the document and reads the port's
 * file, while Take reads and empties just the buffer. Close clears the handles, so it may run
 * repeatedly.
 */
#include "job_framing_fixture.h"

#include <cstring>
#include <filesystem>

#include "command_layer.h"

namespace qxtest {

namespace {
// Resetting the whole record leaves a null pointer and size zero, so a second call on the same
// payload does nothing.
void Free(KeptPayload &p) {
  if (p.data) GlobalFree(p.data);
  p = {};
}
} // namespace

void JobFramingTest::TearDown() {
  Close();
  RendererTest::TearDown();
}

void JobFramingTest::Close() {
  if (pdev_) {
    // Keep allocates these blocks and the fixture frees them here, while the PDEV that holds them
    // still exists. A payload slot that a test fills has to be in this list.
    JobItems &items = pdev_->jobItems;
    for (KeptPayload *p : {&items.documentName, &items.portName, &items.hostAddress, &items.macAddress,
                           &items.appName, &items.submitTime, &items.accessMode, &items.accessCode,
                           &items.accessControl, &items.jobInfoCommand, &items.userAuthTag, &items.userAuthName,
                           &items.valCodeList, &items.valCodeFillData, &items.auxData, &items.valCodeCustom[0],
                           &items.valCodeCustom[1], &items.valCodeCustom[2], &items.valCodeCustom[3]})
      Free(*p);
    // The buffer belongs to spool_, so the PDEV lets go of it before it is disabled.
    pdev_->spool = {};
    Disable(pdev_);
  }
  // Output sets ended_ once it has ended the document; the flag keeps the job from being ended
  // twice.
  if (printer_ && !ended_) EndDocPrinter(printer_);
  pdev_ = nullptr;
  printer_ = nullptr;
  ended_ = false;
}

PDEV *JobFramingTest::Open(const WCHAR *model, bool raster) {
  Close();
  // With the earlier file gone, Output cannot pick up bytes of a previous job.
  std::filesystem::remove(root().host("out/file1.prn"));
  WriteCaches(model);
  qxpt::DriverDevMode dm = DefaultRecord(model);
  pdev_ = Enable(model, raster ? nullptr : &dm.pub);
  EXPECT_NE(pdev_, nullptr);
  if (!pdev_) return nullptr;
  printer_ = pdev_->printer;
  DOC_INFO_1W doc{};
  doc.pDocName = const_cast<LPWSTR>(TEXT("framing"));
  doc.pDatatype = const_cast<LPWSTR>(TEXT("RAW"));
  EXPECT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  spool_.assign(kSpoolBufferSize, 0);
  // Both pointers start at the head of the buffer with a count of zero, which is the same empty
  // state Take restores.
  pdev_->spool = {spool_.data(), spool_.data(), 0};
  pdev_->lastEscapeFinal = 1;
  return pdev_;
}

void JobFramingTest::Reference() {
  DEVMODEW &pub = pdev_->devmode.pub;
  qxpt::DevModePrivate &priv = pdev_->devmode.priv;
  pub.dmFields |= DM_DEFAULTSOURCE;
  pub.dmOrientation = DMORIENT_PORTRAIT;
  pub.dmPaperSize = 9;
  pub.dmPaperWidth = 2100;
  pub.dmPaperLength = 2970;
  pub.dmDefaultSource = 1;
  pub.dmPrintQuality = -3;
  pub.dmDuplex = DMDUP_SIMPLEX;
  pub.dmYResolution = 600;
  pub.dmCollate = 0;
  pub.dmBitsPerPel = 8;
  pdev_->resolution = 600;
  pdev_->qualityCode = 0;
  pdev_->copies = 1;
  priv.pageLayoutMode = 0;
  priv.pagesPerSheet = 1;
  priv.copiesSetDefaults = 1;
  priv.jobPageCount = 0;
  priv.manualDuplex = 0;
  priv.mediaTypeCode = 3;
  priv.tonerSave = 0;
  priv.automaticTraySelection = 1;
  priv.colourPrintingOn = 1;
  priv.trueBlackFlag = 0;
  priv.colourTabMode = 0;
  priv.jobType = 0;
  priv.outputBin = 0;
  priv.installedOptions = 0;
  priv.monochromeKind = 0;
  priv.screenValue = 0;
  priv.collateDriver = 0;
  priv.colourProcessMode = 0;
  priv.detailFlags = 0;
  priv.finishingWord = 0;
  priv.coverPagePrinting = 0;
  priv.multiPurposeTrayManual = 0;
  priv.paperCheckFlags = 0x1;
  priv.jobCompressionClass = 0;
  priv.secondCompressionValue = 0;
  priv.cmyDensity = 0;
  priv.automaticColourBlackMode = 0;
  priv.automaticBlackFlag = 0;
  priv.interleaveTransparenciesWithSheets = 0;
  priv.backSideFirst = 0;
  priv.fitToPaperFlags = 0;
  priv.valueCodeOn = priv.valueCodeDelete = priv.valueCodeRegions = 0;
  priv.valueCodeDialogType = 0;
  priv.valueCodeLiteDialog = 0;
  priv.valueCodeOffLevel = 0;
  for (SHORT &c : priv.valueCodeCustom) c = 0;
  pdev_->nupState = 0;
}

void JobFramingTest::Keep(KeptPayload &payload, const std::string &bytes, bool terminated) {
  Free(payload);
  // GPTR zero-fills the block, so the two spare bytes are zeros whether the size counts them or
  // not: "Report" gets size 8 when terminated and 6 otherwise.
  payload.data = static_cast<BYTE *>(GlobalAlloc(GPTR, bytes.size() + 2));
  ASSERT_NE(payload.data, nullptr);
  std::memcpy(payload.data, bytes.data(), bytes.size());
  payload.size = static_cast<DWORD>(bytes.size() + (terminated ? 2 : 0));
}

void JobFramingTest::KeepJobName(const std::string &name) {
  if (pdev_->jobName) GlobalFree(pdev_->jobName);
  pdev_->jobName = static_cast<char *>(GlobalAlloc(GPTR, name.size() + 2));
  std::memcpy(pdev_->jobName, name.data(), name.size());
  pdev_->jobNameSize = static_cast<DWORD>(name.size() + 2);
}

qxpt::ModelRecord &JobFramingTest::OwnModel() {
  // The copy is made once per PDEV, so flags changed through an earlier call are not overwritten
  // by a later one.
  if (pdev_->model != &model_) {
    model_ = *pdev_->model;
    pdev_->model = &model_;
  }
  return model_;
}

std::string JobFramingTest::Output() {
  // The flush comes before the document ends, so that bytes still in the buffer belong to the job
  // and reach its file.
  EXPECT_TRUE(SpoolFlush(pdev_));
  if (!ended_) EndDocPrinter(printer_);
  ended_ = true;
  return root().readFile("out/file1.prn");
}

std::string JobFramingTest::Take() {
  // What the spool buffer holds since the last take; it is handed on empty.
  std::string part(reinterpret_cast<const char *>(pdev_->spool.base), pdev_->spool.count);
  pdev_->spool.cursor = pdev_->spool.base;
  pdev_->spool.count = 0;
  return part;
}

std::vector<std::string> JobFramingTest::PjlOf(const std::string &bytes) {
  return qxdecode::PjlLines(qxdecode::Decode(bytes));
}

std::vector<std::string> JobFramingTest::PclOf(const std::string &bytes) {
  std::vector<std::string> out;
  for (const qxdecode::Item &item : qxdecode::Decode(bytes))
    if (item.kind == qxdecode::Item::Pcl) out.push_back(qxdecode::Describe(item));
  return out;
}

} // namespace qxtest
