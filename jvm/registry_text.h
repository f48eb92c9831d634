// The registry as the runtime search and the version cache read it: 8-bit
// key paths and names (their paths are 8-bit), string values always
// terminated inside the buffer the record allows them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/handles.h"

// root\path with access (a view flag included); invalid when it cannot be
// opened, with the system's code in error when given.
UniqueRegistryKey openRegistryKey(HKEY root, const std::string& path, REGSAM access, LONG* error = nullptr);
// Creates or opens root\path with full access; invalid when that fails.
UniqueRegistryKey createRegistryKey(HKEY root, const std::string& path);

// A string value read into capacity bytes. None when it is missing or cannot
// be read; a value of another type or one that leaves no room for its
// terminator is logged as an error and none too.
std::optional<std::string> readRegistryText(HKEY key, const char* name, size_t capacity);

// "HKLM" or "HKCU", as the search's trace names the hive.
const char* registryHiveName(HKEY root);

// The names of the subkeys in the registry's order.
std::vector<std::string> subkeyNames(HKEY key);
