// The job header on its way to the port: each call handles the first line
// of the bytes at hand and says how many it consumed.
#pragma once
#include "monitor_state.h"

namespace qxlmon {

enum HeaderResult : DWORD {
  kHeaderIncomplete = 0, // the bytes end before the line (or its look-ahead)
  kHeaderUel = 100,      // a Universal Exit Language sequence was copied
  kHeaderLine = 101,     // the line was copied, dropped or rewritten
  kHeaderEnds = 102,     // the header is over
};

HeaderResult ParseHeaderLine(PortState *port, PortJob *job, const BYTE *bytes, DWORD count, DWORD *consumed);

} // namespace qxlmon
