// Test helper: a fresh directory under the system's temporary directory,
// removed with everything in it when the object goes away.
#ifndef VANTREL_TEST_SUPPORT_TEMP_DIR_H_
#define VANTREL_TEST_SUPPORT_TEMP_DIR_H_

#include <string>

namespace vantrel_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_TEMP_DIR_H_
