// Code pages: tables built once from iconv, UTF-8, the symbol page, and the
// MultiByteToWideChar/WideCharToMultiByte conversions over them.
#include "nls.h"
#include <iconv.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {
namespace {

// Converts text between UTF-16 and Windows code pages. Table-based pages are probed through iconv
// on first use, byte by byte and pair by pair, and the resulting lookup tables are cached for the
// life of the process; UTF-8 and the symbol page are computed directly. The public conversions
// validate their arguments, resolve aliases such as CP_ACP to a concrete page, convert into a
// temporary string, and then let CopyOut answer either a size query or a real copy. g_acp holds
// the current ANSI page, on which the OEM page and several aliases depend.
std::atomic<UINT> g_acp{1252};
ResetHook g_resetAcp([] { g_acp = 1252; });

constexpr char16_t kNone = 0xFFFF;

// A single- or double-byte code page as lookup tables.
struct Table {
  UINT cp = 0;
  bool dbcs = false;
  char16_t unicodeDefault = u'?';
  char16_t single[256];         // kNone: no character (a hole or a lead byte)
  bool lead[256] = {};
  std::vector<char16_t> pair;   // (lead << 8 | trail) -> character
  std::vector<int32_t> enc;     // character -> byte or (lead << 8 | trail); -1 none
};

std::string IconvName(UINT cp) {
  char buf[24];
  if (cp == 874 || (cp >= 1250 && cp <= 1258)) std::snprintf(buf, sizeof buf, "WINDOWS-%u", cp);
  else std::snprintf(buf, sizeof buf, "CP%u", cp);
  return buf;
}

// Decodes n bytes to exactly one UTF-16 unit: 1 done, -1 illegal, -2 incomplete.
int DecodeOne(iconv_t cd, const unsigned char *in, size_t n, char16_t *out) {
  // Puts the descriptor back in its initial state, since one descriptor serves every probe and a
  // failed one may leave state behind.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char16_t buf[8];
  char *ip = const_cast<char *>(reinterpret_cast<const char *>(in));
  char *op = reinterpret_cast<char *>(buf);
  size_t il = n, ol = sizeof buf;
  // EINVAL means the input stopped inside a character, which is how Build recognizes lead bytes.
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return errno == EINVAL ? -2 : -1;
  iconv(cd, nullptr, nullptr, &op, &ol); // flush converters that hold back a base letter
  // Leftover input or more than one unit counts as no character, because a table slot holds a
  // single char16_t; surrogate pairs are therefore rejected.
  if (il != 0 || sizeof buf - ol != sizeof(char16_t)) return -1;
  *out = buf[0];
  return 1;
}

// The code iconv gives for one character, or -1.
int32_t EncodeOne(iconv_t cd, char16_t c) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  unsigned char buf[8];
  char *ip = reinterpret_cast<char *>(&c);
  char *op = reinterpret_cast<char *>(buf);
  size_t il = sizeof c, ol = sizeof buf;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return -1;
  iconv(cd, nullptr, nullptr, &op, &ol);
  size_t n = sizeof buf - ol;
  if (n == 1) return buf[0];
  // Two bytes are packed with the lead byte high, the same layout as the index of Table::pair.
  if (n == 2) return buf[0] << 8 | buf[1];
  return -1;
}

// A conversion descriptor closed when it goes; `cd` is (iconv_t)-1 when the
// conversion is unknown.
struct Converter {
  iconv_t cd;
  Converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd);
  }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

std::unique_ptr<Table> Build(UINT cp) {
  std::string name = IconvName(cp);
  Converter decoder("UTF-16LE", name.c_str());
  if (!decoder.ok()) {
    // errno must be read before any other call can change it. Throwing keeps a passing memory
    // shortage from being cached by GetTable as an unknown page.
    if (errno == ENOMEM) throw std::bad_alloc(); // not an unknown page
    return nullptr;
  }
  Converter encoder(name.c_str(), "UTF-16LE");
  if (!encoder.ok() && errno == ENOMEM) throw std::bad_alloc();
  iconv_t dec = decoder.cd, enc = encoder.cd;
  auto t = std::make_unique<Table>();
  t->cp = cp;
  t->enc.assign(0x10000, -1);
  for (int b = 0; b < 256; ++b) {
    unsigned char in = static_cast<unsigned char>(b);
    char16_t c;
    int r = DecodeOne(dec, &in, 1, &c);
    // Lead bytes and holes both end up as kNone here; only the lead flag tells them apart.
    t->single[b] = r == 1 ? c : kNone;
    if (r == -2) t->lead[b] = t->dbcs = true;
  }
  if (cp == 1252) {
    // The five undefined bytes map to the C1 controls of the same value.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) t->single[b] = static_cast<char16_t>(b);
  }
  if (cp == 932) {
    // Single bytes outside Shift-JIS: 0x80 is U+0080, the rest private use.
    t->single[0x80] = 0x0080;
    // These overrides come before the reverse table is filled, so the characters also convert
    // back, for example U+F8F0 to 0xA0.
    t->single[0xA0] = 0xF8F0;
    t->single[0xFD] = 0xF8F1;
    t->single[0xFE] = 0xF8F2;
    t->single[0xFF] = 0xF8F3;
    t->unicodeDefault = 0x30FB;
  }
  // Only empty slots are filled, so when several bytes decode to one character the lowest byte
  // wins.
  for (int b = 0; b < 256; ++b)
    if (t->single[b] != kNone && t->enc[t->single[b]] < 0) t->enc[t->single[b]] = b;
  if (t->dbcs) {
    t->pair.assign(0x10000, kNone);
    for (int l = 0; l < 256; ++l) {
      if (!t->lead[l]) continue;
      // Trail byte 0 is left out, so a lead byte in front of a terminator never swallows it.
      for (int tr = 1; tr < 256; ++tr) {
        unsigned char in[2] = {static_cast<unsigned char>(l), static_cast<unsigned char>(tr)};
        char16_t c;
        if (DecodeOne(dec, in, 2, &c) != 1) continue;
        t->pair[l << 8 | tr] = c;
        // Single-byte codes entered above keep priority, and among pairs the lowest code wins for
        // now.
        if (t->enc[c] < 0) t->enc[c] = l << 8 | tr;
      }
    }
    // Where several codes decode to one character, the code page's own
    // encoder decides which one the character goes back to.
    if (encoder.ok()) {
      for (int code = 0x8000; code < 0x10000; ++code) {
        char16_t c = t->pair[code];
        if (c == kNone) continue;
        int32_t e = EncodeOne(enc, c);
        // The encoder's choice counts only if it is a double-byte code that decodes to the same
        // character; otherwise the earlier entry stays.
        if (e > 0xFF && t->pair[e] == c) t->enc[c] = e;
      }
    }
  }
  return t;
}

std::mutex g_tablesLock;
std::map<UINT, std::unique_ptr<Table>> g_tables;

// The tables of a concrete code page; nullptr when the page is unknown.
const Table *GetTable(UINT cp) {
  // The aliases CP_ACP to CP_THREAD_ACP lie below 10 and must go through ResolveCodePage first.
  // UTF-8 and the symbol page have no table, so callers handle them before coming here.
  if (cp == CP_UTF8 || cp == CP_UTF7 || cp == CP_SYMBOL || cp < 10) return nullptr;
  // The lock is held during the build, so a page is built once even when threads race for it.
  // Entries are not removed or changed afterwards, which lets the returned pointer be used without
  // the lock.
  std::lock_guard<std::mutex> g(g_tablesLock);
  auto it = g_tables.find(cp);
  // An unknown page is stored as a null entry and not probed again; if Build throws, nothing is
  // stored and the next call retries.
  if (it == g_tables.end()) it = g_tables.emplace(cp, Build(cp)).first;
  return it->second.get();
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// What an unmappable character may be shown as when best fit is allowed:
// the base letter of an accented Latin letter, the letter without its
// stroke, the ASCII form of a full-width character, plain dashes and quotes.
char16_t BestFit(char16_t c) {
  char16_t base, mark;
  // The base letter may itself be missing from the page; EncodeTable looks the result up once and
  // does not call BestFit again.
  if (Decompose(c, &base, &mark)) return base;
  // The full-width forms run parallel to ASCII: U+FF21 - 0xFEE0 = 0x41, the letter A.
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char16_t>(c - 0xFEE0);
  static const char16_t kPairs[] =
      u"\u0110D\u0111d\u0126H\u0127h\u0141L\u0142l\u00D8O\u00F8o\u0166T\u0167t\u013FL\u0140l"
      u"\u3000 \u00A0 \u2010-\u2011-\u2012-\u2013-\u2014-\u2015-\u2212-"
      u"\u2018'\u2019'\u201A'\u201B'\u201C\"\u201D\"\u201E\"\u2032'\u2033\"";
  // The string alternates character and replacement, so the index moves in twos and the
  // terminating zero ends the search.
  for (size_t i = 0; kPairs[i]; i += 2)
    if (kPairs[i] == c) return kPairs[i + 1];
  return 0;
}

enum class Result { Ok, Invalid };

Result DecodeTable(const Table &t, const unsigned char *s, size_t n, bool strict, std::u16string &out) {
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    if (t.lead[b]) {
      // A lead byte at the end of the input has no trail and is handled like an invalid pair.
      char16_t c = i + 1 < n ? t.pair[b << 8 | s[i + 1]] : kNone;
      if (c != kNone) {
        out += c;
        i += 2;
        continue;
      }
      // A lead byte without a valid trail: the trail byte is read on its own.
      if (strict) return Result::Invalid;
      // Only the lead byte is consumed. In code page 932, the bytes 81 00 give U+30FB followed by
      // U+0000, so the terminator survives.
      out += t.unicodeDefault;
      ++i;
      continue;
    }
    char16_t c = t.single[b];
    if (c == kNone) {
      if (strict) return Result::Invalid;
      c = t.unicodeDefault;
    }
    out += c;
    ++i;
  }
  return Result::Ok;
}

Result DecodeUtf8(const unsigned char *s, size_t n, bool strict, std::u16string &out) {
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += char16_t(b);
      ++i;
      continue;
    }
    int len = 0;
    uint32_t c = 0, min = 0;
    // C0, C1 and F5 to FF can never start a valid sequence; like stray continuation bytes they
    // leave len at 0 and fail below.
    if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; c = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; c = b & 0x07; min = 0x10000; }
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else c = c << 6 | (s[i + k] & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF, and encoded
    // surrogates (ED A0 80 gives U+D800).
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))) ok = false;
    if (!ok) {
      if (strict) return Result::Invalid;
      // One replacement for each rejected byte, then decoding resumes at the next one: E2 82 41
      // gives U+FFFD, U+FFFD and A.
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // Splits the value into two 10-bit halves: U+1F600 leaves 0xF600, which becomes D83D DE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += len;
  }
  return Result::Ok;
}

void DecodeSymbol(const unsigned char *s, size_t n, std::u16string &out) {
  // Control codes stay as they are; other bytes move into the private use area, so 0x41 becomes
  // U+F041.
  for (size_t i = 0; i < n; ++i) out += s[i] < 0x20 ? char16_t(s[i]) : char16_t(0xF000 + s[i]);
}

Result EncodeUtf8(const char16_t *s, size_t n, bool strict, std::string &out) {
  // Works on a copy because lone surrogates are overwritten in place, while the caller's text is
  // const.
  std::u16string text(s, n);
  for (size_t i = 0; i < n; ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      if (strict) return Result::Invalid;
      text[i] = 0xFFFD; // a lone surrogate
    }
  }
  out = ToUtf8(text);
  return Result::Ok;
}

void EncodeSymbol(const char16_t *s, size_t n, std::string &out, bool &usedDefault) {
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (c < 0x20) out += char(c);
    else if (c >= 0xF000 && c <= 0xF0FF) out += char(c & 0xFF);
    else {
      // Ordinary letters land here too: the symbol page accepts only control codes and U+F000 to
      // U+F0FF.
      out += '?';
      usedDefault = true;
    }
  }
}

void PutCode(std::string &out, int32_t code) {
  if (code > 0xFF) out += char(code >> 8);
  out += char(code & 0xFF);
}

void EncodeTable(const Table &t, const char16_t *s, size_t n, DWORD flags, const std::string &defaultChar,
                 std::string &out, bool &usedDefault) {
  auto encodeOne = [&](char16_t c) {
    int32_t code = t.enc[c];
    // A best-fit replacement is not reported through usedDefault; only the default character is.
    if (code < 0 && !(flags & WC_NO_BEST_FIT_CHARS)) {
      char16_t fit = BestFit(c);
      if (fit) code = t.enc[fit];
    }
    if (code >= 0) {
      PutCode(out, code);
    } else {
      out += defaultChar;
      usedDefault = true;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if ((flags & WC_COMPOSITECHECK) && i + 1 < n && IsCombiningMark(s[i + 1])) {
      // Tries the precomposed form first, whatever the other flags say: e followed by U+0301
      // becomes the single byte E9 in code page 1252. The extra ++i skips the mark already used.
      char16_t composed = Compose(c, s[i + 1]);
      if (composed && t.enc[composed] >= 0) {
        PutCode(out, t.enc[composed]);
        ++i;
        continue;
      }
      if (flags & WC_DISCARDNS) {
        encodeOne(c);
        ++i;
        continue;
      }
      if (flags & WC_DEFAULTCHAR) {
        out += defaultChar;
        usedDefault = true;
        ++i;
        continue;
      }
      // WC_SEPCHARS (the default): base and mark are converted one by one.
    }
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      // The tables cover single UTF-16 units only, so a surrogate pair as a whole becomes one
      // default character, and so does a lone surrogate.
      if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) ++i;
      out += defaultChar;
      usedDefault = true;
      continue;
    }
    encodeOne(c);
  }
}

bool InvalidParameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The two-call protocol: capacity 0 asks for the size; a short buffer gets
// what fits and ERROR_INSUFFICIENT_BUFFER.
template <class C> int CopyOut(const std::basic_string<C> &s, C *dst, int capacity) {
  if (s.size() > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  int size = static_cast<int>(s.size());
  if (capacity == 0) return size;
  if (size > capacity) {
    // The cut goes by units, not characters, so a double-byte or UTF-8 character may be split at
    // the end of the buffer.
    std::copy(s.begin(), s.begin() + capacity, dst);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(s.begin(), s.end(), dst);
  return size;
}

bool Overlap(const void *a, size_t an, const void *b, size_t bn) {
  auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  // Both ranges are half open, so buffers that merely touch do not overlap.
  return pa < pb + bn && pb < pa + an;
}

} // namespace

UINT ResolveCodePage(UINT cp) {
  switch (cp) {
  case CP_ACP: return g_acp.load();
  case CP_OEMCP: return GetOEMCP();
  case CP_MACCP: return 10000;
  case CP_THREAD_ACP: {
    // A locale without an ANSI page of its own yields 0 and falls back to the process-wide page.
    UINT acp = LocaleAnsiCodePage(GetThreadLocale());
    return acp ? acp : g_acp.load();
  }
  default: return cp;
  }
}

bool IsLeadByte(UINT cp, BYTE b) {
  // Gives false for UTF-8, the symbol page and unknown pages, as none of them has a table.
  const Table *t = GetTable(ResolveCodePage(cp));
  return t && t->lead[b];
}

// A conversion that ran out of memory fails its caller: it is never taken
// for empty text.
std::u16string MbToWide(std::string_view s, UINT cp) {
  std::u16string out;
  if (s.empty()) return out;
  int n = MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  // The source is not empty here, so a count of 0 can only mean that the conversion failed.
  if (n <= 0) {
    ThrowIfOutOfMemory();
    return out;
  }
  out.resize(static_cast<size_t>(n));
  if (MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), out.data(), n) <= 0) {
    ThrowIfOutOfMemory();
    // A failed second pass must not hand back a buffer of zeros or half-converted text.
    out.clear();
  }
  return out;
}

std::string WideToMb(std::u16string_view s, UINT cp) {
  std::string out;
  if (s.empty()) return out;
  int n = WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    ThrowIfOutOfMemory();
    return out;
  }
  out.resize(static_cast<size_t>(n));
  if (WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr) <= 0) {
    ThrowIfOutOfMemory();
    out.clear();
  }
  return out;
}

} // namespace plat

using namespace plat;

extern "C" {

void PlatSetAnsiCodePage(UINT codePage) { g_acp = codePage; }

UINT WINAPI GetACP(void) { return g_acp.load(); }

UINT WINAPI GetOEMCP(void) {
  UINT acp = g_acp.load();
  LCID sys = GetSystemDefaultLCID();
  // Several locales share one ANSI page but differ in their OEM page, so the system locale decides
  // when its ANSI page is the current one. The switch serves only a page set to something else.
  if (LocaleAnsiCodePage(sys) == acp) return LocaleOemCodePage(sys);
  switch (acp) {
  case 1250: return 852;
  case 1251: return 866;
  case 1253: return 737;
  case 1254: return 857;
  case 1255: return 862;
  case 1256: return 720;
  case 1257: return 775;
  // For these pages the ANSI and OEM code pages are the same.
  case 874: case 932: case 936: case 949: case 950: case 1258: return acp;
  default: return 437;
  }
}

BOOL WINAPI IsValidCodePage(UINT cp) try {
  PLAT_API_CALL;
  if (cp == CP_UTF8 || cp == CP_SYMBOL) return TRUE;
  // Aliases are not resolved, so CP_ACP and the other values below 10 are reported as invalid.
  return cp >= 10 && GetTable(cp) != nullptr;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI IsDBCSLeadByteEx(UINT cp, BYTE b) try {
  PLAT_API_CALL;
  UINT real = ResolveCodePage(cp);
  if (real == CP_UTF8 || real == CP_SYMBOL) return FALSE;
  const Table *t = GetTable(real);
  // FALSE also means "not a lead byte"; the last error tells an unknown page from that answer.
  if (!t) return InvalidParameter();
  return t->lead[b];
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI IsDBCSLeadByte(BYTE b) { return IsDBCSLeadByteEx(CP_ACP, b); }

BOOL WINAPI GetCPInfoExW(UINT cp, DWORD flags, LPCPINFOEXW info) try {
  PLAT_API_CALL;
  if (!info || flags) return InvalidParameter();
  UINT real = ResolveCodePage(cp);
  // The answer is built in a zeroed local and copied out at the end, so a failed call leaves the
  // caller's structure untouched.
  CPINFOEXW r{};
  r.CodePage = real;
  r.DefaultChar[0] = '?';
  r.UnicodeDefaultChar = u'?';
  const char *desc = nullptr;
  if (real == CP_UTF8) {
    r.MaxCharSize = 4;
    r.UnicodeDefaultChar = 0xFFFD;
    desc = "(UTF-8)";
  } else if (real == CP_SYMBOL) {
    r.MaxCharSize = 1;
    desc = "(Symbol)";
  } else {
    const Table *t = GetTable(real);
    if (!t) return InvalidParameter();
    r.MaxCharSize = t->dbcs ? 2 : 1;
    r.UnicodeDefaultChar = t->unicodeDefault;
    int k = 0;
    // Collapses runs of lead bytes into inclusive first/last pairs: leads 81 to 9F and E0 to FC
    // are stored as 81 9F E0 FC.
    for (int b = 0; b < 256 && k + 1 < MAX_LEADBYTES; ++b) {
      if (!t->lead[b]) continue;
      int e = b;
      while (e + 1 < 256 && t->lead[e + 1]) ++e;
      r.LeadByte[k++] = static_cast<BYTE>(b);
      r.LeadByte[k++] = static_cast<BYTE>(e);
      // Continues after the run just stored; otherwise each byte inside it would open another
      // range.
      b = e;
    }
    switch (real) {
    case 874: desc = "(ANSI/OEM - Thai)"; break;
    case 932: desc = "(ANSI/OEM - Japanese Shift-JIS)"; break;
    case 936: desc = "(ANSI/OEM - Simplified Chinese GBK)"; break;
    case 949: desc = "(ANSI/OEM - Korean)"; break;
    case 950: desc = "(ANSI/OEM - Traditional Chinese Big5)"; break;
    case 1250: desc = "(ANSI - Central Europe)"; break;
    case 1251: desc = "(ANSI - Cyrillic)"; break;
    case 1252: desc = "(ANSI - Latin I)"; break;
    case 1253: desc = "(ANSI - Greek)"; break;
    case 1254: desc = "(ANSI - Turkish)"; break;
    case 1255: desc = "(ANSI - Hebrew)"; break;
    case 1256: desc = "(ANSI - Arabic)"; break;
    case 1257: desc = "(ANSI - Baltic)"; break;
    case 1258: desc = "(ANSI/OEM - Viet Nam)"; break;
    default: desc = "(OEM)"; break;
    }
  }
  char name[64];
  // The number is padded to five places, so 1252 gives "1252", two spaces and the description. The
  // text is plain ASCII, which lets the loop below widen it by a cast.
  std::snprintf(name, sizeof name, "%-5u %s", real, desc);
  for (size_t i = 0; name[i] && i + 1 < MAX_PATH; ++i) r.CodePageName[i] = static_cast<WCHAR>(name[i]);
  *info = r;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI GetCPInfo(UINT cp, LPCPINFO info) {
  if (!info) return InvalidParameter();
  CPINFOEXW ex;
  if (!GetCPInfoExW(cp, 0, &ex)) return FALSE;
  info->MaxCharSize = ex.MaxCharSize;
  std::memcpy(info->DefaultChar, ex.DefaultChar, sizeof info->DefaultChar);
  std::memcpy(info->LeadByte, ex.LeadByte, sizeof info->LeadByte);
  return TRUE;
}

int WINAPI MultiByteToWideChar(UINT cp, DWORD flags, LPCCH src, int cbSrc, LPWSTR dst, int cchDst) try {
  PLAT_API_CALL;
  if (!src || cbSrc == 0 || cbSrc < -1 || cchDst < 0 || (cchDst && !dst)) return Fail(ERROR_INVALID_PARAMETER);
  // With -1 the terminator counts as input and is converted too; with an explicit length the
  // output has no terminator unless the source contained one.
  size_t n = cbSrc == -1 ? std::strlen(src) + 1 : static_cast<size_t>(cbSrc);
  // The source length is in bytes and the destination in characters, so the latter is scaled
  // before comparing.
  if (cchDst && Overlap(src, n, dst, static_cast<size_t>(cchDst) * sizeof(WCHAR)))
    return Fail(ERROR_INVALID_PARAMETER);
  auto bytes = reinterpret_cast<const unsigned char *>(src);
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  UINT real = ResolveCodePage(cp);
  std::u16string out;
  Result r = Result::Ok;
  if (real == CP_UTF8) {
    if (flags & ~MB_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
    r = DecodeUtf8(bytes, n, strict, out);
  } else if (real == CP_SYMBOL) {
    if (flags) return Fail(ERROR_INVALID_FLAGS);
    DecodeSymbol(bytes, n, out);
  } else {
    if ((flags & ~(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS)) ||
        ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE)))
      return Fail(ERROR_INVALID_FLAGS);
    const Table *t = GetTable(real);
    if (!t) return Fail(ERROR_INVALID_PARAMETER);
    r = DecodeTable(*t, bytes, n, strict, out);
    // Splitting comes after decoding and can lengthen the text; since it happens before CopyOut, a
    // size query already counts the added marks.
    if (r == Result::Ok && (flags & MB_COMPOSITE)) {
      std::u16string split;
      for (char16_t c : out) {
        char16_t base, mark;
        if (Decompose(c, &base, &mark)) {
          split += base;
          split += mark;
        } else {
          split += c;
        }
      }
      out.swap(split);
    }
  }
  // Checked before CopyOut, so strict mode writes nothing to the destination when the input is
  // invalid.
  if (r == Result::Invalid) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return CopyOut(out, dst, cchDst);
} PLAT_OUT_OF_MEMORY(0)

int WINAPI WideCharToMultiByte(UINT cp, DWORD flags, LPCWCH src, int cchSrc, LPSTR dst, int cbDst,
                               LPCCH defaultChar, LPBOOL usedDefaultChar) try {
  PLAT_API_CALL;
  if (!src || cchSrc == 0 || cchSrc < -1 || cbDst < 0 || (cbDst && !dst)) return Fail(ERROR_INVALID_PARAMETER);
  size_t n = cchSrc == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(cchSrc);
  if (cbDst && Overlap(src, n * sizeof(WCHAR), dst, static_cast<size_t>(cbDst))) return Fail(ERROR_INVALID_PARAMETER);
  UINT real = ResolveCodePage(cp);
  std::string out;
  bool used = false;
  if (real == CP_UTF8) {
    if (flags & ~WC_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
    // UTF-8 has no use for a default character, so asking for one or for its report is an error,
    // even in a size query.
    if (defaultChar || usedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    if (EncodeUtf8(src, n, (flags & WC_ERR_INVALID_CHARS) != 0, out) == Result::Invalid)
      return Fail(ERROR_NO_UNICODE_TRANSLATION);
  } else if (real == CP_SYMBOL) {
    if (flags) return Fail(ERROR_INVALID_FLAGS);
    EncodeSymbol(src, n, out, used);
  } else {
    const DWORD composite = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR;
    DWORD how = flags & composite;
    // The three composite options need WC_COMPOSITECHECK and exclude one another. how & (how - 1)
    // clears the lowest set bit, so it is nonzero when two or more are given: 0x30 & 0x2F = 0x20.
    if ((flags & ~(composite | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS)) ||
        (how && !(flags & WC_COMPOSITECHECK)) || (how & (how - 1)))
      return Fail(ERROR_INVALID_FLAGS);
    const Table *t = GetTable(real);
    if (!t) return Fail(ERROR_INVALID_PARAMETER);
    std::string def = "?";
    if (defaultChar) {
      auto d = reinterpret_cast<const unsigned char *>(defaultChar);
      def.assign(1, defaultChar[0]);
      // The second byte is taken only when the first is a lead byte in this page and the string
      // does not end there.
      if (t->lead[d[0]] && d[1]) def += defaultChar[1];
    }
    EncodeTable(*t, src, n, flags, def, out, used);
  }
  // Set before CopyOut, so the caller also gets the report from a size query or when the buffer is
  // too short.
  if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  return CopyOut(out, dst, cbDst);
} PLAT_OUT_OF_MEMORY(0)

} // extern "C"
