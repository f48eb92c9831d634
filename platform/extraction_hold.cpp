#include "platform/extraction_hold.h"

#include <windows.h>

#include <mutex>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/system_calls.h"

namespace {

// A holder shares reading and writing, never deletion; a removal asks for
// deletion, which the system refuses while any holder has the directory
// open (or while it is a process's current directory).
constexpr DWORD kHolderAccess = GENERIC_READ;
constexpr DWORD kHolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct Hold {
    std::mutex lock;
    UniqueHandle directory;
};

Hold& hold() {
    static Hold instance;
    return instance;
}

}  // namespace

bool holdExtractionDirectory(const std::string& directory) {
    UniqueHandle opened(
        sys::CreateFileA(directory.c_str(), kHolderAccess, kHolderShare, nullptr, OPEN_EXISTING, kOpenItself, nullptr));
    if (!opened) return false;
    std::lock_guard<std::mutex> guard(hold().lock);
    hold().directory = std::move(opened);
    return true;
}

void releaseExtractionDirectory() {
    std::lock_guard<std::mutex> guard(hold().lock);
    hold().directory.reset();
}

