// The log file's name: the first free "kvn_nlog_<n>.log" in its folder.
#pragma once

#include <functional>
#include <string>

namespace kvn {

// The numbers 1, 2, 3 ... are tried until nameTaken says no; number 1000 is
// taken whatever it says. An empty folder stands for "c:\"; a folder gets a
// backslash unless it ends in "\" or "/".
std::wstring chooseLogName(const std::wstring& folder, const std::function<bool(const std::wstring&)>& nameTaken);

}  // namespace kvn
