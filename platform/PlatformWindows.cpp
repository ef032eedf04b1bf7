// Windows implementation of the platform services: WGL for the context identity, the shell's
// Documents folder looked up at run time, UTF-16 file names, the debugger output channel.
#include <GL/glew.h>
#include <windows.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "platform/Platform.h"

namespace platform {
namespace {

std::string ToUtf8(const wchar_t* wide) {
  // Length -1 makes the count include the terminator: L"Zoë" counts 5 (four UTF-8 bytes and the
  // null). So 1 means an empty text and 0 a failed conversion, and both return "".
  const int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (count <= 1) return {};
  std::string text(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), count, nullptr, nullptr);
  text.resize(static_cast<size_t>(count - 1));
  return text;
}

// Asks the shell for the user's Documents folder. shell32 is loaded on demand so the plugin
// imports nothing beyond the core system DLLs; a missing library or function gives "".
std::string AskShellForDocuments() {
  using GetFolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  if (!shell) return {};
  auto getFolder = reinterpret_cast<GetFolderPathW>(
      reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
  std::string folder;
  if (getFolder) {
    wchar_t path[MAX_PATH] = {};
    constexpr int kPersonal = 0x0005;  // CSIDL_PERSONAL: the user's Documents
    constexpr DWORD kTypeCurrent = 0;  // SHGFP_TYPE_CURRENT
    if (SUCCEEDED(getFolder(nullptr, kPersonal, nullptr, kTypeCurrent, path))) {
      path[MAX_PATH - 1] = L'\0';
      folder = ToUtf8(path);
    }
  }
  // Only after the last call through getFolder, whose address may go with the library; folder
  // already holds its own copy of the text.
  FreeLibrary(shell);
  return folder;
}

}  // namespace

void* CurrentGLContext() {
  return wglGetCurrentContext();
}

bool LoadGLEntryPoints() {
  // Must be set before glewInit, which reads it to decide whether to load entry points the driver
  // does not advertise as extensions, as happens in core contexts.
  glewExperimental = GL_TRUE;
  return glewInit() == GLEW_OK;
}

bool GetEnv(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (!text) return false;
  if (value) *value = text;
  return true;
}

Facilities Offers() {
  return {true, true};
}

std::string DocumentsFolder() {
  // The first call's answer is kept even when it is empty, so a failed lookup is not tried again.
  static const std::string documents = AskShellForDocuments();
  return documents;
}

char PathSeparator() {
  return '\\';
}

int64_t WallClockNs() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  // 100 ns units since 1601; counted from 1970 so the nanoseconds fit in 64 bits.
  constexpr int64_t kTicksFrom1601To1970 = 116444736000000000;
  const int64_t ticks = (int64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  // One second after the 1970 origin, ticks is 116444736010000000; the difference of 10000000
  // times 100 gives 1000000000 ns.
  return (ticks - kTicksFrom1601To1970) * 100;
}

int64_t MonotonicNs() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const int64_t ticks = now.QuadPart;
  // Whole seconds and the remainder are scaled apart because ticks * 1000000000 would overflow 64
  // bits after about 15 minutes at 10 MHz. At that rate 25000003 ticks give 2000000000 + 500000300
  // ns.
  return (ticks / frequency) * 1000000000 + (ticks % frequency) * 1000000000 / frequency;
}

std::string LocalTimeText(int64_t wallClockNs) {
  const __time64_t when = wallClockNs / 1000000000;
  tm local{};
  if (_localtime64_s(&local, &when) != 0) return {};
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::wstring ToWidePath(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  for (UINT codePage : {UINT{CP_UTF8}, UINT{CP_ACP}}) {
    // The flag makes the UTF-8 attempt fail on malformed bytes instead of replacing them, which
    // lets the loop go on to the ANSI code page. A lone byte 0xE9 at the end of "caf" takes that
    // way. UTF-8 has to come first, since an ANSI code page would usually accept UTF-8 bytes too
    // and garble them.
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int count = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (count <= 0) continue;
    std::wstring wide(static_cast<size_t>(count), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), count) == count)
      return wide;
  }
  return {};
}

FILE* OpenFile(const std::string& path, const char* mode) {
  const std::wstring widePath = ToWidePath(path);
  const std::wstring wideMode = ToWidePath(mode ? mode : "");
  // A null mode became "" above, so it ends here like an empty or unconvertible path.
  if (widePath.empty() || wideMode.empty()) return nullptr;
  return _wfopen(widePath.c_str(), wideMode.c_str());
}

bool PathExists(const std::string& path) {
  const std::wstring widePath = ToWidePath(path);
  struct _stat info {};
  return !widePath.empty() && _wstat(widePath.c_str(), &info) == 0;
}

void DebugOutput(const char* text) {
  OutputDebugStringA(text);
}

}  // namespace platform
