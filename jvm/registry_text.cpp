#include "jvm/registry_text.h"

#include "core/narrow_text.h"
#include "core/runtime_registry.h"
#include "platform/log.h"
#include "platform/system_calls.h"

// error also receives ERROR_SUCCESS when the key opens, so a caller may read it without testing
// the handle first.
UniqueRegistryKey openRegistryKey(HKEY root, const std::string& path, REGSAM access, LONG* error) {
    HKEY key = nullptr;
    const LONG result = sys::RegOpenKeyExA(root, path.c_str(), 0, access, &key);
    if (error) *error = result;
    return UniqueRegistryKey(result == ERROR_SUCCESS ? key : nullptr);
}

UniqueRegistryKey createRegistryKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    const LONG result =
        sys::RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return UniqueRegistryKey(result == ERROR_SUCCESS ? key : nullptr);
}

std::optional<std::string> readRegistryText(HKEY key, const char* name, size_t capacity) {
    std::vector<char> buffer(capacity);
    DWORD type = REG_NONE;
    DWORD count = static_cast<DWORD>(capacity);
    const LONG result =
        sys::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &count);
    const int shownCapacity = static_cast<int>(capacity);
    if (result == ERROR_MORE_DATA) {
        logError(L"registry value %S is longer than its buffer of %d bytes", name, shownCapacity);
        return std::nullopt;
    }
    if (result != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        logError(L"registry value %S is not a text (type %d)", name, static_cast<int>(type));
        return std::nullopt;
    }
    // The system does not promise that a stored text ends in a terminator, so the byte count goes
    // along with the buffer.
    std::optional<std::string> text = kvn::registryText(buffer.data(), count, capacity);
    if (!text) logError(L"registry value %S is longer than its buffer of %d bytes", name, shownCapacity);
    return text;
}

const char* registryHiveName(HKEY root) { return root == HKEY_CURRENT_USER ? "HKCU" : "HKLM"; }

std::vector<std::string> subkeyNames(HKEY key) {
    std::vector<std::string> names;
    std::vector<char> name(kvn::kTextCapacity);
    std::vector<char> keyClass(kvn::kTextCapacity);
    for (DWORD index = 0;; ++index) {
        // Both lengths go in as buffer sizes and come out as text lengths, so they are set again
        // each round; otherwise a short name would shrink the room for the next one.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD classLength = static_cast<DWORD>(keyClass.size());
        const LONG result = sys::RegEnumKeyExA(key, index, name.data(), &nameLength, nullptr, keyClass.data(),
                                               &classLength, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result == ERROR_MORE_DATA) {
            logError(L"registry key %d has a name or class longer than %d characters; skipped", static_cast<int>(index),
                     static_cast<int>(kvn::kTextCapacity));
            // The loop still advances the index, so the names after this one are listed.
            continue;
        }
        if (result != ERROR_SUCCESS) {
            logError(L"could not enumerate registry keys beyond %d (error %d)", static_cast<int>(index),
                     static_cast<int>(result));
            break;
        }
        names.emplace_back(name.data(), nameLength < name.size() ? nameLength : name.size() - 1);
    }
    return names;
}
