// wsprintf/wvsprintf for wide and ANSI output.
#include "nls.h"

namespace plat {
namespace {

constexpr size_t kMaxOutput = 1024; // characters, terminator included

template <class C> std::basic_string<C> Convert(std::string_view s);
template <> std::string Convert<char>(std::string_view s) { return std::string(s); }
template <> std::u16string Convert<char16_t>(std::string_view s) { return MbToWide(s); }
template <class C> std::basic_string<C> Convert(std::u16string_view s);
template <> std::string Convert<char>(std::u16string_view s) { return WideToMb(s); }
template <> std::u16string Convert<char16_t>(std::u16string_view s) { return std::u16string(s); }

template <class C> std::basic_string<C> Digits(uint64_t v, unsigned base, bool upper) {
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::basic_string<C> d;
  do {
    d.insert(d.begin(), static_cast<C>(set[v % base]));
    v /= base;
  } while (v);
  return d;
}

template <class C> std::basic_string<C> Literal(const char *s) {
  std::basic_string<C> r;
  while (*s) r += static_cast<C>(*s++);
  return r;
}

template <class C> int Format(C *out, const C *fmt, va_list ap) {
  if (!out) return 0;
  std::basic_string<C> s;
  static const C kEmpty[1] = {0};
  const C *p = fmt ? fmt : kEmpty;
  while (*p && s.size() < kMaxOutput) {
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
    for (;; ++p) {
      if (*p == '-') left = true;
      else if (*p == '#') alt = true;
      else if (*p == '0') zero = true;
      else break;
    }
    size_t width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) width = std::min<size_t>(width * 10 + (*p - '0'), kMaxOutput);
    long precision = -1;
    if (*p == '.') {
      precision = 0;
      for (++p; *p >= '0' && *p <= '9'; ++p) precision = std::min<long>(precision * 10 + (*p - '0'), kMaxOutput);
    }
    enum { kNone, kShort, kLong, kI64 } size = kNone;
    if (*p == 'h') { size = kShort; ++p; }
    else if (*p == 'l') { size = kLong; ++p; }
    else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') { size = kI64; p += 3; }
    C type = *p;
    if (!type) break;
    ++p;

    std::basic_string<C> prefix, body;
    bool number = false;
    switch (type) {
    case 'd': case 'i': {
      int64_t v = size == kI64 ? va_arg(ap, long long) : va_arg(ap, int);
      if (size == kShort) v = static_cast<short>(v);
      uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      if (v < 0) prefix += static_cast<C>('-');
      body = precision == 0 && v == 0 ? std::basic_string<C>() : Digits<C>(mag, 10, false);
      number = true;
      break;
    }
    case 'u': case 'x': case 'X': case 'p': {
      uint64_t v = (size == kI64 || type == 'p') ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned);
      if (size == kShort) v = static_cast<unsigned short>(v);
      unsigned base = type == 'u' ? 10 : 16;
      body = precision == 0 && v == 0 ? std::basic_string<C>() : Digits<C>(v, base, type != 'x');
      if (type == 'p') {
        body.insert(body.begin(), 16 - std::min<size_t>(body.size(), 16), static_cast<C>('0'));
      } else if (alt && type != 'u' && v != 0) {
        prefix = Literal<C>(type == 'x' ? "0x" : "0X");
      }
      number = true;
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
        auto take = [&](auto *str) {
          if (!str) {
            body = Literal<C>("(null)");
            return;
          }
          std::basic_string_view v(str);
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
    if (number && precision > 0 && body.size() < static_cast<size_t>(precision))
      body.insert(body.begin(), precision - body.size(), static_cast<C>('0'));
    size_t len = prefix.size() + body.size();
    size_t pad = width > len ? width - len : 0;
    if (left) {
      s += prefix + body;
      s.append(pad, static_cast<C>(' '));
    } else if (zero && !(number && precision >= 0)) {
      s += prefix;
      s.append(pad, static_cast<C>('0'));
      s += body;
    } else {
      s.append(pad, static_cast<C>(' '));
      s += prefix + body;
    }
  }
  if (s.size() > kMaxOutput - 1) s.resize(kMaxOutput - 1);
  std::char_traits<C>::copy(out, s.data(), s.size());
  out[s.size()] = 0;
  return static_cast<int>(s.size());
}

} // namespace
} // namespace plat

extern "C" {

int WINAPI wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list ap) { return plat::Format<char16_t>(out, fmt, ap); }

int WINAPI wvsprintfA(LPSTR out, LPCSTR fmt, va_list ap) { return plat::Format<char>(out, fmt, ap); }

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

} // extern "C"
