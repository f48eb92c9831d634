// Host stand-in: the system-call table's file calls, over the in-memory file system.
#pragma once

#include <windows.h>

namespace sys {
HANDLE CreateFileA(const char* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, void* overlapped);
BOOL CreateDirectoryA(const char* name, LPSECURITY_ATTRIBUTES attributes);
BOOL DeleteFileA(const char* name);
DWORD GetTickCount();
void Sleep(DWORD milliseconds);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, size_t stack, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* id);
}  // namespace sys
