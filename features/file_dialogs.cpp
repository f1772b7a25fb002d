#include "features/file_dialogs.h"

#include <array>

#include "features/file_selector.h"
#include "features/screen_helpers.h"
#include "image/block_transfer.h"
#include "platform/base/text.h"
#include "screen/help_viewer.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

// Five hex digits can spell up to FFFFF, so the save fields cap what is typed at this value.
constexpr std::uint32_t kHighestAddress = 0x7FFFF;
// select() cuts the name to this length and fileName() repeats the same cut to compare, so both
// must use one constant.
constexpr std::size_t kNameLength = 30;

// The keys that make start() and end() take over the typed address; after others, ESC aside, the
// same field is edited again.
bool endsField(std::uint16_t key) {
  return key == enginekey::kEnter || key == enginekey::kUp || key == enginekey::kDown;
}

// What a dialog works on: its window, the drive and directory copies and the name field.
struct FileDialog {
  Frame& frame;
  ImageKind kind;
  std::uint16_t column;  // where the values stand
  std::uint16_t window = 0;
  // Copies, so leaving the dialog without a transfer does not touch the frame's directories.
  std::string drive, directory, name;
  // The whole name the selector chose: the field shows at most 30 characters of it.
  std::string chosenName;

  Screen& screen() { return frame.screen; }
  // editLine() and placeCursor() are given no window and act on the current one. The selector and
  // message boxes may leave another one current, so this is called again after them.
  void current() { screen().currentWindow = window; }

  void open(std::uint16_t top, std::uint16_t rows, std::uint16_t columns) {
    openWindow(screen(), "", 4, top, rows, columns, kColourWord);
    window = screen().windowCount;
    current();
  }
  void close() {
    current();
    closeWindow(screen(), window);
  }
  void value(std::uint16_t row, const std::string& text) {
    putText(screen(), window, row, column, text, attrNormal);
  }
  void showPlace() {
    current();
    value(0, drive);
    placeCursor(screen(), column, 1);
    value(1, directory);
  }
  bool select() {
    std::string typed = name;
    const bool chosen = selectFile(frame, drive, directory, typed, kind);
    current();
    if (chosen) {
      chosenName = typed;
      name = cutSjis(typed, kNameLength);
    }
    showPlace();
    return chosen;
  }
  // The file name to open: the selector's whole name while the field shows it unchanged.
  std::string fileName() const {
    return !chosenName.empty() && name == cutSjis(chosenName, kNameLength) ? chosenName : name;
  }
  std::uint16_t edit(std::uint16_t row, std::string& text, std::size_t length) {
    current();
    return editLine(screen(), column, row, text, length);
  }
  bool confirmed(const char* question) {
    const int yes = confirm(frame, sjis(question));
    current();
    return yes == 1;
  }
  void result(ResultCode r) {
    showResult(frame, r);
    current();
  }
  ResultCode resync() { return resynchronise(frame.link, frame.device, frame.buffer, false); }
};

enum class LoadStep { Name, Offset, Confirm };

}  // namespace

// Tests by opening, so a file that is present but cannot be read also gives 0.
int fileExists(Frame& frame, const std::string& path) {
  std::unique_ptr<DosFile> file = frame.dos.open(path, FileMode::ReadBinary);
  if (!file) return 0;
  file->close();
  return 1;
}

int validFileName(const std::string& text) {
  if (text.size() > 12) return 0;
  // Wildcards too: DOS creates no file of such a name, and neither may the host.
  if (text.find_first_of("\\: *?") != std::string::npos) return 0;
  // The first dot splits the name, so everything behind it counts as extension: "A.B.C" passes
  // with the three characters "B.C", while ".HEX" fails for its empty base.
  const std::size_t dot = text.find('.');
  const std::size_t baseLength = dot == std::string::npos ? text.size() : dot;
  if (baseLength < 1 || baseLength > 10) return 0;
  if (dot != std::string::npos && text.size() - dot - 1 > 3) return 0;
  return 1;
}

void loadDialog(Frame& frame, std::uint16_t top, ImageKind kind) {
  FileDialog d{frame, kind, 14, 0, {}, {}, {}, {}};
  d.open(top, 5, 44);
  Screen& screen = frame.screen;
  putLine(screen, 0, sjis(" ﾄﾞﾗｲﾌﾞ   = "));
  putLine(screen, 1, sjis(" ﾃﾞｨﾚｸﾄﾘ  = "));
  putLine(screen, 2, sjis(" ﾌｧｲﾙ名    >"));
  putLine(screen, 3, sjis(" ｵﾌｾｯﾄｱﾄﾞﾚｽ>"));
  d.drive = frame.directories.loadDrive;
  d.directory = frame.directories.loadDirectory;
  std::uint32_t offset = 0;
  d.value(3, offset8(offset));
  d.name = kindNamePattern(kind);
  bool chosen = d.select();
  d.value(2, d.name);
  LoadStep step = LoadStep::Name;
  for (;;) {
    if (step == LoadStep::Name) {
      const std::uint16_t key = d.edit(2, d.name, kNameLength);
      if (key == enginekey::kEsc) break;
      if (key == enginekey::kEnter) {
        if (chosen && !d.name.empty()) {
          step = LoadStep::Confirm;
        } else {
          chosen = d.select() || chosen;
          d.value(2, d.name);
        }
      } else if (key == enginekey::kDown) {
        step = LoadStep::Offset;
      }
      continue;
    }
    if (step == LoadStep::Offset) {
      std::string text = offset8(offset);
      const std::uint16_t key = d.edit(3, text, 8);
      if (key == enginekey::kEsc) break;
      if (key == enginekey::kEnter || key == enginekey::kUp) {
        if (validHexField(text, 8)) offset = hexFieldValue(text, 8);
        d.value(3, offset8(offset));
        step = key == enginekey::kEnter && chosen ? LoadStep::Confirm : LoadStep::Name;
      } else {
        step = LoadStep::Confirm;
      }
      continue;
    }
    step = LoadStep::Name;
    if (!d.confirmed("よろしいですか？")) continue;
    if (const ResultCode r = d.resync(); r != result::kOk) {
      d.result(r);
      continue;
    }
    std::unique_ptr<DosFile> file =
        frame.dos.open(d.drive + d.directory + d.fileName(), loadFileMode(kind));
    if (!file) {
      if (frame.diskErrorFlag != 0) {
        frame.diskErrorFlag = 0;
      } else {
        d.result(result::kFileError);
      }
      continue;
    }
    showStatus(frame, 1);
    d.current();
    showProgress(frame, 1);
    ResultCode r = d.resync();
    if (r == result::kOk) {
      r = loadImage(frame.link, kind, *file, offset);
    } else {
      file->close();
    }
    showProgress(frame, 0);
    // A read that failed on the disk is never reported as done.
    if (r == result::kOk && frame.diskErrorFlag != 0) r = result::kFileError;
    frame.diskErrorFlag = 0;
    d.result(r);
    frame.directories.loadDrive = d.drive;
    frame.directories.loadDirectory = d.directory;
    break;
  }
  d.close();
}

namespace {

// Each SaveFields method handles one edit of its field and returns the step to run next; Close
// ends the loop in saveDialog().
enum class SaveStep { Name, Start, End, Offset, Confirm, Close };

struct SaveFields {
  FileDialog& d;
  SaveRange& save;
  bool records;  // H and S have the offset row
  bool chosen = false;
  bool startKnown = false, endKnown = false;
  std::string startText, endText, offsetText;

  bool ready() const { return chosen && startKnown && endKnown; }

  SaveStep name() {
    const std::uint16_t key = d.edit(2, d.name, kNameLength);
    d.frame.link.pc.clock().waitMs(1);
    if (key == enginekey::kEsc) return SaveStep::Close;
    if ((key == enginekey::kEnter || key == enginekey::kDown) && !d.name.empty() &&
        d.name[0] != '*') {
      const bool fromSelector = !d.chosenName.empty() && d.fileName() == d.chosenName;
      if (!fromSelector && validFileName(d.name) == 0) {
        d.result(result::kFileError);
        d.name.clear();
        d.value(2, std::string(kNameLength, ' '));
        return SaveStep::Name;
      }
      chosen = true;
    }
    if (key == enginekey::kDown) return SaveStep::Start;
    if (key != enginekey::kEnter) return SaveStep::Name;
    if (d.name.empty() || d.name[0] == '*') {
      d.name.clear();
      chosen = d.select();
      d.value(2, d.name);
      if (!chosen) return SaveStep::Name;
    }
    return ready() ? SaveStep::Confirm : SaveStep::Start;
  }

  SaveStep start() {
    const std::uint16_t key = d.edit(3, startText, 5);
    if (key == enginekey::kEsc) return SaveStep::Close;
    if (!endsField(key)) return SaveStep::Start;
    if (validHexField(startText, 5)) {
      // FFFFF typed here is stored and shown as 7FFFF.
      save.start = std::min(hexFieldValue(startText, 5), kHighestAddress);
      startKnown = true;
    }
    // Rewrites the field from the stored number, so invalid text is replaced by the last good
    // address. If there has been none, the text stays as typed.
    if (startKnown) {
      startText = address5(save.start);
      d.value(3, startText);
    }
    if (key == enginekey::kEnter && ready()) return SaveStep::Confirm;
    return key == enginekey::kUp ? SaveStep::Name : SaveStep::End;
  }

  SaveStep end() {
    const std::uint16_t key = d.edit(4, endText, 5);
    if (key == enginekey::kEsc) return SaveStep::Close;
    if (!endsField(key)) return SaveStep::End;
    if (validHexField(endText, 5)) {
      // The cap is applied first, then the end is lifted to the start: start 01000 with end 00800
      // gives end 01000. The start must therefore be up to date when the end is taken.
      save.end = std::max(std::min(hexFieldValue(endText, 5), kHighestAddress), save.start);
      endKnown = true;
    }
    if (endKnown) {
      endText = address5(save.end);
      d.value(4, endText);
    }
    if (key == enginekey::kEnter && ready()) return SaveStep::Confirm;
    if (key == enginekey::kUp) return SaveStep::Start;
    // Binary files have no offset row, so the end address is their last field and the cursor stays
    // on it.
    return records ? SaveStep::Offset : SaveStep::End;
  }

  SaveStep offset() {
    const std::uint16_t key = d.edit(5, offsetText, 8);
    if (key == enginekey::kEsc) return SaveStep::Close;
    // This is the bottom row, so DOWN is not a way out and the field is edited again.
    if (key != enginekey::kEnter && key != enginekey::kUp) return SaveStep::Offset;
    if (validHexField(offsetText, 8)) save.offset = hexFieldValue(offsetText, 8);
    offsetText = offset8(save.offset);
    d.value(5, offsetText);
    if (key == enginekey::kEnter && ready()) return SaveStep::Confirm;
    return key == enginekey::kUp ? SaveStep::End : SaveStep::Offset;
  }
};

// Steps 8 to 13 of a save: true when the transfer was reached.
bool runSave(FileDialog& d, SaveRange& save) {
  Frame& frame = d.frame;
  if (!d.confirmed("よろしいですか？")) return false;
  if (const ResultCode r = d.resync(); r != result::kOk) {
    d.result(r);
    return false;
  }
  const std::string path = d.drive + d.directory + d.fileName();
  if (fileExists(frame, path) == 1) {
    errorBeep(frame);
    if (!d.confirmed("上書きします")) return false;
  }
  std::unique_ptr<DosFile> file = frame.dos.open(path, saveFileMode(d.kind));
  if (!file) {
    frame.diskErrorFlag = 0;
    d.result(result::kFileError);
    return false;
  }
  // A range whose start was raised above its end after the end was typed saves the start alone.
  const std::uint32_t end = std::max(save.end, save.start);
  showProgress(frame, 1);
  ResultCode r = d.resync();
  if (r == result::kOk) {
    r = saveImage(frame.link, d.kind, *file, save.start, end, save.offset);
  } else {
    file->abandon();  // no transfer: a file of that name stays as it was
  }
  showProgress(frame, 0);
  // A write that failed on the disk is never reported as done, whatever the handler answered.
  if (r == result::kOk && frame.diskErrorFlag != 0) r = result::kDiskFull;
  frame.diskErrorFlag = 0;
  d.result(r);
  return true;
}

}  // namespace

void saveDialog(Frame& frame, FeatureState& state, std::uint16_t top, ImageKind kind) {
  const bool records = imageKindInfo(kind).saveTakesOffset;  // the offset row
  FileDialog d{frame, kind, 18, 0, {}, {}, {}, {}};
  d.open(top, records ? 7 : 6, 46);
  Screen& screen = frame.screen;
  putLine(screen, 0, sjis(" ﾄﾞﾗｲﾌﾞ    = "));
  putLine(screen, 1, sjis(" ﾃﾞｨﾚｸﾄﾘ   = "));
  putLine(screen, 2, sjis(" ﾌｧｲﾙ名     >"));
  putLine(screen, 3, sjis(" ｽﾀ-ﾄｱﾄﾞﾚｽ  >"));
  putLine(screen, 4, sjis(" ｴﾝﾄﾞｱﾄﾞﾚｽ  >"));
  if (records) putLine(screen, 5, sjis(" ｵﾌｾｯﾄｱﾄﾞﾚｽ >"));
  d.drive = frame.directories.saveDrive;
  d.directory = frame.directories.saveDirectory;
  d.name = kindNamePattern(kind);
  SaveFields f{d, state.save, records, 0, false, false, {}, {}, {}};
  f.startKnown = f.endKnown = state.save.known == 1;
  if (f.startKnown) {
    f.startText = address5(state.save.start);
    f.endText = address5(state.save.end);
    d.value(3, f.startText);
    d.value(4, f.endText);
  }
  if (records) {
    f.offsetText = offset8(state.save.offset);
    d.value(5, f.offsetText);
  }
  f.chosen = d.select();
  d.value(2, d.name);
  SaveStep step = SaveStep::Name;
  while (step != SaveStep::Close) {
    switch (step) {
      case SaveStep::Name:
        step = f.name();
        break;
      case SaveStep::Start:
        step = f.start();
        break;
      case SaveStep::End:
        step = f.end();
        break;
      case SaveStep::Offset:
        step = f.offset();
        break;
      case SaveStep::Confirm:
        if (runSave(d, state.save)) {
          frame.directories.saveDrive = d.drive;
          frame.directories.saveDirectory = d.directory;
          state.save.known = 1;
          step = SaveStep::Close;
        } else {
          step = SaveStep::Name;
        }
        break;
      case SaveStep::Close:
        break;
    }
  }
  d.close();
}

void fileMenu(Frame& frame, FeatureState& state) {
  // A load row for each kind, then a save row for each; the help topic of a row is the first
  // row's topic plus the row.
  constexpr std::size_t kKinds = kImageKinds.size();
  std::array<std::string, 2 * kKinds> texts;
  for (std::size_t i = 0; i < kKinds; ++i) {
    texts[i] = sjis(kImageKinds[i].loadMenuText);
    texts[kKinds + i] = sjis(kImageKinds[i].saveMenuText);
  }
  constexpr auto kLast = static_cast<std::uint16_t>(texts.size() - 1);
  Screen& screen = frame.screen;
  const MenuRows menu{openMenuWindow(screen, 3, 4, kLast + 2, 28, texts.data(), kLast),
                      texts.data(), kLast, kImageKinds[0].loadHelpTopic};
  std::uint16_t row = 0;
  for (;;) {
    putText(screen, menu.window, row, 0, texts[row], attrCursor);
    const int key = readScreenKey(frame);
    putText(screen, menu.window, row, 0, texts[row], attrNormal);
    const MenuAction action = menuKey(frame, menu, key, &row);
    if (action == MenuAction::Close) return;
    if (action != MenuAction::Choose) continue;
    const auto top = static_cast<std::uint16_t>(row + 6);
    if (row < kKinds) {
      loadDialog(frame, top, kImageKinds[row].kind);
    } else {
      saveDialog(frame, state, top, kImageKinds[row - kKinds].kind);
    }
    screen.currentWindow = menu.window;
  }
}

}  // namespace kvr7
