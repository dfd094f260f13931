// Opening a driver file to every user of the machine.
#pragma once
#include "winapi.h"

namespace qxpt {

// Gives the local Users group read and write access to the file in addition
// to what its access list already grants; the owner and every other entry
// stay. security is a descriptor the caller has initialised; it receives the
// new list. Nonzero when the file's access was changed; 0 leaves the file as
// it was.
BOOL GrantFileAccess(LPCWSTR path, PSECURITY_DESCRIPTOR security);

} // namespace qxpt
