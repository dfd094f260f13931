// Fuzz target of the PostScript driver host's PPD reading: a PPD parsed, its
// defaults made into a DEVMODE, its items built and every option selected
// under its constraints; and the FeatureKeyword printer data the host keeps
// the installable options in. An input's parts: the PPD, FeatureKeyword.
#include <cstdlib>
#include "fuzz_support.h"
#include "ps_host.h"

using namespace pshost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  qxfuzz::Root();
  std::vector<std::string> parts = qxfuzz::SplitParts(data, size, 2);

  Context c;
  c.name = u"PPD Printer";
  ParsePpd(parts[0], c.ppd);
  c.ppdLoaded = true;
  DefaultDevMode(c);
  BuildDocumentItems(c);
  BuildPrinterItems(c);
  const size_t features = std::min<size_t>(c.ppd.features.size(), 32);
  for (size_t f = 0; f < features; ++f) {
    const size_t options = std::min<size_t>(c.ppd.features[f].options.size(), 8);
    for (size_t o = 0; o < options; ++o) {
      c.Conflicts(int(f), int(o));
      if (c.Select(int(f), int(o))) MirrorFeature(c, int(f));
    }
    c.Selection(int(f));
  }

  // The printer data reads back as it was written.
  const std::string &bytes = parts[1];
  std::map<std::string, std::string> entries =
      ParseFeatureKeyword(reinterpret_cast<const BYTE *>(bytes.data()), DWORD(bytes.size()));
  std::vector<std::pair<std::string, std::string>> list(entries.begin(), entries.end());
  std::string again = FormatFeatureKeyword(list);
  if (ParseFeatureKeyword(reinterpret_cast<const BYTE *>(again.data()), DWORD(again.size())) != entries) std::abort();
  return 0;
}
