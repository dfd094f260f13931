// The PJL option query and the parse of the printer's echoed replies.
#include "option_reply.h"
#include <cstdint>
#include <string_view>

namespace qxusbext {
namespace {

constexpr char kUel[] = "\x1B%-12345X";
constexpr const char *kMaskLines[8] = {
    "@PJL DINQUIRE INTRAY3SIZE", "@PJL DINQUIRE INTRAY5SIZE", "@PJL DINQUIRE INTRAY6SIZE",
    "@PJL DINQUIRE INTRAY7SIZE", "@PJL DINQUIRE INTRAY4SIZE", "@PJL INFO QELREVISION",
    "@PJL QELEACHINFO OUTBIN",   "@PJL INFO FILESYS",
};
constexpr char kPunchLine[] = "@PJL INFO QELPUNCHUNIT";
constexpr char kMemoryLine[] = "@PJL QELEACHINFO MEMORY";
constexpr char kJobLimitLine[] = "@PJL DINQUIRE QELJOBLIMITATIONMODE";
constexpr const char *kFixedLines[3] = {kPunchLine, kMemoryLine, kJobLimitLine};

using View = std::string_view;

bool Contains(View text, View what) { return text.find(what) != View::npos; }

// Where the text after the last echo of `line` starts; npos when no echo.
size_t AfterLastEcho(View replies, View line) {
  size_t at = replies.rfind(line);
  return at == View::npos ? View::npos : at + line.size();
}

View Cut(View text, size_t limit) { return text.substr(0, std::min(text.size(), limit)); }

// The text from `start` up to the first `end` character (or the end of the replies).
View Until(View replies, size_t start, char end, size_t limit = kValueLimit) {
  if (start == View::npos || start >= replies.size()) return {};
  View rest = replies.substr(start);
  return Cut(rest.substr(0, rest.find(end)), limit);
}

// The line after the echo and its line end.
View NextLine(View replies, View line) {
  size_t at = AfterLastEcho(replies, line);
  return Until(replies, at == View::npos ? at : at + 2, '\r');
}

// The text after the first "=" that follows the echo, up to the form feed.
View AfterEquals(View replies, View line, size_t limit = kValueLimit) {
  size_t at = AfterLastEcho(replies, line);
  if (at == View::npos) return {};
  size_t eq = replies.find('=', at);
  return eq == View::npos ? View() : Until(replies, eq + 1, '\f', limit);
}

bool Present(View value) { return !value.empty() && !Contains(value, "?"); }

} // namespace

std::string BuildQuery(DWORD mask) {
  std::string q = kUel;
  for (int bit = 0; bit < 8; ++bit)
    if (mask & (1u << bit)) q += std::string(kMaskLines[bit]) + "\r\n";
  for (const char *line : kFixedLines) q += std::string(line) + "\r\n";
  return q + kUel;
}

bool RepliesComplete(DWORD mask, const char *replies, size_t n) {
  View r(replies, n);
  // A reply is whole once the form feed after its echo has come too.
  auto whole = [&](View line) {
    size_t at = AfterLastEcho(r, line);
    return at != View::npos && r.find('\f', at) != View::npos;
  };
  for (int bit = 0; bit < 8; ++bit)
    if ((mask & (1u << bit)) && !whole(kMaskLines[bit])) return false;
  for (const char *line : kFixedLines)
    if (!whole(line)) return false;
  return true;
}

OptionAnswers ParseReplies(DWORD mask, const char *replies, size_t n) {
  View r(replies, n);
  OptionAnswers a;
  const DWORD trays[] = {kTray3, kTray5, kTray6, kTray7, kTray4};
  for (int bit = 0; bit < 5; ++bit)
    if ((mask & trays[bit]) && Present(NextLine(r, kMaskLines[bit]))) a.installed |= trays[bit];
  if (mask & kDuplex) {
    size_t at = AfterLastEcho(r, kMaskLines[5]);
    size_t duplex = at == View::npos ? View::npos : r.find("DUPLEX", at);
    View value = Until(r, duplex == View::npos ? duplex : duplex + 6, '\r');
    if (!value.empty() && value.substr(0, 2) != "\"\"" && !Contains(value, "00.00.00")) a.installed |= kDuplex;
  }
  if ((mask & kFinisher) && Contains(AfterEquals(r, kMaskLines[6]), "OPTIONALOUTBIN1")) a.installed |= kFinisher;
  if (mask & kHardDisk) {
    size_t at = AfterLastEcho(r, kMaskLines[7]);
    if (Contains(Until(r, at == View::npos ? at : at + 1, '\f'), "HDD0")) a.installed |= kHardDisk;
  }
  View punch = NextLine(r, kPunchLine);
  if (!Contains(punch, "?")) {
    if (Contains(punch, "VARIABLE")) a.punchType = 1;
    else if (Contains(punch, "TWOHOLE")) a.punchType = 2;
    else if (Contains(punch, "FOURHOLESWEDISH")) a.punchType = 4;
    else if (Contains(punch, "FOURHOLE")) a.punchType = 3;
  }
  View memory = AfterEquals(r, kMemoryLine, kMemoryAnswerSize - 1);
  if (!Contains(memory, "?")) a.memory = std::string(memory);
  View limit = NextLine(r, kJobLimitLine);
  if (limit == "OFF") a.jobLimitation = 0;
  else if (limit == "TYPE1") a.jobLimitation = 1;
  return a;
}

bool MemoryMegabytes(const std::string &memory, LONG *megabytes) {
  uint64_t bytes = 0;
  for (char c : memory) {
    if (c < '0' || c > '9') break;
    unsigned digit = unsigned(c - '0');
    if (bytes > (UINT64_MAX - digit) / 10) return false;
    bytes = bytes * 10 + digit;
  }
  uint64_t mb = bytes >> 20;
  if (mb > uint64_t(INT32_MAX)) return false;
  *megabytes = LONG(mb);
  return true;
}

} // namespace qxusbext
