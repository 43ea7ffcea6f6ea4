// A file system that fills, for the body of a child process: the files below
// a directory cannot grow from Fill() until MakeRoom(). Two ways:
//   - kFullTmpfs: a small tmpfs mounted over the directory in a mount
//     namespace of the process's own (its children share it), filled by a
//     filler file; needs root and namespaces. What the tmpfs holds is gone
//     when the namespace ends: copy it out first (CopyTree).
//   - kFileSizeLimit: the process's file-size limit (RLIMIT_FSIZE, SIGXFSZ
//     ignored), which any process may lower; children inherit it.
// One per process; for a forked child only (it changes process-wide state).
#ifndef VANTREL_TEST_SUPPORT_FULL_DISK_H_
#define VANTREL_TEST_SUPPORT_FULL_DISK_H_

#include <string>

namespace vantrel_test {

enum FullDiskKind { kFullTmpfs, kFileSizeLimit };

class FullDisk {
 public:
  // tmpfs: mounts an empty one of 4 MiB over dir (created when missing).
  FullDisk(FullDiskKind kind, const std::string& dir);
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // False when the way cannot be had here (the test skips).
  bool ready() const { return ready_; }
  void Fill();
  void MakeRoom();
  // The reason a write fails with while full, as strerror gives it.
  const char* reason() const;

 private:
  FullDiskKind kind_;
  std::string dir_;
  bool ready_ = false;
};

// Copies the files and directories below src into dst (created).
void CopyTree(const std::string& src, const std::string& dst);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_FULL_DISK_H_
