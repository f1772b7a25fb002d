// Which program a link serves.
#pragma once

namespace kvr7 {

// The two differ in their waiting limit and in a few answers.
enum class Program { Kvr7, Kvr7c };

}  // namespace kvr7
