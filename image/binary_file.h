// Binary files (kind B, commands LB and SB): a plain memory image whose bytes travel raw on the
// line.  Binary files ("rb" / "wb").
#pragma once

#include <cstdint>

#include "image/transfer_steps.h"

namespace kvr7 {

inline constexpr std::size_t kSaveBlockSize = 2048;  // kvr7c writes the file in blocks of this
inline constexpr int kBlockByteAttempts = 1001;      // kvr7c: takeByte attempts per saved byte

// The file's length (seek to the end, tell, seek back); -1 when it cannot be measured.
std::int64_t binaryFileLength(DosFile& file);

// The load command line: kvr7 sends the length only, kvr7c the length and the offset.
std::string binaryLoadCommand(const LinkProfile& profile, std::uint32_t length,
                              std::uint32_t offset);

// Streams length bytes of the file after the programmer accepted the load, then reads the final
// answer (0, 0x34, or 0x3000 | status).
ResultCode streamBinaryFile(TransferSession& session, std::uint32_t length);

// Receives count bytes into the file after the SB command line went out: kvr7 byte by byte with
// RTS raised before each, kvr7c in blocks with RTS dropped while a block is written.  The file is
// closed before kvr7c reports the outcome, so a failure of the last write counts.
ResultCode receiveBinaryFile(TransferSession& session, std::uint32_t count);

}  // namespace kvr7
