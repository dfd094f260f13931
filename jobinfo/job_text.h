// Text of the job-information items: code-page conversion, escaping for PJL
// and PostScript strings, and the local IPv4 address.
#pragma once
#include "winapi.h"

#include <string>

namespace qxji {

enum class Escape {
  PjlItem,     // '"' to space, backslash doubled
  PjlPlain,    // '"' to space, backslash kept (user id and job name)
  PostScript,  // '"' to space, backslash doubled, parentheses escaped
};

inline constexpr DWORD kItemCapacity = 256;
inline constexpr size_t kItemCut = 60;
inline constexpr size_t kShortItemCut = 31;
inline constexpr size_t kAccountTextCut = 80;

// One pass over text: '"' becomes a space, the text ends before a control
// byte other than TAB, backslashes and parentheses as the mode says. The
// result is cut to capacity - 1 bytes without leaving half an escape pair.
std::string EscapeJobInfoText(const std::string &text, DWORD capacity, Escape mode);

// The ANSI source decoded, cut to its first cut UTF-16 code units, encoded
// into codePage and escaped (backslashes doubled) with capacity 256. A text
// that can't be converted gives an empty item; std::bad_alloc when a
// conversion failed for lack of memory.
std::string ConvertJobInfoText(LPCSTR source, size_t cut, UINT codePage, bool postScript);

// The first IPv4 address of the local host name, dotted; false when there
// is none (Winsock 1.1 not granted, no name, the name doesn't resolve).
bool GetLocalIPv4Address(std::string &address);

} // namespace qxji
