#include "core/instance_names.h"

namespace kvn {

std::string semaphoreSafeName(std::string_view modulePath) {
    std::string name(modulePath);
    for (char& c : name) {
        // Windows allows a backslash in an object name only after the namespace prefix.
        if (c == '\\' || c == ' ') c = '_';
    }
    return name;
}

std::string instanceSemaphoreName(Namespace space, std::string_view safeName, std::optional<int> index) {
    std::string name = space == Namespace::global ? "Global\\" : "Local\\";
    name += safeName;
    // Appended without a separator: "app.exe" with index 2 ends in "app.exe2".
    if (index) name += std::to_string(*index);
    return name;
}

}  // namespace kvn
