#include "features/file_selector.h"

#include <algorithm>

#include "features/screen_helpers.h"
#include "platform/base/text.h"
#include "platform/terminal/console.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

// Counts directory entries only; the drive-change line takes one more row above them.
constexpr std::size_t kShownEntries = 17;

// ".HEX", ".S" or ".*": the dialogs' name pattern without its "*".
const char* defaultExtension(ImageKind kind) {
  return kindNamePattern(kind) + 1;
}

// Base name and extension (with its dot) at the last "."; ".HEX" has an empty base name.
void splitName(const std::string& name, std::string& base, std::string& extension) {
  // Splits at the last dot, so "A.B.HEX" gives "A.B" and ".HEX".
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) {
    base = name;
    extension.clear();
  } else {
    base = name.substr(0, dot);
    extension = name.substr(dot);
  }
}

// The open test of a chosen name; a failure is reported unless the critical-error handler has
// reported it already.
bool canOpen(Frame& frame, const std::string& path) {
  std::unique_ptr<DosFile> file = frame.dos.open(path, FileMode::ReadBinary);
  if (file) {
    file->close();
    return true;
  }
  if (frame.diskErrorFlag != 0) {
    frame.diskErrorFlag = 0;
  } else {
    showResult(frame, result::kFileError);
  }
  return false;
}

// The searches, asking only for the kind and the number of entries the table can still take:
// nullopt when the search failed, with *critical set after a critical error, else the DOS error
// in *failure (the first one only).
std::optional<std::vector<DirEntry>> search(Frame& frame, const std::string& pattern,
                                            SearchFilter filter, bool* critical, int* failure) {
  int error = 0;
  auto found = frame.dos.listDirectory(pattern, &error, filter);
  if (!found && frame.diskErrorFlag != 0) {
    frame.diskErrorFlag = 0;
    *critical = true;
  } else if (!found && *failure == 0) {
    *failure = error != 0 ? error : doserr::kAccessDenied;
  }
  return found;
}

// Rebuild means drive or directory changed and the list must be read again; Stay keeps the window
// and its cursor as they are.
enum class ListOutcome { Chosen, Left, Rebuild, Stay };

struct FileListWindow {
  Frame& frame;
  std::string& drive;
  std::string& directory;
  std::string& fileName;
  const std::string& extension;
  std::vector<FileEntry> entries;
  std::uint16_t window = 0;
  // Entries visible at once; the window has rows 0 to shown, one more than this.
  std::size_t shown = 0;
  std::size_t item = 0;
  std::size_t topItem = 0;  // the item on the window's row 0

  Screen& screen() { return frame.screen; }
  std::size_t count() const { return entries.size(); }

  std::string itemText(std::size_t i) const {
    return i == 0 ? sjis("---ﾄﾞﾗｲﾌﾞ変更--- ") : fileListRow(entries[i - 1]);
  }
  std::uint16_t rowOf(std::size_t i) const { return static_cast<std::uint16_t>(i - topItem); }

  void drawItem(std::uint8_t attribute) {
    // The text is read back from the screen, so the item must already be drawn in its row before
    // its colour is changed.
    const std::string text = getText(screen(), window, rowOf(item));
    if (attribute != attrNormal) frame.link.pc.clock().waitMs(1);
    putText(screen(), window, rowOf(item), 0, text, attribute);
  }

  void open(const std::string& pattern) {
    // With 40 entries, 17 are shown and rows 0 to 17 hold items 0 to 17; with none, only the
    // drive-change line appears.
    shown = std::min(count(), kShownEntries);
    openListWindow(screen(), pattern, 48, 1, static_cast<std::uint16_t>(shown + 2), 30,
                   kColourWord);
    window = screen().windowCount;
    screen().currentWindow = window;
    for (std::size_t i = 0; i <= shown; ++i)
      putLine(screen(), static_cast<std::uint16_t>(i), itemText(i));
    item = 0;
    topItem = 0;
  }
  void close() {
    closeWindow(screen(), window);
    // Relies on the caller's window having the number just below this one.
    screen().currentWindow = static_cast<std::uint16_t>(window - 1);
  }

  // Stops at the first item without wrapping. The old row is set to normal before item changes,
  // since drawItem() works on the current item.
  void up() {
    if (item == 0) return;
    drawItem(attrNormal);
    --item;
    if (item < topItem) {
      scrollWindow(screen(), -1);
      --topItem;
      putLine(screen(), 0, itemText(item));
    }
  }
  void down() {
    if (item >= count()) return;
    drawItem(attrNormal);
    ++item;
    // With 40 entries, moving from item 17 to 18 gives 18 - 0 > 17: the window scrolls, topItem
    // becomes 1 and item 18 is written in row 17.
    if (item - topItem > shown) {
      scrollWindow(screen(), 1);
      ++topItem;
      putLine(screen(), static_cast<std::uint16_t>(shown), itemText(item));
    }
  }

  ListOutcome enter() {
    if (item == 0) {
      // Leaving the drive list with ESC keeps the list as it is.
      if (!chooseDrive()) return ListOutcome::Stay;
      directory = "\\";
      return ListOutcome::Rebuild;
    }
    const FileEntry& entry = entries[item - 1];
    if (entry.kind == kParentEntry) {
      directory = parentDirectory(directory);
      return ListOutcome::Rebuild;
    }
    if (entry.kind == kSubdirectoryEntry) {
      // A directory too deep for the dialogs' directory text is not entered; the user is told,
      // as for any name that cannot be used.
      if (directory.size() + entry.name.size() <= kDirectoryTextLength) {
        directory += entry.name;
        return ListOutcome::Rebuild;
      }
      showResult(frame, result::kFileError);
      screen().currentWindow = window;
      return ListOutcome::Stay;
    }
    fileName = entry.name;
    return canOpen(frame, drive + directory + fileName) ? ListOutcome::Chosen : ListOutcome::Left;
  }

  bool chooseDrive();
};

bool FileListWindow::chooseDrive() {
  const int drives = countDrives(frame.dos);
  // With no drive to offer no window is opened, and the caller treats this like ESC.
  if (drives <= 0) return false;
  const std::uint16_t remembered = screen().currentWindow;
  openListWindow(screen(), "", 49, 7, static_cast<std::uint16_t>(drives + 1), 5, kColourWord);
  const std::uint16_t list = screen().windowCount;
  screen().currentWindow = list;
  for (int d = 0; d < drives; ++d) {
    putLine(screen(), static_cast<std::uint16_t>(d), std::string(1, static_cast<char>('A' + d)));
  }
  // Starts on the current drive, "C:" giving row 2; an empty text or a letter outside the list
  // starts on row 0. The cast keeps toupper() defined for characters above 127.
  int row = drive.empty() ? 0 : std::toupper(static_cast<unsigned char>(drive[0])) - 'A';
  if (row < 0 || row >= drives) row = 0;
  // Captures row by reference, so it must be called once before row changes and once after.
  auto draw = [&](std::uint8_t attribute) {
    const auto r = static_cast<std::uint16_t>(row);
    putText(screen(), list, r, 0, getText(screen(), list, r), attribute);
  };
  draw(attrCursor);
  // Remains -1 when the list is left with ESC or backspace, and the drive is then not touched.
  int chosen = -1;
  for (;;) {
    const int key = readScreenKey(frame);
    if (key == scan::kUp || key == keys::kCtrlE || key == scan::kDown || key == keys::kCtrlX) {
      draw(attrNormal);
      const bool upward = key == scan::kUp || key == keys::kCtrlE;
      row = upward ? (row == 0 ? drives - 1 : row - 1) : (row == drives - 1 ? 0 : row + 1);
      draw(attrCursor);
    } else if (key == keys::kEnter) {
      chosen = row;
      break;
    } else if (key == keys::kEsc || key == keys::kBackspace) {
      break;
    }
  }
  closeWindow(screen(), list);
  screen().currentWindow = remembered;
  if (chosen < 0) return false;
  drive = std::string(1, static_cast<char>('A' + chosen)) + ":";
  return true;
}

// A directory that could not be searched (not a device condition, which the critical-error
// handler has reported): the user is told, in the words DOS gives for a missing unit or a read
// fault.
void reportUnreadableDirectory(Frame& frame, int dosError) {
  const bool gone = dosError == doserr::kPathNotFound || dosError == doserr::kFileNotFound;
  const std::uint16_t remembered = frame.screen.currentWindow;
  errorBeep(frame);
  pressAnyKey(frame, gone ? MessageId::NoDrive : MessageId::ReadFault);
  frame.screen.currentWindow = remembered;
}

// The list for the pattern until a file is chosen or the list is left.
bool runFileList(Frame& frame, std::string& drive, std::string& directory, std::string& fileName,
                 const std::string& base, const std::string& extension) {
  // Where the last list could be shown: a directory moved to that cannot be read is said and
  // left again for it.
  std::string shownDrive, shownDirectory;
  for (;;) {
    FileListWindow w{frame, drive, directory, fileName, extension, {}};
    int searchError = 0;
    buildFileList(frame, drive, directory, extension, w.entries, &searchError);
    if (searchError != 0) {
      reportUnreadableDirectory(frame, searchError);
      if (!shownDirectory.empty() && (drive != shownDrive || directory != shownDirectory)) {
        drive = shownDrive;
        directory = shownDirectory;
        continue;
      }
    }
    shownDrive = drive;
    shownDirectory = directory;
    w.open(drive + directory + base + extension);
    ListOutcome outcome = ListOutcome::Left;
    bool decided = false;
    while (!decided) {
      w.drawItem(attrCursor);
      frame.link.pc.clock().waitMs(1);
      const int key = readScreenKey(frame);
      switch (key) {
        case scan::kUp:
        case keys::kCtrlE:
          w.up();
          break;
        case scan::kDown:
        case keys::kCtrlX:
          w.down();
          break;
        case keys::kEnter:
          outcome = w.enter();
          decided = outcome != ListOutcome::Stay;
          break;
        case keys::kEsc:
        case keys::kBackspace:
          outcome = ListOutcome::Left;
          decided = true;
          break;
        default:
          break;
      }
    }
    w.close();
    if (outcome == ListOutcome::Chosen) return true;
    if (outcome == ListOutcome::Left) return false;
  }
}

}  // namespace

int buildFileList(Frame& frame, const std::string& drive, const std::string& directory,
                  const std::string& extension, std::vector<FileEntry>& list, int* searchError) {
  list.clear();
  bool critical = false;
  int failure = 0;
  const std::string where = drive + directory;
  // Room for "." too, which the search gives and the table leaves out.
  const SearchFilter directories{SearchFilter::Kinds::Directories, kFileListSize + 1};
  if (auto found = search(frame, where + "*.*", directories, &critical, &failure)) {
    for (const DirEntry& e : *found) {
      if (list.size() >= kFileListSize) break;
      if (!e.directory) continue;
      if (e.name == "..") {
        list.push_back({"..", 0, kParentEntry});
      } else if (e.name.empty() || e.name[0] != '.') {
        list.push_back({e.name + "\\", 0, kSubdirectoryEntry});
      }
    }
  }
  const SearchFilter files{SearchFilter::Kinds::Files, kFileListSize - list.size()};
  if (auto found = search(frame, where + "*" + extension, files, &critical, &failure)) {
    for (const DirEntry& e : *found) {
      if (list.size() >= kFileListSize) break;
      if (e.directory) continue;
      const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(e.size, 0xFFFFFFFFu));
      list.push_back({e.name, size, kFileEntry});
    }
  }
  if (searchError != nullptr) *searchError = critical ? 0 : failure;
  return critical ? -1 : static_cast<int>(list.size());
}

std::string fileListRow(const FileEntry& entry) {
  if (entry.kind == kParentEntry) return format(" %-12s %8s", "\\..", "<DIR>");
  if (entry.kind == kSubdirectoryEntry) {
    std::string name = entry.name;
    // The limit of 12 includes the backslash; a longer name keeps 10 bytes at most and ends in
    // "~\" to show that it was cut.
    if (name.size() > 12) name = cutSjis(name, 10) + "~\\";
    return " " + fitSjis(name, 12) + format(" %8s", "<DIR>");
  }
  std::string base, extension;
  splitName(entry.name, base, extension);
  std::string shown;
  if (base.size() <= 8 && extension.size() <= 4) {
    // Lines the extensions up on the right: "PROG.S" becomes PROG padded to 8, two blanks and
    // ".S", 12 columns in all. The test above keeps 4 - extension.size() from going below zero.
    shown = fitSjis(base, 8) + std::string(4 - extension.size(), ' ') + extension;
  } else {
    shown = fitSjis(cutSjis(entry.name, 11) + "~", 12);
  }
  return " " + shown + format(" %8ld", static_cast<long>(entry.size));
}

// Stops at the first letter without a drive, so A, B and D count as 2.
int countDrives(Dos& dos) {
  int n = 0;
  while (n < 26 && dos.driveExists(static_cast<char>('A' + n))) ++n;
  return n;
}

std::string parentDirectory(const std::string& directory) {
  if (directory.size() < 2) return "\\";
  // Starting two from the end skips the closing backslash: "\A\B\" is searched from index 3, finds
  // index 2 and gives "\A\". Shorter texts returned above, so the subtraction cannot wrap.
  const std::size_t last = directory.find_last_of('\\', directory.size() - 2);
  return last == std::string::npos ? std::string("\\") : directory.substr(0, last + 1);
}

bool selectFile(Frame& frame, std::string& drive, std::string& directory, std::string& fileName,
                ImageKind kind) {
  std::string typed = fileName;
  // Any path typed with the name is dropped; the drive and directory arguments decide the place.
  const std::size_t separator = typed.find_last_of("\\:");
  if (separator != std::string::npos) typed = typed.substr(separator + 1);
  std::string base, extension;
  splitName(typed, base, extension);
  // For the HEX kind "PROG" becomes "PROG.HEX", and an empty text becomes "*.HEX" with the next
  // line.
  if (extension.empty()) extension = defaultExtension(kind);
  if (base.empty()) base = "*";
  if (base.find('*') == std::string::npos) {
    // On failure the caller's fileName is left as it was.
    if (!canOpen(frame, drive + directory + base + extension)) return false;
    fileName = base + extension;
    return true;
  }
  return runFileList(frame, drive, directory, fileName, base, extension);
}

}  // namespace kvr7
