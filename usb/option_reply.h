// The option query Qxusbext sends to a printer and the parse of its replies.
#pragma once
#include "winapi.h"
#include <string>

namespace qxusbext {

// Installed-option bits, one per query of the mask, in mask order.
enum : DWORD {
  kTray3 = 1,
  kTray5 = 2,
  kTray6 = 4,
  kTray7 = 8,
  kTray4 = 16,
  kDuplex = 32,
  kFinisher = 64,
  kHardDisk = 128,
};

constexpr DWORD kMemoryAnswerSize = 256; // with its NUL
constexpr DWORD kValueLimit = 1023;

// The answers of one query; empty answers are those of a printer that said nothing.
struct OptionAnswers {
  DWORD installed = 0;
  DWORD punchType = 0;
  std::string memory;      // the memory answer, at most 255 characters
  LONG jobLimitation = -1; // 0 off, 1 type 1, -1 unknown
};

// The query for a mask: the universal exit language, the mask's lines in
// bit order, the three fixed lines, the universal exit language.
std::string BuildQuery(DWORD mask);
// Whether every query line of the mask is echoed in the replies with the
// form feed that ends its reply after it.
bool RepliesComplete(DWORD mask, const char *replies, size_t n);
// Parses the replies to the lines of the mask; nothing outside [replies, replies + n) is read.
OptionAnswers ParseReplies(DWORD mask, const char *replies, size_t n);
// Megabytes of the memory answer (the number at its start shifted right by
// 20 bits); false when it does not fit.
bool MemoryMegabytes(const std::string &memory, LONG *megabytes);

} // namespace qxusbext
