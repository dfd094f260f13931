// The paper table of the PCL job framing: per paper id the PCL page-size
// code, the text length and the PJL paper names.
#pragma once
#include "winapi.h"

struct JobPaperRow {
  SHORT paperId;
  SHORT pageSizeCode;    // Esc&l#A
  SHORT textLength;      // Esc&l#F, lines at 6 lines per inch
  const char *pjlName;   // INTRAYnSIZE value
  const char *longEdgeName;
};

// The first row of the paper id; row 0 (A4) when the id is not in the table.
const JobPaperRow &FindJobPaperRow(INT paperId);
