// Test helper: reads the dynamic symbol table of an ELF shared object, so
// tests can check what the built library really exports.
#ifndef VANTREL_TEST_SUPPORT_ELF_SYMBOLS_H_
#define VANTREL_TEST_SUPPORT_ELF_SYMBOLS_H_

#include <map>
#include <string>

namespace vantrel_test {

enum class SymbolBinding { kGlobal, kWeak, kOther };

// Defined (not undefined) symbols of the dynamic table by raw name; empty
// when the file cannot be read as a 64-bit ELF object.
std::map<std::string, SymbolBinding> DefinedDynamicSymbols(const std::string& path);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_ELF_SYMBOLS_H_
