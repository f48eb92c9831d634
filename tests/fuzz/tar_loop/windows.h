// Host stand-in: the Win32 types and calls that runtime/runtime_archive.cpp uses.
#pragma once

#include <cstddef>
#include <cstdint>

using DWORD = uint32_t;
using BOOL = int;
using HANDLE = void*;
using HWND = struct HostWindow*;
using LPSECURITY_ATTRIBUTES = void*;
using LPTHREAD_START_ROUTINE = DWORD (*)(void*);

#define WINAPI
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

constexpr BOOL TRUE = 1;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD FILE_SHARE_DELETE = 4;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD LOCALE_INVARIANT = 0x007F;
constexpr DWORD LCMAP_UPPERCASE = 0x00000200;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr DWORD INFINITE = 0xFFFFFFFF;

union LARGE_INTEGER {
    int64_t QuadPart;
};
struct FILE_END_OF_FILE_INFO {
    LARGE_INTEGER EndOfFile;
};
struct FILE_DISPOSITION_INFO {
    BOOL DeleteFile;
};
enum FILE_INFO_BY_HANDLE_CLASS { FileDispositionInfo = 4, FileEndOfFileInfo = 6 };

DWORD GetCurrentDirectoryW(DWORD length, wchar_t* buffer);
BOOL SetCurrentDirectoryW(const wchar_t* path);
BOOL SetCurrentDirectoryA(const char* path);
DWORD GetLastError();
BOOL SetThreadPriority(HANDLE thread, int priority);
BOOL CloseHandle(HANDLE handle);
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* information, DWORD size);
int LCMapStringW(DWORD locale, DWORD flags, const wchar_t* source, int sourceLength, wchar_t* target, int targetLength);
