#include "features/settings_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "features/screen_helpers.h"
#include "link/hex_fields.h"
#include "platform/base/text.h"
#include "platform/terminal/console.h"
#include "screen/help_viewer.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

constexpr int kLineLimit = 255;  // 254 characters and the terminator
constexpr std::size_t kDriveLength = 2;
constexpr std::size_t kDirectoryLength = 79;
constexpr const char* kSettingsName = "KVR7.SET";

// One line without its end, at most 254 characters; the rest of a longer line is passed over so
// that it is not taken as the next line.  nullopt at the end of the file.
std::optional<std::string> nextLine(DosFile& file) {
  char buffer[kLineLimit];
  // A blank line still gives a value, an empty string; nullopt is kept for the end of the file.
  if (!file.getLine(buffer, kLineLimit)) return std::nullopt;
  std::string line(buffer);
  bool ended = !line.empty() && line.back() == '\n';
  // The text read so far lacks its newline when the line was too long or is the file's last. A
  // line of 300 characters keeps its first 254 and the loop drops the other 46; a last line
  // without a newline ends the loop at the failed read and is still returned.
  while (!ended) {
    char rest[kLineLimit];
    if (!file.getLine(rest, kLineLimit)) break;
    const std::size_t length = std::strlen(rest);
    ended = length > 0 && rest[length - 1] == '\n';
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// strtok over one line: each call takes the next field up to one of the delimiters.
class FieldReader {
 public:
  explicit FieldReader(std::string line) : line_(std::move(line)) {}
  std::optional<std::string> next(const char* delims) {
    while (pos_ < line_.size() && std::strchr(delims, line_[pos_]) != nullptr) ++pos_;
    if (pos_ >= line_.size()) return std::nullopt;
    std::size_t end = pos_;
    while (end < line_.size() && std::strchr(delims, line_[end]) == nullptr) ++end;
    std::string field = line_.substr(pos_, end - pos_);
    pos_ = end < line_.size() ? end + 1 : end;
    return field;
  }
  // The text up to the next delimiter, which may be empty: a field written empty (a maker the
  // programmer reported as "-") comes back empty instead of the next field taking its place.
  std::optional<std::string> nextExact(char delimiter) {
    if (pos_ > line_.size()) return std::nullopt;
    const std::size_t end = std::min(line_.find(delimiter, pos_), line_.size());
    std::string field = line_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return field;
  }
  // The rest of the line (leading delimiters skipped).
  std::optional<std::string> rest(const char* leading) {
    while (pos_ < line_.size() && std::strchr(leading, line_[pos_]) != nullptr) ++pos_;
    if (pos_ >= line_.size()) return std::nullopt;
    std::string field = line_.substr(pos_);
    pos_ = line_.size();
    return field;
  }

 private:
  std::string line_;
  std::size_t pos_ = 0;
};

// A missing field leaves the target as it was, here and in the two functions below. Text from the
// file is cut to the record's width without splitting a double-byte character.
void takeText(const std::optional<std::string>& field, std::size_t width, std::string& target) {
  if (field) target = cutSjis(*field, width);
}

template <typename T>
void takeDecimal(const std::optional<std::string>& field, T& target) {
  if (field) target = static_cast<T>(decimalField(field->c_str()));
}

void takeHex(const std::optional<std::string>& field, std::uint32_t& target) {
  if (field) target = hexLong(field->c_str(), 5);
}

// Lines 2 to 4 of a file with a device; false when the file ended before line 4.
bool readDevice(DosFile& file, const std::string& line2, SelectedDevice& d, BufferSettings& b) {
  d.selected = 1;
  // The names are split at each ",": any of them may be empty.
  FieldReader names(line2);
  takeText(names.nextExact(','), kMakerNameLength, d.makerName);
  takeText(names.nextExact(','), kDeviceNameLength, d.deviceName);
  takeText(names.nextExact(','), kDeviceTypeLength, d.deviceType);
  if (auto code = names.nextExact('\n'); code && !code->empty()) {
    d.deviceCode = hexByte(code->c_str(), 2);
  }

  const auto line3 = nextLine(file);
  if (!line3) return false;
  FieldReader numbers(*line3);
  takeDecimal(numbers.next(","), d.makerIndex);
  takeDecimal(numbers.next(","), d.deviceIndex);
  takeDecimal(numbers.next(","), d.sizeK);
  takeDecimal(numbers.next(","), d.wordDevice);
  takeDecimal(numbers.rest(","), b.bufferType);

  const auto line4 = nextLine(file);
  if (!line4) return false;
  FieldReader range(*line4);
  takeHex(range.next(","), d.startAddress);
  takeHex(range.next(","), d.endAddress);
  takeHex(range.next(","), d.lastAddress);
  takeDecimal(range.rest(","), d.mode);
  return true;
}

void readDirectories(const std::string& line, std::string& drive, std::string& directory) {
  // Split at the first ",", so that the directory never takes the drive's place; an empty field
  // names no drive or directory and leaves the value as it was.
  FieldReader fields(line);
  const auto driveField = fields.nextExact(',');
  const auto directoryField = fields.nextExact('\n');
  if (driveField && !driveField->empty()) takeText(driveField, kDriveLength, drive);
  if (directoryField && !directoryField->empty()) {
    takeText(directoryField, kDirectoryLength, directory);
  }
}

}  // namespace

bool readSettings(DosFile& file, SettingsRecords records) {
  bool started = false;
  while (!started) {
    const auto line = nextLine(file);
    if (!line) return false;
    // The whole line has to match. Whatever stands before it is skipped, and nothing in the
    // records has changed if the file ends here.
    started = *line == ":START";
  }
  const auto line2 = nextLine(file);
  if (!line2) return true;
  if (!line2->empty() && (*line2)[0] == '-') {
    if (!nextLine(file) || !nextLine(file)) return true;
  } else if (!readDevice(file, *line2, records.device, records.buffer)) {
    // The file ended inside the device lines. That still counts as read, because the start line
    // was found.
    return true;
  }
  const auto line5 = nextLine(file);
  if (!line5) return true;
  records.buffer.bufferStart = hexLong(line5->c_str(), 5);
  const auto line6 = nextLine(file);
  if (!line6) return true;
  readDirectories(*line6, records.directories.loadDrive, records.directories.loadDirectory);
  const auto line7 = nextLine(file);
  if (!line7) return true;
  readDirectories(*line7, records.directories.saveDrive, records.directories.saveDirectory);
  return true;
}

bool writeSettings(DosFile& file, const SelectedDevice& d, const BufferSettings& b,
                   const DialogDirectories& dirs) {
  std::vector<std::string> lines;
  lines.emplace_back(":START\n");
  if (d.selected != 0) {
    lines.push_back(d.makerName + "," + d.deviceName + "," + d.deviceType + "," +
                    format("%X\n", unsigned{d.deviceCode}));
    lines.push_back(format("%d,%d,%d,%x,%x\n", int{d.makerIndex}, int{d.deviceIndex}, int{d.sizeK},
                           unsigned{d.wordDevice}, unsigned{b.bufferType}));
    lines.push_back(format("%lX,%lX,%lX,%d\n", static_cast<unsigned long>(d.startAddress),
                           static_cast<unsigned long>(d.endAddress),
                           static_cast<unsigned long>(d.lastAddress), int{d.mode}));
  } else {
    for (int i = 0; i < 3; ++i) lines.emplace_back("-\n");
  }
  lines.push_back(format("%lX\n", static_cast<unsigned long>(b.bufferStart)));
  lines.push_back(dirs.loadDrive + "," + dirs.loadDirectory + "\n");
  lines.push_back(dirs.saveDrive + "," + dirs.saveDirectory + "\n");
  bool written = true;
  // putText stands first in the condition so that it runs for each line even after one has failed;
  // the other way round, && would skip the rest.
  for (const std::string& line : lines) written = file.putText(line) && written;
  // close is called first so that the file is closed after a failed write too, and its own failure
  // counts as a failed save.
  return file.close() && written;
}

std::string settingsBackupName(const std::string& path) {
  const std::size_t nameStart = path.find_last_of("\\:");
  const std::size_t base = nameStart == std::string::npos ? 0 : nameStart + 1;
  // The search for the dot starts at the file name, so a dot in a directory is not taken for the
  // extension: "C:\A.B\KVR7.SET" becomes "C:\A.B\KVR7.BAK". A name without a dot just gets ".BAK"
  // added.
  const std::size_t dot = path.find('.', base);
  return path.substr(0, dot == std::string::npos ? path.size() : dot) + ".BAK";
}

int loadSettings(Frame& frame) {
  const auto path = frame.dos.searchFile(kSettingsName);
  std::unique_ptr<DosFile> file;
  if (path) file = frame.dos.open(*path, FileMode::ReadText);
  if (!file) {
    frame.diskErrorFlag = 0;
    errorBeep(frame);
    pressAnyKey(frame, MessageId::NoSettings);
    return 0;
  }
  const bool read = readSettings(*file, {frame.device, frame.buffer, frame.directories});
  file->close();
  if (!read) {
    // A file without its start line holds no settings: the user is told instead of believing
    // them loaded.
    frame.diskErrorFlag = 0;
    errorBeep(frame);
    pressAnyKey(frame, MessageId::SettingsUnreadable);
  }
  return read ? 1 : 0;
}

namespace {

// The new file could not be written: the old one is put back and the user is told.
void settingsNotWritten(Frame& frame, const std::string& path, const std::string* backup) {
  frame.diskErrorFlag = 0;
  if (backup != nullptr) {
    frame.dos.removeFile(path);
    frame.dos.renameFile(*backup, path);
  }
  errorBeep(frame);
  pressAnyKey(frame, MessageId::SettingsUnwritable);
}

}  // namespace

void saveSettings(Frame& frame) {
  if (confirm(frame, sjis("書き込みます")) != 1) return;
  const auto found = frame.dos.searchFile(kSettingsName);
  // An existing file is replaced where the search found it; otherwise the bare name puts the new
  // one in the current directory.
  const std::string path = found ? *found : std::string(kSettingsName);
  std::optional<std::string> backup;
  if (found) {
    const std::string backupName = settingsBackupName(path);
    // An earlier backup would make the rename fail. The result is not looked at, since there may
    // be no earlier backup.
    frame.dos.removeFile(backupName);
    if (!frame.dos.renameFile(path, backupName)) {
      // The old file stays where it was; writing over it without a backup could lose it.
      settingsNotWritten(frame, path, nullptr);
      return;
    }
    // Set only once the rename has worked, so the error paths below never try to restore a file
    // that was not moved.
    backup = backupName;
  }
  std::unique_ptr<DosFile> file = frame.dos.open(path, FileMode::WriteText);
  if (!file) {
    settingsNotWritten(frame, path, backup ? &*backup : nullptr);
    return;
  }
  if (!writeSettings(*file, frame.device, frame.buffer, frame.directories) ||
      frame.diskErrorFlag != 0) {
    // The file object is released before settingsNotWritten removes and renames files under the
    // same path.
    file.reset();
    settingsNotWritten(frame, path, backup ? &*backup : nullptr);
  }
}

int statusMenu(Frame& frame) {
  Screen& screen = frame.screen;
  openListWindow(screen, "", 7, 10, 3, 22, kColourWord);
  const std::uint16_t window = screen.windowCount;
  screen.currentWindow = window;
  const std::string entries[2] = {sjis(" ステータス読み込み "), sjis(" ステータス書き込み ")};
  // The null pointer marks the end of the table for putLines.
  const char* table[3] = {entries[0].c_str(), entries[1].c_str(), nullptr};
  putLines(screen, table, 0);
  std::uint16_t i = 0;
  for (;;) {
    putText(screen, window, i, 0, entries[i], attrCursor);
    const int key = readScreenKey(frame);
    putText(screen, window, i, 0, entries[i], attrNormal);
    switch (key) {
      case scan::kUp:
      case keys::kCtrlE:
      case scan::kDown:
      case keys::kCtrlX:
        // With two rows, up and down both lead to the other row: 1 - 0 = 1 and 1 - 1 = 0.
        i = static_cast<std::uint16_t>(1 - i);
        break;
      case keys::kEnter: {
        putText(screen, window, i, 0, entries[i], attrChosen);
        int result = 0;
        if (i == 0) {
          result = loadSettings(frame);
        } else {
          saveSettings(frame);
        }
        // Loading and saving open boxes of their own, so this window is made current again before
        // it is closed. The menu ends after either action, and saving returns 0.
        screen.currentWindow = window;
        closeWindow(screen, window);
        return result;
      }
      case keys::kEsc:
      case keys::kBackspace:
        closeWindow(screen, window);
        return 0;
      case keys::kQuestion:
        // The cursor was taken off right after the key was read; it is drawn again so that the row
        // stays marked while its help page, 60 or 61, is shown.
        putText(screen, window, i, 0, entries[i], attrCursor);
        showHelp(frame, 60 + i);
        screen.currentWindow = window;
        break;
      default:
        break;
    }
  }
}

}  // namespace kvr7
