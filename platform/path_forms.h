// The system's forms of a path: full, long and 8.3 short, each read into a
// buffer of the 6000-character norm.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/narrow_text.h"

// A path that a system call wrote into a buffer of the text capacity; empty
// when the call failed or the answer did not fit.
template <typename Char>
std::basic_string<Char> pathResult(const std::vector<Char>& buffer, DWORD length) {
    if (length == 0 || length >= kvn::kTextCapacity) return {};
    return std::basic_string<Char>(buffer.data(), length);
}

enum class PathPart { whole, directory };
// The system's full path (the path unchanged when that fails); with
// PathPart::directory only its directory part, trailing backslash included.
std::string fullPath(const std::string& path, PathPart part);
std::wstring fullPath(const std::wstring& path, PathPart part);

// The long form; length receives the system's answer (0 on failure).
std::wstring longPathWide(const std::wstring& path, DWORD& length);
std::string longPath(const std::string& path);
// The 8.3 form; empty when there is none or it does not fit capacity.
std::wstring shortPathWide(const std::wstring& path, DWORD capacity = kvn::kTextCapacity);
