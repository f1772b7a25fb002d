// The host's file calls DOS stands on: an open file is a host handle (a small integer), and each
// call gives 0 or the host's error as an errno value (<cerrno>), which Dos::attempt maps to the
// DOS error and the critical error the way DOS maps a device's failure.  An interrupted call is
// repeated inside; a file system that cannot sync has nothing to report.  Paths are host paths in
// UTF-8 (host_paths.h tells their form).  POSIX: posix/host_files_posix.cpp; Windows:
// windows/host_files_windows.cpp (the wide calls; a name of a device such as "AUX.HEX" or "NUL"
// is a device there in every directory, and stat tells it as one, so it is never opened).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr7::host_files {

// The error of a drive with no medium in it.
#ifdef ENOMEDIUM
inline constexpr int kNoMedium = ENOMEDIUM;
#else
inline constexpr int kNoMedium = ENODEV;
#endif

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

// What a path names, as stat gives it (links followed).
enum class Kind { Regular, Directory, Other };
struct PathInfo {
  Kind kind = Kind::Other;
  unsigned permissions = 0;  // the host's permission bits, handed back to setPermissions
  std::uint64_t size = 0;
};
// 0 with *info set, or an errno value (ENOENT when nothing is there).
int stat(const std::string& path, PathInfo* info);
// 0 when the user may write the file, else an errno value.
int checkWritable(const std::string& path);
// Where host leads with its symbolic links followed, each only where the host allows following
// it: 0 with *resolved (absolute, free of links; its last part need not exist, so a link that
// leads nowhere resolves to the file it names), else an errno value: EACCES with *refused saying
// which link was not followed and why.  A link the host's kernel alone can follow is left in
// *resolved with *kernelLink set.  On POSIX each link is walked and checked (the sticky-directory
// rule); Windows has no such rule: the system follows the links and junctions of the directories
// itself, and a symbolic link in the last place is resolved to the file it leads to (a save then
// replaces that file and the link stays a link).
int followLinks(const std::string& host, std::string* resolved, std::string* refused,
                bool* kernelLink);
// Opens path for reading without waiting for a device: 0 with *handle and *info (of what was
// opened), or an errno value.  followLast: a link in the last place is followed, else refused.
int openForReading(const std::string& path, bool followLast, int* handle, PathInfo* info);
// Lets each read of handle wait for its bytes: 0 or an errno value.
int makeBlocking(int handle);
// Makes a new file that no other has the name of, for writing: 0 with *handle, EEXIST when the
// name is taken, else an errno value.
int createNew(const std::string& path, int* handle);
// Gives the open file the permissions another file had (best effort; on Windows the hidden and
// system attributes).
void setPermissions(int handle, unsigned permissions);
// A number of this process, for names no other process makes.
long processId();
// Renames from onto to, replacing what is there: 0 or an errno value.
int renameOver(const std::string& from, const std::string& to);
// Renames from to to only where nothing is there: 0 or an errno value.
int renameNoReplace(const std::string& from, const std::string& to);
// Removes the file: 0 or an errno value.
int remove(const std::string& path);
// Makes a rename in directory last through a power loss; a file system that cannot sync a
// directory loses nothing by it.
void syncDirectory(const std::string& directory);

// The name of the directory entry that path names, as the host stores it: its own case where the
// file system does not tell case (Windows, which also gives the long name of a short "8.3" one).
// 0 with *stored (a link too, wherever it leads), ENOENT when nothing has the name, else an errno
// value.
int storedName(const std::string& path, std::string* stored);
// The host's current directory, "/" when it has none.
std::string currentDirectory();

// The drives DOS has where KVR7_DRIVES says nothing: on POSIX C: is the root "/"; on Windows each
// drive of the system is the DOS drive of its letter ("D:").  removable: its media can be taken
// out (a floppy, a card reader, a USB stick, an optical drive).
struct HostDrive {
  char letter = 'C';
  std::string root;
  bool removable = false;
};
std::vector<HostDrive> hostDrives();
// The current directory the host keeps for each of its drives, the current one's too (Windows
// keeps one per drive; POSIX has none of these, only currentDirectory()).
std::vector<std::string> driveDirectories();
// The kind of a directory entry as the directory gives it: Unknown for a link and where the host
// does not tell (a stat says then).
enum class EntryKind { Unknown, Regular, Directory };
// Calls each with the name and kind of every entry of directory, "." and ".." too, in the host's
// order: 0, or an errno value (also when the listing broke off).  Windows leaves out the entries
// marked hidden or system, as a DOS directory search does ("pagefile.sys", "$Recycle.Bin").
int listDirectory(const std::string& directory,
                  const std::function<void(std::string_view name, EntryKind kind)>& each);

}  // namespace kvr7::host_files
