// The launcher's own path in both encodings and the path forms it works with.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The 8-bit module path: converts cleanly into the file-function code page.
const std::string& getModulePath();
// The long UTF-16 module path.
const std::wstring& getModulePathWide();

struct LauncherDirectory {
    std::string narrow;      // directory of the 8-bit module path, trailing backslash
    std::wstring widened;    // the narrow form widened byte for byte
    std::wstring wide;       // directory of the UTF-16 module path, trailing backslash
};
const LauncherDirectory& getLauncherDirectory();

// Converts to the file-function code page (ANSI, or OEM when switched);
// failed is set when a character had no exact equivalent.
std::string toFileCodePage(const std::wstring& text, bool& failed);

// Lower-cases A to Z through the UTF-16 form; unchanged when the way back loses characters.
std::string lowerCasePath(const std::string& path);

// A relative path goes behind the base directory (the directory of baseFile
// when given, else the launcher directory); then backslashes are collapsed.
std::wstring resolvePathWide(const std::wstring& path, bool use8BitBase, const wchar_t* baseFile = nullptr);
std::string resolvePath(const std::string& path, const char* baseFile = nullptr);

// Resolved, absolute, lower-cased unless keepCase, backslashes collapsed.
std::string canonicalPath(const std::string& path, bool keepCase);
std::wstring canonicalPathWide(const std::wstring& path, bool useBase8, bool keepCase);

bool pathExists(const std::string& path);
bool pathExistsWide(const std::wstring& path);
bool findFile(const std::string& path, FILETIME* lastWrite);
bool findFileWide(const std::wstring& path, FILETIME* lastWrite);

// The Windows directory (at most MAX_PATH characters); empty when it cannot be read.
std::wstring windowsDirectoryWide();

// The 8.3 form as the command interpreter reports it.
std::optional<std::string> shortPathByShell(const std::wstring& path);
