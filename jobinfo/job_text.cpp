/*
 * Turns ANSI text into the encoded, escaped bytes of a job-information item and looks up the local
 * IPv4 address. Conversion goes through UTF-16, so the caller's cut counts code units, while the
 * capacity limit applied afterwards counts encoded bytes. Escaping comes last because its added
 * backslashes must count against that limit. The address lookup shares no state with the text path
 * and opens and closes its own Winsock session.
 */
#include "job_text.h"
#include "out_of_memory.h"
#include "winsock2.h"

#include <cstring>
#include <vector>

namespace qxji {

std::string EscapeJobInfoText(const std::string &text, DWORD capacity, Escape mode) {
  std::string out;
  out.reserve(text.size() + 8);
  for (unsigned char c : text) {
    // The byte is unsigned, so UTF-8 or ANSI bytes from 0x80 up don't compare as negative and end
    // the text here.
    if (c < 0x20 && c != '\t') break;
    if (c == '"') {
      out += ' ';
    } else if (c == '\\') {
      out += '\\';
      if (mode != Escape::PjlPlain) out += '\\';
    } else if ((c == '(' || c == ')') && mode == Escape::PostScript) {
      out += '\\';
      out += char(c);
    } else {
      out += char(c);
    }
  }
  size_t limit = capacity ? capacity - 1 : 0;
  if (out.size() > limit) {
    out.resize(limit);
    // A trailing backslash that begins an escape pair goes with its partner.
    size_t run = 0;
    while (run < out.size() && out[out.size() - 1 - run] == '\\') ++run;
    if (run % 2 == 1) out.pop_back();
  }
  return out;
}

std::string ConvertJobInfoText(LPCSTR source, size_t cut, UINT codePage, bool postScript) {
  if (!source || !*source) return {};
  // A text that can't be converted is empty; one that had no memory fails.
  int wide = MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);
  if (wide <= 0) return Failed(std::string());
  std::vector<WCHAR> units(static_cast<size_t>(wide));
  if (MultiByteToWideChar(CP_ACP, 0, source, -1, units.data(), wide) <= 0) return Failed(std::string());
  size_t count = size_t(wide) - 1;
  if (count > cut) {
    count = cut;
    // Never keep the first half of a surrogate pair without its second.
    if (units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) --count;
  }
  if (count == 0) return {};
  int bytes = WideCharToMultiByte(codePage, 0, units.data(), int(count), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return Failed(std::string());
  std::string encoded(size_t(bytes), '\0');
  if (WideCharToMultiByte(codePage, 0, units.data(), int(count), encoded.data(), bytes, nullptr, nullptr) <= 0)
    return Failed(std::string());
  return EscapeJobInfoText(encoded, kItemCapacity, postScript ? Escape::PostScript : Escape::PjlItem);
}

bool GetLocalIPv4Address(std::string &address) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
  bool found = false;
  char name[256] = {};
  if (data.wVersion == MAKEWORD(1, 1) && gethostname(name, sizeof name) == 0) {
    name[sizeof name - 1] = 0;
    hostent *host = gethostbyname(name);
    if (host && host->h_addrtype == AF_INET && host->h_addr_list && host->h_addr_list[0]) {
      in_addr a;
      std::memcpy(&a, host->h_addr_list[0], sizeof a);
      // inet_ntoa answers in a buffer that Winsock owns, so the text is copied before WSACleanup.
      address = inet_ntoa(a);
      found = true;
    }
  }
  WSACleanup();
  return found;
}

} // namespace qxji
