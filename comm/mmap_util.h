// The cache file as a read-write shared memory mapping (Boost.Iostreams).
// A missing file is created (mode 0600) with the requested size allocated on
// disk and reading as zeros; any other path, also one whose status cannot be
// read, counts as existing and is mapped whole with the length it has, which
// may differ from the size asked for (callers check mapped_file::size());
// nothing here truncates a file.
//
// Every failure is the result false; Boost's errors on the way, and a failed
// creation or allocation, become "boost exception:" records
// (comm/boost_exception.h) and never stop the program; nothing throws past
// the caller. A file created here is removed again when it cannot be
// allocated or mapped; an existing file is never removed. The caller owns the
// mapping object and uses it from one thread at a time.
#ifndef VANTREL_COMM_MMAP_UTIL_H_
#define VANTREL_COMM_MMAP_UTIL_H_

#include <stdint.h>

#include <boost/iostreams/device/mapped_file.hpp>

// Maps path, closing first a mapping that the object holds successfully.
// False for a null or empty path, a size of 0, or an object whose last
// operation failed.
bool OpenMappedFile(const char* path, uint32_t size, boost::iostreams::mapped_file& map);
// Closes the mapping when it is open.
void CloseMappedFile(boost::iostreams::mapped_file& map);

#endif  // VANTREL_COMM_MMAP_UTIL_H_
