// Opening files: opens that cannot block, regular files only, and written files that replace
// their target only once they are complete on the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos.h"

namespace kvr7 {
namespace {

// How many temporary names are tried before a save gives up (another process may hold one).
constexpr int kTemporaryNameTries = 16;

bool isDirectoryPath(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0 when st is a file that may be read as accepted, else the errno value that refuses it.
int refusal(const struct stat& st, Accept accept) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISREG(st.st_mode) || accept == Accept::Streams) return 0;
  return EACCES;  // a FIFO, a device or a socket is no file to load
}

// The file a save replaces: a symbolic link's target, so that the link stays a link.
std::string replacedPath(const std::string& host) {
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return host;
  char resolved[PATH_MAX];
  return ::realpath(host.c_str(), resolved) != nullptr ? std::string(resolved) : host;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Makes a rename in directory last through a power loss; a file system that cannot sync a
// directory loses nothing by it.
void syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

int Dos::openForReading(const std::string& host, FileMode mode, Accept accept,
                        std::unique_ptr<DosFile>* file) {
  // Looked at before the open, so that a device is not even opened; looked at again on the
  // descriptor, in case the name changed hands between the two.
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return errno;
  if (const int refused = refusal(st, accept); refused != 0) return refused;
  const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  int refused = ::fstat(fd, &st) != 0 ? errno : refusal(st, accept);
  // A stream is read as any file is: each read waits for its bytes.
  if (refused == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    refused = errno;
  }
  if (refused != 0) {
    ::close(fd);
    return refused;
  }
  *file = std::unique_ptr<DosFile>(new DosFile(*this, fd, mode, host));
  return 0;
}

int Dos::openForWriting(const std::string& host, FileMode mode, std::unique_ptr<DosFile>* file) {
  const std::string target = replacedPath(host);
  struct stat st {};
  bool existed = false;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EACCES;  // only a regular file is replaced
    // A file that may not be written is not replaced either, though its directory would allow it.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    existed = true;
  } else if (errno != ENOENT) {
    return errno;
  }
  const std::string directory = directoryOf(target);
  const std::string base = target.substr(directory.size());
  std::string written;
  int fd = -1;
  for (int i = 0; fd < 0 && i < kTemporaryNameTries; ++i) {
    // A hidden name: the file lists never show it.
    written = directory + "." + base + ".kvr7-" + std::to_string(::getpid()) + "-" +
              std::to_string(writtenFiles_++);
    fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  // The new file keeps the permissions of the one it replaces.
  if (existed) (void)::fchmod(fd, st.st_mode & 07777);
  auto made = std::unique_ptr<DosFile>(new DosFile(*this, fd, mode, host));
  made->writtenPath_ = written;
  made->targetPath_ = target;
  made->targetExisted_ = existed;
  *file = std::move(made);
  return 0;
}

std::unique_ptr<DosFile> Dos::open(std::string_view path, FileMode mode, int* dosError,
                                   Accept accept) {
  const bool writing = mode == FileMode::WriteText || mode == FileMode::WriteBinary;
  const Location where = locate(path);
  if (where.dosError == 0 && !where.notReady && where.parts.empty()) {
    if (dosError != nullptr) *dosError = doserr::kAccessDenied;  // the root directory is no file
    return nullptr;
  }
  std::unique_ptr<DosFile> file;
  int error = attemptAt(where, writing ? Access::OpenWrite : Access::OpenRead, [&] {
    return writing ? openForWriting(where.host, mode, &file)
                   : openForReading(where.host, mode, accept, &file);
  });
  if (error == doserr::kFileNotFound) {
    // DOS tells a missing directory from a missing file.
    const std::size_t slash = where.host.rfind('/');
    if (slash != std::string::npos && !isDirectoryPath(where.host.substr(0, slash + 1))) {
      error = doserr::kPathNotFound;
    }
  }
  if (dosError != nullptr) *dosError = error;
  if (error != doserr::kNone) return nullptr;
  ++openFiles_;
  return file;
}

bool DosFile::replaceTarget() {
  if (::rename(writtenPath_.c_str(), targetPath_.c_str()) != 0) {
    const int err = errno;
    dropWritten();
    (void)deviceFailure(err, true);  // the handler hears of a device condition
    return false;
  }
  writtenPath_.clear();
  syncDirectory(directoryOf(targetPath_));
  return true;
}

void DosFile::dropWritten() {
  if (writtenPath_.empty()) return;
  // Where no file of the name existed, the file holds what arrived, as a direct write would; a
  // file that appeared meanwhile is not replaced.
  if (targetExisted_ || ::renameat2(AT_FDCWD, writtenPath_.c_str(), AT_FDCWD, targetPath_.c_str(),
                                    RENAME_NOREPLACE) != 0) {
    ::unlink(writtenPath_.c_str());
  }
  writtenPath_.clear();
}

}  // namespace kvr7
