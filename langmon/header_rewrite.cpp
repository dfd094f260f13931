// Job-header handling. Interim: every job is body from its first byte and
// passes to the port unchanged.
#include "header_rewrite.h"

namespace qxlmon {

HeaderResult ParseHeaderLine(PortState *, PortJob *, const BYTE *, DWORD, DWORD *consumed) {
  *consumed = 0;
  return kHeaderEnds;
}

} // namespace qxlmon
