// Fuzz target of the model data: the value syntax every data file shares,
// and the loading of a model from crafted data files. An input's parts: a
// value text, the model's DefaultFile, its CustomFile, the paper file and
// the factory file. Loading starts without cache files, so the data files
// are parsed; a default DEVMODE is then built from what was loaded.
#include <vector>
#include "core_fuzz_support.h"
#include "datafile.h"

using namespace qxpt;

namespace {

// Each parser walks its own copy of the text, as the readers do.
void ValueSyntax(const std::basic_string<WCHAR> &text) {
  std::vector<WCHAR> buf(text.begin(), text.end());
  buf.push_back(0);
  WCHAR *cursor = buf.data();
  for (int i = 0; i < 64 && *cursor; ++i) {
    WCHAR *before = cursor;
    ParseStringToken(&cursor);
    if (cursor == before) ++cursor;
  }
  for (auto parse : {ParseTrayMask, ParseFinisherMask, ParseIntrayMask}) {
    std::vector<WCHAR> copy(text.begin(), text.end());
    copy.push_back(0);
    WCHAR *c = copy.data();
    parse(&c);
  }
  std::vector<WCHAR> copy(text.begin(), text.end());
  copy.push_back(0);
  WCHAR *c = copy.data();
  ParseYesNo(&c);
  DWORD value = 0;
  ParseDigits(copy.data(), &value);
  INT numbers[32];
  std::vector<WCHAR> list(text.begin(), text.end());
  list.push_back(0);
  ReadUIntList(list.data(), numbers, 32);
  std::vector<WCHAR> list2(text.begin(), text.end());
  list2.push_back(0);
  ReadIntList(list2.data(), numbers, 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  qxfuzz::SetUpCore();
  std::vector<std::string> parts = qxfuzz::SplitParts(data, size, 5);
  ValueSyntax(qxfuzz::Widen(parts[0]));

  const char *files[] = {"QXC3500.INI", "QXC3500C.INI", "QXPAPER.INI", "QXFACT.INI"};
  for (int i = 0; i < 4; ++i)
    if (!parts[i + 1].empty()) qxfuzz::WriteDriverFile(files[i], parts[i + 1]);
  qxfuzz::RemoveCacheFiles();
  qxfuzz::Reattach();
  qxfuzz::LoadAndUseModel(qxfuzz::kModelA);

  // The family as installed for the next input.
  for (const char *f : files) qxfuzz::WriteDriverFile(f, qxfuzz::DataFile(f));
  qxfuzz::RemoveCacheFiles();
  return 0;
}
