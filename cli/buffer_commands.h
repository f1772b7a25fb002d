// The buffer commands of kvr7c: BS buffer start address, BT buffer type, C clear, D dump, M move.
// Each takes the text after its command letters (ending with "\n").
#pragma once

#include <string_view>

#include "cli/controller.h"

namespace kvr7 {

ResultCode bufferStartCommand(Controller& c, std::string_view text);  // BS
ResultCode bufferTypeCommand(Controller& c, std::string_view text);   // BT
ResultCode bufferClearCommand(Controller& c);                         // C
ResultCode dumpCommand(Controller& c, std::string_view text);         // D
ResultCode moveCommand(Controller& c, std::string_view text);         // M

inline constexpr std::uint32_t kLastBufferAddress = 0x7FFFF;

}  // namespace kvr7
