#include <windows.h>

#include <cwchar>

#include "platform/base/environment.h"
#include "platform/base/windows/wide_text.h"

namespace kvr7 {

// The process environment as UTF-8 strings, as the other system's programs see theirs.  The
// entries Windows keeps for the current directory of each drive ("=C:=C:\work") are left out: no
// program asks for them by name, and DOS has no such strings.
ProcessEnvironment::ProcessEnvironment() {
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return;
  for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
    if (*e == L'=') continue;
    entries_.push_back(utf8FromWide(e));
  }
  FreeEnvironmentStringsW(block);
}

}  // namespace kvr7
