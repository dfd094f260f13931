#include "fuzz_support.h"
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/xattr.h>
#include <unistd.h>

namespace qxfuzz {

const char kPartMark[] = "\n----8<----\n";

std::vector<std::string> SplitParts(const uint8_t *data, size_t size, size_t maxParts) {
  std::string all(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> parts;
  const size_t markLen = std::strlen(kPartMark);
  size_t at = 0;
  while (parts.size() + 1 < maxParts) {
    size_t hit = all.find(kPartMark, at);
    if (hit == std::string::npos) break;
    parts.push_back(all.substr(at, hit - at));
    at = hit + markLen;
  }
  parts.push_back(all.substr(at));
  parts.resize(maxParts);
  return parts;
}

uint8_t Reader::Byte() {
  if (!n_) return 0;
  --n_;
  return *p_++;
}

uint16_t Reader::Word() {
  uint16_t lo = Byte();
  return uint16_t(lo | Byte() << 8);
}

uint32_t Reader::Dword() {
  uint32_t lo = Word();
  return lo | uint32_t(Word()) << 16;
}

std::string Reader::Take(size_t count) {
  count = std::min(count, n_);
  std::string out(reinterpret_cast<const char *>(p_), count);
  p_ += count;
  n_ -= count;
  return out;
}

std::string Reader::Rest() { return Take(n_); }

std::string ReadHost(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

// The memory file system when it keeps the extended attributes the
// platform stores file attributes and security in; else "" (the temporary
// folder). A TMPDIR set by the caller is the temporary folder.
std::string MemoryFolder() {
  if (std::getenv("TMPDIR")) return "";
  std::string probe = "/dev/shm/qxfuzz-XXXXXX";
  int fd = mkstemp(probe.data());
  if (fd < 0) return "";
  bool kept = fsetxattr(fd, "user.qx.probe", "1", 1, 0) == 0;
  close(fd);
  unlink(probe.c_str());
  return kept ? "/dev/shm" : "";
}

} // namespace

qxtest::MachineRoot &Root() {
  // In memory where possible: a fuzzer has no use for the disk flushes that
  // make profile and registry writes durable, and they can take half a run.
  static qxtest::MachineRoot root(MemoryFolder());
  return root;
}

void KeepModulesLoaded() {
  std::error_code ec;
  for (auto &e : std::filesystem::recursive_directory_iterator(Root().path(), ec)) {
    if (!e.is_regular_file()) continue;
    const std::string path = e.path().string();
    if (ReadHost(path).compare(0, 4, "\x7f" "ELF") == 0) dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  }
}

void PlaceSystemFile(const std::string &from, const std::string &relative) {
  std::basic_string<WCHAR> windows = TEXT("C:\\");
  for (char c : relative) windows += c == '/' ? WCHAR('\\') : WCHAR(static_cast<unsigned char>(c));
  if (!PlatPlaceSystemFile(from.c_str(), windows.c_str())) {
    std::fprintf(stderr, "fuzz set-up: cannot place %s at C:\\%s (error %u)\n", from.c_str(), relative.c_str(),
                 unsigned(GetLastError()));
    std::abort();
  }
}

std::basic_string<WCHAR> Widen(const std::string &bytes) {
  std::basic_string<WCHAR> out;
  for (unsigned char c : bytes) out += WCHAR(c);
  return out;
}

std::basic_string<WCHAR> Utf16(const std::string &bytes) {
  std::basic_string<WCHAR> out(bytes.size() / 2, WCHAR(0));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(WCHAR));
  return out;
}

} // namespace qxfuzz
