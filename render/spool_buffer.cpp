/*
 * Buffers the printer byte stream of a PDEV and builds the PCL, HP-GL/2 and PJL text that goes
 * into it. The emitters end in SpoolWrite, which collects bytes in pdev->spool and passes a full
 * buffer to WriteWhole, the one place that calls WritePrinter; AppendShortEscape instead writes
 * straight at the cursor of the buffer it is given. A lost write leaves the abort bit and its
 * error in the PDEV. PclEscape, WritePjlStrings and SetHpglMode return TRUE regardless, so a
 * caller learns of the loss through JobWritesWhole. A partly filled buffer goes out with later
 * writes or with SpoolFlush.
 */
#include "spool_buffer.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr BYTE kEsc = 0x1B;

// Writes a C string through the spool buffer.
BOOL SpoolText(PDEV *pdev, const char *text) {
  DWORD written;
  return SpoolWrite(pdev, text, static_cast<DWORD>(std::strlen(text)), &written);
}

// Output of FormatArgList: never past capacity - 1 characters.
class Output {
public:
  Output(char *out, size_t capacity) : out_(out), capacity_(capacity) {}
  void Put(char c) {
    // The + 1 keeps a place for the NUL: with a capacity of 4 the fourth character is dropped, and
    // it does not count in length_.
    if (length_ + 1 < capacity_) out_[length_++] = c;
  }
  void Put(const char *text) {
    while (*text) Put(*text++);
  }
  // Digits arise lowest first, so they are collected in reverse and put out backwards. The do loop
  // gives zero its one digit; value 7 with minDigits 3 gives 007.
  void Unsigned(unsigned long long value, int minDigits = 1, unsigned base = 10) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value % base];
      value /= base;
    } while (value);
    while (n < minDigits && n < 24) digits[n++] = '0';
    while (n) Put(digits[--n]);
  }
  INT Finish() {
    if (capacity_) out_[length_] = '\0';
    return static_cast<INT>(length_);
  }

private:
  char *out_;
  size_t capacity_;
  size_t length_ = 0;
};

// Hands bytes to the spooler until it has taken all of them. A spooler may
// take fewer than offered; a call that takes nothing fails the job, as does
// a failed call. FALSE sets the abort bit.
BOOL WriteWhole(PDEV *pdev, const BYTE *bytes, DWORD length) {
  while (length) {
    DWORD sent = 0;
    const BOOL wrote = WritePrinter(pdev->printer, const_cast<BYTE *>(bytes), length, &sent);
    if (!wrote || sent == 0 || sent > length) {
      // A call that reported success set no error of its own, so one is supplied before
      // GetLastError reads it.
      if (wrote) SetLastError(ERROR_WRITE_FAULT);
      // The first failure's error is kept; a later one finds the abort bit already set.
      if (!(pdev->flags & kPdevAbort)) pdev->abortError = GetLastError();
      pdev->flags |= kPdevAbort;
      return FALSE;
    }
    bytes += sent;
    length -= sent;
  }
  return TRUE;
}

} // namespace

BOOL SpoolWrite(PDEV *pdev, const void *bytes, DWORD length, DWORD *written) {
  if (length == 0 && written) {
    *written = 0;
    return TRUE;
  }
  if (!pdev || !bytes || !written || !pdev->spool.base) return FALSE;
  *written = length;
  const BYTE *from = static_cast<const BYTE *>(bytes);
  BufferRecord &buf = pdev->spool;
  while (length) {
    // Strictly less, so an exact fit is sent at once and this function leaves at least one byte
    // free. With 10 bytes free, 9 are just copied, while 25 fill the buffer, send it and leave 15
    // for the next round.
    if (length < kSpoolBufferSize - buf.count) {
      std::memcpy(buf.cursor, from, length);
      buf.cursor += length;
      buf.count += length;
      break;
    }
    DWORD fill = kSpoolBufferSize - buf.count;
    std::memcpy(buf.cursor, from, fill);
    if (!WriteWhole(pdev, buf.base, kSpoolBufferSize)) return FALSE;
    buf.cursor = buf.base;
    buf.count = 0;
    from += fill;
    length -= fill;
  }
  return TRUE;
}

BOOL JobWritesWhole(PDEV *pdev) {
  if (!(pdev->flags & kPdevAbort)) return TRUE;
  SetLastError(pdev->abortError ? pdev->abortError : ERROR_WRITE_FAULT);
  return FALSE;
}

BOOL SpoolFlush(PDEV *pdev) {
  if (!pdev) return FALSE;
  BufferRecord &buf = pdev->spool;
  if (buf.count == 0) return TRUE;
  if (!WriteWhole(pdev, buf.base, buf.count)) return FALSE;
  // The buffer is rewound only after the printer has taken all of it.
  buf.cursor = buf.base;
  buf.count = 0;
  return TRUE;
}

BOOL PclEscape(PDEV *pdev, const char *prefix, char letter, const char *parameter, BOOL final) {
  // Escapes with an equal prefix are joined. Prefix "\x1b*b" with 'm' and "3", not final, writes
  // Esc*b3m; the same prefix with 'w' and "20", final, adds just 20W. After a final letter the
  // sequence is closed and the prefix has to be sent again.
  if (pdev->lastEscapeFinal || std::strncmp(prefix, pdev->escapePrefix, sizeof pdev->escapePrefix) != 0) {
    SpoolText(pdev, prefix);
    std::memset(pdev->escapePrefix, 0, sizeof pdev->escapePrefix);
    std::strncpy(pdev->escapePrefix, prefix, sizeof pdev->escapePrefix - 1);
  }
  if (parameter) SpoolText(pdev, parameter);
  if (letter) {
    // Subtracting 32 makes the letter upper case, which ends a PCL sequence. The letter is not
    // checked here, so it must be lower case.
    char c = final ? static_cast<char>(letter - 32) : letter;
    DWORD written;
    SpoolWrite(pdev, &c, 1, &written);
  }
  pdev->lastEscapeFinal = final ? 1 : 0;
  return TRUE;
}

// Neither escapePrefix nor lastEscapeFinal is read or changed, so PclEscape does not know of these
// bytes. Prefix "\x1b*p", value 300 and a final 'x' append Esc*p300X and return 7.
INT AppendShortEscape(BufferRecord *buffer, const char *prefix, WORD value, char letter, BOOL final) {
  if (letter < 'a' || letter > 'z') return -1;
  char text[16];
  Output out(text, sizeof text);
  out.Unsigned(value);
  INT digits = out.Finish();
  INT prefixLength = 0;
  if (prefix) {
    prefixLength = static_cast<INT>(std::strlen(prefix));
    std::memcpy(buffer->cursor, prefix, prefixLength);
  }
  std::memcpy(buffer->cursor + prefixLength, text, digits);
  buffer->cursor[prefixLength + digits] = final ? static_cast<char>(letter - 32) : letter;
  INT total = prefixLength + digits + 1;
  // Cursor and count must move together: SpoolWrite copies to the cursor, but its free space and
  // the bytes sent come from count.
  buffer->cursor += total;
  buffer->count += total;
  return total;
}

BOOL HpglPrintf(PDEV *pdev, const char *format, ...) {
  SetHpglMode(pdev, 1);
  char text[256];
  va_list args;
  va_start(args, format);
  // Text beyond 255 characters is cut, so long commands need several calls.
  INT length = FormatArgList(text, sizeof text, format, args);
  va_end(args);
  DWORD written;
  return SpoolWrite(pdev, text, static_cast<DWORD>(length), &written);
}

BOOL WritePjlStrings(PDEV *pdev, const char *first, const char *second, const char *third) {
  for (const char *text : {first, third, second})
    if (text) SpoolText(pdev, text);
  return TRUE;
}

INT FormatArgList(char *out, size_t capacity, const char *format, va_list args) {
  Output o(out, capacity);
  while (*format) {
    char c = *format++;
    if (c != '%') {
      o.Put(c);
      continue;
    }
    int width = 0;
    while (*format >= '0' && *format <= '9') width = *format++ - '0';
    char conversion = *format;
    // A lone % at the end of the format is dropped.
    if (!conversion) break;
    ++format;
    switch (conversion) {
    case 'd':
    case 'l': {
      INT value = va_arg(args, INT);
      // In long long even the smallest INT can be negated.
      long long wide = value;
      if (wide < 0) {
        o.Put('-');
        wide = -wide;
        // The sign uses one place of the width: %4d of -42 gives -042.
        if (width) --width;
      }
      // %l is a whole conversion that ignores the width; "%ld" would print the number and then a
      // d.
      o.Unsigned(static_cast<unsigned long long>(wide), conversion == 'd' ? width : 1);
      break;
    }
    case 'u':
      o.Unsigned(va_arg(args, UINT));
      break;
    case 'x':
    case 'X':
      o.Unsigned(va_arg(args, UINT), 2, 16);
      break;
    case 'c':
      o.Put(static_cast<char>(va_arg(args, INT) & 0xFF));
      break;
    case 's': {
      const char *text = va_arg(args, const char *);
      if (text) o.Put(text);
      break;
    }
    case 'b':
      o.Put(va_arg(args, INT) ? "true" : "false");
      break;
    case 'f': {
      long long value = va_arg(args, INT);
      if (value < 0) {
        o.Put('-');
        value = -value;
      }
      o.Unsigned(static_cast<unsigned long long>(value) >> 8);
      unsigned fraction = static_cast<unsigned>(value & 0xFF);
      if (fraction) {
        // The fraction in thousandths, rounded: 128 gives 500 and prints .5, 1 gives 4 and prints
        // .004. The largest, 255, gives 996, so rounding never carries into the integer part.
        unsigned d = ((fraction * 100000u >> 8) + 50) / 100;
        o.Put('.');
        o.Put(static_cast<char>('0' + d / 100));
        unsigned rest = d % 100;
        if (rest) {
          o.Put(static_cast<char>('0' + rest / 10));
          rest %= 10;
          if (rest) o.Put(static_cast<char>('0' + rest));
        }
      }
      break;
    }
    default:
      // This is how %% prints a percent sign; an unknown letter prints itself and takes no
      // argument.
      o.Put(conversion);
      break;
    }
  }
  return o.Finish();
}

INT FormatText(char *out, size_t capacity, const char *format, ...) {
  va_list args;
  va_start(args, format);
  INT length = FormatArgList(out, capacity, format, args);
  va_end(args);
  return length;
}

BOOL SetHpglMode(PDEV *pdev, INT mode) {
  if (pdev->commands.languageMode == mode) return TRUE;
  // A switch that nothing followed is taken back instead of undone.
  const char undone = mode == 1 ? 'A' : 'B';
  BufferRecord &buf = pdev->spool;
  // Taking back works only while the four bytes of the opposite switch are the last ones in the
  // buffer. Once they were sent or something followed them, the new switch is written in full.
  if (buf.count >= 4 && buf.cursor[-4] == kEsc && buf.cursor[-3] == '%' && buf.cursor[-2] == '0' &&
      (buf.cursor[-1] == undone || buf.cursor[-1] == undone + 32)) {
    buf.cursor -= 4;
    buf.count -= 4;
  } else if (mode == 1) {
    SpoolText(pdev, "\x1b%0B");
    // A PCL sequence cannot go on across HP-GL/2, so the next PclEscape must send its prefix
    // again.
    std::memset(pdev->escapePrefix, 0, sizeof pdev->escapePrefix);
  } else {
    SpoolText(pdev, "\x1b%0A");
  }
  pdev->commands.languageMode = mode;
  return TRUE;
}
