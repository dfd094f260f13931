// Entries of the platform for its own modules (the PostScript driver host),
// for what must outlive a module's unloading. Deliverables never call these.
#pragma once
#include "wintypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes an Application log event (source, type, ID and strings as given to
// ReportEventW) unless one was written in this process for the host file
// that the Windows path `file` names, whichever module asked and however
// often the asking modules were loaded. TRUE when the event is in the log,
// written now or before; a write that fails leaves the file unreported, FALSE
// with the last error.
BOOL PlatReportOncePerFile(LPCWSTR file, LPCWSTR source, WORD type, DWORD eventId, WORD numStrings,
                           LPCWSTR *strings);

#ifdef __cplusplus
}
#endif
