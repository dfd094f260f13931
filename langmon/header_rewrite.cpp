// Job-header rewriting: the header is copied line by line; bare PJL lines
// are dropped, resource-write payloads pass unread, the compression comment
// becomes the filter announcement, and the older marked job header becomes
// the monitor's own job-name, job-information and accounting lines.
#include "header_rewrite.h"
#include "deflate_body.h"
#include "pjl_text.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace qxlmon {

namespace {

constexpr size_t kLineBuffer = 1024; // composed lines, terminating zero included
constexpr char kFilterLine[] = "@PJL QELSETFILTER FILTERTYPE=\"InputStream:setFilter(zlib114_deflate)\"\r\n";
constexpr UINT kUtf8 = 65001;

// Null when the n bytes hold no line feed, which callers take as an unfinished line.
const BYTE *FindLf(const BYTE *bytes, size_t n) { return static_cast<const BYTE *>(std::memchr(bytes, '\n', n)); }

// Text for the monitor's own lines: a double quote becomes a space, a
// control byte other than TAB ends the text, and the text is cut to at most
// maxBytes without splitting a double-byte character.
std::string EscapePjl(const char *text, size_t maxBytes, bool doubleBackslashes = false) {
  std::string out;
  for (const char *p = text ? text : ""; *p; ++p) {
    BYTE c = BYTE(*p);
    if (c < 0x20 && c != '\t') break;
    // A lead byte counts only with another byte behind it; at the very end it passes as a single
    // byte.
    bool lead = IsDBCSLeadByte(c) && p[1];
    // A doubled backslash needs two bytes, so the pair is not split: with maxBytes 63 and 62 bytes
    // written, a backslash ends the text.
    size_t need = lead ? 2 : (c == '\\' && doubleBackslashes ? 2 : 1);
    if (out.size() + need > maxBytes) break;
    if (lead) {
      // A control byte in second place ends the text too, so it cannot slip through as half a
      // character.
      if (BYTE(p[1]) < 0x20) break;
      out += char(c);
      out += *++p;
    } else if (c == '"') {
      out += ' ';
    } else {
      out += char(c);
      if (c == '\\' && doubleBackslashes) out += '\\';
    }
  }
  return out;
}

// "\\\\PC01" with its two leading backslashes gives "PC01"; null gives an empty text.
std::string SkipBackslashes(const char *text) {
  if (!text) return {};
  while (*text == '\\') ++text;
  return text;
}

// Converts ANSI text to the marker's code page through UTF-16.
std::string ToCodePage(const std::string &ansi, UINT codePage) {
  if (ansi.empty()) return {};
  // Text needing more than 512 units makes the conversion fail and the result empty. The callers'
  // lines are far shorter: "DocumentName=" and 63 bytes make 76.
  WCHAR wide[512];
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide, 512);
  if (n <= 0) return {};
  char out[512];
  int m = WideCharToMultiByte(codePage, 0, wide, n, out, sizeof out, nullptr, nullptr);
  return m > 0 ? std::string(out, size_t(m)) : std::string();
}

void Append(PortJob *job, const std::string &text) { OutputAppend(job->output, text.data(), text.size()); }
void Append(PortJob *job, const BYTE *bytes, size_t n) { OutputAppend(job->output, bytes, n); }

// A line of the monitor's own: the field is cut so that the line fits the
// line buffer with its terminating zero.
std::string QuotedLine(const std::string &head, const std::string &field, const std::string &tail) {
  // With the head of the job-name line (15 bytes) and its tail (3), the field may take 1024 - 1 -
  // 18 = 1005 bytes.
  size_t fixed = head.size() + tail.size();
  // Fixed parts that fill the buffer alone yield an empty text, so no line is written.
  if (fixed >= kLineBuffer) return {};
  return head + field.substr(0, std::min(field.size(), kLineBuffer - 1 - fixed)) + tail;
}

struct JobNames {
  std::string printer, machine, user, document;
};

// Without a job record only the printer name is known; the other names stay empty and the lines
// made from them carry empty values.
JobNames NamesOf(const PortJob *job) {
  JobNames n;
  if (const JOB_INFO_2A *r = job->jobRecord) {
    n.printer = r->pPrinterName ? r->pPrinterName : "";
    n.machine = r->pMachineName ? r->pMachineName : "";
    n.user = r->pUserName ? r->pUserName : "";
    n.document = r->pDocument ? r->pDocument : "";
  } else {
    char ansi[MAX_PATH * 2] = {};
    // One byte is held back from the zeroed buffer, so the text is terminated even when the
    // conversion stops short.
    WideCharToMultiByte(CP_ACP, 0, job->printerName, -1, ansi, sizeof ansi - 1, nullptr, nullptr);
    n.printer = ansi;
  }
  return n;
}

bool HasLeadByte(const std::string &text) {
  for (char c : text)
    if (IsDBCSLeadByte(BYTE(c))) return true;
  return false;
}

// Job-information lines from the library: true when its two-call answer
// gave the text.
bool AppendLibraryJobInfo(PortState *port, PortJob *job, const JobNames &names) {
  if (!port->getJobInfoCmd) return false;
  JobInfoParam request{};
  // The request points into names, which must live through both calls.
  request.Type0 = {names.printer.c_str(), nullptr, job->jobId, 0, JIF_NO_MULTIPAGE};
  DWORD size = 0;
  // The size query must answer JIR_MORE_DATA with a size; anything else sends the caller to the
  // monitor's own lines.
  if (port->getJobInfoCmd(JOBINFO_TYPE_JOB, &request, nullptr, &size) != JIR_MORE_DATA || !size) return false;
  char *text = static_cast<char *>(HeapZeroAlloc(size));
  if (!text) return false;
  DWORD length = size;
  bool ok = port->getJobInfoCmd(JOBINFO_TYPE_JOB, &request, text, &length) == JIR_OK;
  // The reported length is capped at the allocated size, so a larger answer cannot read past the
  // buffer.
  if (ok) Append(job, reinterpret_cast<const BYTE *>(text), std::min(length, size));
  HeapRelease(text);
  return ok;
}

// Stands in when the library gave no text. Fields are escaped and cut as ANSI first and converted
// afterwards, so the byte limits apply before conversion, and UTF-8 output may be longer.
void AppendOwnJobInfo(PortState *port, PortJob *job, const JobNames &names, UINT codePage) {
  auto line = [&](const std::string &text) {
    Append(job, "@PJL QELAUXJOBINFO DATA=\"" + ToCodePage(text, codePage) + "\"\r\n");
  };
  line("ComputerName=" + EscapePjl(SkipBackslashes(names.machine.c_str()).c_str(), 62));
  // Only the document name has its backslashes doubled: a\b is sent as a\\b.
  line("DocumentName=" + EscapePjl(names.document.c_str(), 63, true));
  line("UserName=" + EscapePjl(names.user.c_str(), 62));
  line("PortName=" + EscapePjl(port->portNameAnsi, 30));
  SYSTEMTIME t{};
  // The time is that of this rewriting, in local time, as in "ReceptionTime=09:05:00 2026/01/05".
  GetLocalTime(&t);
  char time[64];
  std::snprintf(time, sizeof time, "ReceptionTime=%02d:%02d:%02d %04d/%02d/%02d", t.wHour, t.wMinute, t.wSecond, t.wYear,
                t.wMonth, t.wDay);
  line(time);
}

// Writes one account line: with the account's number and user when the reader is bound and a user
// id is present, otherwise with the job's user name alone.
void AppendAccounting(PortState *port, PortJob *job, const JobNames &names) {
  std::string jobName = EscapePjl(names.document.c_str(), kLineBuffer);
  if (port->readJobAccountId && !names.printer.empty()) {
    port->readJobAccountId(names.printer.c_str(), 0, &job->account);
  }
  // The id may fill its array without a terminating zero, so its length is bounded by the array.
  std::string userId(job->account.UserId, strnlen(job->account.UserId, sizeof job->account.UserId));
  if (port->readJobAccountId && !userId.empty()) {
    std::string head = "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=" + std::to_string(job->account.AccountId) +
                       " USERID=\"" + EscapePjl(userId.c_str(), 255) + "\" JOBNAME=\"";
    Append(job, QuotedLine(head, jobName, "\"\r\n"));
  } else {
    std::string head = "@PJL QELJOBACCOUNTJOB USERID=\"" + EscapePjl(names.user.c_str(), 255) + "\" JOBNAME=\"";
    Append(job, QuotedLine(head, jobName, "\"\r\n"));
  }
}

struct Marker {
  const char *text;
  UINT codePage; // 0: the system's ANSI code page
};
// No marker is the beginning of another, so the order of the table does not matter.
constexpr Marker kMarkers[] = {{"Win9xPSJ", 0}, {"Windows9xPSJ", 0}, {"Win9xPSE", kUtf8}, {"Windows9xPSE", kUtf8}};

// A "@PJL JOB" line, rewritten with the marked comment line behind it.
HeaderResult JobLine(PortState *port, PortJob *job, const BYTE *bytes, DWORD count, DWORD lineLength, DWORD *consumed) {
  const BYTE *next = bytes + lineLength;
  DWORD rest = count - lineLength;
  // Takes the job line alone; the line behind it stays unconsumed and is parsed by the next call.
  auto copyJobLine = [&] {
    Append(job, bytes, lineLength);
    *consumed = lineLength;
    return kHeaderLine;
  };
  // What becomes of the job line depends on the next line, so nothing is output until enough of
  // that has arrived. A first byte other than '@' already settles it.
  if (rest == 0) return kHeaderIncomplete;
  if (next[0] != '@') return copyJobLine();
  if (rest < 4) return kHeaderIncomplete;
  if (!StartsWith(next, rest, "@PJL")) return copyJobLine();
  const BYTE *lf = FindLf(next, rest);
  if (!lf) return kHeaderIncomplete;
  DWORD commentLength = DWORD(lf - next + 1);
  if (commentLength < 12 || !StartsWith(next, commentLength, "@PJL COMMENT")) return copyJobLine();
  size_t at = SkipBlanks(next, commentLength, 12);
  const Marker *marker = nullptr;
  for (const Marker &m : kMarkers)
    if (StartsWith(next + at, commentLength - at, m.text)) {
      marker = &m;
      break;
    }
  if (!marker) return copyJobLine();
  at = SkipBlanks(next, commentLength, at + std::strlen(marker->text));
  const BYTE *kind = next + at;
  size_t kindLength = commentLength - at;
  bool normal = StartsWith(kind, kindLength, "QELNORMAL");
  bool secure = StartsWith(kind, kindLength, "QELSECURE");
  if (!normal && !secure) {
    // A kind this monitor does not know: both lines pass as they came.
    Append(job, bytes, lineLength + commentLength);
    *consumed = lineLength + commentLength;
    return kHeaderLine;
  }
  *consumed = lineLength + commentLength;
  JobNames names = NamesOf(job);
  std::string jobName;
  if (normal) {
    jobName = names.document;
  } else {
    // Drops what was output since the QELSPOOL MODE=ALL line, that line included, as the mark was
    // set before it was copied. With the mark at 100 and 160 bytes held, that is 60 bytes.
    if (job->spoolAllFlag && job->output.length > job->spoolAllMark) {
      OutputTruncate(job->output, job->output.length - job->spoolAllMark);
      job->spoolAllMark = job->output.length;
      job->spoolAllFlag = 0;
    }
    // Copied whole, however long: cutting it would lose the job's kind.
    Append(job, "@PJL " + std::string(reinterpret_cast<const char *>(kind), kindLength));
    // A user name with double-byte characters is replaced by a fixed ASCII name.
    jobName = HasLeadByte(names.user) ? "Windows User" : SkipBackslashes(names.user.c_str());
  }
  Append(job, QuotedLine("@PJL JOB NAME=\"", EscapePjl(jobName.c_str(), kLineBuffer), "\"\r\n"));
  // When the library's text was added, the monitor's own information and accounting lines are both
  // left out.
  if (AppendLibraryJobInfo(port, job, names)) return kHeaderLine;
  // Code page 0 in the marker table is resolved to the system's ANSI page here.
  AppendOwnJobInfo(port, job, names, marker->codePage ? marker->codePage : GetACP());
  AppendAccounting(port, job, names);
  return kHeaderLine;
}

// A resource write: the line and the payload its SIZE= announces.
HeaderResult ResourceWrite(PortJob *job, const BYTE *bytes, DWORD count, DWORD lineLength, DWORD *consumed) {
  DWORD size = 0;
  // The first "SIZE=" anywhere in the line counts; without one the size stays 0 and just the line
  // is copied.
  for (size_t at = 0; at + 5 <= lineLength; ++at)
    if (StartsWith(bytes + at, lineLength - at, "SIZE=")) {
      at += 5;
      size = ReadDecimal(bytes, lineLength, at);
      break;
    }
  DWORD atHand = count - lineLength;
  DWORD payload = std::min(size, atHand);
  Append(job, bytes, size_t(lineLength) + payload);
  // With SIZE=5000 and 1200 bytes at hand, 3800 are owed. They must be passed on before the next
  // line is parsed, since payload may look like PJL.
  job->owedPayload = size - payload;
  *consumed = lineLength + payload;
  return kHeaderLine;
}

} // namespace

// kHeaderIncomplete leaves *consumed at 0 and the output untouched, so the same bytes must be
// offered again with more behind them. kHeaderEnds may also consume nothing: the body then begins
// with these very bytes.
HeaderResult ParseHeaderLine(PortState *port, PortJob *job, const BYTE *bytes, DWORD count, DWORD *consumed) {
  *consumed = 0;
  if (count == 0) return kHeaderIncomplete;
  if (bytes[0] == 0x1B) {
    // A UEL can be split between two writes, so a short piece waits for the rest.
    if (count < sizeof kUel) return kHeaderIncomplete;
    if (std::memcmp(bytes, kUel, sizeof kUel) != 0) return kHeaderEnds;
    Append(job, bytes, sizeof kUel);
    *consumed = sizeof kUel;
    return kHeaderUel;
  }
  if (bytes[0] != '@') return kHeaderEnds;
  if (count < 4) return kHeaderIncomplete;
  if (!StartsWith(bytes, count, "@PJL")) return kHeaderEnds;
  const BYTE *lf = FindLf(bytes, count);
  if (!lf) return kHeaderIncomplete;
  DWORD length = DWORD(lf - bytes + 1);
  auto copy = [&](HeaderResult result) {
    Append(job, bytes, length);
    *consumed = length;
    return result;
  };
  if (StartsWith(bytes, length, "@PJL\r\n") || StartsWith(bytes, length, "@PJL\n")) {
    *consumed = length;
    return kHeaderLine;
  }
  if (StartsWith(bytes, length, "@PJL ENTER LANGUAGE")) return copy(kHeaderEnds);
  if (StartsWith(bytes, length, "@PJL QELJOBACCOUNTJOB")) return copy(kHeaderLine);
  // This location and the next must be tested before the general resource write, whose beginning
  // they share.
  if (StartsWith(bytes, length, "@PJL QELRESOURCEWRITE LOCATION=\"DownloadMessage:setMessage\"")) return copy(kHeaderEnds);
  // Ends the header without consuming the line, which is left to the body.
  if (StartsWith(bytes, length, "@PJL QELRESOURCEWRITE LOCATION=\"SecureJobAccessor:write_start\"")) return kHeaderEnds;
  if (StartsWith(bytes, length, "@PJL QELRESOURCEWRITE")) return ResourceWrite(job, bytes, count, length, consumed);
  if (StartsWith(bytes, length, "@PJL QELSPOOL MODE=ALL")) {
    // Taken before the line is copied, so that JobLine can remove the line as well.
    job->spoolAllMark = job->output.length;
    job->spoolAllFlag = 1;
    return copy(kHeaderLine);
  }
  if (StartsWith(bytes, length, "@PJL COMMENT")) {
    size_t at = SkipBlanks(bytes, length, 12);
    if (!ParseFlateOptions(job, bytes + at, DWORD(length - at))) return copy(kHeaderLine);
    // Without buffers the state is dropped and the comment copied unchanged, so the job goes on
    // uncompressed.
    if (!AllocateBlockBuffers(job->deflate)) {
      FreeDeflateState(job);
      return copy(kHeaderLine);
    }
    // The filter line replaces the comment and the header ends here, as everything after it is
    // sent in framed blocks.
    Append(job, kFilterLine);
    *consumed = length;
    return kHeaderEnds;
  }
  if (StartsWith(bytes, length, "@PJL JOB")) return JobLine(port, job, bytes, count, length, consumed);
  return copy(kHeaderLine);
}

} // namespace qxlmon
