#include "datafile.h"

#include <algorithm>
#include <cstring>

#include "config_ids.h"
#include "fatal.h"
#include "locale.h"
#include "log.h"
#include "module_path.h"
#include "run_flags.h"

namespace {

struct Tables {
    kvn::ConfigTable config;
    kvn::MessageTable messages;
    uint32_t payloadStart = 0;
};

Tables& tables() {
    static Tables t;
    return t;
}

// Reads straight from the file, one small read per field: the tables are tiny.
class HandleSource : public kvn::ByteSource {
public:
    explicit HandleSource(HANDLE file) : file_(file) {}
    size_t read(void* buffer, size_t size) override {
        DWORD got = 0;
        if (!ReadFile(file_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
            lastError_ = GetLastError();
            return got;
        }
        if (got < size) lastError_ = GetLastError();
        return got;
    }
    uint64_t remaining() const override {
        LARGE_INTEGER size{}, position{}, zero{};
        if (!GetFileSizeEx(file_, &size) || !SetFilePointerEx(file_, zero, &position, FILE_CURRENT)) return 0;
        return size.QuadPart > position.QuadPart ? static_cast<uint64_t>(size.QuadPart - position.QuadPart) : 0;
    }
    DWORD lastError() const { return lastError_; }

private:
    HANDLE file_;
    DWORD lastError_ = 0;
};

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

// A header field at an absolute offset (32-bit seek); a short read is fatal.
template <typename T>
T readFieldAt(HANDLE file, uint32_t offset, bool (kvn::DataFileReader::*read)(T&), kvn::DataFileError error) {
    SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
    HandleSource source(file);
    kvn::DataFileReader reader(source);
    T value = 0;
    if (!(reader.*read)(value)) failRead(error, source.lastError(), reader.lastCount());
    return value;
}

int32_t readInt32At(HANDLE file, uint32_t offset) {
    return readFieldAt<int32_t>(file, offset, &kvn::DataFileReader::readInt32, kvn::DataFileError::readInt);
}

int16_t readInt16At(HANDLE file, uint32_t offset) {
    return readFieldAt<int16_t>(file, offset, &kvn::DataFileReader::readInt16, kvn::DataFileError::readShort);
}

std::wstring toWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

UniqueHandle openOwnFile() {
    const std::wstring& path = getModulePathWide();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        logError(L"Could not open %p %d %s", file, static_cast<int>(GetLastError()), path.c_str());
        fatalError(L"Error opening media file.");
    }
    return UniqueHandle(file);
}

uint32_t seekDataFile(HANDLE file) {
    const uint32_t peOffset = static_cast<uint32_t>(readInt32At(file, 0x3C));
    const int sections = static_cast<uint16_t>(readInt16At(file, peOffset + 6));
    logInfo(L"number of sections: %d", sections);
    const int optionalHeaderSize = static_cast<uint16_t>(readInt16At(file, peOffset + 20));
    logInfo(L"size of optional headers: %d", optionalHeaderSize);
    const uint32_t lastSection = peOffset + optionalHeaderSize + 40 * sections - 16;
    logInfo(L"resSectionTableStart: %d", static_cast<int>(lastSection));
    const uint32_t rawSize = static_cast<uint32_t>(readInt32At(file, lastSection + 16));
    const uint32_t rawOffset = static_cast<uint32_t>(readInt32At(file, lastSection + 20));
    logInfo(L"rawDataSize: %d, rawDataOffset: %d", static_cast<int>(rawSize), static_cast<int>(rawOffset));
    const uint32_t start = rawOffset + rawSize;
    SetFilePointer(file, static_cast<LONG>(start), nullptr, FILE_BEGIN);
    return start;
}

int readDataFile(const std::vector<std::wstring>& arguments) {
    UniqueHandle file = openOwnFile();
    const uint32_t start = seekDataFile(file.get());

    HandleSource source(file.get());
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
    if (error != kvn::DataFileError::none) failRead(error, lastError, bytesRead);

    installTables(std::move(read.config), std::move(read.messages));
    tables().payloadStart = start + static_cast<uint32_t>(read.payloadOffset);
    file.reset();

    const int kind = getConfigInt(kvn::config::executableKind);
    if (kind != 1 && kind != 5) runFlags().guiOutput = false;
    return kind;
}

void installTables(kvn::ConfigTable config, kvn::MessageTable messages) {
    tables().config = std::move(config);
    tables().messages = std::move(messages);
}

size_t getConfigString(int id, char* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    auto it = tables().config.find(id);
    if (it == tables().config.end()) {
        buffer[0] = '\0';
        return 0;
    }
    const std::string& value = it->second;
    size_t copied = std::min(value.size(), capacity - 1);
    std::memcpy(buffer, value.data(), copied);
    buffer[copied] = '\0';
    if (copied < value.size()) {
        logInfo(L"ERROR: config string %d truncated (%d %d)", id, static_cast<int>(capacity),
                static_cast<int>(value.size()));
    }
    return copied;
}

std::string getConfigCopy(int id) {
    auto it = tables().config.find(id);
    return it == tables().config.end() ? std::string() : it->second;
}

int32_t getConfigInt(int id) {
    std::string buffer(6000, '\0');
    size_t length = getConfigString(id, buffer.data(), buffer.size());
    buffer.resize(length);
    return kvn::configValueToInt(buffer);
}

std::wstring getConfigWide(int id) {
    std::string value = getConfigCopy(id);
    std::wstring wide;
    wide.reserve(value.size());
    for (unsigned char c : value) wide += static_cast<wchar_t>(c);
    return wide;
}

size_t getConfigWide(int id, wchar_t* out, size_t capacity) {
    if (capacity == 0) return 0;
    std::wstring wide = getConfigWide(id);
    size_t written = std::min(wide.size(), capacity - 1);
    std::copy_n(wide.data(), written, out);
    out[written] = L'\0';
    return written;
}

std::wstring getMessage(int id) {
    auto it = tables().messages.find(id);
    return it == tables().messages.end() ? std::wstring() : toWide(it->second);
}

std::wstring getMessageOrConfig(int id) {
    std::wstring message = getMessage(id);
    return message.empty() ? getConfigWide(id) : message;
}

uint32_t payloadStart() { return tables().payloadStart; }
