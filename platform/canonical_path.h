// Relative paths resolved against the launcher directory, and the canonical
// form that serves as a key for caches and object names.
#pragma once

#include <string>

// Which launcher directory a relative UTF-16 path goes behind.
enum class Base { widenedNarrow, longForm };
enum class Case { lower, keep };

// A relative path goes behind the base directory (the directory of baseFile
// when given, else the launcher directory); then backslashes are collapsed.
std::wstring resolvePathWide(const std::wstring& path, Base base, const wchar_t* baseFile = nullptr);
std::string resolvePath(const std::string& path, const char* baseFile = nullptr);

// Resolved, absolute, lower-cased unless Case::keep, backslashes collapsed.
std::string canonicalPath(const std::string& path, Case letters);
std::wstring canonicalPathWide(const std::wstring& path, Base base, Case letters);
