// The output of an encrypted secure job: every spool write of a job whose
// type is "Secure_Chip" goes through here. The beginning of the job is
// gathered until its job-information lines are seen, a short header goes out
// in clear, and everything from the job's first byte on goes through the
// encryption library, framed as PJL resource writes. The stream ends with
// the document.
#pragma once
#include "render_device.h"
#include <string>
#include <string_view>

namespace psrender {

// A search pattern with its Horspool shift table.
struct SearchPattern {
  std::string text;
  size_t shift[256];
  explicit SearchPattern(std::string_view pattern);
};
// Offset of the first occurrence of the pattern in the bytes, or npos.
size_t HorspoolSearch(const SearchPattern &pattern, const BYTE *bytes, size_t length);

// TRUE on success; written is the count reported to the core: the clear
// header's length in the call that wrote it, else 0. Once a step failed the
// stream, every call fails with that step's error.
BOOL WriteSecure(PDEVOBJ dev, const BYTE *bytes, DWORD count, DWORD *written);
// At the document's end, after the core's DrvEndDoc: a stream still being
// gathered is sent, the stream is ended with its closing writes and the
// library let go. An aborted document drops its stream without them. FALSE,
// with the error of the step that failed the stream, when it did not end
// whole.
BOOL EndSecureDocument(PDEVOBJ dev, bool aborted);

} // namespace psrender
