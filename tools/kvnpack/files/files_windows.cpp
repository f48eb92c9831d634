// Files on Windows, through wide paths so that any file name works.
#include <windows.h>

#include <io.h>

#include <cctype>
#include <cstdio>
#include <system_error>

#include "core/device_names.h"
#include "files/files.h"
#include "files/text.h"

namespace kvnpack::detail {

namespace {

std::wstring wide(const std::string& path) { return toPath(path).wstring(); }

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Opens without asking for the content: enough for the type and the identity.
HANDLE openForQuery(const std::string& path) {
    return CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool identityFrom(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return false;
    identity = {information.dwVolumeSerialNumber,
                (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    return true;
}

std::string openProblem(const std::string& path) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "file not found: " + path;
    return "cannot open " + path + ": " + platform::lastErrorText();
}

// Empty for a file on a disk, else the refusal that names the path.
std::string notRegularProblem(HANDLE file, const std::string& path) {
    switch (GetFileType(file)) {
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileInformationByHandle(file, &information) &&
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return "is a folder, not a file: " + path;
        }
        return "";
    }
    case FILE_TYPE_PIPE:
        return "is a named pipe, not a file: " + path;
    case FILE_TYPE_CHAR:
        return "is a device, not a file: " + path;
    default:
        return "is not a regular file: " + path;
    }
}

// Paths that lead to a pipe or a device by their form are refused without
// being opened: opening a pipe would take one of its instances.
std::string devicePathProblem(const std::string& path) {
    std::string form = path;
    for (char& c : form) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (form.rfind("\\\\.\\", 0) == 0 || form.rfind("\\\\?\\", 0) == 0) {
        const std::string rest = form.substr(4);
        if (rest.rfind("pipe\\", 0) == 0) return "is a named pipe, not a file: " + path;
        const bool drive = rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':';
        if (!drive && rest.rfind("unc\\", 0) != 0 && rest.rfind("volume{", 0) != 0) {
            return "is a device, not a file: " + path;
        }
    }
    if (kvn::namesDevice(wide(form.substr(form.find_last_of("\\:") + 1)))) return "is a device, not a file: " + path;
    return "";
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    if (!devicePathProblem(path).empty()) return std::nullopt;
    const HANDLE file = openForQuery(path);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    FileIdentity identity;
    const bool known = identityFrom(file, identity);
    CloseHandle(file);
    if (!known) return std::nullopt;
    return identity;
}

Status checkRegularFile(const std::string& path) {
    if (std::string problem = devicePathProblem(path); !problem.empty()) return {problem};
    const HANDLE file = openForQuery(path);
    if (file == INVALID_HANDLE_VALUE) return {openProblem(path)};
    const std::string problem = notRegularProblem(file, path);
    CloseHandle(file);
    if (!problem.empty()) return {problem};
    return {};
}

namespace platform {

Status openRegularFile(const std::string& path, Opened& opened) {
    if (Status regular = checkRegularFile(path); !regular) return regular;
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {openProblem(path)};
    std::string problem = notRegularProblem(file, path);
    LARGE_INTEGER size{};
    if (problem.empty() && (!GetFileSizeEx(file, &size) || !identityFrom(file, opened.identity))) {
        problem = "cannot open " + path + ": " + lastErrorText();
    }
    if (!problem.empty()) {
        CloseHandle(file);
        return {problem};
    }
    opened.handle = reinterpret_cast<intptr_t>(file);
    opened.size = static_cast<uint64_t>(size.QuadPart);
    return {};
}

std::optional<size_t> readSome(intptr_t handle, void* buffer, size_t size) {
    DWORD got = 0;
    const DWORD wanted = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!ReadFile(handleOf(handle), buffer, wanted, &got, nullptr)) return std::nullopt;
    return got;
}

bool seekTo(intptr_t handle, uint64_t offset) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handleOf(handle), position, nullptr, FILE_BEGIN) != 0;
}

void closeHandle(intptr_t handle) { CloseHandle(handleOf(handle)); }

CreateResult createNewFile(const std::string& path, intptr_t& handle) {
    const HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        handle = reinterpret_cast<intptr_t>(file);
        return CreateResult::created;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::exists : CreateResult::failed;
}

bool writeAll(intptr_t handle, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD part = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        if (!WriteFile(handleOf(handle), bytes, part, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool writeAllAt(intptr_t handle, uint64_t offset, const void* data, size_t size) {
    LARGE_INTEGER end{};
    const LARGE_INTEGER zero{};
    // Writing at an offset moves the file pointer: it goes back to the end afterwards.
    return SetFilePointerEx(handleOf(handle), zero, &end, FILE_CURRENT) && seekTo(handle, offset) &&
           writeAll(handle, data, size) && SetFilePointerEx(handleOf(handle), end, nullptr, FILE_BEGIN);
}

bool closeWritten(intptr_t handle) { return CloseHandle(handleOf(handle)) != 0; }

bool renameReplacing(const std::string& from, const std::string& to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void removeFile(const std::string& path) { DeleteFileW(wide(path).c_str()); }

uint32_t processId() { return GetCurrentProcessId(); }

std::string lastErrorText() { return std::system_category().message(static_cast<int>(GetLastError())); }

std::string runningExecutable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "";
        if (length < path.size()) {
            path.resize(length);
            return pathText(path);
        }
        path.resize(path.size() * 2);
    }
}

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace platform
}  // namespace kvnpack::detail
