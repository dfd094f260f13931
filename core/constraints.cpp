// The paper row of the constraint check.
#include "constraints.h"
#include "model_data.h"

namespace qxpt {

int PaperToModelRow(const SheetState *sheet, int paperId, int outputPaperId) {
  if (paperId >= 617 && paperId <= 655) paperId = 278;
  if ((sheet->devModePrivate->fitToPaperFlags & 1) && paperId != 278) paperId = outputPaperId;
  if (paperId >= 356) paperId = 256;
  int count = sheet->model.paper.count > kPaperListCapacity ? kPaperListCapacity : sheet->model.paper.count;
  for (int i = 0; i < count; ++i) {
    int row = sheet->model.paper.rows[i];
    if (row >= 0 && row < kPaperTableRows && g_paperTable[row].paperId == paperId) return i;
  }
  return sheet->model.paper.defaultIndex;
}

} // namespace qxpt
