// The job-information builder: finds the job, makes the items, answers the
// size and writes the PJL lines or the PostScript job-accounting block.
#pragma once
#include "winapi.h"
#include "jobinfo_api.h"

namespace qxji {

// What a caller of the builder asks for besides the text; every pointer may
// be NULL.
struct AccountOutputs {
  INT *accountId = nullptr;             // receives the account id
  char *encryptedId = nullptr;          // receives the encrypted account id (needs CPT_DLL)
  DWORD encryptedCapacity = 0;
  // A call that would write the text answers 4 instead (and writes nothing):
  // the caller's second buffer is missing.
  bool refuseWrite = false;
};

// Runs the request set-up and the builder; the result code. text and
// textLength follow the two-call size protocol.
DWORD BuildJobInfo(INT type, const JobInfoParam *record, char *text, DWORD *textLength,
                   const AccountOutputs &outputs);

// Size allowances beyond the exact item text: the longest accounting line
// (an eleven-character account id, user id and job name of 80 bytes each)
// and the PostScript block's account id and escaped texts (ten more
// characters, 160 bytes each).
inline constexpr DWORD kAccountLineAllowance = 229;
inline constexpr DWORD kPostScriptAllowance = 330;

} // namespace qxji
