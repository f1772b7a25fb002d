#include <windows.h>

#include <cwchar>

#include "platform/base/environment.h"
#include "platform/base/windows/wide_text.h"

namespace kvr7 {

// The process environment as UTF-8 strings, as the other system's programs see theirs.  The
// entries Windows keeps for the current directory of each drive ("=C:=C:\work") are left out: no
// program asks for them by name, and DOS has no such strings.  Names come in capitals, as DOS
// keeps them: Windows does not tell case in them and spells some in its own way ("Path",
// "ComSpec"), which the program asks for as "PATH" and "COMSPEC".
ProcessEnvironment::ProcessEnvironment() {
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return;
  for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
    if (*e == L'=') continue;
    std::string entry = utf8FromWide(e);
    for (char& c : entry) {
      if (c == '=') break;
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    entries_.push_back(std::move(entry));
  }
  FreeEnvironmentStringsW(block);
}

}  // namespace kvr7
