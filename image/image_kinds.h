// The image file kinds and everything that is said of each in one place: the letter on the wire,
// the titles and menu texts the two programs show, how the file is opened, the name pattern the
// dialogs list, whether a save takes an offset, the help topics of the file menu and the record
// codec.  Every part of the system that treats the kinds differently reads this table; a further
// kind is one more row (and its codec).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "image/intel_hex.h"
#include "image/motorola_s.h"
#include "platform/dos/dos.h"

namespace kvr7 {

// The kinds, in the order of the table (and of kvr7's file menu).
enum class ImageKind { IntelHex, MotorolaS, Binary };

struct ImageKindInfo {
  ImageKind kind;
  // The second letter of the programmer commands (LH, SH) and of kvr7c's commands.
  char letter;
  // How the caller opens the file: text for records, binary for plain images.
  FileMode loadMode;
  FileMode saveMode;
  // What the dialogs list ("*.HEX"); the part after "*" is the selector's default extension.
  std::string_view namePattern;
  // The save carries an offset (the SH / SS field, the save dialog's offset row).
  bool saveTakesOffset;
  // kvr7c: the title a command prints and its line in the "?" list.
  std::string_view loadTitle;
  std::string_view saveTitle;
  std::string_view loadListing;
  std::string_view saveListing;
  // kvr7's file menu: the entries (UTF-8 here, shown in code page 932) and their help topics.
  std::string_view loadMenuText;
  std::string_view saveMenuText;
  int loadHelpTopic;
  int saveHelpTopic;
  // The record codec: the rules of the lines received and the streaming of a file's lines; both
  // null for a kind whose bytes travel raw (binary).
  RecordRules (*recordRules)();
  ResultCode (*streamRecords)(TransferSession& session);
};

inline constexpr std::array<ImageKindInfo, 3> kImageKinds = {{
    {ImageKind::IntelHex, 'H', FileMode::ReadText, FileMode::WriteText, "*.HEX", true,
     "*Load Intel HEX file\n", "*Save Intel HEX file\n", "Load Intel HEX file",
     "Save Intel HEX file", " ＨＥＸファイルのロ－ド   ", " ＨＥＸファイルのセ－ブ   ", 20, 23,
     intelHexRules, streamIntelHexFile},
    {ImageKind::MotorolaS, 'S', FileMode::ReadText, FileMode::WriteText, "*.S", true,
     "*Load Motorola S file\n", "*Save Motorola S file\n", "Load Motorola S file",
     "Save Motorola S file", " Ｓファイルのロ－ド       ", " Ｓファイルのセ－ブ       ", 21, 24,
     motorolaSRules, streamMotorolaSFile},
    {ImageKind::Binary, 'B', FileMode::ReadBinary, FileMode::WriteBinary, "*.*", false,
     "*Load Binary file\n", "*Save Binary file\n", "Load Binary file", "Save Bin file",
     " バイナリファイルのロ－ド ", " バイナリファイルのセ－ブ ", 22, 25, nullptr, nullptr},
}};

inline constexpr const ImageKindInfo& imageKindInfo(ImageKind kind) {
  return kImageKinds[static_cast<std::size_t>(kind)];
}
inline constexpr char kindLetter(ImageKind kind) {
  return imageKindInfo(kind).letter;
}
// Lines of records (text files) rather than raw bytes.
inline constexpr bool isRecordKind(ImageKind kind) {
  return imageKindInfo(kind).streamRecords != nullptr;
}
// The row of a kind letter (either case) into *kind; false for a letter that names no kind.
bool imageKindFromLetter(char letter, ImageKind* kind);
inline FileMode loadFileMode(ImageKind kind) {
  return imageKindInfo(kind).loadMode;
}
inline FileMode saveFileMode(ImageKind kind) {
  return imageKindInfo(kind).saveMode;
}
// The name pattern the file dialogs list for the kind: "*.HEX", "*.S" or "*.*".
inline const char* kindNamePattern(ImageKind kind) {
  return imageKindInfo(kind).namePattern.data();
}

}  // namespace kvr7
