/*
 * Makes the directory with mkdtemp and deletes it recursively, ignoring errors of the deletion.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace vantrel_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-XXXXXX").string();
  // mkdtemp fills in the X's within pattern itself; if it fails, path_ stays empty and the
  // destructor removes nothing.
  const char* made = mkdtemp(pattern.data());
  if (made != nullptr) path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

}  // namespace vantrel_test
