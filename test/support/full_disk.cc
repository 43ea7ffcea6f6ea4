/*
 * Makes writes fail as on a full disk, either by filling a small private tmpfs or by lowering the
 * process's file-size limit; the kind given at construction selects the branch in the later steps.
 */
#include "support/full_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace vantrel_test {
namespace {

const char kFiller[] = "/.filler";

}  // namespace

FullDisk::FullDisk(FullDiskKind kind, const std::string& dir) : kind_(kind), dir_(dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (kind_ == kFileSizeLimit) {
    // With the signal ignored, an oversized write fails with EFBIG instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    ready_ = true;
    return;
  }
  // The order matters: the new namespace is made private before the tmpfs is mounted, so that the
  // mount does not spread to the parent's namespace.
  ready_ = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m") == 0;
}

void FullDisk::Fill() {
  if (kind_ == kFileSizeLimit) {
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit drops, so MakeRoom can raise it back to the hard limit without
    // privileges.
    limit.rlim_cur = 1;  // no file grows past its first byte
    setrlimit(RLIMIT_FSIZE, &limit);
    return;
  }
  const int fd = open((dir_ + kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  static const char kChunk[4096] = {0};
  while (write(fd, kChunk, sizeof(kChunk)) > 0) {
  }
  // Single bytes use up what is too small for a whole chunk.
  while (write(fd, kChunk, 1) > 0) {
  }
  close(fd);
}

void FullDisk::MakeRoom() {
  if (kind_ == kFileSizeLimit) {
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
    return;
  }
  unlink((dir_ + kFiller).c_str());
}

const char* FullDisk::reason() const { return strerror(kind_ == kFullTmpfs ? ENOSPC : EFBIG); }

void CopyTree(const std::string& src, const std::string& dst) {
  std::error_code ec;
  std::filesystem::create_directories(dst, ec);
  std::filesystem::copy(src, dst,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing,
                        ec);
}

}  // namespace vantrel_test
