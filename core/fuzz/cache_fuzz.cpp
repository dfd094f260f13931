// Fuzz target of the binary cache files (the family's global tables and a
// model's entry). An input is a list of patches on the files a clean load
// wrote: a byte picks the file (even: the model's, odd: the global one),
// three bytes the offset, one the length, then the bytes. Patched files keep
// their exact size, so the readers go past the size check into the content;
// the library then loads the model and builds a default DEVMODE from it.
#include <array>
#include <cstdlib>
#include "core_fuzz_support.h"
#include "model_data.h"

using namespace qxpt;

namespace {

const char kModelCache[] = "ProgramData/QXPT/QXC3500.cah";
const char kGlobalCache[] = "ProgramData/QXPT/QXHTONE.cah";

std::string ReadRoot(const char *relative) { return qxfuzz::ReadHost(qxfuzz::Root().host(relative)); }

// The files of a clean load, made once: [0] the model's, [1] the global one.
const std::array<std::string, 2> &Clean() {
  static const std::array<std::string, 2> files = [] {
    qxfuzz::SetUpCore();
    qxfuzz::RemoveCacheFiles();
    qxfuzz::Reattach();
    LoadModelData(qxfuzz::kModelA, nullptr, FALSE);
    return std::array<std::string, 2>{ReadRoot(kModelCache), ReadRoot(kGlobalCache)};
  }();
  return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  std::array<std::string, 2> files = Clean();
  if (files[0].empty() || files[1].empty()) return 0;
  qxfuzz::Reader in(data, size);
  while (in.left() >= 5) {
    std::string &file = files[in.Byte() & 1];
    size_t offset = in.Word();
    offset = (offset | size_t(in.Byte()) << 16) % file.size();
    std::string bytes = in.Take(in.Byte());
    file.replace(offset, std::min(bytes.size(), file.size() - offset), bytes.substr(0, file.size() - offset));
  }
  qxfuzz::Root().writeFile(kModelCache, files[0]);
  qxfuzz::Root().writeFile(kGlobalCache, files[1]);
  qxfuzz::Reattach();
  qxfuzz::LoadAndUseModel(qxfuzz::kModelA);
  // A rebuilt file has its clean size again.
  if (ReadRoot(kModelCache).size() != Clean()[0].size()) std::abort();
  return 0;
}
