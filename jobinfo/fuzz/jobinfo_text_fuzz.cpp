// Fuzz target of the job-information text: the converters and escapes of
// the job items, and the reader of the decrypted access profile. An input's
// parts: item text (its first byte picks code page, cut and capacity), the
// profile file, then user, document and application names.
#include <cstdlib>
#include "access_profile.h"
#include "fuzz_support.h"
#include "job_text.h"

namespace {

const UINT kCodePages[] = {1252, 932, 936, 949, 950, 1250, 1251, 874, 65001};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<std::string> parts = qxfuzz::SplitParts(data, size, 5);
  qxfuzz::Reader head(reinterpret_cast<const uint8_t *>(parts[0].data()), parts[0].size());
  const uint8_t choice = head.Byte();
  const std::string text = head.Rest();
  const DWORD capacity = DWORD(choice % 64) + 1;
  for (auto mode : {qxji::Escape::PjlItem, qxji::Escape::PjlPlain, qxji::Escape::PostScript}) {
    std::string out = qxji::EscapeJobInfoText(text, capacity, mode);
    if (out.size() >= capacity) std::abort();
  }
  const UINT codePage = kCodePages[choice % (sizeof kCodePages / sizeof kCodePages[0])];
  for (size_t cut : {qxji::kItemCut, qxji::kShortItemCut, qxji::kAccountTextCut}) {
    std::string out = qxji::ConvertJobInfoText(text.c_str(), cut, codePage, choice & 0x80);
    if (out.size() >= qxji::kItemCapacity) std::abort();
  }

  qxfuzz::Root().writeFile("Windows/Temp/prf1.TMP", parts[1]);
  INT id = 0;
  qxji::EvaluateDecryptedProfile("C:\\Windows\\Temp\\prf1.TMP", parts[2].c_str(), parts[3].c_str(),
                                 parts[4].c_str(), id);
  qxji::EvaluateDecryptedProfile("C:\\Windows\\Temp\\prf1.TMP", nullptr, nullptr, parts[4].c_str(), id);
  return 0;
}
