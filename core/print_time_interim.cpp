// INTERIM versions of the print-time dialogs, the page-end watermark and
// protection stamp with their first-page queries, until those are built. None shows, draws or changes anything: the
// value-code dialog answers 0 (as when its template is missing), the queries
// find no protection block and the stamp text is left as it is.
#include "print_time.h"

namespace qxpt {

void DrawPageWatermark(HDC, LPCWSTR, WORD *, int, int, int, SHORT, SHORT, LPCWSTR, const BYTE *) {}

void DrawProtectStamp(HDC, int, SHORT, SHORT) {}

ProtectInfo *GetProtectInfoForJob(HANDLE, LPCWSTR, DWORD, WORD) { return nullptr; }

ProtectInfo *GetProtectInfoForJobInfo(HANDLE, LPCWSTR, LPCWSTR, JOB_INFO_1W *) { return nullptr; }

void BuildJobInfoStampText(const JOB_INFO_1W *, LPWSTR, WORD) {}

} // namespace qxpt
