/*
 * Turns a paper id into the page-size code, text length and PJL names of the job framing by a
 * linear search of one constant table, falling back to its first row.
 */
#include "job_paper_table.h"

namespace {

// Rows are searched in order; the repeated C4 and custom rows are never found.
const JobPaperRow kJobPaperTable[] = {
    {9, 26, 68, "A4", "A4LONGEDGE"},
    {11, 25, 48, "A5", "A5"},
    {70, 24, 33, "A6", "A6"},
    {13, 100, 59, "B5", "B5LONGEDGE"},
    {263, 101, 68, "CUSTOM", "CUSTOM"},
    {1, 2, 64, "LETTER", "LETTERLONGEDGE"},
    {5, 3, 82, "LEGAL", "LEGAL"},
    {14, 9, 76, "LEGAL13", "LEGAL13"},
    {7, 1, 61, "EXECUTIVE", "EXECUTIVE"},
    {43, 71, 33, "JPOST", "JPOST"},
    {82, 72, 45, "JPOSTD", "JPOSTD"},
    {73, 77, 53, "ENVELOPE1", "ENVELOPE1"},
    {74, 78, 46, "ENVELOPE2", "ENVELOPE2"},
    {91, 79, 53, "ENVELOPE3", "ENVELOPE3"},
    {264, 76, 68, "ENVELOPECUSTOM", "ENVELOPECUSTOM"},
    {27, 90, 50, "DL", "DL"},
    {28, 91, 52, "C5", "C5"},
    {20, 81, 55, "COM10", "COM10"},
    {37, 80, 43, "MONARCH", "MONARCH"},
    {256, 101, 68, "CUSTOM", "CUSTOM"},
    {19, 127, 51, "COM9", "COM9"},
    {30, 126, 74, "C4", "C4"},
    {266, 128, 105, "A3NOBI", "A3NOBI"},
    {8, 27, 97, "A3", "A3"},
    {12, 46, 84, "B4", "B4"},
    {267, 130, 104, "A3WIDE", "A3WIDE"},
    {268, 131, 79, "LEGAL135", "LEGAL135"},
    {3, 6, 100, "TABLOID", "TABLOID"},
    {269, 129, 106, "TABLOIDEXTRA", "TABLOIDEXTRA"},
    {270, 132, 68, "INDEXCARD", "INDEXCARD"},
    {271, 76, 68, "ENVELOPE4", "ENVELOPE4"},
    {30, 126, 74, "C4", "C4"},
    {256, 101, 68, "CUSTOM", "CUSTOM"},
    {272, 135, 68, "ENVELOPE5", "ENVELOPE5"},
    {273, 136, 68, "ENVELOPE6", "ENVELOPE6"},
    {274, 137, 68, "ENVELOPE7", "ENVELOPE7"},
    {257, 101, 41, "CUSTOM", "CUSTOM"},
    {258, 101, 41, "CUSTOM", "CUSTOM"},
    {259, 138, 68, "ENVELOPE8", "ENVELOPE8"},
    {260, 26, 68, "A4", "A4LONGEDGE"},
    {261, 2, 64, "LETTER", "LETTERLONGEDGE"},
    {262, 100, 59, "B5", "B5LONGEDGE"},
    {275, 101, 28, "CUSTOM", "CUSTOM"},
    {276, 101, 34, "CUSTOM", "CUSTOM"},
    {277, 101, 40, "CUSTOM", "CUSTOM"},
    {279, 101, 58, "CUSTOM", "CUSTOM"},
    {278, 102, 66, "CONTINUOUSFORM", "CONTINUOUSFORM"},
};
// Changing the table means changing this count too; it includes the two repeated rows, so 47 rows
// hold 45 distinct ids.
static_assert(sizeof kJobPaperTable / sizeof kJobPaperTable[0] == 47);

} // namespace

// The reference points into static storage, so it stays valid and the caller has nothing to free.
// Id 8 gives page-size code 27 and 97 lines.
const JobPaperRow &FindJobPaperRow(INT paperId) {
  for (const JobPaperRow &row : kJobPaperTable)
    if (row.paperId == paperId) return row;
  // An unknown id such as 500 gets the same row as id 9, so the caller cannot tell that the lookup
  // missed. A4 must stay the first row for this to hold.
  return kJobPaperTable[0];
}
