// The access profile: an encrypted INI file that maps user, application and
// document to a rights level, and each level to an account id.
#pragma once
#include "winapi.h"

#include <string>

namespace qxji {

// The account id the profile gives (0 when none); names may be NULL.
INT EvaluateAccessProfile(const std::string &profilePath, LPCSTR userName, LPCSTR documentName,
                          LPCSTR applicationName);

} // namespace qxji
