// The host's file calls DOS stands on: an open file is a host handle (a small integer), and each
// call gives 0 or the host's error as an errno value (<cerrno>), which Dos::attempt maps to the
// DOS error and the critical error the way DOS maps a device's failure.  An interrupted call is
// repeated inside; a file system that cannot sync has nothing to report.  POSIX:
// posix/host_files_posix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvr7::host_files {

// Reads up to size bytes into data: 0 with *got set (0 at the end of the file) or an errno value.
int readSome(int handle, void* data, std::size_t size, std::size_t* got);
// Writes all size bytes: 0, or an errno value (EIO for a host that took none).
int writeAll(int handle, const void* data, std::size_t size, std::size_t* done);
// Moves to offset from whence (SEEK_SET, SEEK_CUR, SEEK_END): the new position, or -1.
std::int64_t seek(int handle, std::int64_t offset, int whence);
// Makes the file's data reach the medium: 0 or an errno value.
int sync(int handle);
// Closes the handle: 0 or an errno value (an interrupted close counts as closed).
int close(int handle);

}  // namespace kvr7::host_files
