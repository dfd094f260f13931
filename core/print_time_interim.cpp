// INTERIM versions of the print-time dialogs, the page-end watermark and
// protection stamp with their first-page queries, until those are built. None shows, draws or changes anything: the
// value-code dialog answers 0 (as when its template is missing), the queries
// find no protection block and the stamp text is left as it is.
#include "print_time.h"

namespace qxpt {

void ShowPrintTimeJobDialog(HDC, DriverDevMode *, int) {}

int ShowPrintTimeValCodeDialog(HDC, DriverDevMode *) { return 0; }

} // namespace qxpt
