#include "access_profile.h"

namespace qxji {

INT EvaluateAccessProfile(const std::string &, LPCSTR, LPCSTR, LPCSTR) { return 0; }

} // namespace qxji
