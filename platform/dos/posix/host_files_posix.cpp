// The host's file calls on POSIX: descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/host_files.h"

namespace kvr7::host_files {

int readSome(int handle, void* data, std::size_t size, std::size_t* got) {
  ssize_t n = -1;
  do {
    n = ::read(handle, data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int writeAll(int handle, const void* data, std::size_t size, std::size_t* done) {
  const auto* bytes = static_cast<const char*>(data);
  while (*done < size) {
    const ssize_t n = ::write(handle, bytes + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    *done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::int64_t seek(int handle, std::int64_t offset, int whence) {
  const off_t at = ::lseek(handle, static_cast<off_t>(offset), whence);
  return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

int sync(int handle) {
  // A file system that cannot sync (EINVAL, EROFS) has nothing to report.
  return ::fsync(handle) != 0 && errno != EINVAL && errno != EROFS ? errno : 0;
}

int close(int handle) {
  return ::close(handle) != 0 && errno != EINTR ? errno : 0;
}

}  // namespace kvr7::host_files
