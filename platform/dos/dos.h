// DOS file services over the host's files (host_files.h: POSIX or Windows).
//
// Drives map to host directories (KVR7_DRIVES, e.g. "C=/,D=/mnt/usb" or "C=D:\work"; by default
// C: is "/" on POSIX, and on Windows each drive of the system is the DOS drive of its letter; A:
// and B: exist unmapped and are never ready, like empty floppy drives, unless the system has
// them).  Paths are DOS paths with backslashes ("C:\WORK\DATA.HEX", "DATA.HEX", "..\X.S"); they
// are converted at this boundary.
// Text mode reads CR LF as LF and stops at Ctrl-Z, and writes LF as CR LF, as DOS does.
//
// A call that fails on a device condition (read-only medium, drive not ready, I/O error) first
// runs the installed critical-error handler, as DOS runs INT 24h.  Whatever it answers, the call
// still returns its error: a failed read or write is never passed on as done.  Tests inject such
// conditions per host path (injectFault), whole programs through KVR7_DOS_FAULT (see dos.cpp).
// DOS names are CP932 (directory entries too) and match host names without regard to case.
//
// Opens never block: a FIFO or a device is never waited for, and only regular files are read or
// written (a caller may accept streams for reading, as a response file may be one).  A file
// opened for writing is written beside its target under a hidden temporary name and takes the
// target's place only when close() finds every byte on the disk; a write that fails, abandon(), or
// a file dropped without close() leave a file that existed as it was.  Where no file of the name
// existed, what was written is kept under the name either way.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/environment.h"

namespace kvr7 {

enum class FileMode { ReadText, ReadBinary, WriteText, WriteBinary };  // "rt" "rb" "wt" "wb"

// What a file opened for reading may be: a regular file only, or also a FIFO or a device (a
// stream such as a pipe a shell hands over).  Files opened for writing are always regular files.
enum class Accept { RegularFiles, Streams };

// DOS critical-error codes (low byte of DI in INT 24h).
namespace critical {
inline constexpr int kWriteProtected = 0, kUnknownUnit = 1, kDriveNotReady = 2, kUnknownCommand = 3,
                     kCrcError = 4, kBadRequestLength = 5, kSeekError = 6, kUnknownMedia = 7,
                     kSectorNotFound = 8, kPrinterOutOfPaper = 9, kWriteFault = 10, kReadFault = 11,
                     kGeneralFailure = 12, kInvalidDiskChange = 15;
}  // namespace critical

// What the critical-error handler tells DOS to do.
enum class CriticalAnswer { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };
using CriticalErrorHandler = std::function<CriticalAnswer(int criticalCode)>;

// DOS error codes returned by failing calls.
namespace doserr {
inline constexpr int kNone = 0, kFileNotFound = 2, kPathNotFound = 3, kTooManyFiles = 4,
                     kAccessDenied = 5, kInvalidDrive = 15, kWriteProtect = 19, kNotReady = 21,
                     kWriteFault = 29, kReadFault = 30, kGeneralFailure = 31, kDiskFull = 39,
                     kFileExists = 80;
}  // namespace doserr

class Dos;

// Which calls an injected fault meets: every call, opens (and directory searches), reading data,
// writing data, every call that changes the medium (opening for writing, writing, syncing,
// removing, renaming, making directories), or only the sync that makes a closed file's data reach
// the medium (where a removable drive reports a late write error).
enum class FaultOn { Any, Open, Read, Write, Modify, Sync };

// An open file stream (the C library's FILE* as DOS programs use it).
class DosFile {
 public:
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // fgets: reads up to limit - 1 bytes, stopping after a LF; NUL-terminates.  False when nothing
  // could be read (end of file or error).
  bool getLine(char* buffer, int limit);
  // fgetc: the next byte, or -1 at the end or on error.
  int getByte();
  // fread / fwrite: the number of bytes done.
  std::size_t read(void* data, std::size_t size);
  std::size_t write(const void* data, std::size_t size);
  // fputs: false when not all of it was written.
  bool putText(std::string_view text);
  // fseek (SEEK_SET, SEEK_CUR, SEEK_END) and ftell.
  bool seek(std::int64_t offset, int whence);
  std::int64_t tell();
  bool atEnd() const { return eof_; }
  bool hasError() const { return error_; }
  // fclose: makes sure the data reached the disk; a file written replaces its target then.  False
  // when a write, the flush or the replacing failed: the target is not replaced then.
  bool close();
  // Closes a file written without letting it replace its target (a save that failed or was broken
  // off); where no file of the name existed, what was written is kept under the name.  Reading
  // files are simply closed.  The destructor does this for a file not closed.
  void abandon();
  bool isOpen() const { return fd_ >= 0; }

 private:
  friend class Dos;
  DosFile(Dos& dos, int fd, FileMode mode, std::string hostPath);
  bool flushBuffer();
  bool fillBuffer();
  bool deviceFailure(int err, bool writing);
  bool closeDescriptor(bool syncFirst);
  bool replaceTarget();
  void dropWritten();

  Dos& dos_;
  int fd_;
  FileMode mode_;
  std::string hostPath_;     // the file's name on the host (injected faults match it)
  std::string writtenPath_;  // writing: the temporary file beside it
  std::string targetPath_;   // writing: the file it replaces or makes (where a link leads)
  bool targetExisted_ = false;
  std::vector<char> buffer_;
  std::size_t bufferPos_ = 0, bufferLen_ = 0;
  bool eof_ = false, error_ = false, pendingCr_ = false;
};

// True when a file name matches a DOS pattern such as "*.HEX" or "TEST????.*": case does not
// matter (ASCII letters), "*" matches any run of characters, "?" one character or none at the end
// of the name part; the base name and the extension (after the last dot) are matched separately,
// so a pattern without a dot matches only names without an extension.
bool matchesDosPattern(std::string_view name, std::string_view pattern);

struct DirEntry {
  std::string name;  // as the host has it (may be longer than 8.3)
  bool directory = false;
  std::uint64_t size = 0;
};

// What a directory search is to give: every entry, only directories or only files, and at most
// `limit` of them (the first ones in the search's order).  Entries of the other kind and those
// past the limit are only named, never looked up one by one on the host.
struct SearchFilter {
  enum class Kinds { All, Directories, Files };
  Kinds kinds = Kinds::All;
  std::size_t limit = static_cast<std::size_t>(-1);
};

class Dos {
 public:
  // driveMap: KVR7_DRIVES text; dataDirectory: where installed data files are found last.
  Dos(const Environment& env, std::string dataDirectory);

  // fopen.  nullptr on failure, with the DOS error code in *dosError: a directory, and a FIFO or a
  // device unless accepted, give kAccessDenied at once.
  std::unique_ptr<DosFile> open(std::string_view dosPath, FileMode mode, int* dosError = nullptr,
                                Accept accept = Accept::RegularFiles);
  bool removeFile(std::string_view dosPath, int* dosError = nullptr);
  bool renameFile(std::string_view from, std::string_view to, int* dosError = nullptr);
  bool fileExists(std::string_view dosPath);

  // Opens, saves and tests for a file follow a symbolic link only where the kernel lets an open
  // follow it (fs.protected_symlinks): in a sticky directory that everyone may write to, only a
  // link of the user's own or of the directory's owner.  Another link fails as kAccessDenied; a
  // link that leads nowhere makes the file it names, under the same rule.  (Windows has no such
  // rule: see host_files::followLinks.)  The English lines that
  // name each link not followed since the last call ("<host path>: not followed: ..."), and each
  // file a save could not replace because another program holds it open ("<host path>: not
  // replaced: ...", which Windows does), for the program to show after its own report.
  std::vector<std::string> takeLinkRefusals();

  // The search rule: the current directory, then each PATH directory, then the data directory
  // (searched whatever the drives map; see reserveDataDrive).  The DOS path of the first place
  // that holds the file, or nothing.
  std::optional<std::string> searchFile(std::string_view name);

  // Drives: 'A'..'Z'.  Mapped drives and the unmapped A: and B: exist.
  bool driveExists(char drive) const;
  char currentDrive() const { return currentDrive_; }
  bool setCurrentDrive(char drive);
  // "\" or "\WORK\SUB" (no drive, backslashes) for the drive; "" when the drive is not ready.
  std::string currentDirectory(char drive);
  bool changeDirectory(std::string_view dosPath, int* dosError = nullptr);
  // IOCTL 4408h: true when the drive holds removable media (A: and B:, or marked "rem" in the map).
  bool isRemovable(char drive) const;
  // Directory search (findfirst / findnext) with a DOS pattern such as "C:\WORK\*.HEX"; the
  // parent entry ".." is listed as the host lists it.  nullopt with *dosError on failure.
  std::optional<std::vector<DirEntry>> listDirectory(std::string_view dosPattern,
                                                     int* dosError = nullptr,
                                                     SearchFilter filter = {});
  // Entries that directory searches have looked up one by one on the host (stat) so far.
  std::uint64_t searchLookups() const { return searchLookups_; }

  // Host path for a DOS path ("" when the drive is not mapped), and the DOS form of a host path.
  std::string hostPath(std::string_view dosPath) const;
  std::string dosPath(std::string_view hostPath) const;

  void setCriticalErrorHandler(CriticalErrorHandler handler) { handler_ = std::move(handler); }
  // Makes the calls on host paths under prefix that `on` names meet the device condition
  // criticalCode (tests).  dosError: the error the call returns (-1: the one DOS gives for the
  // condition); with criticalCode -1 no handler runs, as for a full disk (doserr::kDiskFull).
  void injectFault(std::string hostPrefix, int criticalCode, FaultOn on = FaultOn::Any,
                   int dosError = -1);
  void clearFaults() { faults_.clear(); }

  // Runs the critical-error handler for code (used by the file calls); returns its answer.
  CriticalAnswer raiseCriticalError(int criticalCode);
  int openFileCount() const { return openFiles_; }

  // Entries of KVR7_DRIVES and KVR7_DOS_FAULT that could not be understood (and were left out),
  // each naming the entry and the reason, for the program to show.
  const std::vector<std::string>& configurationProblems() const { return problems_; }

 private:
  friend class DosFile;
  struct Fault {
    std::string prefix;
    int code;
    FaultOn on;
    int dosError = -1;  // the error the call returns; -1: the one DOS gives for code
  };
  // What DOS knows of a drive.
  struct Drive {
    std::string root;               // host directory; "" unmapped
    bool removable = false;         // IOCTL 4408h
    std::string currentDir = "\\";  // DOS form, "\" at the root
  };
  // What a call does to the host, for matching injected faults.
  enum class Access { OpenRead, OpenWrite, Read, Write, Sync, Change, Search };
  // Where a DOS path lies.
  struct Location {
    char drive = 0;
    std::vector<std::string> parts;  // DOS names (CP932) below the drive's root
    std::string host;                // host path ("" when not reachable)
    int dosError = 0;                // the path cannot be formed (invalid drive, bad name)
    bool notReady = false;           // the drive holds no medium
  };
  static bool faultMeets(FaultOn on, Access access);
  const Fault* findFault(const std::string& hostPath, Access access) const;
  void parseDriveMap();
  void reserveDataDrive();
  std::string dosPathOn(std::string_view hostPath, bool dataDriveToo) const;
  void parseFaults();
  Location locate(std::string_view dosPath) const;
  bool driveReady(char drive) const;
  std::string dosForm(char drive, const std::vector<std::string>& parts) const;
  // Runs a host call (returning 0 or an errno value) the way DOS runs a device call: an injected
  // fault or a device condition goes to the critical-error handler, which may have it retried.
  // Returns 0 or the DOS error code.
  int attempt(const std::string& hostPath, Access access, const std::function<int()>& hostCall);
  int attemptAt(const Location& where, Access access, const std::function<int()>& hostCall);
  // The host side of open (dos_open.cpp): 0 with *file made, or an errno value.
  int openForReading(const std::string& host, FileMode mode, Accept accept,
                     std::unique_ptr<DosFile>* file);
  int openForWriting(const std::string& host, FileMode mode, std::unique_ptr<DosFile>* file);
  // Where host leads with its links followed as takeLinkRefusals says: 0 with *resolved, else an
  // errno value (EACCES for a link not followed, which is noted).  kernelLink: set when a link of
  // /proc (a descriptor's, such as /dev/stdin's) is left in *resolved for the kernel to follow.
  int followLinksNoted(const std::string& host, std::string* resolved, bool* kernelLink = nullptr);
  // Notes that host could not be replaced: another program holds it open (EBUSY).
  void noteHeldOpen(const std::string& host);
  std::optional<std::string> foundInHostDirectory(const std::string& directory,
                                                  std::string_view name, bool dataDriveToo);

  const Environment& env_;
  std::string dataDirectory_;
  char dataDrive_ = 0;  // the data directory's own drive when no mapped drive holds it, else 0
  std::array<Drive, 26> drives_;  // A: to Z:
  char currentDrive_ = 'C';
  CriticalErrorHandler handler_;
  std::vector<Fault> faults_;
  int openFiles_ = 0;
  unsigned writtenFiles_ = 0;  // makes each temporary name of this process its own
  std::uint64_t searchLookups_ = 0;
  std::vector<std::string> problems_;
  std::vector<std::string> linkRefusals_;
};

}  // namespace kvr7
