// Helpers of the fuzz targets: splitting one input into the parts a target
// feeds to several readers, and one machine root for the whole process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "machine_root.h"
#include "winapi.h"

namespace qxfuzz {

// The mark between the parts of an input ("\n----8<----\n"): seeds stay
// readable text, and the fuzzers find it from the comparisons they watch.
extern const char kPartMark[];

// The input cut at each part mark, at most maxParts parts (the last keeps
// any further marks); missing parts are empty.
std::vector<std::string> SplitParts(const uint8_t *data, size_t size, size_t maxParts);

// Takes little-endian numbers and byte runs from the front of an input;
// past its end every read gives zeros.
class Reader {
public:
  Reader(const uint8_t *data, size_t size) : p_(data), n_(size) {}
  uint8_t Byte();
  uint16_t Word();
  uint32_t Dword();
  std::string Take(size_t count);
  std::string Rest();
  size_t left() const { return n_; }

private:
  const uint8_t *p_;
  size_t n_;
};

// The bytes of a host file (empty when it cannot be read).
std::string ReadHost(const std::string &path);

// The machine root of this process, made (with a virtual clock) on first
// use, in memory (/dev/shm) where the host has that folder and TMPDIR is
// not set.
qxtest::MachineRoot &Root();

// Keeps every module file placed in the machine root so far loaded for the
// life of the process: libFuzzer keeps the coverage counters of a loaded
// library, which must not go away when the code under test frees it.
void KeepModulesLoaded();

// The records of a store in QXPT.INI or the plug-in INI read, written back
// and read again until they settle: read() gives the records as text,
// write() stores them. What one writing gives, the next gives again, but for
// the profile functions' own handling of a value's ends: each reading takes
// the blanks there away, then one pair of quotes around it. While a reading
// still holds quotes its records may shrink at every round; once they are
// gone, the blanks the last pair kept go at the next reading, and from then
// on the records stay. A store that does not settle so aborts the process.
template <class Read, class Write> void StoreSettles(Read read, Write write) {
  auto quoted = [](const std::vector<std::basic_string<WCHAR>> &records) {
    for (const auto &r : records)
      if (r.find_first_of(u"\"'") != r.npos) return true;
    return false;
  };
  read();
  write();
  auto first = read();
  write();
  auto second = read();
  if (second == first || quoted(first)) return;
  write();
  if (read() != second) std::abort();
}

// Bytes read as Latin-1 text, the way the fixtures widen ASCII.
std::basic_string<WCHAR> Widen(const std::string &bytes);
// Bytes taken as UTF-16LE units (an odd last byte is dropped).
std::basic_string<WCHAR> Utf16(const std::string &bytes);

} // namespace qxfuzz
