// Module records shared by the loader, the resource functions and the
// version functions.
#pragma once
#include "internal.h"
#include "winmodule.h"
#include <mutex>
#include <string>
#include <vector>

namespace plat {

// One resource of a module's table, with its data inside the module.
struct ResEntry {
  uint32_t typeId = 0;     // 0 when the type is a name
  std::u16string typeName; // upper case
  uint32_t nameId = 0;     // 0 when the name is a name
  std::u16string name;     // upper case
  uint16_t lang = 0;
  const uint8_t *data = nullptr;
  uint32_t size = 0;
};

// The resources of one module, in table order: named types first (by name),
// then integer types ascending; within a type the same order by name, then
// by language.
struct ResTable {
  std::vector<uint8_t> owned; // the blob when it was read from a file
  std::vector<ResEntry> entries;
  // Checks and indexes a blob; false when it is malformed (the table is then
  // empty). The blob must outlive the table unless it is in `owned`.
  bool Parse(const uint8_t *blob, size_t size);
};

struct Module {
  static constexpr uint32_t kMagic = 0x4D4F4455u;
  enum Kind { Program, Library, Datafile, System };
  uint32_t magic = kMagic;
  Kind kind = Library;
  int refs = 1;
  void *dl = nullptr;        // dlopen handle (Library, System, Program)
  std::u16string winPath;    // Windows path it was loaded from (not for Program)
  std::string hostKey;       // canonical host path of the file
  ResTable res;
  bool attached = false;     // DllMain saw DLL_PROCESS_ATTACH
};

// The loader lock, held while the module list is read or changed and while
// DllMain runs.
std::recursive_mutex &LoaderLock();
// The module behind a handle (NULL: the program), or nullptr with
// ERROR_INVALID_HANDLE. Call under LoaderLock.
Module *ModuleFromHandle(HMODULE h);

// Reads the resource blob of an ELF file's table section. Returns false when
// the file is not an ELF file (last error ERROR_BAD_EXE_FORMAT) or cannot be
// read; a file without the section gives true and an empty blob.
bool ReadElfResourceSection(const std::string &hostPath, std::vector<uint8_t> &blob);

// The module whose resources describe a file: a loaded module of that path
// or name (the program included), else the file loaded as a data file.
// Release with FreeLibrary.
HMODULE OpenResourceModule(LPCWSTR fileName);

// Uppers for ASCII-insensitive Windows name comparisons.
std::u16string UpperName(std::u16string_view s);

// The resource of a type and name in the language chosen for the calling
// thread (thread locale, its primary language, neutral, English, then the
// first language present). Sets the resource errors on failure.
const ResEntry *FindResourceEntry(Module *m, LPCWSTR type, LPCWSTR name);

// Drops the icons and cursors LoadIconW/LoadCursorW made of a module's images
// (the loader calls it, under LoaderLock, as the module is unloaded).
void ForgetModuleIcons(const Module *m) noexcept;

} // namespace plat
