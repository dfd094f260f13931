// Document, page and sheet control of vector jobs through the driver entries:
// when a sheet ends (N-up cells filled, a long-paper sheet holding its page
// count), what reaches the spooler at each boundary, the job id, failed
// writes, and the job items a reset carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entries.h"
#include "private_escapes.h"
#include "renderer_fixture.h"
#include "stream_decoder.h"

using namespace qxtest;

namespace {

class JobControlTest : public RendererTest {
protected:
  void TearDown() override {
    if (pdev_) Disable(pdev_);
    if (job_) EndDocPrinter(Printer(model_));
    RendererTest::TearDown();
  }
  // A vector PDEV of the model with its DEVMODE changed by edit, a spooler
  // job on its printer, and DrvStartDoc.
  template <class Edit> void Start(const WCHAR *model, Edit edit) {
    model_ = model;
    WriteCaches(model);
    qxpt::DriverDevMode in = DefaultRecord(model);
    edit(in);
    pdev_ = Enable(model, &in.pub);
    ASSERT_NE(pdev_, nullptr);
    ASSERT_EQ(pdev_->devmode.priv.outputMode, 0);
    DOC_INFO_1W doc{const_cast<LPWSTR>(TEXT("doc")), nullptr, const_cast<LPWSTR>(TEXT("RAW"))};
    job_ = StartDocPrinterW(Printer(model), 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
    so_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    so_.dhsurf = reinterpret_cast<DHSURF>(pdev_);
    WCHAR name[] = TEXT("Report");
    ASSERT_TRUE(DrvStartDoc(&so_, name, 7));
  }
  void Start(const WCHAR *model) {
    Start(model, [](qxpt::DriverDevMode &) {});
  }
  // Bytes WritePrinter has received for the job.
  DWORD JobSize() {
    DWORD needed = 0;
    GetJobW(Printer(model_), job_, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    EXPECT_TRUE(GetJobW(Printer(model_), job_, 2, info.data(), needed, &needed));
    return reinterpret_cast<JOB_INFO_2W *>(info.data())->Size;
  }
  // What the spool buffer and the spooler hold, to see whether a call wrote.
  std::pair<DWORD, DWORD> Written() { return {pdev_->spool.count, JobSize()}; }
  // Ends the spooler job and returns the bytes at the port.
  std::string Output() {
    EXPECT_TRUE(EndDocPrinter(Printer(model_)));
    job_ = 0;
    return root().readFile("out/file1.prn");
  }
  // Goes on in the PDEV a reset handed the job to.
  void GoOnIn(PDEV *fresh) {
    Disable(pdev_);
    pdev_ = fresh;
    so_.dhpdev = reinterpret_cast<DHPDEV>(fresh);
    so_.dhsurf = reinterpret_cast<DHSURF>(fresh);
  }
  // Bytes straight into the spool buffer, as an application's escape puts
  // them.
  void PassThrough(const std::string &bytes) {
    std::string in = std::string(1, char(bytes.size())) + '\0' + bytes;
    ASSERT_EQ(DrvEscape(&so_, PASSTHROUGH, ULONG(in.size()), in.data(), 0, nullptr), 1u);
  }

  const WCHAR *model_ = nullptr;
  PDEV *pdev_ = nullptr;
  DWORD job_ = 0;
  SURFOBJ so_{};
};

TEST_F(JobControlTest, NupSheetEndsWhenItsFourCellsAreFull) {
  Start(kModelA, [](qxpt::DriverDevMode &dm) { dm.priv.nupChoice = 2; });
  ASSERT_TRUE(pdev_->nupState & kNupOn);
  ASSERT_EQ(pdev_->devmode.priv.nupGridFirst * pdev_->devmode.priv.nupGridSecond, 4);
  for (DWORD page = 1; page <= 5; ++page) {
    ASSERT_TRUE(DrvStartPage(&so_)) << page;
    EXPECT_EQ(pdev_->sheetPosition, (page - 1) % 4 + 1) << page;
    auto before = Written();
    ASSERT_TRUE(DrvSendPage(&so_)) << page;
    if (page % 4) {
      // The sheet is not full: nothing is written, nothing is sent.
      EXPECT_EQ(Written(), before) << page;
      EXPECT_EQ(pdev_->pageCounter, page / 4) << page;
    } else {
      // The fourth page ends the sheet: what the sheet holds goes out.
      EXPECT_EQ(pdev_->pageCounter, 1u);
      EXPECT_EQ(pdev_->sheetPosition, 0u);
      EXPECT_EQ(pdev_->spool.count, 0u);
      EXPECT_GT(JobSize(), before.second);
    }
  }
  // The job end sends the sheet that holds the fifth page alone.
  ASSERT_TRUE(DrvEndDoc(&so_, 0));
  EXPECT_EQ(pdev_->pageCounter, 2u);
  EXPECT_EQ(pdev_->flags & (kPdevJobOpen | kPdevHeaderWritten), 0u);
  EXPECT_EQ(pdev_->spool.base, nullptr);
  EXPECT_EQ(pdev_->documentName, nullptr);
  // Cells 2 to 4 of the first sheet and none of the second get a picture
  // frame of their own at their page start.
  auto items = qxdecode::Decode(Output());
  int anchors = 0;
  for (const auto &item : items)
    if (item.kind == qxdecode::Item::Pcl && item.pcl.prefix() == "*c" && item.pcl.letter == 'T') ++anchors;
  EXPECT_GE(anchors, 3) << qxdecode::Describe(items);
}

// The number of pages a long-paper sheet of this feed length holds: pages
// are sent until the page counter moves.
class LongPaperTest : public JobControlTest {
protected:
  void StartLongPaper(SHORT orientation) {
    Start(kModelC, [&](qxpt::DriverDevMode &dm) {
      dm.pub.dmPaperSize = 278;
      dm.pub.dmOrientation = orientation;
    });
    ASSERT_EQ(pdev_->devmode.pub.dmPaperSize, 278);
    ASSERT_EQ(pdev_->longPaperJob, 1u);
    ASSERT_TRUE(IsModelLongPaper(pdev_->model, 278));
  }
  DWORD PagesOnFirstSheet() {
    for (DWORD page = 1; page <= 30; ++page) {
      EXPECT_TRUE(DrvStartPage(&so_));
      EXPECT_TRUE(DrvSendPage(&so_));
      if (pdev_->pageCounter) return page;
    }
    return 0;
  }
};

TEST_F(LongPaperTest, PagesPerSheetFollowTheFeedLength) {
  StartLongPaper(DMORIENT_PORTRAIT);
  const struct { SHORT length; DWORD pages; } cases[] = {{500, 20}, {507, 20}, {508, 5},  {1269, 5},
                                                        {1270, 2}, {2539, 2}, {2540, 1}, {4000, 1}};
  for (auto c : cases) {
    pdev_->devmode.pub.dmPaperLength = c.length;
    pdev_->pageCounter = 0;
    EXPECT_EQ(PagesOnFirstSheet(), c.pages) << c.length;
    EXPECT_EQ(pdev_->pagesOnLongPaperSheet, 0u) << c.length;
  }
  // In landscape the feed axis is the paper width.
  pdev_->devmode.pub.dmOrientation = DMORIENT_LANDSCAPE;
  pdev_->devmode.pub.dmPaperLength = 4000;
  pdev_->devmode.pub.dmPaperWidth = 1000;
  pdev_->pageCounter = 0;
  EXPECT_EQ(PagesOnFirstSheet(), 5u);
}

TEST_F(LongPaperTest, TwentyThreePagesEndWithASheetOfThreeAtTheJobEnd) {
  StartLongPaper(DMORIENT_PORTRAIT);
  pdev_->devmode.pub.dmPaperLength = 500;
  for (DWORD page = 1; page <= 23; ++page) {
    ASSERT_TRUE(DrvStartPage(&so_));
    auto before = Written();
    ASSERT_TRUE(DrvSendPage(&so_));
    if (page != 20) {
      EXPECT_EQ(Written(), before) << page;
    }
    EXPECT_EQ(pdev_->pageCounter, page < 20 ? 0u : 1u) << page;
  }
  EXPECT_EQ(pdev_->pagesOnLongPaperSheet, 3u);
  ASSERT_TRUE(DrvEndDoc(&so_, 0));
  EXPECT_EQ(pdev_->pageCounter, 2u);
  EXPECT_EQ(pdev_->pagesOnLongPaperSheet, 0u);
}

TEST_F(JobControlTest, EveryPageIsASheetWithoutNupOrLongPaper) {
  Start(kModelA);
  for (DWORD page = 1; page <= 3; ++page) {
    ASSERT_TRUE(DrvStartPage(&so_));
    PassThrough("page" + std::to_string(page));
    DWORD sent = JobSize();
    ASSERT_TRUE(DrvSendPage(&so_));
    EXPECT_EQ(pdev_->pageCounter, page);
    EXPECT_EQ(pdev_->jobSheetCount, page);
    // Each sheet is flushed to the spooler at its end.
    EXPECT_EQ(pdev_->spool.count, 0u);
    EXPECT_GE(JobSize(), sent + 5);
  }
  ASSERT_TRUE(DrvEndDoc(&so_, 0));
  std::string out = Output();
  size_t one = out.find("page1"), two = out.find("page2"), three = out.find("page3");
  EXPECT_TRUE(one < two && two < three && three != std::string::npos) << out;
}

TEST_F(JobControlTest, AFailedWriteFailsThePageAndEveryPageAfterIt) {
  Start(kModelA);
  ASSERT_TRUE(DrvStartPage(&so_));
  PassThrough("lost");
  PlatFailSpoolCall("WritePrinter", 1, ERROR_DISK_FULL);
  EXPECT_FALSE(DrvSendPage(&so_));
  EXPECT_TRUE(pdev_->flags & kPdevAbort);
  // WritePrinter works again, but the job stays failed, after a reset too.
  ASSERT_TRUE(DrvStartPage(&so_));
  PassThrough("next");
  EXPECT_FALSE(DrvSendPage(&so_));
  EXPECT_EQ(pdev_->pageCounter, 2u);
  qxpt::DriverDevMode in = DefaultRecord(kModelA);
  PDEV *fresh = Enable(kModelA, &in.pub);
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev_), reinterpret_cast<DHPDEV>(fresh)));
  GoOnIn(fresh);
  WCHAR name[] = TEXT("Report");
  ASSERT_TRUE(DrvStartDoc(&so_, name, 7));
  ASSERT_TRUE(DrvStartPage(&so_));
  PassThrough("after the reset");
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(DrvSendPage(&so_));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  // The job end fails with the lost write's error and still frees what the
  // job holds.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(DrvEndDoc(&so_, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  EXPECT_EQ(pdev_->spool.base, nullptr);
  EXPECT_EQ(pdev_->flags & kPdevJobOpen, 0u);
  Output();

  // The next document on the PDEV has lost nothing and goes out whole.
  DOC_INFO_1W doc{const_cast<LPWSTR>(TEXT("doc")), nullptr, const_cast<LPWSTR>(TEXT("RAW"))};
  job_ = StartDocPrinterW(Printer(model_), 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job_, 0u);
  ASSERT_TRUE(DrvStartDoc(&so_, name, job_));
  ASSERT_TRUE(DrvStartPage(&so_));
  PassThrough("second document");
  EXPECT_TRUE(DrvSendPage(&so_));
  EXPECT_TRUE(DrvEndDoc(&so_, 0));
  EXPECT_NE(Output().find("second document"), std::string::npos);
}

// Every allocation of a one-page vector job, from the PDEV to its end,
// failed in turn: no crash, a failure reported by some call, or the page
// whole at the port.
TEST_F(JobControlTest, EachFailedAllocationIsReportedOrThePageIsWhole) {
  model_ = kModelA;
  WriteCaches(kModelA);
  qxpt::DriverDevMode in = DefaultRecord(kModelA);
  size_t seen = 0;
  int failedRuns = 0;
  for (DWORD nth = 1; nth < 2000; ++nth) {
    SCOPED_TRACE(nth);
    DOC_INFO_1W doc{const_cast<LPWSTR>(TEXT("doc")), nullptr, const_cast<LPWSTR>(TEXT("RAW"))};
    job_ = StartDocPrinterW(Printer(kModelA), 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
    PlatFailAllocation(nth);
    pdev_ = Enable(kModelA, &in.pub);
    bool ok = pdev_ != nullptr;
    if (ok) {
      so_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
      so_.dhsurf = reinterpret_cast<DHSURF>(pdev_);
      WCHAR name[] = TEXT("Report");
      ok = DrvStartDoc(&so_, name, job_) && DrvStartPage(&so_);
      const std::string page = std::string(1, char(13)) + '\0' + "the page text";
      ok = ok && DrvEscape(&so_, PASSTHROUGH, ULONG(page.size()), const_cast<char *>(page.data()), 0, nullptr) == 1;
      ok = ok && DrvSendPage(&so_);
      ok = DrvEndDoc(&so_, 0) && ok;
      Disable(pdev_);
      pdev_ = nullptr;
    }
    const DWORD made = PlatAllocationCount();
    PlatFailAllocation(0);
    const std::string all = Output();
    const std::string out = all.substr(seen);
    seen = all.size();
    if (ok) {
      EXPECT_NE(out.find("the page text"), std::string::npos) << "a job reported whole is not";
    } else {
      ++failedRuns;
    }
    if (made < nth) break;  // every allocation of the job has failed once
  }
  EXPECT_GT(failedRuns, 0);
}

TEST_F(JobControlTest, JobIdOfTheFirstStartDocStaysAndItemsMoveWithAReset) {
  Start(kModelA);
  DWORD id = 0;
  EXPECT_EQ(DrvEscape(&so_, qxpt::DRVESC_GETJOBID, 0, nullptr, sizeof id, &id), 1u);
  EXPECT_EQ(id, 7u);
  ASSERT_EQ(DrvEscape(&so_, qxpt::DRVESC_SETDOCUMENTNAME, 6, const_cast<char *>("Report"), 0, nullptr), 1u);
  ASSERT_EQ(DrvEscape(&so_, qxpt::DRVESC_SETACCESSCONTROL, 4, const_cast<char *>("@PJL"), 0, nullptr), 1u);
  ASSERT_EQ(DrvEscape(&so_, qxpt::DRVESC_SETPAPERVALUE, 12, nullptr, 0, nullptr), 1u);
  const WCHAR stamp[] = TEXT("Stamp");
  ASSERT_EQ(DrvEscape(&so_, qxpt::DRVESC_JOBINFOSTAMP, sizeof stamp, const_cast<WCHAR *>(stamp), 0, nullptr), 1u);

  // A reset in the job: the new PDEV keeps the items and the job id of the
  // first DrvStartDoc.
  qxpt::DriverDevMode in = DefaultRecord(kModelA);
  PDEV *fresh = Enable(kModelA, &in.pub);
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev_), reinterpret_cast<DHPDEV>(fresh)));
  EXPECT_EQ(pdev_->jobItems.documentName.data, nullptr);
  ASSERT_NE(fresh->jobItems.documentName.data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(fresh->jobItems.documentName.data)), "Report");
  EXPECT_EQ(fresh->jobItems.accessControl.size, 4u);
  EXPECT_EQ(fresh->jobItems.paperValue, 12);
  EXPECT_EQ(std::basic_string<WCHAR>(fresh->devmode.priv.stampText), stamp);
  GoOnIn(fresh);
  WCHAR name[] = TEXT("Report");
  ASSERT_TRUE(DrvStartDoc(&so_, name, 7));
  ASSERT_TRUE(DrvStartDoc(&so_, name, 9));
  EXPECT_EQ(DrvEscape(&so_, qxpt::DRVESC_GETJOBID, 0, nullptr, sizeof id, &id), 1u);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(DrvEscape(&so_, qxpt::DRVESC_ISJOBOPEN, 0, nullptr, 0, nullptr), 1u);
  ASSERT_TRUE(DrvEndDoc(&so_, 0));
  EXPECT_EQ(DrvEscape(&so_, qxpt::DRVESC_ISJOBOPEN, 0, nullptr, 0, nullptr), 0u);
}

TEST_F(JobControlTest, AResetThatCannotCarryAPartlyFilledSheetSendsIt) {
  Start(kModelA, [](qxpt::DriverDevMode &dm) { dm.priv.nupChoice = 2; });
  ASSERT_TRUE(DrvStartPage(&so_));
  ASSERT_TRUE(DrvSendPage(&so_));
  ASSERT_TRUE(DrvStartPage(&so_));
  PassThrough("cells");
  ASSERT_TRUE(DrvSendPage(&so_));
  ASSERT_EQ(pdev_->sheetPosition, 2u);
  // Other N-up cells: the old sheet ends and goes to the spooler.
  qxpt::DriverDevMode in = DefaultRecord(kModelA);
  in.priv.nupChoice = 1;
  PDEV *fresh = Enable(kModelA, &in.pub);
  ASSERT_NE(fresh, nullptr);
  DWORD sent = JobSize();
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev_), reinterpret_cast<DHPDEV>(fresh)));
  EXPECT_EQ(fresh->pageCounter, 1u);
  EXPECT_EQ(fresh->sheetPosition, 0u);
  EXPECT_GE(JobSize(), sent + 5);
  GoOnIn(fresh);
  ASSERT_TRUE(DrvEndDoc(&so_, 0));
  EXPECT_EQ(fresh->pageCounter, 1u);
}

TEST_F(JobControlTest, WithoutADriverSurfaceStartDocDoesNothing) {
  Start(kModelA);
  ASSERT_TRUE(DrvEndDoc(&so_, 0));
  so_.dhsurf = nullptr;
  WCHAR name[] = TEXT("Other");
  EXPECT_TRUE(DrvStartDoc(&so_, name, 9));
  EXPECT_EQ(pdev_->flags & kPdevJobOpen, 0u);
  EXPECT_EQ(pdev_->spool.base, nullptr);
}

} // namespace
