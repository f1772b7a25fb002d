// The host's file calls on POSIX: descriptors.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include "platform/dos/host_files.h"

namespace kvr7::host_files {
namespace {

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

}  // namespace

// Each link only where linkRefusal allows.  A link of /proc (/dev/stdin leads there) is left for
// the kernel to follow.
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

namespace {
PathInfo infoOf(const struct stat& st) {
  PathInfo info;
  info.kind = S_ISREG(st.st_mode)   ? Kind::Regular
              : S_ISDIR(st.st_mode) ? Kind::Directory
                                    : Kind::Other;
  info.permissions = st.st_mode & 07777;
  info.size = static_cast<std::uint64_t>(st.st_size);
  return info;
}
}  // namespace

int stat(const std::string& path, PathInfo* info) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  *info = infoOf(st);
  return 0;
}

int checkWritable(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0;
}

int openForReading(const std::string& path, bool followLast, int* handle, PathInfo* info) {
  const int fd = ::open(
      path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  *handle = fd;
  *info = infoOf(st);
  return 0;
}

int makeBlocking(int handle) {
  return ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK) != 0 ? errno : 0;
}

int createNew(const std::string& path, int* handle) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

void setPermissions(int handle, unsigned permissions) {
  (void)::fchmod(handle, static_cast<mode_t>(permissions));
}

long processId() {
  return static_cast<long>(::getpid());
}

int renameOver(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

int renameNoReplace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0 ? errno
                                                                                          : 0;
}

int remove(const std::string& path) {
  return ::unlink(path.c_str()) != 0 ? errno : 0;
}

void syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The file system tells case: a name is stored as it is given.
int storedName(const std::string& path, std::string* stored) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  const std::size_t slash = path.rfind('/');
  *stored = slash == std::string::npos ? path : path.substr(slash + 1);
  return 0;
}

std::vector<HostDrive> hostDrives() {
  return {HostDrive{'C', "/", false}};
}

std::vector<std::string> driveDirectories() {
  return {};
}

std::string currentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

int listDirectory(const std::string& directory,
                  const std::function<void(std::string_view name, EntryKind kind)>& each) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return errno;
  int failure = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      failure = errno;
      break;
    }
    each(e->d_name, e->d_type == DT_DIR   ? EntryKind::Directory
                    : e->d_type == DT_REG ? EntryKind::Regular
                                          : EntryKind::Unknown);
  }
  ::closedir(dir);
  return failure;
}

}  // namespace kvr7::host_files
