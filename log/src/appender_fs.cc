/*
 * Wraps Boost.Filesystem calls so that a failure becomes a plain return value plus one report
 * instead of an exception. Type questions go through StatusType, the other operations test their
 * own error code, and both report through ReportFsError. Only the space query goes through a
 * replaceable function pointer, which all threads share.
 */
#include "log/src/appender_fs.h"

#include <atomic>

#include <boost/filesystem.hpp>

#include "comm/boost_exception.h"

namespace fs = boost::filesystem;

namespace {

// The Debian Boost libraries are built with exceptions, so the forms without
// an error code would throw through code built without them. The error-code
// forms are used instead and their errors reported here, as the hook would.
void ReportFsError(const char* what, const std::string& path, const boost::system::error_code& ec) {
  ReportBoostError(fs::filesystem_error(what, fs::path(path), ec));
}

fs::file_type StatusType(const std::string& path, const char* what) {
  boost::system::error_code ec;
  fs::file_status st = fs::status(path, ec);
  // The type is tested, not ec: a missing path gives file_not_found, which may set ec as well but
  // is an ordinary answer and goes unreported.
  if (st.type() == fs::status_error) ReportFsError(what, path, ec);
  return st.type();
}

AppenderSpace RealSpace(const std::string& path) {
  boost::system::error_code ec;
  fs::space_info info = fs::space(path, ec);
  AppenderSpace out;
  // On failure the zeros of out stand, so __CacheLogs sees 0 available bytes, below its minimum of
  // 1073741824, and answers false.
  if (ec) {
    ReportFsError("boost::filesystem::space", path, ec);
    return out;
  }
  out.capacity = info.capacity;
  out.free = info.free;
  out.available = info.available;
  return out;
}

std::atomic<FsSpaceProbe> g_space_probe{&RealSpace};

}  // namespace

// A status that cannot be read, for example for lack of permission on a parent directory, is
// reported and counts as absent.
bool FsExists(const std::string& path) {
  fs::file_type type = StatusType(path, "boost::filesystem::status");
  return type != fs::status_error && type != fs::file_not_found;
}

bool FsIsDirectory(const std::string& path) {
  return StatusType(path, "boost::filesystem::status") == fs::directory_file;
}

bool FsIsRegularFile(const std::string& path) {
  return StatusType(path, "boost::filesystem::status") == fs::regular_file;
}

uintmax_t FsFileSize(const std::string& path) {
  boost::system::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    ReportFsError("boost::filesystem::file_size", path, ec);
    return static_cast<uintmax_t>(-1);
  }
  return size;
}

time_t FsLastWriteTime(const std::string& path) {
  boost::system::error_code ec;
  time_t t = fs::last_write_time(path, ec);
  if (ec) {
    ReportFsError("boost::filesystem::last_write_time", path, ec);
    return -1;
  }
  return t;
}

bool FsRemove(const std::string& path) {
  boost::system::error_code ec;
  bool removed = fs::remove(path, ec);
  if (ec) ReportFsError("boost::filesystem::remove", path, ec);
  // Removing a path that is already gone gives false without a report, whereas FsRemoveAll gives
  // true for it.
  return removed && !ec;
}

bool FsRemoveAll(const std::string& path) {
  boost::system::error_code ec;
  fs::remove_all(path, ec);
  if (ec) ReportFsError("boost::filesystem::remove_all", path, ec);
  return !ec;
}

bool FsCreateDirectory(const std::string& path) {
  boost::system::error_code ec;
  fs::create_directory(path, ec);
  if (ec) ReportFsError("boost::filesystem::create_directory", path, ec);
  return !ec;
}

bool AppenderCreateDirectories(const std::string& path) {
  boost::system::error_code ec;
  fs::create_directories(path, ec);
  if (ec) ReportFsError("boost::filesystem::create_directories", path, ec);
  return !ec;
}

AppenderSpace AppenderSpaceOf(const std::string& path) { return g_space_probe.load()(path); }

FsSpaceProbe SetFsSpaceProbeForTest(FsSpaceProbe probe) {
  // A null probe is replaced before the store, so AppenderSpaceOf can call the loaded pointer
  // unchecked; the previous probe is returned so that it can be put back.
  return g_space_probe.exchange(probe ? probe : &RealSpace);
}

std::vector<FsEntry> FsListDirectory(const std::string& dir) {
  std::vector<FsEntry> entries;
  boost::system::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) {
    ReportFsError("boost::filesystem::directory_iterator::construct", dir, ec);
    return entries;
  }
  while (it != end) {
    FsEntry entry;
    entry.path = it->path().string();
    entry.name = it->path().filename().string();
    boost::system::error_code st_ec;
    // A dangling link has the type file_not_found here: it is listed as kFsOther without a report.
    fs::file_type type = it->status(st_ec).type();
    if (type == fs::status_error) ReportFsError("boost::filesystem::status", entry.path, st_ec);
    entry.type = type == fs::regular_file ? kFsRegular
                 : type == fs::directory_file ? kFsDirectory
                                              : kFsOther;
    entries.push_back(entry);
    // The entry is stored already, so an error in this step loses only the entries after it.
    it.increment(ec);
    if (ec) {
      ReportFsError("boost::filesystem::directory_iterator::operator++", dir, ec);
      break;
    }
  }
  return entries;
}
