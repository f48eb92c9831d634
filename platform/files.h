// File and folder helpers: existence tests, the one-level emptying of a
// directory, and the Windows directory.
#pragma once

#include <windows.h>

#include <string>

// Opens a directory itself, never what a link in its place points to.
constexpr DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// A drive root ("c:\", "c:\.", "c:\.\.") exists without a search; anything
// else when the system's file search finds it.
bool pathExists(const std::string& path);
bool pathExistsWide(const std::wstring& path);
// The file search itself; lastWrite, when given, receives the entry's last-write time.
bool findFile(const std::string& path, FILETIME* lastWrite);
bool findFileWide(const std::wstring& path, FILETIME* lastWrite);

enum class Descend { no, oneLevel };
// Deletes the files of path and, with Descend::oneLevel, the files of its
// subdirectories and those subdirectories once empty. Paths that are empty or
// begin with "." are left alone; failures are ignored. Each entry is opened
// as itself and checked to lie in path before it is deleted through that
// handle (platform/checked_removal.h): a link goes as a link or stays, and
// no folder is walked but the one that was checked.
void emptyDirectory(const std::string& path, Descend descend);

// The Windows directory (at most MAX_PATH characters); empty when it cannot be read.
std::wstring windowsDirectoryWide();
