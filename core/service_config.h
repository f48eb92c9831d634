// The parts of a service's configuration that need no service manager: the
// dependency list, the account name, the failure actions and the quoting of
// the binary path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// The list buffer's capacity in UTF-16 units, terminators included.
constexpr std::size_t kDependencyListCapacity = 8192;

// The double-NUL-terminated dependency list of a comma-separated text: empty
// pieces are skipped and blanks kept; a null or empty text gives the empty
// list (two terminators), which removes every dependency. None when the list
// does not fit kDependencyListCapacity units.
std::optional<std::wstring> dependencyList(const wchar_t* dependencies);

// "LocalSystem" for the two spellings the service manager does not take,
// else the account as given (null stays null).
const wchar_t* serviceAccountName(const wchar_t* account);

// The action types as the service manager numbers them.
enum class FailureActionType : std::uint32_t { none = 0, restart = 1 };

struct FailureAction {
    FailureActionType type;
    std::uint32_t delayMilliseconds;
};

// The most restarts one call may ask for; more is refused rather than
// allocated.
constexpr std::int32_t kMaxRestartCount = 65535;

// The action array of a restart configuration: count restarts and a final
// no-action when count is non-zero and restart is on; otherwise one restart,
// of which the call uses the first actionCount entries (1 with restart on, 0
// with it off). None for a count below 0 or above kMaxRestartCount.
struct FailureActions {
    std::vector<FailureAction> actions;
    std::size_t actionCount;
};
std::optional<FailureActions> restartFailureActions(bool restart, std::int32_t delayMilliseconds,
                                                    std::int32_t count);

// A binary path with a blank and no leading quote gets its program quoted,
// so that the service manager cannot run a program named by its first word:
// the whole text when it names an existing file, else the part up to the
// first ".exe" that a blank or the end follows. Anything else stays as is.
std::wstring quotedBinaryPath(std::wstring_view path,
                              const std::function<bool(const std::wstring&)>& fileExists);

}  // namespace kvn
