#include "platform/environment_variables.h"

#include <vector>

#include "platform/system_calls.h"

namespace {

template <typename Char>
struct Reading {
    bool readable = false;
    std::optional<std::basic_string<Char>> value;
    DWORD size = 0;
};

// read(buffer, size) is the system's GetEnvironmentVariable of one encoding.
template <typename Char, typename Read>
Reading<Char> readWith(Read read) {
    Reading<Char> reading;
    SetLastError(ERROR_SUCCESS);
    reading.size = read(nullptr, 0);
    if (reading.size == 0) {
        reading.readable = true;
        if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) reading.value = std::basic_string<Char>();
        return reading;
    }
    std::vector<Char> buffer(reading.size);
    const DWORD length = read(buffer.data(), reading.size);
    if (length >= reading.size) return reading;
    reading.readable = true;
    reading.value = std::basic_string<Char>(buffer.data(), length);
    return reading;
}

}  // namespace

EnvironmentValue readEnvironmentVariable(const wchar_t* name) {
    const Reading<wchar_t> reading =
        readWith<wchar_t>([name](wchar_t* buffer, DWORD size) { return sys::GetEnvironmentVariableW(name, buffer, size); });
    return {reading.readable, reading.value, reading.size};
}

std::optional<std::string> readEnvironmentVariableA(const char* name) {
    return readWith<char>([name](char* buffer, DWORD size) { return GetEnvironmentVariableA(name, buffer, size); })
        .value;
}
