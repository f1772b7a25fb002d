// Moving a memory image between a disk file and the programmer's buffer RAM.
//
// A load streams the file to the programmer (lines for Intel HEX and Motorola S, raw bytes for
// binary files); a save writes what the programmer sends into the file.  The programmer decodes
// and encodes the records itself: the PC passes lines and bytes on unchanged, watching for status
// lines, the end of the stream and ESC.  Link::profile holds what the two programs do differently.
#pragma once

#include <cstdint>

#include "image/image_kinds.h"
#include "image/transfer_steps.h"
#include "link/exchange.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"

namespace kvr7 {

// Loads the open file into the buffer.  The offset goes to the programmer with the record kinds
// (and with binary loads in kvr7c); for binary loads it must lie below the file's length.
// progress: where kvr7c writes its progress and "OK: " lines (nullptr: none); kvr7 writes none.
// The file is closed when the call returns, in both programs (closing it again is harmless).
ResultCode loadImage(Link& link, ImageKind kind, DosFile& file, std::uint32_t offset,
                     OutputStream* progress = nullptr);

// Saves the buffer range start..end (inclusive) into the open file; the offset goes to the
// programmer with the record kinds.  The file is closed when the call returns.  Only a save that
// succeeded replaces a file that existed; after a failure that file is as it was, and where none
// existed the file holds whatever arrived before the failure.  A save never ends with 0 unless
// every byte reached the disk: a failed write, the final close included, gives 0xB000, and a save
// broken off never gives 0.
ResultCode saveImage(Link& link, ImageKind kind, DosFile& file, std::uint32_t start,
                     std::uint32_t end, std::uint32_t offset, OutputStream* progress = nullptr);

}  // namespace kvr7
