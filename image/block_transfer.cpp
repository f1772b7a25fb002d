/*
 * Carries out a load or save as one command line followed by a stream, with the image kind
 * choosing between record lines and raw bytes. Loads wait for the programmer's acceptance before
 * streaming; saves start receiving as soon as the command is out. Loads are closed in loadImage,
 * saves through closeSavedFile, whose result decides the outcome.
 */
#include "image/block_transfer.h"

#include "image/binary_file.h"
#include "image/transfer_steps.h"

namespace kvr7 {

namespace {

// 'L' with IntelHex gives "LH", 'S' with MotorolaS gives "SS".
std::string mnemonic(char direction, ImageKind kind) {
  return std::string{direction, kindLetter(kind)};
}

ResultCode loadBinary(TransferSession& session, std::uint32_t offset) {
  const std::int64_t length = binaryFileLength(session.file);
  if (length <= 0) return result::kFileError;  // empty, or its length cannot be taken
  // A file of 0x100 bytes takes offsets 0 to 0xFF. The check holds even where the profile leaves
  // the offset out of the command.
  if (offset >= length) return result::kOutsideBuffer;
  // The command line carries a 32-bit length; no buffer RAM holds a larger image.
  if (length > 0xFFFFFFFF) return result::kOutsideBuffer;
  const auto size = static_cast<std::uint32_t>(length);
  if (const ResultCode r =
          sendCommandLine(session.link, binaryLoadCommand(session.link.profile, size, offset));
      r != result::kOk) {
    return r;
  }
  if (const ResultCode r = readAcceptance(session.link); r != result::kOk) return r;
  return streamBinaryFile(session, size);
}

// Only for record kinds: streamRecords is null for Binary.
ResultCode loadRecords(TransferSession& session, ImageKind kind, std::uint32_t offset) {
  const std::string line =
      format("%s%lX\r\n", mnemonic('L', kind).c_str(), static_cast<unsigned long>(offset));
  if (const ResultCode r = sendCommandLine(session.link, line); r != result::kOk) return r;
  if (const ResultCode r = readAcceptance(session.link); r != result::kOk) return r;
  return imageKindInfo(kind).streamRecords(session);
}

ResultCode saveRecords(TransferSession& session, ImageKind kind, std::uint32_t start,
                       std::uint32_t end, std::uint32_t offset) {
  const std::string line =
      format("%s%lX,%lX,%lX\r\n", mnemonic('S', kind).c_str(), static_cast<unsigned long>(start),
             static_cast<unsigned long>(end), static_cast<unsigned long>(offset));
  ResultCode r = sendCommandLine(session.link, line);
  long lineCount = 0;
  if (r == result::kOk) {
    const RecordRules rules = imageKindInfo(kind).recordRules();
    r = receiveRecordLines(session, rules, &lineCount);
  }
  // Reached even when the command failed, so the file is closed on every path. "OK" waits for this
  // result because the close itself can fail.
  r = closeSavedFile(session.file, r);
  if (r == result::kOk) {
    session.print(format("OK: Save = %10ld line\n", lineCount));
  } else {
    session.print(kClearProgressLine);
  }
  return r;
}

ResultCode saveBinary(TransferSession& session, std::uint32_t start, std::uint32_t end) {
  const std::string line = format("%s%lX,%lX\r\n", "SB", static_cast<unsigned long>(start),
                                  static_cast<unsigned long>(end));
  if (const ResultCode r = sendCommandLine(session.link, line); r != result::kOk) {
    return closeSavedFile(session.file, r);
  }
  // Both ends are included: 0 to 0xFF is 0x100 bytes. saveImage has already refused start > end,
  // and receiveBinaryFile closes the file itself.
  return receiveBinaryFile(session, end - start + 1);
}

}  // namespace

ResultCode loadImage(Link& link, ImageKind kind, DosFile& file, std::uint32_t offset,
                     OutputStream* progress) {
  TransferSession session{link, file, progress};
  const ResultCode r =
      isRecordKind(kind) ? loadRecords(session, kind, offset) : loadBinary(session, offset);
  file.close();
  return r;
}

ResultCode saveImage(Link& link, ImageKind kind, DosFile& file, std::uint32_t start,
                     std::uint32_t end, std::uint32_t offset, OutputStream* progress) {
  TransferSession session{link, file, progress};
  if (start > end) {
    // Nothing to ask the programmer for; the callers check the range before they get here.
    closeSavedFile(file, result::kAddressError);
    return result::kAddressError;
  }
  if (!isRecordKind(kind)) return saveBinary(session, start, end);
  return saveRecords(session, kind, start, end, offset);
}

}  // namespace kvr7
