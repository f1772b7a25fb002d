// DOS drives, paths and directory services over the host's file calls.
//
// KVR7_DRIVES maps drive letters to host directories: "C=/,D=/mnt/usb:rem" (":rem" marks a drive
// with removable media; Windows: "C=D:\work").  Unless mapped otherwise C: is "/" on POSIX, and on
// Windows each drive letter of the system is its own; A: and B: exist unmapped and are never
// ready.  A mapped drive whose directory does not exist (a medium not mounted, an empty card
// reader) is not ready.
//
// KVR7_DOS_FAULT makes calls on host paths meet a device condition, so that whole programs can be
// tried against failing media: "<host-path-or-prefix>:<condition>", several separated by ";".
// The path may also be a DOS path ("A:\", "D:\OUT"); on Windows, where the host's paths have drive
// letters too, a path with one is read as a DOS path (the same place unless KVR7_DRIVES maps its
// letter elsewhere).  Conditions:
//   writeprotect  the medium is write-protected (opening for writing, writing, removing, renaming)
//   notready      the drive is not ready (every call)
//   full          the disk is full (writing data)
//   readfault     reading data fails
//   writefault    writing data fails
//   syncfault     the data of a file being closed does not reach the medium (a late write error)
//   ioerror       every call fails with a general failure
#include "platform/dos/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/base/text.h"
#include "platform/dos/host_files.h"
#include "platform/dos/host_paths.h"

namespace kvr7 {
namespace {

// The non-empty items of a list separated by separator (the drive map, the faults, PATH).
std::vector<std::string> splitList(std::string_view list, char separator) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(separator, start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) items.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// How often a call is tried again when the handler keeps answering "retry".
constexpr int kRetryLimit = 8;

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The characters of a CP932 text: one or two bytes each.
std::vector<std::string_view> sjisCharacters(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n =
        (isSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

bool isSeparator(std::string_view ch) {
  return ch == "\\" || ch == "/";
}

// Splits a DOS path (CP932) at its backslashes and slashes; a trail byte 0x5C of a double-byte
// character is not a separator.
std::vector<std::string> splitDosPath(std::string_view path) {
  std::vector<std::string> parts(1);
  for (const std::string_view ch : sjisCharacters(path)) {
    if (isSeparator(ch)) {
      parts.emplace_back();
    } else {
      parts.back().append(ch);
    }
  }
  return parts;
}

// Offset just past the last separator of a DOS path, or 0.
std::size_t afterLastSeparator(std::string_view path) {
  std::size_t at = 0, pos = 0;
  for (const std::string_view ch : sjisCharacters(path)) {
    pos += ch.size();
    if (isSeparator(ch)) at = pos;
  }
  return at;
}

std::string hostName(std::string_view dosName) {
  return isAscii(dosName) ? std::string(dosName) : utf8FromSjis(dosName);
}
std::string dosName(std::string_view hostName) {
  return isAscii(hostName) ? std::string(hostName) : sjis(hostName);
}

std::string joinHost(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || !host_paths::isSeparator(out.back())) out.push_back(host_paths::separator());
  out.append(name);
  return out;
}

bool hasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A name DOS cannot give to a file: wildcards and control characters.
bool isBadName(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return c == '*' || c == '?' || (static_cast<unsigned char>(c) < 0x20);
  });
}

std::string currentHostDirectory() {
  return host_files::currentDirectory();
}

struct HostFailure {
  int critical;  // -1 when the condition is not a device condition
  int dosError;
};

int dosErrorForCritical(int critical) {
  return doserr::kWriteProtect + critical;
}

// The DOS view of a failed host call.
HostFailure classify(int err, bool writing) {
  switch (err) {
    case EROFS:
      return {critical::kWriteProtected, doserr::kWriteProtect};
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case ENXIO:
    case ENODEV:
      return {critical::kDriveNotReady, doserr::kNotReady};
    case EIO:
      return writing ? HostFailure{critical::kWriteFault, doserr::kWriteFault}
                     : HostFailure{critical::kReadFault, doserr::kReadFault};
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      // A full disk is no device condition: DOS writes what fits and the program sees the short
      // write, so no critical error is raised and the caller reports the disk as full.
      return {-1, doserr::kDiskFull};
    case ENOENT:
      return {-1, doserr::kFileNotFound};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return {-1, doserr::kPathNotFound};
    case EMFILE:
    case ENFILE:
      return {-1, doserr::kTooManyFiles};
    case EEXIST:
      return {-1, doserr::kFileExists};
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
    case EXDEV:
      return {-1, doserr::kAccessDenied};
    default:
      return {-1, doserr::kGeneralFailure};
  }
}

bool isDirectory(const std::string& host) {
  host_files::PathInfo info;
  return host_files::stat(host, &info) == 0 && info.kind == host_files::Kind::Directory;
}

void setError(int* dosError, int value) {
  if (dosError != nullptr) *dosError = value;
}

// Matches the characters of a name against a pattern part; "?" also matches nothing once the
// name is used up, as DOS matches it.
bool matchPart(const std::vector<std::string_view>& name, std::size_t n,
               const std::vector<std::string_view>& pattern, std::size_t p) {
  while (p < pattern.size()) {
    if (pattern[p] == "*") {
      for (std::size_t k = n; k <= name.size(); ++k) {
        if (matchPart(name, k, pattern, p + 1)) return true;
      }
      return false;
    }
    if (pattern[p] == "?") {
      if (n < name.size()) ++n;
    } else {
      if (n >= name.size()) return false;
      // Letters of either case are the same; a double-byte character only itself.
      const bool same =
          name[n].size() == 1 ? sameIgnoringCase(name[n], pattern[p]) : name[n] == pattern[p];
      if (!same) return false;
      ++n;
    }
    ++p;
  }
  return n == name.size();
}

// Splits a name into base and extension at its last dot ("." and ".." have no extension).
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
  if (name == "." || name == "..") return {name, {}};
  // The last "." that is a character of its own (not the second byte of a double-byte one).
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < name.size();) {
    if (name[i] == '.') dot = i;
    i += (isSjisLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) ? 2 : 1;
  }
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

bool matchesDosPattern(std::string_view name, std::string_view pattern) {
  const auto [base, ext] = splitExtension(name);
  std::string_view patternBase = pattern, patternExt;
  if (const std::size_t dot = pattern.rfind('.'); dot != std::string_view::npos) {
    patternBase = pattern.substr(0, dot);
    patternExt = pattern.substr(dot + 1);
  }
  // A part that is "*" alone matches any text: the usual patterns cost no splitting.
  const auto partMatches = [](std::string_view part, std::string_view partPattern) {
    if (partPattern == "*") return true;
    if (partPattern.find_first_of("*?") == std::string_view::npos && isAscii(part)) {
      return sameIgnoringCase(part, partPattern);
    }
    return matchPart(sjisCharacters(part), 0, sjisCharacters(partPattern), 0);
  };
  return partMatches(base, patternBase) && partMatches(ext, patternExt);
}

Dos::Dos(const Environment& env, std::string dataDirectory)
    : env_(env), dataDirectory_(std::move(dataDirectory)) {
  parseDriveMap();
  reserveDataDrive();
  // Each drive starts in the directory the host keeps for it, where the drive holds that one
  // (Windows keeps one for each of its drives), and DOS on the drive of the host's working
  // directory.
  for (const std::string& directory : host_files::driveDirectories()) {
    const std::string there = dosPath(directory);
    if (there.size() > 2) drives_[upper(there[0]) - 'A'].currentDir = there.substr(2);
  }
  const std::string here = dosPath(currentHostDirectory());
  if (hasDriveLetter(here)) {
    currentDrive_ = upper(here[0]);
    drives_[currentDrive_ - 'A'].currentDir = here.size() > 2 ? here.substr(2) : "\\";
  }
  parseFaults();
}

void Dos::parseDriveMap() {
  for (const host_files::HostDrive& drive : host_files::hostDrives()) {
    Drive& d = drives_[upper(drive.letter) - 'A'];
    d.root = host_paths::normalized(drive.root);
    d.removable = drive.removable;
  }
  drives_[0].removable = drives_[1].removable = true;
  const std::optional<std::string> map = env_.get("KVR7_DRIVES");
  if (!map) return;
  for (const std::string& entry : splitList(*map, ',')) {
    if (entry.size() < 3 || entry[1] != '=' || !hasDriveLetter(std::string{entry[0], ':'})) {
      problems_.push_back(
          std::string("KVR7_DRIVES: \"").append(entry).append("\" is not LETTER=DIRECTORY"));
      continue;
    }
    std::string root = entry.substr(2);
    bool removable = false;
    if (root.size() > 4 && root.compare(root.size() - 4, 4, ":rem") == 0) {
      removable = true;
      root.resize(root.size() - 4);
    }
    if (!host_paths::isAbsolute(root)) {
      problems_.push_back(std::string("KVR7_DRIVES: \"")
                              .append(entry)
                              .append("\": the directory must be an absolute path"));
      continue;
    }
    const int index = upper(entry[0]) - 'A';
    drives_[index].root = host_paths::normalized(root);
    drives_[index].removable = removable || index < 2;
  }
}

void Dos::parseFaults() {
  const std::optional<std::string> faultList = env_.get("KVR7_DOS_FAULT");
  if (!faultList) return;
  struct Condition {
    const char* name;
    int code;
    FaultOn on;
    int dosError;
  };
  static constexpr Condition kConditions[] = {
      {"writeprotect", critical::kWriteProtected, FaultOn::Modify, -1},
      {"notready", critical::kDriveNotReady, FaultOn::Any, -1},
      {"full", -1, FaultOn::Write, doserr::kDiskFull},
      {"readfault", critical::kReadFault, FaultOn::Read, -1},
      {"writefault", critical::kWriteFault, FaultOn::Write, -1},
      {"syncfault", critical::kWriteFault, FaultOn::Sync, -1},
      {"ioerror", critical::kGeneralFailure, FaultOn::Any, -1},
  };
  for (const std::string& entry : splitList(*faultList, ';')) {
    const std::size_t colon = entry.rfind(':');
    const Condition* found = nullptr;
    if (colon != std::string::npos && colon > 0) {
      for (const Condition& c : kConditions) {
        if (entry.compare(colon + 1, std::string::npos, c.name) == 0) found = &c;
      }
    }
    if (found == nullptr) {
      problems_.push_back("KVR7_DOS_FAULT: \"" + entry + "\" is not PATH:CONDITION");
      continue;
    }
    std::string prefix = entry.substr(0, colon);
    if (hasDriveLetter(prefix)) {
      const Location where = locate(prefix);
      prefix = where.host;
      if (where.dosError != 0 && where.host.empty()) {
        problems_.push_back("KVR7_DOS_FAULT: \"" + entry + "\": no such drive");
        continue;
      }
      if (prefix.empty()) prefix = std::string(1, upper(entry[0])) + ":";
    }
    faults_.push_back(Fault{prefix, found->code, found->on, found->dosError});
  }
}

bool Dos::driveExists(char drive) const {
  const char d = upper(drive);
  if (d < 'A' || d > 'Z' || d == dataDrive_) return false;
  return d == 'A' || d == 'B' || !drives_[d - 'A'].root.empty();
}

// The installed data directory is searched whatever the drives map: when no drive holds it, it
// gets a drive letter of its own (the last one free) that paths found by the search rule use,
// but that no drive list, dialog or change of drive sees.
void Dos::reserveDataDrive() {
  const std::string root = host_paths::normalized(dataDirectory_);
  if (!host_paths::isAbsolute(root) || !dosPath(root).empty()) return;
  for (char d = 'Z'; d > 'B'; --d) {
    if (!drives_[d - 'A'].root.empty()) continue;
    drives_[d - 'A'].root = root;
    dataDrive_ = d;
    return;
  }
}

bool Dos::driveReady(char drive) const {
  const std::string& root = drives_[upper(drive) - 'A'].root;
  return !root.empty() && isDirectory(root);
}

bool Dos::setCurrentDrive(char drive) {
  if (!driveExists(drive)) return false;
  currentDrive_ = upper(drive);
  return true;
}

std::string Dos::currentDirectory(char drive) {
  if (!driveExists(drive) || !driveReady(drive)) return "";
  return drives_[upper(drive) - 'A'].currentDir;
}

bool Dos::isRemovable(char drive) const {
  return driveExists(drive) && drives_[upper(drive) - 'A'].removable;
}

std::string Dos::dosForm(char drive, const std::vector<std::string>& parts) const {
  std::string out{drive, ':'};
  if (parts.empty()) out.push_back('\\');
  for (const std::string& part : parts) {
    out.push_back('\\');
    out.append(part);
  }
  return out;
}

Dos::Location Dos::locate(std::string_view path) const {
  Location where;
  where.drive = currentDrive_;
  if (hasDriveLetter(path)) {
    where.drive = upper(path[0]);
    path.remove_prefix(2);
  }
  if (!driveExists(where.drive) && where.drive != dataDrive_) {
    where.dosError = doserr::kInvalidDrive;
    return where;
  }
  std::vector<std::string> parts;
  const bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  if (!absolute) {
    for (std::string& p : splitDosPath(drives_[where.drive - 'A'].currentDir)) {
      if (!p.empty()) parts.push_back(std::move(p));
    }
  }
  const std::vector<std::string> given = splitDosPath(path);
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& part = given[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) {
        where.dosError = doserr::kPathNotFound;
        return where;
      }
      parts.pop_back();
      continue;
    }
    if (isBadName(part)) {
      where.dosError = i + 1 == given.size() ? doserr::kFileNotFound : doserr::kPathNotFound;
      return where;
    }
    parts.push_back(part);
  }
  if (!driveReady(where.drive)) {
    where.notReady = true;
    where.host = drives_[where.drive - 'A'].root;
    where.parts = std::move(parts);
    return where;
  }
  // Host names differ in case from what is typed: take the host's name when one matches.
  std::string host = drives_[where.drive - 'A'].root;
  for (std::string& part : parts) {
    std::string name = hostName(part);
    std::string candidate = joinHost(host, name);
    if (std::string stored; host_files::storedName(candidate, &stored) == 0) {
      if (stored != name) {  // a file system that does not tell case has it so
        name = std::move(stored);
        part = dosName(name);
        candidate = joinHost(host, name);
      }
    } else {
      std::string best;
      (void)host_files::listDirectory(host, [&](std::string_view entry, host_files::EntryKind) {
        if (sameIgnoringCase(entry, name) && (best.empty() || best > entry)) best = entry;
      });
      if (!best.empty()) {
        name = best;
        part = dosName(best);
        candidate = joinHost(host, name);
      }
    }
    host = std::move(candidate);
  }
  where.host = std::move(host);
  where.parts = std::move(parts);
  return where;
}

std::string Dos::hostPath(std::string_view path) const {
  const Location where = locate(path);
  return where.dosError != 0 || where.notReady ? "" : where.host;
}

std::string Dos::dosPath(std::string_view host) const {
  return dosPathOn(host, false);
}

std::string Dos::dosPathOn(std::string_view host, bool dataDriveToo) const {
  int best = -1;
  std::size_t bestLength = 0;
  for (int i = 0; i < 26; ++i) {
    const std::string& root = drives_[i].root;
    if (root.empty() || !host_paths::beginsWith(host, root)) continue;
    if (!dataDriveToo && 'A' + i == dataDrive_) continue;
    const bool boundary = host_paths::isSeparator(root.back()) || host.size() == root.size() ||
                          host_paths::isSeparator(host[root.size()]);
    if (boundary && (best < 0 || root.size() > bestLength)) {
      best = i;
      bestLength = root.size();
    }
  }
  if (best < 0) return "";
  std::vector<std::string> parts;
  std::string_view rest = host.substr(bestLength);
  while (!rest.empty()) {
    const std::size_t slash = static_cast<std::size_t>(
        std::find_if(rest.begin(), rest.end(), host_paths::isSeparator) - rest.begin());
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(dosName(part));
    if (slash == rest.size()) break;
    rest.remove_prefix(slash + 1);
  }
  return dosForm(static_cast<char>('A' + best), parts);
}

CriticalAnswer Dos::raiseCriticalError(int criticalCode) {
  // Without a handler of the program's own the call simply fails.
  return handler_ ? handler_(criticalCode) : CriticalAnswer::Fail;
}

void Dos::injectFault(std::string hostPrefix, int criticalCode, FaultOn on, int dosError) {
  faults_.push_back(Fault{std::move(hostPrefix), criticalCode, on, dosError});
}

bool Dos::faultMeets(FaultOn on, Access access) {
  switch (on) {
    case FaultOn::Any:
      return true;
    case FaultOn::Open:
      return access == Access::OpenRead || access == Access::OpenWrite || access == Access::Search;
    case FaultOn::Read:
      return access == Access::Read;
    case FaultOn::Write:
      return access == Access::Write;
    case FaultOn::Modify:
      return access == Access::OpenWrite || access == Access::Write || access == Access::Sync ||
             access == Access::Change;
    case FaultOn::Sync:
      return access == Access::Sync;
  }
  return false;
}

const Dos::Fault* Dos::findFault(const std::string& host, Access access) const {
  for (const Fault& f : faults_) {
    if (host_paths::beginsWith(host, f.prefix) && faultMeets(f.on, access)) return &f;
  }
  return nullptr;
}

int Dos::attempt(const std::string& host, Access access, const std::function<int()>& hostCall) {
  const bool writing = access == Access::Write || access == Access::OpenWrite ||
                       access == Access::Sync || access == Access::Change;
  for (int tries = 0;; ++tries) {
    HostFailure failure{-1, 0};
    if (const Fault* f = findFault(host, access)) {
      failure = {f->code, f->dosError >= 0 ? f->dosError : dosErrorForCritical(f->code)};
    } else {
      const int err = hostCall();
      if (err == 0) return doserr::kNone;
      failure = classify(err, writing);
    }
    if (failure.critical < 0) return failure.dosError;
    if (raiseCriticalError(failure.critical) != CriticalAnswer::Retry || tries >= kRetryLimit) {
      return failure.dosError;
    }
  }
}

int Dos::attemptAt(const Location& where, Access access, const std::function<int()>& hostCall) {
  if (where.dosError != 0) return where.dosError;
  if (where.notReady) {
    const std::string key = where.host.empty() ? std::string{where.drive, ':'} : where.host;
    return attempt(key, access, [] { return host_files::kNoMedium; });
  }
  return attempt(where.host, access, hostCall);
}

bool Dos::removeFile(std::string_view path, int* dosError) {
  const Location where = locate(path);
  const int error = attemptAt(where, Access::Change, [&] {
    if (isDirectory(where.host)) return EACCES;  // DOS removes files only
    return host_files::remove(where.host);
  });
  setError(dosError, error);
  return error == doserr::kNone;
}

bool Dos::renameFile(std::string_view from, std::string_view to, int* dosError) {
  const Location source = locate(from);
  const Location target = locate(to);
  int error = target.dosError;
  if (error == 0 && source.dosError == 0 && source.drive != target.drive) {
    error = doserr::kAccessDenied;  // DOS renames within one drive only
  }
  if (error == 0) {
    error = attemptAt(source, Access::Change, [&] {
      if (target.notReady) return host_files::kNoMedium;
      // DOS never replaces an existing file by renaming onto it.
      const int err = host_files::renameNoReplace(source.host, target.host);
      return err == EEXIST ? EACCES : err;
    });
  }
  setError(dosError, error);
  return error == doserr::kNone;
}

std::optional<std::string> Dos::foundInHostDirectory(const std::string& directory,
                                                     std::string_view name, bool dataDriveToo) {
  if (!host_paths::isAbsolute(directory) || !isDirectory(directory)) return std::nullopt;
  const std::string direct = joinHost(directory, hostName(name));
  std::string found;
  const auto isRegular = [](const std::string& host) {
    host_files::PathInfo info;
    return host_files::stat(host, &info) == 0 && info.kind == host_files::Kind::Regular;
  };
  if (isRegular(direct)) {
    // Named as the directory has it, where the file system does not tell case.
    std::string stored;
    found = host_files::storedName(direct, &stored) == 0 ? joinHost(directory, stored) : direct;
  } else {
    (void)host_files::listDirectory(directory, [&](std::string_view entry, host_files::EntryKind) {
      const std::string candidate = joinHost(directory, entry);
      if (sameIgnoringCase(entry, hostName(name)) && isRegular(candidate) &&
          (found.empty() || candidate < found)) {
        found = candidate;
      }
    });
  }
  if (found.empty()) return std::nullopt;
  std::string dos = dosPathOn(found, dataDriveToo);
  if (dos.empty()) return std::nullopt;  // outside every drive: DOS cannot open it
  return dos;
}

std::optional<std::string> Dos::searchFile(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // A name with a drive or a directory is looked for there only.
  if (hasDriveLetter(name) || afterLastSeparator(name) != 0) {
    if (!fileExists(name)) return std::nullopt;
    const Location where = locate(name);
    return dosForm(where.drive, where.parts);
  }
  if (fileExists(name)) {
    const Location where = locate(name);
    return dosForm(where.drive, where.parts);
  }
  if (const std::optional<std::string> path = env_.get("PATH")) {
    // A DOS PATH ("C:\BIN;D:\TOOLS") or the host's ("/usr/bin:/bin", "C:\Windows;C:\bin").
    const host_paths::PathList form = host_paths::pathListForm(*path);
    for (const std::string& directory : splitList(*path, form.separator)) {
      std::optional<std::string> found;
      if (form.dosDirectories) {
        std::string candidate = directory;
        if (afterLastSeparator(candidate) != candidate.size()) candidate.push_back('\\');
        candidate.append(name);
        if (fileExists(candidate)) {
          const Location where = locate(candidate);
          found = dosForm(where.drive, where.parts);
        }
      } else {
        found = foundInHostDirectory(host_paths::normalized(directory), name, false);
      }
      if (found) return found;
    }
  }
  return foundInHostDirectory(host_paths::normalized(dataDirectory_), name, true);
}

bool Dos::changeDirectory(std::string_view path, int* dosError) {
  if (path.empty()) {
    setError(dosError, doserr::kPathNotFound);
    return false;
  }
  const Location where = locate(path);
  int error = attemptAt(where, Access::Search, [&] {
    host_files::PathInfo info;
    if (const int err = host_files::stat(where.host, &info); err != 0) return err;
    return info.kind == host_files::Kind::Directory ? 0 : ENOTDIR;
  });
  if (error == doserr::kFileNotFound) error = doserr::kPathNotFound;
  setError(dosError, error);
  if (error != doserr::kNone) return false;
  drives_[where.drive - 'A'].currentDir = dosForm(where.drive, where.parts).substr(2);
  return true;
}

std::optional<std::vector<DirEntry>> Dos::listDirectory(std::string_view dosPattern, int* dosError,
                                                        SearchFilter filter) {
  std::size_t split = afterLastSeparator(dosPattern);
  if (split == 0 && hasDriveLetter(dosPattern)) split = 2;
  const std::string_view directoryPart = dosPattern.substr(0, split);
  std::string_view pattern = dosPattern.substr(split);
  if (pattern.empty()) pattern = "*.*";
  const Location where = locate(directoryPart);
  // The names first (readdir alone); the host is asked about an entry only when the search
  // keeps it, so a large directory costs little more than its names.
  struct Named {
    std::string dos, key, host;
    int rank;  // "." and ".." first, as DOS keeps them
    host_files::EntryKind type;
  };
  std::vector<Named> named;
  const int error = attemptAt(where, Access::Search, [&] {
    return host_files::listDirectory(
        where.host, [&](std::string_view name, host_files::EntryKind type) {
          const bool dots = name == "." || name == "..";
          // The root has no dot entries; other names beginning with a dot are hidden files.
          if ((dots && where.parts.empty()) || (!dots && name[0] == '.')) return;
          std::string dos = dosName(name);
          if (!matchesDosPattern(dos, pattern)) return;
          std::string key = dos;
          std::transform(key.begin(), key.end(), key.begin(), upper);
          const int rank = name == "." ? 0 : name == ".." ? 1 : 2;
          named.push_back({std::move(dos), std::move(key), std::string(name), rank, type});
        });
  });
  if (error == doserr::kFileNotFound) {
    setError(dosError, doserr::kPathNotFound);
    return std::nullopt;
  }
  setError(dosError, error);
  if (error != doserr::kNone) return std::nullopt;
  using Kinds = SearchFilter::Kinds;
  // The kind from the directory entry where the host gives it; links and unknown kinds are looked
  // up below (a link counts as what it points to, and a broken one is left out).
  const auto unwanted = [&filter](const Named& n) {
    return (filter.kinds == Kinds::Directories && n.type == host_files::EntryKind::Regular) ||
           (filter.kinds == Kinds::Files && n.type == host_files::EntryKind::Directory);
  };
  std::vector<const Named*> order;
  order.reserve(named.size());
  for (const Named& n : named) {
    if (!unwanted(n)) order.push_back(&n);
  }
  // By name, whatever order the host keeps; only as far as the search can give entries.
  const auto byName = [](const Named* a, const Named* b) {
    if (a->rank != b->rank) return a->rank < b->rank;
    return a->key != b->key ? a->key < b->key : a->dos < b->dos;
  };
  std::size_t sorted = order.size();
  const bool everyOneKnown = std::all_of(order.begin(), order.end(), [](const Named* n) {
    return n->type != host_files::EntryKind::Unknown;
  });
  if (everyOneKnown && filter.limit < order.size()) {
    sorted = filter.limit;
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(sorted),
                      order.end(), byName);
  } else {
    std::sort(order.begin(), order.end(), byName);
  }
  std::vector<DirEntry> entries;
  for (std::size_t i = 0; i < sorted && entries.size() < filter.limit; ++i) {
    const Named& n = *order[i];
    const bool known =
        n.type == host_files::EntryKind::Directory || n.type == host_files::EntryKind::Regular;
    bool directory = n.type == host_files::EntryKind::Directory;
    host_files::PathInfo info;
    if (!known || !directory) {
      ++searchLookups_;
      if (host_files::stat(joinHost(where.host, n.host), &info) != 0) continue;  // a broken link
      directory = info.kind == host_files::Kind::Directory;
    }
    if ((filter.kinds == Kinds::Directories && !directory) ||
        (filter.kinds == Kinds::Files && directory)) {
      continue;
    }
    entries.push_back({n.dos, directory, directory ? 0 : info.size});
  }
  return entries;
}

}  // namespace kvr7
