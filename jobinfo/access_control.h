// GetJobInfoAccessCtrlCmd: the job-information text and, in a second buffer,
// the PJL access-control header (type 4) or the PINID line (types 0 to 3).
#pragma once
#include "winapi.h"
#include "jobinfo_api.h"

namespace qxji {

DWORD AccessControlCmd(INT type, JobInfoParam *request, char *text, DWORD *textLength, char *command,
                       DWORD *commandLength);

// Longest Account and Password together in the ACCOUNT line.
inline constexpr size_t kMaxAccountAndPassword = 474;
inline constexpr DWORD kEncryptedIdCapacity = 41;

} // namespace qxji
