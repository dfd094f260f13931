// Walks the rectangles of a clip region in batches of 50, as the engine
// hands them out.
#pragma once
#include "pdev.h"

inline constexpr ULONG kClipBatch = 50;

// Calls visit(rect) for each rectangle; stops and returns false as soon as
// visit does.
template <class Visit> bool ForEachClipRect(CLIPOBJ *clip, Visit visit) {
  struct {
    ULONG c;
    RECTL rects[kClipBatch];
  } batch;
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, kClipBatch);
  BOOL more;
  do {
    batch.c = 0;
    more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG *>(&batch));
    for (ULONG i = 0; i < batch.c && i < kClipBatch; ++i)
      if (!visit(batch.rects[i])) return false;
  } while (more);
  return true;
}
