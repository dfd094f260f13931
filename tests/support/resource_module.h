// Module files made of a resource table alone, for loading as data files.
#pragma once
#include <string>

namespace qxtest {

// A 64-bit ELF file whose one section the loader reads is the resource
// table given (platform/src/rsrc_format.h), stored as it is.
std::string ModuleFileWithResources(const std::string &table);

} // namespace qxtest
