// Opening files: opens that cannot block, regular files only, and written files that replace
// their target only once they are complete on the disk.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"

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

// How many symbolic links one path may lead through, as the kernel allows.
constexpr int kMostLinksFollowed = 40;

std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string parentOf(const std::string& directory) {
  const std::size_t slash = directory.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : directory.substr(0, slash);
}

// Whether the link `link` (as lstat gives it) in `directory` may be followed: in a sticky
// directory that everyone may write to, only a link of the user's own or of the directory's
// owner is, so that a link planted there by another user cannot make a save replace, or a load
// read, a file of the user's choosing.  The kernel's guard (fs.protected_symlinks) makes the same
// choice for opens; a save renames onto the file the link leads to, which the guard never sees.
// "" when it may be followed, else why not.
std::string linkRefusal(const std::string& link, const struct stat& linkStat,
                        const std::string& directory) {
  if (linkStat.st_uid == ::geteuid()) return {};
  struct stat dir {};
  if (::stat(directory.c_str(), &dir) != 0) return {};
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return {};
  if (linkStat.st_uid == dir.st_uid) return {};
  return link + ": not followed: a symbolic link of another user (uid " +
         std::to_string(linkStat.st_uid) + ") in the sticky directory " + directory +
         " that everyone may write to (only links of your own or of the directory's owner, uid " +
         std::to_string(dir.st_uid) + ", are followed there)";
}

// True when directory is in /proc, whose links are the kernel's own: a descriptor's link may name
// a pipe or a socket ("pipe:[1234]"), which only the kernel can follow.
bool inProcFileSystem(const std::string& directory) {
  struct statfs fs {};
  return ::statfs(directory.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Where host leads with its symbolic links followed, each only where linkRefusal allows: 0 with
// *resolved (absolute, free of links; its last part need not exist, so a link that leads nowhere
// resolves to the file it names), else an errno value: EACCES with *refused saying which link was
// not followed and why.  A link of /proc (/dev/stdin leads there) is left for the kernel to follow:
// *resolved then still holds it and *kernelLink is set.
int followLinks(const std::string& host, std::string* resolved, std::string* refused,
                bool* kernelLink) {
  std::vector<std::string> rest;  // the parts still to walk, the next one last
  const auto pushParts = [&rest](const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
      const std::size_t slash = std::min(path.find('/', at), path.size());
      if (slash > at) parts.push_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  std::string done = "/";
  if (host.empty() || host.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return errno;
    pushParts(cwd);
  }
  pushParts(host);
  int linksFollowed = 0;
  while (!rest.empty()) {
    const std::string part = rest.back();
    rest.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      done = parentOf(done);
      continue;
    }
    const std::string next = joined(done, part);
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT || !rest.empty()) return errno;
      *resolved = next;  // the file to be made
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    if (++linksFollowed > kMostLinksFollowed) return ELOOP;
    if (std::string why = linkRefusal(next, st, done); !why.empty()) {
      *refused = std::move(why);
      return EACCES;
    }
    if (inProcFileSystem(done)) {
      *resolved = next;
      for (auto left = rest.rbegin(); left != rest.rend(); ++left) *resolved += "/" + *left;
      *kernelLink = true;
      return 0;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(next.c_str(), target, sizeof target - 1);
    if (length < 0) return errno;
    const std::string leadsTo(target, static_cast<std::size_t>(length));
    if (!leadsTo.empty() && leadsTo.front() == '/') done = "/";
    pushParts(leadsTo);
  }
  *resolved = done;
  return 0;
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
  std::string path;
  bool kernelLink = false;
  if (const int refused = followLinksNoted(host, &path, &kernelLink); refused != 0) return refused;
  // Looked at before the open, so that a device is not even opened; looked at again on the
  // descriptor, in case the name changed hands between the two.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (const int refused = refusal(st, accept); refused != 0) return refused;
  // O_NOFOLLOW: a link put in the place of the file meanwhile is not followed unchecked.
  const int fd = ::open(
      path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (kernelLink ? 0 : O_NOFOLLOW));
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
  // The file the save replaces or makes: where a symbolic link leads (the link stays a link),
  // also when nothing is there yet.
  std::string target;
  if (const int refused = followLinksNoted(host, &target); refused != 0) return refused;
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

int Dos::followLinksNoted(const std::string& host, std::string* resolved, bool* kernelLink) {
  std::string refused;
  bool leftToKernel = false;
  const int error = followLinks(host, resolved, &refused, &leftToKernel);
  if (kernelLink != nullptr) *kernelLink = leftToKernel;
  // The same refusal met twice in a row (a test for the file, then its open) is told once.
  if (!refused.empty() && (linkRefusals_.empty() || linkRefusals_.back() != refused)) {
    linkRefusals_.push_back(std::move(refused));
  }
  return error;
}

std::vector<std::string> Dos::takeLinkRefusals() {
  return std::exchange(linkRefusals_, {});
}

bool Dos::fileExists(std::string_view path) {
  const Location where = locate(path);
  bool regular = false;
  attemptAt(where, Access::Search, [&] {
    std::string file;
    if (const int refused = followLinksNoted(where.host, &file); refused != 0) return refused;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return errno;
    regular = S_ISREG(st.st_mode);
    return 0;
  });
  return regular;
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
