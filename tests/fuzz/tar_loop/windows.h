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

constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr DWORD INFINITE = 0xFFFFFFFF;

union LARGE_INTEGER {
    int64_t QuadPart;
};
struct FILE_END_OF_FILE_INFO {
    LARGE_INTEGER EndOfFile;
};
enum FILE_INFO_BY_HANDLE_CLASS { FileEndOfFileInfo = 6 };

DWORD GetCurrentDirectoryW(DWORD length, wchar_t* buffer);
BOOL SetCurrentDirectoryW(const wchar_t* path);
BOOL SetCurrentDirectoryA(const char* path);
DWORD GetLastError();
BOOL SetThreadPriority(HANDLE thread, int priority);
BOOL CloseHandle(HANDLE handle);
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* information, DWORD size);
