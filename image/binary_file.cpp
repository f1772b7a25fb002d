#include "image/binary_file.h"

#include <algorithm>
#include <cstdio>

namespace kvr7 {

std::int64_t binaryFileLength(DosFile& file) {
  const std::int64_t here = file.tell();
  if (here < 0 || !file.seek(0, SEEK_END)) return -1;
  const std::int64_t length = file.tell();
  if (!file.seek(here, SEEK_SET)) return -1;
  return length;
}

std::string binaryLoadCommand(const LinkProfile& profile, std::uint32_t length,
                              std::uint32_t offset) {
  const long decimalLength = static_cast<long>(length);
  if (!profile.binaryLoadSendsOffset) return format("%s%ld\r\n", "LB", decimalLength);
  return format("%s%ld,%lX\r\n", "LB", decimalLength, static_cast<unsigned long>(offset));
}

namespace {

// Thousands and the rest of the bytes sent, as kvr7c shows them.
struct ByteTally {
  int thousands = 0;
  int units = 0;
};

// After each byte of a binary load: a status line first, then ESC.  0 to go on.  After the last
// byte a line waiting is the final answer.
ResultCode checkAfterLoadByte(Link& link, bool lastByte) {
  if (!lastByte && pendingBytes(link) > 0) {
    ProgrammerStatus status = 0;
    if (const ResultCode r = readStatusLine(link, &status); r != result::kOk) return r;
    return unexpectedStatus(status);
  }
  if (pollEscape(link) == 1) return abortExchange(link);
  return result::kOk;
}

ResultCode sendBinaryBytes(TransferSession& session, std::uint32_t length, ByteTally* tally) {
  Link& link = session.link;
  for (std::uint32_t sent = 0; sent < length; ++sent) {
    const int byte = session.file.getByte();
    if (byte < 0) {
      // The file ended early or could not be read: the programmer still waits for the rest.
      stopProgrammerLoad(link);
      return result::kFileError;
    }
    if (sendByte(link, static_cast<std::uint8_t>(byte)) != 1) return result::kSendFailed;
    if (++tally->units == 1000) {
      ++tally->thousands;
      tally->units = 0;
      session.print(format("Load = %4d KByte\r", tally->thousands));
    }
    if (const ResultCode r = checkAfterLoadByte(link, sent + 1 == length); r != result::kOk) {
      return r;
    }
  }
  return result::kOk;
}

ResultCode readBinaryLoadAnswer(Link& link) {
  ProgrammerStatus status = 0;
  if (const ResultCode r = readStatusLine(link, &status); r != result::kOk) return r;
  if (status == status::kDone) return result::kOk;
  if (status == status::kUserBreak) return result::kUserBreak;
  return unexpectedStatus(status);
}

// kvr7: RTS raised before each byte, each byte written through the buffered stream.
ResultCode receiveBytesOneByOne(TransferSession& session, std::uint32_t count) {
  Link& link = session.link;
  for (std::uint32_t done = 0; done < count; ++done) {
    setRts(link, 1);
    const int byte = receiveByte(link);
    if (byte == 0x100) return result::kReceiveFailed;
    const auto value = static_cast<std::uint8_t>(byte);
    if (session.file.write(&value, 1) != 1) {
      (void)abortBinaryTransfer(link);
      return result::kDiskFull;
    }
    if (pollEscape(link) == 1) return breakOffResult(abortBinaryTransfer(link));
  }
  return result::kOk;
}

// Up to attempts tries of takeByte, 1 ms apart, for the byte; TimedOut when none came, BrokenOff
// when the wait was ended first for a typed key, a break signal or a dead line (waitMustEnd).
WaitEnd takeByteWithin(Link& link, int attempts, std::uint8_t& byte) {
  constexpr int kRingEmpty = 0x100;
  for (int attempt = 1;; ++attempt) {
    const int taken = takeByte(link);
    if (taken != kRingEmpty) {
      byte = static_cast<std::uint8_t>(taken);
      return WaitEnd::Arrived;
    }
    if (attempt == attempts) return WaitEnd::TimedOut;
    if (waitMustEnd(link, true)) return WaitEnd::BrokenOff;
    link.pc.clock().waitMs(1);
  }
}

// Takes bytes into block until it holds size bytes (Arrived), a byte does not come (TimedOut)
// or the wait is ended first (BrokenOff); filled counts the bytes in it.
WaitEnd fillBlock(Link& link, std::uint8_t* block, std::size_t size, std::size_t& filled) {
  const WatchedWait watched(waitContext(link));
  while (filled < size) {
    std::uint8_t byte = 0;
    const WaitEnd got = takeByteWithin(link, kBlockByteAttempts, byte);
    if (got != WaitEnd::Arrived) return got;
    block[filled++] = byte;
  }
  return WaitEnd::Arrived;
}

// Writes a block with the programmer held off by RTS; false when not all of it reached the file.
bool writeBlock(TransferSession& session, const std::uint8_t* block, std::size_t size) {
  setRts(session.link, 0);
  const bool written = session.file.write(block, size) == size;
  setRts(session.link, 1);
  return written;
}

// kvr7c: blocks of 2048 bytes, RTS dropped while a block is written.
ResultCode receiveBytesInBlocks(TransferSession& session, std::uint32_t count,
                                std::uint32_t* total) {
  Link& link = session.link;
  std::uint8_t block[kSaveBlockSize];
  std::uint32_t remaining = count;
  while (remaining > 0) {
    const std::size_t size = std::min<std::size_t>(remaining, kSaveBlockSize);
    std::size_t filled = 0;
    while (filled < size) {
      const WaitEnd got = fillBlock(link, block, size, filled);
      if (got == WaitEnd::BrokenOff) {
        // Looked at within the block, so ESC need not wait for the block's end.
        if (pollEscape(link) == 1) {
          const bool written = writeBlock(session, block, filled);
          const ResultCode aborted = breakOffResult(abortBinaryTransfer(link));
          return written ? aborted : result::kDiskFull;
        }
        if (lineHasFailed(link)) break;
        continue;
      }
      if (got == WaitEnd::TimedOut) break;
    }
    if (filled < size) {
      // The programmer went silent: what did arrive is kept in the file.
      return writeBlock(session, block, filled) ? result::kReceiveFailed : result::kDiskFull;
    }
    if (!writeBlock(session, block, size)) {
      (void)abortBinaryTransfer(link);
      return result::kDiskFull;
    }
    if (pollEscape(link) == 1) return breakOffResult(abortBinaryTransfer(link));
    *total += static_cast<std::uint32_t>(size);
    remaining -= static_cast<std::uint32_t>(size);
    session.print(format("Save = %ld byte\r", static_cast<long>(*total)));
  }
  return result::kOk;
}

}  // namespace

ResultCode streamBinaryFile(TransferSession& session, std::uint32_t length) {
  ByteTally tally;
  ResultCode r = sendBinaryBytes(session, length, &tally);
  session.print(kClearProgressLine);
  if (r != result::kOk) return r;
  r = readBinaryLoadAnswer(session.link);
  if (r == result::kOk) {
    session.print(format("OK: Load = %4d%03d byte\n", tally.thousands, tally.units));
  }
  return r;
}

ResultCode receiveBinaryFile(TransferSession& session, std::uint32_t count) {
  if (!session.link.profile.binarySaveInBlocks) {
    return closeSavedFile(session.file, receiveBytesOneByOne(session, count));
  }
  std::uint32_t total = 0;
  const ResultCode r = closeSavedFile(session.file, receiveBytesInBlocks(session, count, &total));
  setRts(session.link, 1);
  if (r == result::kOk) {
    session.print(format("OK: Save = %ld byte\n", static_cast<long>(total)));
  } else {
    session.print("                       \r");
  }
  return r;
}

}  // namespace kvr7
