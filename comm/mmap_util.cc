// Compiled with exceptions: Boost's compiled libraries report failures by
// throwing, and each such call is caught here and turned into a record.
#include "comm/mmap_util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "comm/boost_exception.h"

namespace fs = boost::filesystem;
namespace io = boost::iostreams;

namespace {

constexpr size_t kPathProbe = 128;

// Reports a caught error; a failure while reporting (no memory) is dropped.
void Report(const std::exception& error) {
  try {
    ReportBoostError(error);
  } catch (...) {
  }
}

// Runs one Boost operation; a thrown error is reported and gives false.
template <typename Op>
bool Guarded(Op op) {
  try {
    op();
    return true;
  } catch (const std::exception& e) {
    Report(e);
    return false;
  }
}

// Only a file that is certainly missing is new: a status that cannot be read
// is an existing file, which is never created afresh or truncated.
bool IsMissing(const char* path) {
  fs::file_type type = fs::status_error;
  Guarded([&] { type = fs::status(path).type(); });
  return type == fs::file_not_found;
}

void ReportFailure(const char* what, const char* path, int err) {
  Guarded([&] {
    const boost::system::error_code ec(err, boost::system::system_category());
    throw fs::filesystem_error(what, fs::path(path), ec);
  });
}

void RemoveFile(const char* path) {
  Guarded([&] { fs::remove(path); });
}

void CloseQuietly(io::mapped_file& map) {
  Guarded([&] { map.close(); });
}

// Writes size zero bytes from the start, without taking heap memory.
int WriteZeros(int fd, uint32_t size) {
  static const char kZeros[4096] = {0};
  uint32_t done = 0;
  while (done < size) {
    const size_t chunk = size - done < sizeof(kZeros) ? size - done : sizeof(kZeros);
    ssize_t n = pwrite(fd, kZeros, chunk, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

// Creates the file (mode 0600) with its size bytes allocated on disk, so that
// the mapping never faults for lack of space; they read as zeros. A file that
// cannot be completed is removed again.
bool CreateAllocated(const char* path, uint32_t size) {
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    ReportFailure("open", path, errno);
    return false;
  }
  int rc;
  do {
    rc = posix_fallocate(fd, 0, size);
  } while (rc == EINTR);
  if (rc == EOPNOTSUPP || rc == ENOSYS) rc = WriteZeros(fd, size);
  close(fd);
  if (rc == 0) return true;
  ReportFailure("posix_fallocate", path, rc);
  RemoveFile(path);
  return false;
}

// OpenMappedFile's steps, for a path and size it has checked.
bool OpenMapped(const char* path, uint32_t size, io::mapped_file& map) {
  if (map.is_open() && !!map) CloseQuietly(map);
  if (map.is_open() && !map) return false;

  const bool is_new = IsMissing(path);
  if (is_new && !CreateAllocated(path, size)) return false;

  io::mapped_file_params params;
  params.path = path;
  params.flags = io::mapped_file::readwrite;
  params.offset = 0;
  params.length = io::mapped_file::max_length;  // the whole file
  params.new_file_size = 0;                     // never create or truncate here
  params.hint = nullptr;

  Guarded([&] { map.open(params); });
  if (!!map && map.is_open()) return true;
  if (is_new) {
    CloseQuietly(map);
    RemoveFile(path);
  }
  return false;
}

}  // namespace

bool OpenMappedFile(const char* path, uint32_t size, io::mapped_file& map) {
  if (path == nullptr || strnlen(path, kPathProbe) == 0 || size == 0) return false;
  // Whatever allocates on the way (texts, Boost's parameters) and fails
  // ends here as false.
  bool opened = false;
  Guarded([&] { opened = OpenMapped(path, size, map); });
  return opened;
}

void CloseMappedFile(io::mapped_file& map) {
  if (map.is_open()) CloseQuietly(map);
}
