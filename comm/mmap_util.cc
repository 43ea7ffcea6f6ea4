// Compiled with exceptions: Boost's compiled libraries report failures by
// throwing, and each such call is caught here and turned into a record.
#include "comm/mmap_util.h"

#include <stdio.h>
#include <string.h>

#include <memory>

#include <boost/filesystem.hpp>

#include "comm/boost_exception.h"

namespace fs = boost::filesystem;
namespace io = boost::iostreams;

namespace {

constexpr size_t kPathProbe = 128;

// Runs one Boost operation; a thrown error is reported and gives false.
template <typename Op>
bool Guarded(Op op) {
  try {
    op();
    return true;
  } catch (const std::exception& e) {
    ReportBoostError(e);
    return false;
  }
}

// A status that cannot be read counts as a missing file.
bool IsNewFile(const char* path) {
  fs::file_type type = fs::status_error;
  Guarded([&] { type = fs::status(path).type(); });
  return type == fs::status_error || type == fs::file_not_found;
}

void RemoveFile(const char* path) {
  Guarded([&] { fs::remove(path); });
}

void CloseQuietly(io::mapped_file& map) {
  Guarded([&] { map.close(); });
}

// Writes size zero bytes over the start of the file.
bool ZeroFill(const char* path, uint32_t size) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path, "rb+"), fclose);
  if (!file) return false;
  std::unique_ptr<char[]> zeros(new char[size]());
  return fwrite(zeros.get(), 1, size, file.get()) == size;
}

}  // namespace

bool OpenMappedFile(const char* path, uint32_t size, io::mapped_file& map) {
  if (path == nullptr || strnlen(path, kPathProbe) == 0 || size == 0) return false;

  if (map.is_open() && !!map) CloseQuietly(map);
  if (map.is_open() && !map) return false;

  const bool is_new = IsNewFile(path);

  io::mapped_file_params params;
  params.path = path;
  params.flags = io::mapped_file::readwrite;
  params.offset = 0;
  params.length = io::mapped_file::max_length;  // the whole file
  params.new_file_size = is_new ? size : 0;
  params.hint = nullptr;

  Guarded([&] { map.open(params); });
  if (!map) return false;
  if (!is_new) return map.is_open();
  if (!map.is_open()) return false;

  if (ZeroFill(path, size)) return true;
  CloseQuietly(map);
  RemoveFile(path);
  return false;
}

void CloseMappedFile(io::mapped_file& map) {
  if (map.is_open()) CloseQuietly(map);
}
