/*
 * Builds the module file in memory as ELF header, resource table, section names and section
 * headers, with all offsets worked out first so that the ELF header can point forward.
 */
#include "resource_module.h"
#include <elf.h>
#include <cstring>

namespace qxtest {

std::string ModuleFileWithResources(const std::string &table) {
  const char names[] = "\0.qxrsrc\0.shstrtab";
  const size_t tableAt = sizeof(Elf64_Ehdr);
  const size_t namesAt = tableAt + table.size();
  // Rounded up to a multiple of 8: a 10-byte table puts the names at 74, their 19 bytes end at 93,
  // and the headers start at 96.
  const size_t headersAt = (namesAt + sizeof names + 7) & ~size_t(7);
  Elf64_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_DYN;
  eh.e_machine = EM_X86_64;
  eh.e_version = EV_CURRENT;
  eh.e_shoff = headersAt;
  eh.e_ehsize = sizeof eh;
  eh.e_shentsize = sizeof(Elf64_Shdr);
  eh.e_shnum = 3;
  eh.e_shstrndx = 2;
  Elf64_Shdr sh[3]{};
  // Entry 0 stays zero, as ELF reserves it; sh_name is an offset into names, 1 for .qxrsrc and 9
  // for .shstrtab.
  sh[1].sh_name = 1;
  sh[1].sh_type = SHT_PROGBITS;
  sh[1].sh_offset = tableAt;
  sh[1].sh_size = table.size();
  sh[2].sh_name = 9;
  sh[2].sh_type = SHT_STRTAB;
  sh[2].sh_offset = namesAt;
  sh[2].sh_size = sizeof names;
  std::string file(reinterpret_cast<const char *>(&eh), sizeof eh);
  file += table;
  file.append(names, sizeof names);
  file.resize(headersAt, '\0');
  file.append(reinterpret_cast<const char *>(sh), sizeof sh);
  return file;
}

} // namespace qxtest
