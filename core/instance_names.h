// Names of the instance semaphore: the module path made safe for an object
// name, behind its namespace, with the copy's index when several may run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// Every backslash and blank becomes '_'; the length stays.
std::string semaphoreSafeName(std::string_view modulePath);

enum class Namespace { local, global };

// "Local\" or "Global\", the safe name, then the index when one is given.
std::string instanceSemaphoreName(Namespace space, std::string_view safeName, std::optional<int> index);

}  // namespace kvn
