// Fuzz target of the option query's replies: the bytes a printer sends back
// to the PJL query, read for completeness and parsed as Qxusbext parses
// them. An input is a query mask byte, then the replies.
#include <cstdlib>
#include <string>
#include "fuzz_support.h"
#include "option_reply.h"

using namespace qxusbext;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  qxfuzz::Reader in(data, size);
  const DWORD mask = in.Byte();
  const std::string replies = in.Rest();
  // The buffer holds exactly the replies, so a read past them is caught.
  const char *bytes = replies.empty() ? nullptr : replies.data();
  RepliesComplete(mask, bytes, replies.size());
  OptionAnswers a = ParseReplies(mask, bytes, replies.size());
  // Only what was asked is reported, and the memory answer fits its field.
  if ((a.installed & ~mask) || a.memory.size() >= kMemoryAnswerSize) std::abort();
  LONG megabytes = -1;
  if (MemoryMegabytes(a.memory, &megabytes) && megabytes < 0) std::abort();
  return 0;
}
