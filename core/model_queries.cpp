// Queries on a model record that the settings builders need.
#include "model_data.h"
#include "user_papers.h"

namespace qxpt {

int GetSourceIdAt(const ModelRecord *record, int index) {
  if (index > 255) return GetPaperTypeIdAt(record, index);
  if (index < 0 || index >= record->sourceCount) index = record->defaultSource;
  if (index < 0 || index >= record->sourceCount || index >= kShortListCapacity) return 0;
  int row = record->sources[index];
  return row >= 0 && row < kSourceRows ? g_sourceTable[row].id : 0;
}

int GetPaperTypeIdAt(const ModelRecord *record, int value) {
  int index = value - 256;
  if (index < 0 || index >= record->paperTypeCount) index = record->defaultPaperType;
  if (index < 0 || index >= record->paperTypeCount || index >= kShortListCapacity) return 0;
  int row = record->paperTypes[index];
  return row >= 0 && row < kPaperTypeRows ? g_paperTypeTable[row].id : 0;
}

int FindPaperRow(const ModelRecord *record, int paperId) {
  int count = record->paper.count > kPaperListCapacity ? kPaperListCapacity : record->paper.count;
  for (int i = 0; i < count; ++i) {
    int row = record->paper.rows[i];
    if (row >= 0 && row < kPaperTableRows && g_paperTable[row].paperId == paperId) return i;
  }
  if (paperId == 0) return -1;
  WORD out[64];
  if (QueryUserPapers(record, 2, out, paperId, nullptr) != -1) return -2;
  if (QueryUserLongPapers(record, 2, out, paperId) != -1) return -3;
  return -1;
}

const SizeLimitRecord *GetPaperSizeLimits(const ModelRecord *record) {
  ModelCacheEntry *e = record ? FindModelEntry(record->modelName) : nullptr;
  if (!e) return nullptr;
  bool finisher = (record->flags & kFlagA3Printer) && (record->finisherType & 0x8000);
  return &e->sizeLimits[finisher ? kLimitFinisherPortrait : kLimitFreeSizePortrait];
}

} // namespace qxpt
