// Fuzz target of the DEVMODE a caller hands the driver: any bytes with any
// dmSize and dmDriverExtra, merged into a model's default record, checked,
// and converted into an output record of a size the input picks. The
// caller's record is given in a block of exactly dmSize + dmDriverExtra bytes
// (at least the header up to dmDriverExtra), so a read past it is caught.
#include <cstring>
#include <memory>
#include "core_fuzz_support.h"
#include "devmode.h"
#include "model_record_queries.h"

using namespace qxpt;

namespace {

// A block of exactly the size a record's own header claims.
std::unique_ptr<uint8_t[]> CallerBlock(std::string bytes, size_t *size) {
  if (bytes.size() < 72) bytes.resize(72, '\0');
  WORD dmSize = 0, dmExtra = 0;
  std::memcpy(&dmSize, bytes.data() + 68, 2);
  std::memcpy(&dmExtra, bytes.data() + 70, 2);
  *size = std::max<size_t>(size_t(dmSize) + dmExtra, 72);
  std::unique_ptr<uint8_t[]> block(new uint8_t[*size]);
  std::memset(block.get(), 0, *size);
  std::memcpy(block.get(), bytes.data(), std::min(bytes.size(), *size));
  return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  qxfuzz::SetUpCore();
  qxfuzz::Reader in(data, size);
  const uint8_t choice = in.Byte();
  const WORD outSize = in.Word();
  const WORD outExtra = in.Word();
  size_t held = 0;
  std::unique_ptr<uint8_t[]> caller = CallerBlock(in.Rest(), &held);
  auto *input = reinterpret_cast<const DEVMODEW *>(caller.get());
  const WCHAR *model = qxfuzz::kModels[choice % 3];

  auto target = std::make_unique<DriverDevMode>();
  FillDefaultDevMode(target.get(), GetModelRecord(model), TEXT("Office Printer"), model);
  MergeDevMode(target.get(), input);
  ValidateDevModeOptions(target.get(), &target->priv);
  TerminateDevModeStrings(target.get());

  // Conversion into an output block of the size its header claims.
  const size_t outHeld = std::max<size_t>(size_t(outSize) + outExtra, 72);
  std::unique_ptr<uint8_t[]> out(new uint8_t[outHeld]);
  std::memset(out.get(), 0, outHeld);
  auto *output = reinterpret_cast<DEVMODEW *>(out.get());
  output->dmSize = outSize;
  output->dmDriverExtra = outExtra;
  static const DWORD kModes[] = {CDM_CONVERT, CDM_CONVERT351, CDM_DRIVER_DEFAULT, 0};
  DWORD count = DWORD(outHeld);
  ConvertDevModeBody(input, output, &count, kModes[(choice >> 2) & 3]);
  return 0;
}
