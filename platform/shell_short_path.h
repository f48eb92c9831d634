// The 8.3 form of a path as the command interpreter reports it: the last way
// to an 8-bit form when the code page cannot hold a path's characters.
#pragma once

#include <optional>
#include <string>

std::optional<std::string> shortPathByShell(const std::wstring& path);
