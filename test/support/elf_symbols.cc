/*
 * Loads the whole file into memory, finds the dynamic symbol section through the section headers
 * and maps each defined name to its binding. Structures are copied out with memcpy, since their
 * place in the file need not be aligned.
 */
#include "support/elf_symbols.h"

#include <elf.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace vantrel_test {

std::map<std::string, SymbolBinding> DefinedDynamicSymbols(const std::string& path) {
  std::map<std::string, SymbolBinding> out;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr) || memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      file[EI_CLASS] != ELFCLASS64) {
    return out;
  }
  Elf64_Ehdr eh;
  memcpy(&eh, file.data(), sizeof(eh));
  auto section = [&](size_t i) {
    // An index or offset outside the file yields an all-zero header, whose type matches no symbol
    // table and whose size of 0 rejects every name.
    Elf64_Shdr sh{};
    size_t off = eh.e_shoff + i * sizeof(Elf64_Shdr);
    if (i < eh.e_shnum && off + sizeof(sh) <= file.size()) memcpy(&sh, file.data() + off, sizeof(sh));
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr dynsym = section(i);
    if (dynsym.sh_type != SHT_DYNSYM) continue;
    Elf64_Shdr strtab = section(dynsym.sh_link);
    if (dynsym.sh_offset + dynsym.sh_size > file.size() ||
        strtab.sh_offset + strtab.sh_size > file.size()) {
      return out;
    }
    for (size_t s = 0; s < dynsym.sh_size / sizeof(Elf64_Sym); ++s) {
      Elf64_Sym sym;
      memcpy(&sym, file.data() + dynsym.sh_offset + s * sizeof(sym), sizeof(sym));
      // Undefined symbols are imports from other objects, not exports.
      if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strtab.sh_size) continue;
      const char* name = file.data() + strtab.sh_offset + sym.st_name;
      // strnlen stops at the end of the string table when a name has no terminator.
      std::string text(name, strnlen(name, strtab.sh_size - sym.st_name));
      int bind = ELF64_ST_BIND(sym.st_info);
      out[text] = bind == STB_GLOBAL ? SymbolBinding::kGlobal
                  : bind == STB_WEAK ? SymbolBinding::kWeak
                                     : SymbolBinding::kOther;
    }
  }
  return out;
}

}  // namespace vantrel_test
