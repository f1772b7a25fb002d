#include "cli/file_commands.h"

#include "cli/arguments.h"
#include "cli/system_commands.h"
#include "image/block_transfer.h"

namespace kvr7 {

namespace {

// The kind letter at the start of text; false for a letter that names no kind.
bool takeKind(std::string_view text, ImageKind& kind) {
  return !text.empty() && imageKindFromLetter(text.front(), &kind);
}

// A hexadecimal field of up to digits digits: Empty leaves value at 0; false when invalid.
bool takeHex(const std::string& field, std::uint16_t digits, std::uint32_t& value) {
  value = 0;
  return hexField(field, digits, value) != FieldState::Invalid;
}

}  // namespace

ResultCode loadCommand(Controller& c, std::string_view text) {
  ImageKind kind = ImageKind::IntelHex;
  if (!takeKind(text, kind)) return result::kCommandError;
  c.console.out.write(imageKindInfo(kind).loadTitle);
  const int count = splitArguments(text.substr(1), c.fields);
  if (count == 0 || count > 2) return result::kParameterCount;
  const std::string name = c.fields.slot[0];
  // A name cut to its slot would name another file.
  if (name.empty() || c.fields.cut[0]) return result::kFileError;
  std::unique_ptr<DosFile> file = c.dos.open(name, loadFileMode(kind));
  if (!file) return result::kFileError;
  std::uint32_t offset = 0;
  if (!takeHex(c.fields.slot[1], kOffsetDigits, offset)) return result::kParameterError;
  c.console.out.write("  file name = " + upperCased(name) + "\n");
  c.console.out.write(format("  offset    = %08lXH\n", static_cast<unsigned long>(offset)));
  if (interactive(c) && !confirmParameters(c)) {
    file->close();
    return result::kReported;
  }
  ReportStream shown(c.console.out, c.console.con);
  const ResultCode loaded = loadImage(c.link, kind, *file, offset, &shown);
  file->close();
  return loaded == result::kOk ? result::kReported : loaded;
}

ResultCode saveCommand(Controller& c, std::string_view text) {
  ImageKind kind = ImageKind::IntelHex;
  if (!takeKind(text, kind)) return result::kCommandError;
  c.console.out.write(imageKindInfo(kind).saveTitle);
  const int count = splitArguments(text.substr(1), c.fields);
  const bool takesOffset = imageKindInfo(kind).saveTakesOffset;
  const int maxFields = takesOffset ? 4 : 3;
  if (count < 2 || count > maxFields) return result::kParameterCount;
  const std::string name = c.fields.slot[0];
  if (name.empty()) return result::kParameterError;
  // A name cut to its slot would name another file: it cannot be created as given.
  if (c.fields.cut[0]) return result::kFileError;
  if (interactive(c)) {
    if (c.dos.open(name, loadFileMode(kind)) != nullptr) {
      c.console.out.write("  Over write [" + name + "] ? (Y/N)-->");
      if (!readYesNo(c)) return result::kReported;
    } else if (c.critical.flag) {
      return result::kReported;
    }
  }
  std::uint32_t start = 0, end = 0, offset = 0;
  if (!takeHex(c.fields.slot[1], kAddressDigits, start)) return result::kParameterError;
  if (c.fields.slot[2].empty()) return result::kAddressError;
  if (!takeHex(c.fields.slot[2], kAddressDigits, end)) return result::kParameterError;
  if (takesOffset && !takeHex(c.fields.slot[3], kOffsetDigits, offset)) {
    return result::kParameterError;
  }
  if (start > end) return result::kAddressError;
  c.console.out.write("  file name     = " + upperCased(name) + "\n");
  c.console.out.write(format("  start address = %05lXH\n", static_cast<unsigned long>(start)));
  c.console.out.write(format("  end address   = %05lXH\n", static_cast<unsigned long>(end)));
  if (takesOffset) {
    c.console.out.write(format("  offset        = %08lXH\n", static_cast<unsigned long>(offset)));
  }
  if (interactive(c) && !confirmParameters(c)) return result::kReported;
  std::unique_ptr<DosFile> file = c.dos.open(name, saveFileMode(kind));
  if (!file) return result::kFileError;
  ReportStream shown(c.console.out, c.console.con);
  const ResultCode saved = saveImage(c.link, kind, *file, start, end, offset, &shown);
  // The transfer has closed the file (replacing the old one only on success) and counted a failed
  // final write.
  return saved == result::kOk ? result::kReported : saved;
}

}  // namespace kvr7
