#include "platform/dos/windows/process_windows.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "platform/base/windows/wide_text.h"
#include "platform/dos/host_paths.h"

namespace kvr7 {
namespace {

std::wstring_view nameOf(std::wstring_view entry) {
  // "=C:=C:\work" is named "=C:": the first '=' is part of its name.
  return entry.substr(0, entry.find(L'=', 1));
}

// The environment block a started program gets: the strings of env, and the current directory
// the process keeps for each drive ("=C:=C:\work"; no DOS program asks for these, so env does
// not hold them), in the order of their names regardless of case, as the system keeps a block.
std::wstring environmentBlock(const Environment& env) {
  std::vector<std::wstring> entries;
  if (wchar_t* own = GetEnvironmentStringsW()) {
    for (const wchar_t* e = own; *e != L'\0'; e += std::wcslen(e) + 1) {
      if (*e == L'=') entries.emplace_back(e);
    }
    FreeEnvironmentStringsW(own);
  }
  for (const std::string& entry : env.entries()) entries.push_back(wideFromUtf8(entry));
  std::stable_sort(
      entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const std::wstring_view x = nameOf(a), y = nameOf(b);
        return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                    static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
      });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace

std::string systemShell() {
  wchar_t directory[MAX_PATH];
  const UINT n = GetSystemDirectoryW(directory, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "cmd.exe";
  return utf8FromWide(std::wstring_view(directory, n)) + "\\cmd.exe";
}

std::wstring shellCommandLine(std::string_view shell, std::string_view line) {
  return L"\"" + wideFromUtf8(shell) + L"\" /C \"" + wideFromUtf8(line) + L"\"";
}

StandardHandles ownStandardHandles() {
  return {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
          GetStdHandle(STD_ERROR_HANDLE)};
}

DWORD startProcess(const std::string& program, const std::wstring& commandLine,
                   const Environment& env, const StandardHandles& handles, DWORD flags,
                   PROCESS_INFORMATION* started) {
  // Only the standard handles are inherited, whatever else the program holds open (the COM
  // port, files being written, a printer's pipe).
  std::vector<HANDLE> inherited;
  for (const HANDLE h : {handles.input, handles.output, handles.error}) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
    if (std::find(inherited.begin(), inherited.end(), h) != inherited.end()) continue;
    if (SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) inherited.push_back(h);
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  const bool listMade = size > 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = handles.input;
  info.StartupInfo.hStdOutput = handles.output;
  info.StartupInfo.hStdError = handles.error;
  if (listMade && !inherited.empty() &&
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    info.lpAttributeList = attributes;
  }
  std::wstring line = commandLine;
  std::wstring block = environmentBlock(env);
  const std::wstring application = wideFromUtf8(program);
  // A program given by its whole path is started as it is; another is looked for by the system.
  const wchar_t* named = host_paths::isAbsolute(program) ? application.c_str() : nullptr;
  const BOOL ok = CreateProcessW(named, line.data(), nullptr, nullptr,
                                 info.lpAttributeList != nullptr ? TRUE : FALSE,
                                 flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                 block.data(), nullptr, &info.StartupInfo, started);
  const DWORD error = ok ? 0 : GetLastError();
  if (listMade) DeleteProcThreadAttributeList(attributes);
  return error;
}

}  // namespace kvr7
