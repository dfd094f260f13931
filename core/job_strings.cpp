// Job strings for the PJL job header and the port and host queries.
#include "job_strings.h"
#include <cstring>
#include "model_record_queries.h"

namespace qxpt {
namespace {

constexpr int kJobStringLimit = kJobStringBytes - 1;

bool IsControl(BYTE b) { return b < 0x20 || b == 0x7F; }

// A trail byte of a double-byte character (every DBCS code page starts its
// trail range at 0x40 or above).
bool IsTrail(BYTE b) { return b >= 0x40 && b != 0x7F && b != 0xFF; }

bool IsLetter(WCHAR c, char upper) { return c == WCHAR(upper) || c == WCHAR(upper - 'A' + 'a'); }

int Limit(int capacity) { return capacity - 1 < kJobStringLimit ? capacity - 1 : kJobStringLimit; }

} // namespace

void CleanJobStringWide(LPWSTR text) {
  if (!text) return;
  for (; *text; ++text)
    if (*text < 35 && *text != 9 && *text != 32 && *text != 33) *text = ' ';
}

int CleanJobStringMbcs(char *text, int length) {
  if (!text) return 0;
  int i = 0;
  while (i < length) {
    BYTE b = BYTE(text[i]);
    if (b == 0) break;
    if (IsDBCSLeadByte(b)) {
      if (i + 1 >= length || !IsTrail(BYTE(text[i + 1]))) break;
      i += 2;
      continue;
    }
    if (b == '"') text[i] = ' ';
    else if (b != '\t' && IsControl(b)) break;
    ++i;
  }
  if (i < length) text[i] = 0;
  return i;
}

namespace {

// Double backslashes; quotes and control characters to blanks; multi-byte
// characters of the ANSI code page kept whole (mbcs), or UTF-8 bytes copied.
int EscapeJobString(char *text, int length, int capacity, bool mbcs) {
  if (!text || capacity <= 0) return 0;
  const int limit = Limit(capacity);
  char out[kJobStringBytes];
  int n = 0;
  for (int i = 0; i < length && n < limit; ++i) {
    BYTE b = BYTE(text[i]);
    if (b == 0) break;
    if (mbcs && IsDBCSLeadByte(b)) {
      if (i + 1 >= length || !IsTrail(BYTE(text[i + 1])) || n + 2 > limit) break;
      out[n++] = char(b);
      out[n++] = text[++i];
    } else if (b == '\\') {
      if (n + 2 > limit) break;
      out[n++] = '\\';
      out[n++] = '\\';
    } else {
      out[n++] = (b == '"' || b < 0x20 || (mbcs && b == 0x7F)) ? ' ' : char(b);
    }
  }
  std::memcpy(text, out, size_t(n));
  text[n] = 0;
  return n;
}

} // namespace

int EscapeJobStringMbcs(char *text, int length, int capacity) { return EscapeJobString(text, length, capacity, true); }

int EscapeJobStringUtf8(char *text, int length, int capacity) { return EscapeJobString(text, length, capacity, false); }

int EncodeJobString(LPCWSTR text, char *out, LPCWSTR modelName) {
  if (!out) return 0;
  out[0] = 0;
  if (!text) return 0;
  int chars = 0;
  while (chars < 64 && text[chars]) ++chars;
  const ModelRecord *record = GetModelRecord(modelName);
  bool japan = record && (record->flags & kFlagJapan);
  int n = japan ? WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, text, chars, out, kJobStringLimit, nullptr, nullptr)
                : WideCharToMultiByte(CP_UTF8, 0, text, chars, out, kJobStringLimit, nullptr, nullptr);
  if (n <= 0) n = 0;
  out[n] = 0;
  return japan ? EscapeJobStringMbcs(out, n, kJobStringBytes) : EscapeJobStringUtf8(out, n, kJobStringBytes);
}

int IsNetworkPort(LPCWSTR portName) {
  if (!portName) return 1;
  for (LPCWSTR p = portName; *p; ++p) {
    const char *local = IsLetter(*p, 'C') ? "COM" : IsLetter(*p, 'L') ? "LPT" : IsLetter(*p, 'U') ? "USB" : nullptr;
    if (!local) continue;
    for (int k = 1; k < 3; ++k)
      if (!IsLetter(p[k], local[k])) return 1;
    return 0;
  }
  return 1;
}

int GetLocalHostAddress(char *out, int cch, const WSADATA *startup) {
  int ok = 0;
  if (out && cch > 0 && startup && startup->wVersion == 0x0101) {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) {
      hostent *host = gethostbyname(name);
      if (host && host->h_addr_list && host->h_addr_list[0]) {
        in_addr address;
        std::memcpy(&address, host->h_addr_list[0], sizeof address);
        const char *dotted = inet_ntoa(address);
        if (dotted) {
          lstrcpynA(out, dotted, cch);
          ok = 1;
        }
      }
    }
  }
  WSACleanup();
  return ok;
}

int GetAdapterMacAddress(char *out) {
  if (!out) return 0;
  LANA_ENUM lanas{};
  NCB ncb{};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
  ncb.ncb_length = sizeof lanas;
  if (Netbios(&ncb) != NRC_GOODRET) return 0;
  int answered = 0;
  for (int i = 0; i < lanas.length && i <= MAX_LANA; ++i) {
    ncb = NCB{};
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lanas.lana[i];
    if (Netbios(&ncb) != NRC_GOODRET) continue;
    BYTE status[600] = {};
    ncb = NCB{};
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = lanas.lana[i];
    std::memcpy(ncb.ncb_callname, "*               ", NCBNAMSZ);
    ncb.ncb_buffer = status;
    ncb.ncb_length = sizeof status;
    if (Netbios(&ncb) != NRC_GOODRET) continue;
    const BYTE *a = reinterpret_cast<const ADAPTER_STATUS *>(status)->adapter_address;
    wsprintfA(out, "%02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    answered = 1;
  }
  return answered;
}

} // namespace qxpt
