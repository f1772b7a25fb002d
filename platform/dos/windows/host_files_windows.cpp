// The host's file calls on Windows: the wide API on UTF-8 paths, and the interface's handle is
// the Windows handle itself.  A kernel handle keeps to 32 bits, which is what lets 32-bit and
// 64-bit programs share them, so it fits the int of the interface and comes back sign-extended.
// Every read and write is ReadFile/WriteFile on it: the C runtime, and with it its text mode,
// never sees a byte.
//
// A name of a device ("CON", "PRN", "AUX", "NUL", "COM1".."COM9", "LPT1".."LPT9", with any
// extension: "aux.hex") opens the device in every directory.  Such a name is never opened or
// made here: stat tells it as something other than a file, as POSIX tells a device file, so DOS
// refuses it.  A name with a ':' (an alternate data stream) or a wildcard names no file.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/base/windows/wide_text.h"
#include "platform/dos/host_files.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/windows/device_names.h"

namespace kvr7::host_files {
namespace {

HANDLE handleOf(int handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}
int numberOf(HANDLE handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

int errnoOf(DWORD code) {
  // An empty drive answers "not ready" to a file call, some drives "no media" to a query.
  if (code == ERROR_NO_MEDIA_IN_DRIVE) return kNoMedium;
  return errnoFromWindowsError(code);
}
int lastErrno() {
  return errnoOf(GetLastError());
}

// While it lives, a drive without its medium fails the call of this thread instead of making
// the system ask the user to insert a disk: DOS's own critical-error handler takes the failure,
// as it takes it from a DOS drive.
class NoSystemErrorBox {
 public:
  NoSystemErrorBox() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_); }
  ~NoSystemErrorBox() { SetThreadErrorMode(old_, nullptr); }
  NoSystemErrorBox(const NoSystemErrorBox&) = delete;
  NoSystemErrorBox& operator=(const NoSystemErrorBox&) = delete;

 private:
  DWORD old_ = 0;
};

// A character no name of a file may hold: a wildcard, a quote, a pipe, a colon (what follows it
// would be a stream of the file) or a control character.
bool isForbidden(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
}

enum class PathKind { File, Device, BadName };

// What the parts after the root of path name: a device, a name no file can have, or a file.
PathKind kindOf(const std::string& path) {
  std::size_t at = host_paths::rootLength(path);
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !host_paths::isSeparator(path[end])) ++end;
    const std::string_view part = std::string_view(path).substr(at, end - at);
    if (std::any_of(part.begin(), part.end(), isForbidden)) return PathKind::BadName;
    if (isDeviceName(part)) return PathKind::Device;
    at = end + 1;
  }
  return PathKind::File;
}

// What a call that opens, makes or changes a file says to a path that names no file: EACCES for
// a device (as POSIX refuses a device file), ENOENT for a name no file can have; 0 for a file.
int refusalOf(const std::string& path) {
  switch (kindOf(path)) {
    case PathKind::Device:
      return EACCES;
    case PathKind::BadName:
      return ENOENT;
    case PathKind::File:
      break;
  }
  return 0;
}

// The wide path for a call: a long absolute one (past the old limit of 260 characters) goes
// through the "\\?\" prefix, which takes it as it is written.
std::wstring apiPath(const std::string& path) {
  std::wstring wide = wideFromUtf8(path);
  constexpr std::size_t kShortEnough = MAX_PATH - 12;  // room for a name a directory would add
  if (wide.size() < kShortEnough || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  if (wide.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + wide.substr(2);
  return wide;
}

// Opens what path names (a directory too) for looking at it, without reading it.
HANDLE openForLooking(const std::string& path) {
  return CreateFileW(apiPath(path).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The attributes that a save carries from the file it replaces to the new one.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

PathInfo infoOf(DWORD attributes, std::uint64_t size) {
  PathInfo info;
  info.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Directory
              : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? Kind::Other
                                                           : Kind::Regular;
  info.permissions = attributes & kCarriedAttributes;
  info.size = size;
  return info;
}

std::uint64_t sizeOf(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// What an open handle is: a directory, a file on a disk, or anything else.
int infoOfHandle(HANDLE handle, PathInfo* info) {
  BY_HANDLE_FILE_INFORMATION data{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    *info = PathInfo{};
    return 0;
  }
  if (!GetFileInformationByHandle(handle, &data)) return lastErrno();
  *info = infoOf(data.dwFileAttributes, sizeOf(data.nFileSizeHigh, data.nFileSizeLow));
  return 0;
}

// The directory entry path names, without following a link: false when there is none.
bool findEntry(const std::string& path, WIN32_FIND_DATAW* data, DWORD* error) {
  const HANDLE find = FindFirstFileExW(apiPath(path).c_str(), FindExInfoBasic, data,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  FindClose(find);
  return true;
}

bool isLink(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// The path the system gives an open handle, in the usual form ("C:\...", "\\server\share\...").
std::string finalPathOf(HANDLE handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return "";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.assign(n, L'\0');
  }
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) return "\\\\" + utf8FromWide(buffer.substr(8));
  if (buffer.rfind(L"\\\\?\\", 0) == 0 && buffer.size() >= 6 && buffer[5] == L':') {
    return utf8FromWide(buffer.substr(4));
  }
  return utf8FromWide(buffer);
}

std::string fullPathOf(const std::string& path) {
  const std::wstring wide = wideFromUtf8(path);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return path;
  full.resize(n);
  return utf8FromWide(full);
}

}  // namespace

// Windows follows the links and junctions of the directories on the way itself, and has no rule
// of whose link may be followed where (nothing like POSIX's sticky directories): only a link in
// the last place is resolved here, so that a save writes beside the file it leads to and
// replaces that file, not the link.  A link that leads to nothing is not followed: the file it
// would name is not made (reading where it points would need the link's raw data, which some
// file systems keep to themselves).
int followLinks(const std::string& host, std::string* resolved, std::string* refused,
                bool* kernelLink) {
  NoSystemErrorBox quiet;
  *kernelLink = false;
  const std::string path = host_paths::isAbsolute(host) ? host : fullPathOf(host);
  WIN32_FIND_DATAW entry{};
  DWORD error = 0;
  if (kindOf(path) != PathKind::File || !findEntry(path, &entry, &error) || !isLink(entry)) {
    *resolved = path;
    return 0;
  }
  const HANDLE handle = openForLooking(path);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) return errnoOf(why);
    *refused = path + ": not followed: a symbolic link that leads to nothing";
    return EACCES;
  }
  std::string target = finalPathOf(handle);
  const DWORD why = GetLastError();
  CloseHandle(handle);
  if (target.empty()) return errnoOf(why);
  *resolved = std::move(target);
  return 0;
}

int readSome(int handle, void* data, std::size_t size, std::size_t* got) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD n = 0;
  if (!ReadFile(handleOf(handle), data, want, &n, nullptr)) {
    const DWORD error = GetLastError();
    // The end of a file, or of a pipe whose writer has gone.
    if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) return errnoOf(error);
    n = 0;
  }
  *got = n;
  return 0;
}

int writeAll(int handle, const void* data, std::size_t size, std::size_t* done) {
  const auto* bytes = static_cast<const char*>(data);
  while (*done < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - *done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(handleOf(handle), bytes + *done, want, &n, nullptr)) return lastErrno();
    if (n == 0) return EIO;
    *done += n;
  }
  return 0;
}

std::int64_t seek(int handle, std::int64_t offset, int whence) {
  const DWORD method = whence == SEEK_CUR   ? FILE_CURRENT
                       : whence == SEEK_END ? FILE_END
                                            : FILE_BEGIN;
  LARGE_INTEGER distance{}, at{};
  distance.QuadPart = offset;
  if (!SetFilePointerEx(handleOf(handle), distance, &at, method)) return -1;
  return at.QuadPart;
}

int sync(int handle) {
  if (FlushFileBuffers(handleOf(handle))) return 0;
  const DWORD error = GetLastError();
  // What cannot be flushed (no file system under it) has nothing to report.
  return error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_HANDLE ? 0 : errnoOf(error);
}

int close(int handle) {
  return CloseHandle(handleOf(handle)) ? 0 : lastErrno();
}

int stat(const std::string& path, PathInfo* info) {
  const PathKind kind = kindOf(path);
  if (kind == PathKind::BadName) return ENOENT;
  if (kind == PathKind::Device) {
    *info = PathInfo{};  // something other than a file or a directory
    return 0;
  }
  NoSystemErrorBox quiet;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(apiPath(path).c_str(), GetFileExInfoStandard, &data)) {
    return lastErrno();
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    *info = infoOf(data.dwFileAttributes, sizeOf(data.nFileSizeHigh, data.nFileSizeLow));
    return 0;
  }
  // A link (or another reparse point): what the system opens there.
  const HANDLE handle = openForLooking(path);
  if (handle == INVALID_HANDLE_VALUE) return lastErrno();
  const int error = infoOfHandle(handle, info);
  CloseHandle(handle);
  return error;
}

// A read-only file may not be written.  A file that another program holds open without letting
// others delete it cannot be replaced either (a save renames onto it): asking for the right to
// delete it, as the replacing will, finds that out before anything is written.
int checkWritable(const std::string& path) {
  if (const int refused = refusalOf(path); refused != 0) return refused;
  NoSystemErrorBox quiet;
  const std::wstring wide = apiPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastErrno();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  const HANDLE handle =
      CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastErrno();
  CloseHandle(handle);
  return 0;
}

// Windows follows a link in the last place whatever followLast says (see followLinks).
int openForReading(const std::string& path, bool, int* handle, PathInfo* info) {
  if (const int refused = refusalOf(path); refused != 0) return refused;
  NoSystemErrorBox quiet;
  const HANDLE opened = CreateFileW(
      apiPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return lastErrno();
  // A device reached by another name ("\\.\COM1" as a drive's directory) is never read.
  if (GetFileType(opened) == FILE_TYPE_CHAR) {
    CloseHandle(opened);
    return EACCES;
  }
  if (const int error = infoOfHandle(opened, info); error != 0) {
    CloseHandle(opened);
    return error;
  }
  *handle = numberOf(opened);
  return 0;
}

// A file of a disk never keeps a read waiting for a device.
int makeBlocking(int) {
  return 0;
}

int createNew(const std::string& path, int* handle) {
  if (const int refused = refusalOf(path); refused != 0) return refused;
  NoSystemErrorBox quiet;
  const HANDLE made = CreateFileW(apiPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made == INVALID_HANDLE_VALUE) return lastErrno();
  *handle = numberOf(made);
  return 0;
}

void setPermissions(int handle, unsigned permissions) {
  if ((permissions & kCarriedAttributes) == 0) return;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handleOf(handle), FileBasicInfo, &basic, sizeof basic)) return;
  basic.FileAttributes =
      (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | (permissions & kCarriedAttributes);
  (void)SetFileInformationByHandle(handleOf(handle), FileBasicInfo, &basic, sizeof basic);
}

long processId() {
  return static_cast<long>(GetCurrentProcessId());
}

// The replacing goes to the disk before the call returns (MOVEFILE_WRITE_THROUGH).  A target
// that another program holds open without letting others delete it fails the rename; the
// system says "access denied" for it at times, so the right to delete is asked for to tell the
// two apart (EBUSY: held open).
int renameOver(const std::string& from, const std::string& to) {
  if (const int refused = refusalOf(to); refused != 0) return refused;
  NoSystemErrorBox quiet;
  const std::wstring target = apiPath(to);
  if (MoveFileExW(apiPath(from).c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    const HANDLE probe =
        CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
      return EBUSY;
    }
  }
  return errnoOf(error);
}

int renameNoReplace(const std::string& from, const std::string& to) {
  if (const int refused = refusalOf(to); refused != 0) return refused;
  NoSystemErrorBox quiet;
  return MoveFileExW(apiPath(from).c_str(), apiPath(to).c_str(), MOVEFILE_WRITE_THROUGH)
             ? 0
             : lastErrno();
}

int remove(const std::string& path) {
  if (const int refused = refusalOf(path); refused != 0) return refused;
  NoSystemErrorBox quiet;
  return DeleteFileW(apiPath(path).c_str()) ? 0 : lastErrno();
}

// Nothing to do: a rename with MOVEFILE_WRITE_THROUGH has reached the disk when it returns, the
// directory entry with it (NTFS logs the change of its metadata before it answers), and Windows
// offers no flush of a directory's entries to a program that is not an administrator.
void syncDirectory(const std::string&) {}

int storedName(const std::string& path, std::string* stored) {
  const std::size_t root = host_paths::rootLength(path);
  std::size_t start = path.size();
  while (start > root && !host_paths::isSeparator(path[start - 1])) --start;
  const PathKind kind = kindOf(path);
  if (kind == PathKind::BadName) return ENOENT;
  if (kind == PathKind::Device) {
    *stored = path.substr(start);  // a device is there whatever the directory holds
    return 0;
  }
  NoSystemErrorBox quiet;
  WIN32_FIND_DATAW entry{};
  DWORD error = 0;
  if (!findEntry(path, &entry, &error)) return errnoOf(error);
  *stored = utf8FromWide(entry.cFileName);
  return 0;
}

std::string currentDirectory() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return "";
  std::wstring buffer(needed, L'\0');
  const DWORD n = GetCurrentDirectoryW(needed, buffer.data());
  if (n == 0 || n >= needed) return "";
  buffer.resize(n);
  return utf8FromWide(buffer);
}

std::vector<HostDrive> hostDrives() {
  std::vector<HostDrive> drives;
  const DWORD present = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((present & (1u << i)) == 0) continue;
    HostDrive drive;
    drive.letter = static_cast<char>('A' + i);
    drive.root = std::string{drive.letter, ':', '\\'};
    // The type comes from the drive itself, not from its medium: an empty drive answers too.
    const UINT type = GetDriveTypeW(wideFromUtf8(drive.root).c_str());
    if (type == DRIVE_NO_ROOT_DIR) continue;
    drive.removable = type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
    drives.push_back(std::move(drive));
  }
  return drives;
}

// The system keeps them in its environment ("=D:=D:\work"); asking for the full path of "D:"
// reads them there without going to the drive.
std::vector<std::string> driveDirectories() {
  std::vector<std::string> directories;
  for (const HostDrive& drive : hostDrives()) {
    const std::string full = fullPathOf(std::string{drive.letter, ':'});
    if (host_paths::isAbsolute(full)) directories.push_back(host_paths::normalized(full));
  }
  return directories;
}

int listDirectory(const std::string& directory,
                  const std::function<void(std::string_view name, EntryKind kind)>& each) {
  if (kindOf(directory) != PathKind::File)
    return kindOf(directory) == PathKind::Device ? ENOTDIR : ENOENT;
  NoSystemErrorBox quiet;
  std::string pattern = directory;
  if (pattern.empty() || !host_paths::isSeparator(pattern.back())) pattern.push_back('\\');
  pattern.push_back('*');
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileExW(apiPath(pattern).c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : errnoOf(error);  // an empty root has no entries
  }
  int failure = 0;
  do {
    const std::string name = utf8FromWide(entry.cFileName);
    const bool dots = name == "." || name == "..";
    if (!dots && (entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      continue;
    }
    each(name, isLink(entry)                                              ? EntryKind::Unknown
               : (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory
                                                                          : EntryKind::Regular);
  } while (FindNextFileW(find, &entry));
  if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) failure = errnoOf(error);
  FindClose(find);
  return failure;
}

}  // namespace kvr7::host_files
