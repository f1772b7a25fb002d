// Which program a link serves.
#pragma once

namespace kvr7 {

// The two programs; link/link_profile.h holds what sets them apart.
enum class Program { Kvr7, Kvr7c };

}  // namespace kvr7
