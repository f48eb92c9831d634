// The native-library directories that config key 10004 puts in front of PATH.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// directories + ";" (unless they end in one) + current; current alone when
// there are no directories. None beyond the environment's limit, so that a
// PATH that does not fit is left as it is rather than cut.
std::optional<std::wstring> pathWithDirectoriesInFront(std::wstring_view directories, std::wstring_view current);

}  // namespace kvn
