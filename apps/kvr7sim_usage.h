// The part of kvr7sim's usage that names where it serves and what ends it, which differs between
// the systems (pseudo-terminals and signals on POSIX, TCP alone and the console's Ctrl-C on
// Windows); program_info.cpp adds the options they share.
#pragma once

namespace kvr7 {

const char* kvr7simServingUsage();

}  // namespace kvr7
