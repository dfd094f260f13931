// Helpers of the fuzz targets: splitting one input into the parts a target
// feeds to several readers, and one machine root for the whole process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Places a built file at `relative` (a path of the machine root, '/'
// between names) as the system's installers do (PlatPlaceSystemFile). A
// target that cannot set itself up tests nothing: a failure stops the run
// with a message.
void PlaceSystemFile(const std::string &from, const std::string &relative);

// The records of a store in QXPT.INI or the plug-in INI read, then written
// back and read again until they settle: read() gives the records as text,
// write() stores them. A store settles within kSettleRounds writings: one of
// them gives back what the reading before it gave (whatever the records
// hold: quotes and blanks at a value's ends are written so that a reading
// keeps them). A store that does not aborts the process.
constexpr int kSettleRounds = 3;
template <class Read, class Write> void StoreSettles(Read read, Write write) {
  auto last = read();
  for (int round = 0; round < kSettleRounds; ++round) {
    write();
    auto next = read();
    if (next == last) return;
    last = std::move(next);
  }
  std::fprintf(stderr, "a store read and written back did not settle in %d rounds\n", kSettleRounds);
  std::abort();
}

// Bytes read as Latin-1 text, the way the fixtures widen ASCII.
std::basic_string<WCHAR> Widen(const std::string &bytes);
// Bytes taken as UTF-16LE units (an odd last byte is dropped).
std::basic_string<WCHAR> Utf16(const std::string &bytes);

} // namespace qxfuzz
