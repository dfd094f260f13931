// PJL and PCL framing of a vector-mode job: the job header with its value-code
// resources, the page set-up and sections, the sheet end and the job end.
// Job control calls these at its page and job boundaries; each writes through
// the spool buffer.
#pragma once
#include "pdev.h"

// The job header, written once per job before the first page is set up.
BOOL WriteVectorJobHeader(PDEV *pdev);
// The set-up of each page of a vector job.
BOOL VectorPageSetup(PDEV *pdev);
// The complete page set-up.
BOOL FullPageSetup(PDEV *pdev);
// The sheet end: N-up frame lines and, after a transparency, an interleaf sheet.
BOOL WriteTransparencyInterleaf(PDEV *pdev);
// The job trailer.
BOOL WriteVectorJobEnd(PDEV *pdev);
// A new PJL section when the print quality changed.
BOOL StartResolutionSection(PDEV *pdev);
// The PCL job state set up again inside a job.
void ResetPclJobState(PDEV *pdev);
