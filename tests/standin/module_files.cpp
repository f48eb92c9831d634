#include "module_files.h"

#include <vector>

#include "platform/handles.h"
#include "records.h"

namespace standin {

// A length equal to the buffer size means that the path was cut off, so it gives an empty string,
// just as a failure (0) does.
std::wstring moduleFileName(HMODULE module) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::wstring(buffer.data(), length < buffer.size() ? length : 0);
}

// Without a separator, npos + 1 wraps to 0: this gives an empty string, and fileNameOf gives the
// whole path.
std::wstring directoryOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

std::wstring fileNameOf(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The first call measures, the second converts. The size is passed explicitly, so no
    // terminating null is counted.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

std::wstring fromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

DWORD readWholeFile(const std::wstring& path, std::string& bytes) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    // Cleared only once the file is open: after a failed open the caller's bytes are unchanged,
    // after a failed read they hold the part read so far.
    bytes.clear();
    char chunk[65536];
    DWORD got = 0;
    for (;;) {
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return GetLastError();
        if (got == 0) return 0;
        bytes.append(chunk, got);
    }
}

bool appendToFile(const std::wstring& path, std::string_view bytes) {
    // With append access alone, the system puts the write at the end of the file as it is at that
    // moment, even when another process has just added to it.
    UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

ConfigParse loadConfigBeside(HMODULE module) {
    const std::wstring path = directoryOf(moduleFileName(module)) + fromUtf8(kConfigFileName);
    std::string text;
    const DWORD error = readWholeFile(path, text);
    // Only a missing file means defaults; other failures, such as denied access or a missing
    // folder, are reported as errors.
    if (error == ERROR_FILE_NOT_FOUND) return parseConfig("");
    ConfigParse parse;
    if (error != 0) {
        parse.error = "cannot read (error " + std::to_string(error) + ")";
    } else {
        parse = parseConfig(text);
    }
    if (!parse.ok) parse.error = utf8(path) + ": " + parse.error;
    return parse;
}

void recordRun() {
    const std::wstring program = moduleFileName(nullptr);
    const std::string line = runRecordLine({utf8(fileNameOf(program)), utf8(GetCommandLineW())});
    if (!appendToFile(directoryOf(program) + fromUtf8(kRunsFileName), line)) {
        writeStandardError("standin: cannot append to " + std::string(kRunsFileName) + "\r\n");
    }
}

void writeStandardError(std::string_view text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE || text.empty()) return;
    DWORD written = 0;
    WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace standin
