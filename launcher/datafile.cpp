#include "launcher/datafile.h"

#include "core/config_ids.h"
#include "core/pe_layout.h"
#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/module_path.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/user_locale.h"

namespace {

// Logs the details that the kind of error calls for, then ends the run with its message. The text
// is widened char by char, which is correct for ASCII messages only.
[[noreturn]] void failRead(kvn::DataFileError error, DWORD lastError, size_t bytesRead) {
    switch (error) {
    case kvn::DataFileError::readShort:
    case kvn::DataFileError::readLong: logInfo(L"error %d\n", static_cast<int>(lastError)); break;
    case kvn::DataFileError::readInt:
        logInfo(L"error %d %d\n", static_cast<int>(lastError), static_cast<int>(bytesRead));
        break;
    default: break;
    }
    std::string text = kvn::dataFileErrorText(error);
    fatalError(std::wstring(text.begin(), text.end()).c_str());
}

}  // namespace

bool seekTo(HANDLE file, uint64_t offset) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    return sys::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

// A short count is the sign of failure or end of file; the system error is kept at once, before
// another call can overwrite it.
size_t FileSource::read(void* buffer, size_t size) {
    DWORD got = 0;
    if (!sys::ReadFile(file_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
        lastError_ = GetLastError();
        return got;
    }
    if (got < size) lastError_ = GetLastError();
    return got;
}

// Moving by zero from the current position reports the position without changing it. With a size
// of 1000 and a position of 400 the result is 600; at or past the end, or when a query fails, it
// is 0.
uint64_t FileSource::remaining() const {
    LARGE_INTEGER size{}, position{}, zero{};
    if (!sys::GetFileSizeEx(file_, &size) || !sys::SetFilePointerEx(file_, zero, &position, FILE_CURRENT)) return 0;
    return size.QuadPart > position.QuadPart ? static_cast<uint64_t>(size.QuadPart - position.QuadPart) : 0;
}

// Sharing for reading and writing lets the open succeed while another process has the file open in
// either way. The returned UniqueHandle owns the handle.
UniqueHandle openOwnFile() {
    const std::wstring& path = getModulePathWide();
    HANDLE file = sys::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        logError(L"Could not open %p %d %s", file, static_cast<int>(GetLastError()), path.c_str());
        fatalError(L"Error opening media file.");
    }
    return UniqueHandle(file);
}

uint32_t seekDataFile(HANDLE file) {
    FileSource source(file);
    size_t lastCount = 0;
    const kvn::PeLayout layout = kvn::readPeLayout([&](uint64_t offset, void* buffer, size_t size) {
        // Reset first, so that a failed seek is reported with 0 bytes and not with the count of
        // the previous read.
        lastCount = 0;
        if (!seekTo(file, offset)) return false;
        lastCount = source.read(buffer, size);
        return lastCount == size;
    });
    // Each value is logged as soon as it is known, the failing field last.
    using kvn::PeField;
    // Relies on PeField listing the fields in reading order with done last: if optionalHeaderSize
    // failed, sectionCount counts as reached and is logged, optionalHeaderSize does not.
    const auto reached = [&](PeField field) { return static_cast<int>(layout.failed) > static_cast<int>(field); };
    if (reached(PeField::sectionCount)) logInfo(L"number of sections: %d", static_cast<int>(layout.sectionCount));
    if (reached(PeField::optionalHeaderSize)) {
        logInfo(L"size of optional headers: %d", static_cast<int>(layout.optionalHeaderSize));
        logInfo(L"resSectionTableStart: %d", static_cast<int>(layout.lastSectionTableStart));
    }
    // The failing cases need no break because failRead never returns.
    switch (layout.failed) {
    case PeField::peOffset:
    case PeField::rawDataSize:
    case PeField::rawDataOffset: failRead(kvn::DataFileError::readInt, source.lastError(), lastCount);
    case PeField::sectionCount:
    case PeField::optionalHeaderSize: failRead(kvn::DataFileError::readShort, source.lastError(), lastCount);
    case PeField::done: break;
    }
    logInfo(L"rawDataSize: %d, rawDataOffset: %d", static_cast<int>(layout.rawDataSize),
            static_cast<int>(layout.rawDataOffset));
    const uint32_t start = static_cast<uint32_t>(layout.endOfLastSection());
    seekTo(file, start);
    return start;
}

int readDataFile(const std::vector<std::wstring>& arguments) {
    UniqueHandle file = openOwnFile();
    const uint32_t start = seekDataFile(file.get());

    FileSource source(file.get());
    kvn::DataFileTables read;
    auto currentLocale = [&] {
        std::string name = detectLocale(arguments);
        splitLocale(name);
        return name;
    };
    DWORD lastError = 0;
    size_t bytesRead = 0;
    kvn::DataFileError error = kvn::readDataFileTables(source, currentLocale, read,
                                                       [&](kvn::DataFileError, size_t count) {
                                                           lastError = source.lastError();
                                                           bytesRead = count;
                                                       });
    // The records read before a failure stay, so that the fatal box has its
    // caption (message or config key 1000) when the file is cut behind it.
    const bool complete = error == kvn::DataFileError::none;
    const uint32_t payloadStart = complete ? start + static_cast<uint32_t>(read.payloadOffset) : 0;
    installTables(std::move(read.config), std::move(read.messages), payloadStart);
    if (!complete) failRead(error, lastError, bytesRead);
    return getConfigInt(kvn::config::executableKind);
}
