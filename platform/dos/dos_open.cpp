// Opening files: opens that cannot block, regular files only, and written files that replace
// their target only once they are complete on the disk.
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host_files.h"
#include "platform/dos/host_paths.h"

namespace kvr7 {
namespace {

// How many temporary names are tried before a save gives up (another process may hold one).
constexpr int kTemporaryNameTries = 16;

bool isDirectoryPath(const std::string& host) {
  host_files::PathInfo info;
  return host_files::stat(host, &info) == 0 && info.kind == host_files::Kind::Directory;
}

// 0 when info is of a file that may be read as accepted, else the errno value that refuses it.
int refusal(const host_files::PathInfo& info, Accept accept) {
  if (info.kind == host_files::Kind::Directory) return EISDIR;
  if (info.kind == host_files::Kind::Regular || accept == Accept::Streams) return 0;
  return EACCES;  // a FIFO, a device or a socket is no file to load
}

// Where the last separator of a host path is, or npos.
std::size_t lastSeparator(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (host_paths::isSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = lastSeparator(path);
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

int Dos::openForReading(const std::string& host, FileMode mode, Accept accept,
                        std::unique_ptr<DosFile>* file) {
  std::string path;
  bool kernelLink = false;
  if (const int refused = followLinksNoted(host, &path, &kernelLink); refused != 0) return refused;
  // Looked at before the open, so that a device is not even opened; looked at again on the
  // descriptor, in case the name changed hands between the two.
  host_files::PathInfo info;
  if (const int error = host_files::stat(path, &info); error != 0) return error;
  if (const int refused = refusal(info, accept); refused != 0) return refused;
  // A link put in the place of the file meanwhile is not followed unchecked.
  int fd = -1;
  if (const int error = host_files::openForReading(path, kernelLink, &fd, &info); error != 0) {
    return error;
  }
  int refused = refusal(info, accept);
  // A stream is read as any file is: each read waits for its bytes.
  if (refused == 0) refused = host_files::makeBlocking(fd);
  if (refused != 0) {
    (void)host_files::close(fd);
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
  host_files::PathInfo info;
  bool existed = false;
  if (const int error = host_files::stat(target, &info); error == 0) {
    if (info.kind == host_files::Kind::Directory) return EISDIR;
    if (info.kind != host_files::Kind::Regular) return EACCES;  // only a regular file is replaced
    // A file that may not be written is not replaced either, though its directory would allow it.
    if (const int refused = host_files::checkWritable(target); refused != 0) {
      if (refused == EBUSY) noteHeldOpen(target);
      return refused;
    }
    existed = true;
  } else if (error != ENOENT) {
    return error;
  }
  const std::string directory = directoryOf(target);
  const std::string base = target.substr(directory.size());
  std::string written;
  int fd = -1;
  for (int i = 0; fd < 0 && i < kTemporaryNameTries; ++i) {
    // A hidden name: the file lists never show it.
    written = directory + "." + base + ".kvr7-" + std::to_string(host_files::processId()) + "-" +
              std::to_string(writtenFiles_++);
    const int error = host_files::createNew(written, &fd);
    if (error != 0 && error != EEXIST) return error;
  }
  if (fd < 0) return EEXIST;
  // The new file keeps the permissions of the one it replaces.
  if (existed) host_files::setPermissions(fd, info.permissions);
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
  const int error = host_files::followLinks(host, resolved, &refused, &leftToKernel);
  if (kernelLink != nullptr) *kernelLink = leftToKernel;
  // The same refusal met twice in a row (a test for the file, then its open) is told once.
  if (!refused.empty() && (linkRefusals_.empty() || linkRefusals_.back() != refused)) {
    linkRefusals_.push_back(std::move(refused));
  }
  return error;
}

void Dos::noteHeldOpen(const std::string& host) {
  linkRefusals_.push_back(host +
                          ": not replaced: another program holds it open (the file is as it was)");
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
    host_files::PathInfo info;
    if (const int error = host_files::stat(file, &info); error != 0) return error;
    regular = info.kind == host_files::Kind::Regular;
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
    const std::size_t slash = lastSeparator(where.host);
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
  if (const int err = host_files::renameOver(writtenPath_, targetPath_); err != 0) {
    if (err == EBUSY) dos_.noteHeldOpen(targetPath_);
    dropWritten();
    (void)deviceFailure(err, true);  // the handler hears of a device condition
    return false;
  }
  writtenPath_.clear();
  host_files::syncDirectory(directoryOf(targetPath_));
  return true;
}

void DosFile::dropWritten() {
  if (writtenPath_.empty()) return;
  // Where no file of the name existed, the file holds what arrived, as a direct write would; a
  // file that appeared meanwhile is not replaced.
  if (targetExisted_ || host_files::renameNoReplace(writtenPath_, targetPath_) != 0) {
    (void)host_files::remove(writtenPath_);
  }
  writtenPath_.clear();
}

}  // namespace kvr7
