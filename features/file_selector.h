// The file selector of the load and save dialogs: a typed name is tested at once; a name with "*"
// (or none) opens a list of the matching files and the subdirectories, through which the user
// moves to other directories and drives and picks a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/block_transfer.h"
#include "screen/frame.h"

namespace kvr7 {

inline constexpr std::size_t kFileListSize = 100;
// Longest directory text the dialogs keep (it begins and ends with a backslash).
inline constexpr std::size_t kDirectoryTextLength = 79;

enum FileEntryKind : std::uint16_t { kFileEntry = 0, kParentEntry = 1, kSubdirectoryEntry = 2 };

struct FileEntry {
  std::string name;  // the whole DOS name; a subdirectory's ends in a backslash
  std::uint32_t size = 0;
  std::uint16_t kind = kFileEntry;
};

// The directories, then the files matching "*" + extension, in the order DOS finds them; at
// most kFileListSize entries (the first ones are kept; nothing past them is looked up).  -1 after
// a critical error.  *searchError: the DOS error of a search that failed otherwise (the
// directory cannot be read or is gone), else 0.
int buildFileList(Frame& frame, const std::string& drive, const std::string& directory,
                  const std::string& extension, std::vector<FileEntry>& list,
                  int* searchError = nullptr);
// The row of the list window for an entry: 12 columns of name (a longer name is shortened with
// "~" so that the sizes stay aligned), then the size or <DIR>.
std::string fileListRow(const FileEntry& entry);
// Drives 1, 2, 3, ... up to the first one DOS does not know.
int countDrives(Dos& dos);
// The directory one level up ("\A\B\" -> "\A\"; the root stays the root).
std::string parentDirectory(const std::string& directory);

// True when a file was chosen (fileName then holds its name and extension); drive and directory
// are written back in every case.
bool selectFile(Frame& frame, std::string& drive, std::string& directory, std::string& fileName,
                ImageKind kind);

}  // namespace kvr7
