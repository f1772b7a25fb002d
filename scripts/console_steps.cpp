// The steps of a picture-taking walk (scripts/wine_screenshot.sh), run on the console of the
// program photographed, started beside it with "start /b": waits for a text on the console's
// active screen (blanks left out of both), types keys into the console, marks a moment with a
// file, and waits for a file, in the order given.
//   console_steps.exe wait:TEXT key:NAME mark:FILE await:FILE ...
// Key names: F1 to F10, Escape, Enter, Up, Down, Left, Right, or one character.
#include <windows.h>

#include <string>

namespace {

std::wstring screenText() {
  const HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::wstring text;
  if (GetConsoleScreenBufferInfo(out, &info)) {
    const SHORT width = info.dwSize.X, height = info.dwSize.Y;
    std::wstring cells(static_cast<size_t>(width) * height, L' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(out, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, 0},
                                &got);
    for (const wchar_t c : cells) {
      if (c != L' ') text.push_back(c);
    }
  }
  CloseHandle(out);
  return text;
}

void press(const std::wstring& name) {
  WORD vk = 0;
  wchar_t ch = 0;
  if (name.size() >= 2 && name[0] == L'F') {
    vk = static_cast<WORD>(VK_F1 + std::stoi(name.substr(1)) - 1);
  } else if (name == L"Escape") {
    vk = VK_ESCAPE;
  } else if (name == L"Enter") {
    vk = VK_RETURN;
    ch = L'\r';
  } else if (name == L"Up") {
    vk = VK_UP;
  } else if (name == L"Down") {
    vk = VK_DOWN;
  } else if (name == L"Left") {
    vk = VK_LEFT;
  } else if (name == L"Right") {
    vk = VK_RIGHT;
  } else {
    ch = name[0];
    vk = static_cast<WORD>(VkKeyScanW(ch) & 0xFF);
  }
  INPUT_RECORD records[2] = {};
  for (int i = 0; i < 2; ++i) {
    records[i].EventType = KEY_EVENT;
    records[i].Event.KeyEvent.bKeyDown = i == 0;
    records[i].Event.KeyEvent.wRepeatCount = 1;
    records[i].Event.KeyEvent.wVirtualKeyCode = vk;
    records[i].Event.KeyEvent.uChar.UnicodeChar = ch;
  }
  const HANDLE in =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  WriteConsoleInputW(in, records, 2, &written);
  CloseHandle(in);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring step = argv[i];
    const std::wstring what = step.substr(0, step.find(L':'));
    const std::wstring value = step.substr(step.find(L':') + 1);
    if (what == L"wait") {
      std::wstring wanted;
      for (const wchar_t c : value) {
        if (c != L' ') wanted.push_back(c);
      }
      for (int tries = 0; tries < 600 && screenText().find(wanted) == std::wstring::npos; ++tries) {
        Sleep(100);
      }
      Sleep(500);  // the window draws what the console holds a moment later
    } else if (what == L"key") {
      press(value);
      Sleep(300);
    } else if (what == L"mark") {
      CloseHandle(CreateFileW(value.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    } else if (what == L"await") {
      for (int tries = 0;
           tries < 600 && GetFileAttributesW(value.c_str()) == INVALID_FILE_ATTRIBUTES; ++tries) {
        Sleep(100);
      }
    }
  }
  return 0;
}
