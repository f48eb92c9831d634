// The runtime archive's reading loop (runtime/runtime_archive.cpp, compiled
// unchanged) over an in-memory file system: headers, long names, entries
// skipped with their data, files written, the end of the archive. Every
// name that the loop asks to create must lie inside the target folder as
// Windows would resolve it; one that does not is a finding. Built with
// KVN_TAR_LOOP_THREADS, the file writers run on threads of their own and
// each input is read twice, first with them on the reading thread (the
// archive's order): any difference in the result, the files and their
// contents, or the folders of a successful run is a finding, as the file
// system refuses a second open of a file being written, as Windows does.
// The threaded reading also inflates an archive's indexed gzip members on
// threads of their own, which must change nothing either.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "coordination/startup_dialog.h"
#include "core/narrow_text.h"
#include "core/windows_format.h"
#include "fuzz_input.h"
#include "jvm/jvm_loader.h"
#include "jvm/pack200.h"
#include "platform/code_page.h"
#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/path_forms.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/temp_dirs.h"
#include "runtime/runtime_archive.h"

namespace {

constexpr const char* kTarget = "jre";

[[noreturn]] void finding(const char* what, const std::string& name) {
    std::fprintf(stderr, "tar loop: %s: \"%s\"\n", what, name.c_str());
    std::abort();
}

// The loop ended the run as the launcher would (it shows an error and exits).
struct FatalEnd {};

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A name Windows opens as a device in any folder, with or without an extension.
bool isDevice(const std::string& component) {
    std::string base = lowerAscii(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" || base == "conout$") {
        return true;
    }
    if (base.size() != 4 || (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)) return false;
    const auto digit = static_cast<unsigned char>(base[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;  // ¹ ² ³
}

// The name resolved against the target as Windows resolves a relative path
// (either slash, repeated separators merged, trailing dots and blanks
// dropped, "." and ".." applied): the folders below the target, lower case.
// A name that would reach beyond the target, or anything but a file in it,
// is a finding. Components of dots and blanks only count as "..".
std::vector<std::string> resolveInsideTarget(const std::string& name) {
    if (name.empty()) finding("empty name", name);
    if (name[0] == '/' || name[0] == '\\') finding("absolute name", name);
    if (name.find(':') != std::string::npos) finding("drive or stream in name", name);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        std::string component = name.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (isDevice(component)) finding("device name", name);
        while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
        if (component.empty()) {
            if (parts.empty()) finding("name leaves the target", name);
            parts.pop_back();
            continue;
        }
        parts.push_back(lowerAscii(component));
    }
    return parts;  // none: the target itself ("./"), which exists
}

std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) path += (i ? "/" : "") + parts[i];
    return path;
}

struct OpenFile {
    std::string path;
    size_t position = 0;
    bool deleteOnClose = false;
};

// The target folder's contents; reset for every input.
struct FileSystem {
    bool entered = false;
    std::set<std::string> folders{""};
    std::map<std::string, std::string> files;
    std::map<HANDLE, OpenFile> open;
    intptr_t nextHandle = 0x100;

    // The folder that holds parts exists, and the name is not taken by the other kind.
    bool canCreate(const std::vector<std::string>& parts, bool folder) const {
        if (parts.empty()) return false;
        const std::string path = joined(parts, parts.size());
        if (!folders.count(joined(parts, parts.size() - 1))) return false;
        return folder ? !files.count(path) : !folders.count(path);
    }
    bool isOpen(const std::string& path) const {
        for (const auto& file : open) {
            if (file.second.path == path) return true;
        }
        return false;
    }
};

FileSystem fileSystem;
// The writers' threads call into the file system beside the reading thread.
std::mutex fileSystemLock;

bool writerThreads = false;
std::mutex threadsLock;
std::map<HANDLE, std::thread> threads;
intptr_t nextThread = 0x10000000;

}  // namespace

// The stand-ins of tar_loop/*.h.
DWORD GetCurrentDirectoryW(DWORD length, wchar_t* buffer) {
    static const wchar_t kCurrent[] = L"C:\\fuzz";
    const DWORD needed = sizeof kCurrent / sizeof kCurrent[0];
    if (!buffer || length < needed) return needed;
    std::copy(kCurrent, kCurrent + needed, buffer);
    return needed - 1;
}
BOOL SetCurrentDirectoryW(const wchar_t*) { return 1; }
BOOL SetCurrentDirectoryA(const char* path) {
    std::lock_guard<std::mutex> guard(fileSystemLock);
    fileSystem.entered = std::string(path) == kTarget;
    return fileSystem.entered;
}
DWORD GetLastError() { return 5; }
DWORD sys::GetTickCount() {
    static DWORD now = 0;
    return now += 100;
}
void sys::Sleep(DWORD) {}
// Without writer threads the progress thread is skipped too, and the file
// writers write on the reading thread, in the archive's order.
HANDLE sys::CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD, DWORD*) {
    if (!writerThreads) return nullptr;
    std::lock_guard<std::mutex> guard(threadsLock);
    const HANDLE handle = reinterpret_cast<HANDLE>(nextThread++);
    threads.emplace(handle, std::thread(start, parameter));
    return handle;
}
DWORD sys::WaitForSingleObject(HANDLE handle, DWORD) {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(threadsLock);
        const auto found = threads.find(handle);
        if (found == threads.end()) finding("waits for what is no thread", "");
        thread = std::move(found->second);
        threads.erase(found);
    }
    thread.join();
    return 0;
}
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* information, DWORD) {
    std::lock_guard<std::mutex> guard(fileSystemLock);
    const auto open = fileSystem.open.find(file);
    if (open == fileSystem.open.end()) return 0;
    if (kind == FileDispositionInfo) {
        open->second.deleteOnClose = static_cast<FILE_DISPOSITION_INFO*>(information)->DeleteFile != 0;
    } else {
        fileSystem.files[open->second.path].resize(
            static_cast<size_t>(static_cast<FILE_END_OF_FILE_INFO*>(information)->EndOfFile.QuadPart));
    }
    return 1;
}
BOOL SetThreadPriority(HANDLE, int) { return 0; }
BOOL CloseHandle(HANDLE handle) {
    if (reinterpret_cast<intptr_t>(handle) >= 0x10000000) return 1;  // a thread, joined already
    std::lock_guard<std::mutex> guard(fileSystemLock);
    const auto open = fileSystem.open.find(handle);
    if (open == fileSystem.open.end()) return 0;
    const OpenFile closed = open->second;
    fileSystem.open.erase(open);
    if (closed.deleteOnClose && !fileSystem.isOpen(closed.path)) fileSystem.files.erase(closed.path);
    return 1;
}
// ASCII, as the file system here folds.
int LCMapStringW(DWORD, DWORD, const wchar_t* source, int sourceLength, wchar_t* target, int targetLength) {
    if (sourceLength > targetLength) return 0;
    for (int i = 0; i < sourceLength; ++i) {
        target[i] = source[i] >= L'a' && source[i] <= L'z' ? static_cast<wchar_t>(source[i] - L'a' + L'A') : source[i];
    }
    return sourceLength;
}

HANDLE sys::CreateFileA(const char* name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
    std::lock_guard<std::mutex> guard(fileSystemLock);
    if (!fileSystem.entered) finding("file created outside the target", name);
    const std::vector<std::string> parts = resolveInsideTarget(name);
    const std::string path = joined(parts, parts.size());
    if (disposition == OPEN_EXISTING) {
        if (!fileSystem.files.count(path)) return INVALID_HANDLE_VALUE;
    } else if (!fileSystem.canCreate(parts, false)) {
        return INVALID_HANDLE_VALUE;
    }
    // Another writer's file: its handle shares reading only.
    if (fileSystem.isOpen(path)) return INVALID_HANDLE_VALUE;
    if (disposition != OPEN_EXISTING) fileSystem.files[path].clear();
    const HANDLE handle = reinterpret_cast<HANDLE>(fileSystem.nextHandle++);
    fileSystem.open[handle] = OpenFile{path};
    return handle;
}
BOOL sys::WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void*) {
    std::lock_guard<std::mutex> guard(fileSystemLock);
    const auto open = fileSystem.open.find(file);
    if (open == fileSystem.open.end()) finding("write to a file that is not open", "");
    std::string& content = fileSystem.files[open->second.path];
    const size_t at = open->second.position;
    if (content.size() < at + size) content.resize(at + size);
    content.replace(at, size, static_cast<const char*>(data), size);
    open->second.position += size;
    *written = size;
    return 1;
}
BOOL sys::CreateDirectoryA(const char* name, LPSECURITY_ATTRIBUTES) {
    std::lock_guard<std::mutex> guard(fileSystemLock);
    if (!fileSystem.entered) finding("folder created outside the target", name);
    const std::vector<std::string> parts = resolveInsideTarget(name);
    if (!fileSystem.canCreate(parts, true)) return 0;
    return fileSystem.folders.insert(joined(parts, parts.size())).second;
}
// Only a file the untar made itself, and has closed, may go again (one not
// written whole); anything else is a finding.
BOOL sys::DeleteFileA(const char* name) {
    std::lock_guard<std::mutex> guard(fileSystemLock);
    const std::vector<std::string> parts = resolveInsideTarget(name);
    const std::string path = joined(parts, parts.size());
    if (!fileSystem.files.count(path)) finding("deletes what it did not create", name);
    if (fileSystem.isOpen(path)) finding("deletes a file it holds open", name);
    fileSystem.files.erase(path);
    return 1;
}

// Log lines are formatted, as the launcher formats them, and dropped.
#define KVN_DROPPED_LOG_LINE(name)                                \
    void name(const wchar_t* format, ...) {                       \
        va_list args;                                             \
        va_start(args, format);                                   \
        kvn::formatWindowsStyleV(kvn::widenBytes, format, args);  \
        va_end(args);                                             \
    }
KVN_DROPPED_LOG_LINE(logInfo)
KVN_DROPPED_LOG_LINE(logError)
void fatalError(const wchar_t*) { throw FatalEnd{}; }
void fatalMessage(int) { throw FatalEnd{}; }
std::optional<std::wstring> fromFileCodePage(std::string_view text) { return kvn::widenBytes(text.data(), text.size()); }
void setProgressPosition(HWND, int position) {
    if (position < 100 || position > 200) finding("progress beyond the archive's stretch", std::to_string(position));
}
// Beyond the reading loop: never reached from it.
bool loadJvm(ShowErrors, const std::optional<std::string>&, LocationKind) { finding("loads a runtime", ""); }
std::string fullPath(const std::string& path, PathPart) { finding("asks for a full path", path); }
int32_t getConfigInt(int) { finding("reads the config", ""); }
bool lastResortUsed() { finding("asks for the temporary folders", ""); }
void unpackRuntimeJars(const std::string& directory) { finding("unpacks jars", directory); }

namespace {

// What one reading of the input left.
struct Outcome {
    bool result = false;
    bool ended = false;
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
};

Outcome untarOnce(const fuzz::InputFile& archive, int32_t size, bool withThreads) {
    fileSystem = FileSystem();
    writerThreads = withThreads;
    // Indexed gzip members are inflated side by side only beside the writer threads.
    setInflaterThreads(withThreads ? 4 : 1);
    Outcome outcome;
    try {
        outcome.result = untarRuntimeArchive(archive.path(), kTarget, reinterpret_cast<HWND>(1), size);
    } catch (const FatalEnd&) {
        outcome.ended = true;
    }
    if (!fileSystem.open.empty()) finding("a file left open", fileSystem.open.begin()->second.path);
    if (!threads.empty()) finding("a writer thread left running", "");
    outcome.files = fileSystem.files;
    outcome.folders = fileSystem.folders;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputFile archive(data, size, ".tar.gz");
    const Outcome inOrder = untarOnce(archive, static_cast<int32_t>(size), false);
    if (inOrder.result && inOrder.files.empty()) finding("success without a file", "");
#ifdef KVN_TAR_LOOP_THREADS
    const Outcome threaded = untarOnce(archive, static_cast<int32_t>(size), true);
    if (threaded.result != inOrder.result || threaded.ended != inOrder.ended) {
        finding("the writer threads change the result", threaded.ended ? "run ended" : threaded.result ? "success" : "failure");
    }
    for (const auto& [path, content] : inOrder.files) {
        const auto other = threaded.files.find(path);
        if (other == threaded.files.end()) finding("a file missing with writer threads", path);
        if (other->second != content) finding("another content with writer threads", path);
    }
    for (const auto& entry : threaded.files) {
        if (!inOrder.files.count(entry.first)) finding("a file only with writer threads", entry.first);
    }
    if (inOrder.result && threaded.folders != inOrder.folders) finding("other folders with writer threads", "");
#endif
    return 0;
}
