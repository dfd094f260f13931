// INTERIM: encrypted output comes with issue 74; until then a secure job's
// writes fail and nothing of it goes out in clear. Replaced, and this file
// deleted, by it.
#include "secure_output.h"

namespace psrender {

BOOL WriteSecure(PDEVOBJ, const BYTE *, DWORD, DWORD *written) {
  if (written) *written = 0;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

} // namespace psrender
