// Windows implementation of the platform services: WGL for the context identity, the shell's
// Documents folder looked up at run time, UTF-16 file names, the debugger output channel.
#include <GL/glew.h>
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/Platform.h"

namespace platform {
namespace {

// UTF-8 first; bytes that are not valid UTF-8 are taken in the ANSI code page instead.
std::wstring ToWidePath(const std::string& text) {
  if (text.empty()) return {};
  for (UINT codePage : {UINT{CP_UTF8}, UINT{CP_ACP}}) {
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (count <= 0) continue;
    std::wstring wide(static_cast<size_t>(count), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), count) == count)
      return wide;
  }
  return {};
}

std::string ToUtf8(const wchar_t* wide) {
  const int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (count <= 1) return {};
  std::string text(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), count, nullptr, nullptr);
  text.resize(static_cast<size_t>(count - 1));
  return text;
}

}  // namespace

void* CurrentGLContext() {
  return wglGetCurrentContext();
}

bool LoadGLEntryPoints() {
  glewExperimental = GL_TRUE;
  return glewInit() == GLEW_OK;
}

bool GetEnv(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (!text) return false;
  if (value) *value = text;
  return true;
}

std::string DocumentsFolder() {
  // shell32 is loaded on demand so the plugin imports nothing beyond the core system DLLs.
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
    if (SUCCEEDED(getFolder(nullptr, kPersonal, nullptr, kTypeCurrent, path)))
      folder = ToUtf8(path);
  }
  return folder;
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
  return (ticks / frequency) * 1000000000 + (ticks % frequency) * 1000000000 / frequency;
}

FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  const std::wstring path = ToWidePath(utf8Path);
  const std::wstring wideMode = ToWidePath(mode);
  if (path.empty()) return nullptr;
  return _wfopen(path.c_str(), wideMode.c_str());
}

bool PathExists(const std::string& utf8Path) {
  const std::wstring path = ToWidePath(utf8Path);
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void DebugOutput(const char* text) {
  OutputDebugStringA(text);
}

}  // namespace platform
