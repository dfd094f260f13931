// wsprintf/wvsprintf and the StringCchPrintf family for wide and ANSI output.
#include "nls.h"
#include <cstdio>

namespace plat {
namespace {

// Expands printf-style formats for wide and ANSI callers through one template, FormatText, which
// is built for both character types. The crt switch picks the dialect: Wsprintf uses the smaller
// window manager set with this fixed limit, while CchPrintf and FormatWide use the fuller C
// runtime set. FormatText returns a string that may run past the limit it was given, so the two
// buffer-filling wrappers cut it and add the terminator. The exported variadic functions open a
// va_list and pass it to their v counterparts. Argument types must match the format, as nothing
// can check them.
constexpr size_t kWsprintfMax = 1024; // characters, terminator included

// Brings argument text to the output's character type. The overload follows the source's type: the
// same type is copied, the other goes through MbToWide or WideToMb.
template <class C> std::basic_string<C> Convert(std::string_view s);
template <> std::string Convert<char>(std::string_view s) { return std::string(s); }
template <> std::u16string Convert<char16_t>(std::string_view s) { return MbToWide(s); }
template <class C> std::basic_string<C> Convert(std::u16string_view s);
template <> std::string Convert<char>(std::u16string_view s) { return WideToMb(s); }
template <> std::u16string Convert<char16_t>(std::u16string_view s) { return std::u16string(s); }

// Peels off the lowest digit and inserts it in front, so 255 in base 16 gives "f", then "ff". The
// do loop makes zero come out as "0" and not as nothing.
template <class C> std::basic_string<C> Digits(uint64_t v, unsigned base, bool upper) {
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::basic_string<C> d;
  do {
    d.insert(d.begin(), static_cast<C>(set[v % base]));
    v /= base;
  } while (v);
  return d;
}

// Widens by plain cast, which is right just for ASCII text such as "0x", "(null)" and printed
// numbers.
template <class C> std::basic_string<C> Literal(const char *s) {
  std::basic_string<C> r;
  while (*s) r += static_cast<C>(*s++);
  return r;
}

// Formats until the output reaches stopAt characters. The window manager's
// dialect (crt false) knows no '+', ' ', '*', octal or floating point.
template <class C> std::basic_string<C> FormatText(const C *fmt, va_list ap, bool crt, size_t stopAt) {
  std::basic_string<C> s;
  static const C kEmpty[1] = {0};
  const C *p = fmt ? fmt : kEmpty;
  // The limit is tested between items, not inside one, so a long field may carry the result past
  // stopAt; callers with a buffer must trim.
  while (*p && s.size() < stopAt) {
    if (*p != '%') {
      s += *p++;
      continue;
    }
    ++p;
    if (*p == '%') {
      s += *p++;
      continue;
    }
    bool left = false, alt = false, zero = false;
    char sign = 0;
    // Flags may come in any order and repeat. With crt false, '+' ends the loop and falls to the
    // unknown-letter case, so "%+d" prints "+d" and takes no argument.
    for (;; ++p) {
      if (*p == '-') left = true;
      else if (*p == '#') alt = true;
      else if (*p == '0') zero = true;
      else if (crt && *p == '+') sign = '+';
      else if (crt && *p == ' ' && sign != '+') sign = ' ';
      else break;
    }
    size_t width = 0;
    if (crt && *p == '*') {
      int w = va_arg(ap, int);
      if (w < 0) left = true;
      // A negative width means left alignment by its magnitude. Negating as unsigned keeps INT_MIN
      // defined.
      width = std::min<size_t>(w < 0 ? 0u - static_cast<unsigned>(w) : static_cast<unsigned>(w), stopAt);
      ++p;
    }
    // Clamping after each digit keeps a long number from growing: with a limit of 1024, "99999"
    // goes 9, 99, 999, 1024, 1024.
    for (; *p >= '0' && *p <= '9'; ++p) width = std::min<size_t>(width * 10 + (*p - '0'), stopAt);
    // -1 stands for no precision given, which differs from 0: a zero precision prints the value 0
    // as no digits.
    long precision = -1;
    if (*p == '.') {
      precision = 0;
      ++p;
      if (crt && *p == '*') {
        int v = va_arg(ap, int);
        precision = v < 0 ? -1 : std::min<long>(v, static_cast<long>(stopAt));
        ++p;
      }
      for (; *p >= '0' && *p <= '9'; ++p) precision = std::min<long>(precision * 10 + (*p - '0'), stopAt);
    }
    // The longer prefixes must be tested first: I64 before a bare I, ll before l. Otherwise their
    // remaining characters would be taken for the type letter.
    enum { kNone, kShort, kLong, kI64 } size = kNone;
    if (*p == 'h') { size = kShort; ++p; if (crt && *p == 'h') ++p; }
    else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') { size = kI64; p += 3; }
    else if (crt && p[0] == 'l' && p[1] == 'l') { size = kI64; p += 2; }
    else if (*p == 'l' || (crt && *p == 'w')) { size = kLong; ++p; }
    else if (crt && p[0] == 'I' && p[1] == '3' && p[2] == '2') { p += 3; }
    else if (crt && (*p == 'I' || *p == 'z' || *p == 'j' || *p == 't')) { size = kI64; ++p; }
    else if (crt && *p == 'L') { ++p; }
    C type = *p;
    // A format that ends inside a specification drops the unfinished part.
    if (!type) break;
    ++p;

    std::basic_string<C> prefix, body;
    bool number = false;
    switch (type) {
    case 'd': case 'i': {
      // A plain l still reads 32 bits, as long has that size on Windows; 64 bits are read just for
      // kI64.
      int64_t v = size == kI64 ? va_arg(ap, long long) : va_arg(ap, int);
      if (size == kShort) v = static_cast<short>(v);
      // Negated as unsigned, so the smallest int64_t gets its magnitude of 9223372036854775808
      // without overflow.
      uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      if (v < 0) prefix += static_cast<C>('-');
      else if (sign) prefix += static_cast<C>(sign);
      body = precision == 0 && v == 0 ? std::basic_string<C>() : Digits<C>(mag, 10, false);
      number = true;
      break;
    }
    case 'o':
      if (!crt) {
        // The letter is copied and no argument is taken, so later specifications read the
        // arguments from this position on.
        s += type;
        continue;
      }
      [[fallthrough]];
    case 'u': case 'x': case 'X': case 'p': {
      uint64_t v = (size == kI64 || type == 'p') ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned);
      if (size == kShort) v = static_cast<unsigned short>(v);
      unsigned base = type == 'u' ? 10 : type == 'o' ? 8 : 16;
      body = precision == 0 && v == 0 ? std::basic_string<C>() : Digits<C>(v, base, type != 'x');
      if (type == 'p') {
        // Pointers are filled to 16 upper-case digits: 0x1F prints as 000000000000001F.
        body.insert(body.begin(), 16 - std::min<size_t>(body.size(), 16), static_cast<C>('0'));
      } else if (alt && type == 'o' && (body.empty() || body[0] != '0')) {
        body.insert(body.begin(), static_cast<C>('0'));
      } else if (alt && (type == 'x' || type == 'X') && v != 0) {
        // Kept apart from the digits so that zero padding lands between them: "%#06x" of 255 gives
        // 0x00ff.
        prefix = Literal<C>(type == 'x' ? "0x" : "0X");
      }
      number = true;
      break;
    }
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': {
      if (!crt) {
        s += type;
        continue;
      }
      double v = va_arg(ap, double);
      // Builds a specification for snprintf with flags and precision but no width. Width and zero
      // padding are left to the common code at the end of the loop.
      char spec[16], out[512];
      int k = 0;
      spec[k++] = '%';
      if (alt) spec[k++] = '#';
      if (sign) spec[k++] = sign;
      spec[k++] = '.';
      spec[k++] = '*';
      spec[k++] = static_cast<char>(type);
      spec[k] = 0;
      int n = std::snprintf(out, sizeof out, spec, precision < 0 ? 6 : static_cast<int>(std::min(precision, 300L)), v);
      // snprintf returns the length it wanted, which for a huge value in %f can exceed the buffer,
      // so the count is cut to what was stored.
      std::string text(out, n > 0 ? std::min<size_t>(n, sizeof out - 1) : 0);
      // The sign moves to the prefix so that zeros follow it: "%08.2f" of -3.14159 gives -0003.14.
      if (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
        prefix += static_cast<C>(text[0]);
        text.erase(0, 1);
      }
      body = Literal<C>(text.c_str());
      number = true;
      precision = -1; // already applied
      break;
    }
    case 'c': case 'C': case 's': case 'S': {
      // Own character type unless the letter is upper case; h and l force ANSI and wide.
      bool wide = (type == 'c' || type == 's') == (sizeof(C) == 2);
      if (size == kShort) wide = false;
      if (size == kLong) wide = true;
      if (type == 'c' || type == 'C') {
        int v = va_arg(ap, int);
        if (wide) {
          char16_t ch = static_cast<char16_t>(v);
          body = Convert<C>(std::u16string_view(&ch, 1));
        } else {
          char ch = static_cast<char>(v);
          body = Convert<C>(std::string_view(&ch, 1));
        }
      } else {
        // The pointer type passed in selects the character type of the view and with it the
        // Convert overload. A null pointer prints as "(null)", whatever the precision.
        auto take = [&](auto *str) {
          if (!str) {
            body = Literal<C>("(null)");
            return;
          }
          std::basic_string_view v(str);
          // Precision counts characters of the source, before conversion can change their number.
          if (precision >= 0 && v.size() > static_cast<size_t>(precision)) v = v.substr(0, precision);
          body = Convert<C>(v);
        };
        if (wide) take(va_arg(ap, const char16_t *));
        else take(va_arg(ap, const char *));
      }
      break;
    }
    default:
      s += type; // unknown type letters are copied
      continue;
    }
    // For integers precision is a minimum digit count that leaves out the sign: "%.3d" of -5 gives
    // -005.
    if (number && precision > 0 && body.size() < static_cast<size_t>(precision))
      body.insert(body.begin(), precision - body.size(), static_cast<C>('0'));
    size_t len = prefix.size() + body.size();
    size_t pad = width > len ? width - len : 0;
    if (left) {
      s += prefix + body;
      s.append(pad, static_cast<C>(' '));
    } else if (zero && !(number && precision >= 0)) {
      // Zeros go after the sign or 0x. A number with a precision doesn't get here and is padded
      // with spaces, and '-' overrides '0'.
      s += prefix;
      s.append(pad, static_cast<C>('0'));
      s += body;
    } else {
      s.append(pad, static_cast<C>(' '));
      s += prefix + body;
    }
  }
  return s;
}

// There is no size argument: the caller's buffer must have room for up to 1024 characters with the
// terminator. Returns the length without it.
template <class C> int Wsprintf(C *out, const C *fmt, va_list ap) {
  if (!out) return 0;
  std::basic_string<C> s = FormatText(fmt, ap, false, kWsprintfMax);
  if (s.size() > kWsprintfMax - 1) s.resize(kWsprintfMax - 1);
  std::char_traits<C>::copy(out, s.data(), s.size());
  out[s.size()] = 0;
  return static_cast<int>(s.size());
}

template <class C> HRESULT CchPrintf(C *out, size_t cch, const C *fmt, va_list ap) {
  // The buffer is left untouched here, since its size can't be relied on; a null format below does
  // empty it.
  if (!out || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  if (!fmt) {
    out[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  std::basic_string<C> s = FormatText(fmt, ap, true, cch);
  HRESULT hr = S_OK;
  // Reaching cch already proves that the terminator has no room. With cch 5, "Hello" is cut to
  // "Hell" and reported as STRSAFE_E_INSUFFICIENT_BUFFER.
  if (s.size() >= cch) {
    s.resize(cch - 1);
    hr = STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  std::char_traits<C>::copy(out, s.data(), s.size());
  out[s.size()] = 0;
  return hr;
}

} // namespace

std::u16string FormatWide(const char16_t *fmt, va_list ap) {
  va_list copy;
  // Works on a copy, so the caller's va_list stays at its position and can be used again.
  va_copy(copy, ap);
  std::u16string s = FormatText(fmt, copy, true, ~size_t(0));
  va_end(copy);
  return s;
}

} // namespace plat

extern "C" {

int WINAPI wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list ap) { return plat::Wsprintf<char16_t>(out, fmt, ap); }

int WINAPI wvsprintfA(LPSTR out, LPCSTR fmt, va_list ap) { return plat::Wsprintf<char>(out, fmt, ap); }

int WINAPIV wsprintfW(LPWSTR out, LPCWSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = wvsprintfW(out, fmt, ap);
  va_end(ap);
  return n;
}

int WINAPIV wsprintfA(LPSTR out, LPCSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = wvsprintfA(out, fmt, ap);
  va_end(ap);
  return n;
}

HRESULT WINAPI StringCchVPrintfW(LPWSTR out, size_t cch, LPCWSTR fmt, va_list ap) {
  return plat::CchPrintf<char16_t>(out, cch, fmt, ap);
}

HRESULT WINAPI StringCchVPrintfA(LPSTR out, size_t cch, LPCSTR fmt, va_list ap) {
  return plat::CchPrintf<char>(out, cch, fmt, ap);
}

HRESULT WINAPIV StringCchPrintfW(LPWSTR out, size_t cch, LPCWSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  HRESULT hr = StringCchVPrintfW(out, cch, fmt, ap);
  va_end(ap);
  return hr;
}

HRESULT WINAPIV StringCchPrintfA(LPSTR out, size_t cch, LPCSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  HRESULT hr = StringCchVPrintfA(out, cch, fmt, ap);
  va_end(ap);
  return hr;
}

} // extern "C"
