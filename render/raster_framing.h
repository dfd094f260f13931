// PJL and PCL framing of a raster-mode job: job start at the first band of the
// job, page start, band start, page end, job end and the reset of a cancelled
// job. Raster job control calls these; each writes through the spool buffer.
#pragma once
#include "pdev.h"

// The PJL job header assembled at the block cursor; the bytes added.
DWORD BuildRasterJobHeader(PDEV *pdev);
// Job header, PCL job set-up and colour set-up, written.
BOOL WriteRasterJobStart(PDEV *pdev);
// Before the first band of each page.
BOOL WriteRasterPageStart(PDEV *pdev);
// Before each band's rows.
BOOL WriteRasterBandStart(PDEV *pdev);
BOOL WriteRasterPageEnd(PDEV *pdev);
BOOL WriteRasterJobEnd(PDEV *pdev);
// The reset written when the job is cancelled.
BOOL WriteAbortReset(PDEV *pdev);
