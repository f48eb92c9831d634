#include "launcher/payload.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "coordination/startup_dialog.h"
#include "core/config_ids.h"
#include "core/datafile_format.h"
#include "launcher/datafile.h"
#include "platform/extraction_directory.h"
#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/temp_dirs.h"
#include "platform/window_classes.h"

namespace {

// The check and the copy run over hundreds of megabytes. Blocks of 256 KiB
// keep the system calls few and still fit the processor's cache (bench/:
// faster than both 64 KiB and 1 MiB). Progress moves by whole percentages,
// at most a hundred messages, whatever the block size.
constexpr DWORD kCheckBlockSize = 256u << 10;
constexpr DWORD kCopyBlockSize = 256u << 10;

// CRC-32 of the next length bytes; a read that fails or delivers nothing
// ends the run with message 1009 and "34".
uint32_t checksumOf(HANDLE file, int64_t length, HWND window) {
    std::vector<unsigned char> block(static_cast<size_t>(std::min<int64_t>(kCheckBlockSize, std::max<int64_t>(length, 1))));
    uLong crc = crc32(0L, Z_NULL, 0);
    int64_t done = 0;
    int64_t shownPercent = 0;
    while (done < length) {
        const DWORD wanted = static_cast<DWORD>(std::min<int64_t>(block.size(), length - done));
        DWORD got = 0;
        if (!sys::ReadFile(file, block.data(), wanted, &got, nullptr) || got == 0) {
            logError(L"check ReadFile failed %d %d %I64d", static_cast<int>(got), static_cast<int>(GetLastError()), done);
            fatalInternalError(kvn::internal_error::integrityReadFailed);
        }
        crc = crc32(crc, block.data(), got);
        done += got;
        const int64_t percent = done * 100 / length;
        if (window && percent > shownPercent) {
            shownPercent = percent;
            setProgressPosition(window, static_cast<int>(percent));
        }
    }
    return static_cast<uint32_t>(crc);
}

// The installer's own error box: caption message 20013, owned by the window.
void showInstallerError(HWND window, int messageId) {
    const std::wstring text = getMessage(messageId);
    const std::wstring caption = getMessage(kvn::message::installerCaption);
    prepareWindows();
    sys::MessageBoxW(window, text.c_str(), caption.c_str(), MB_ICONERROR);
}

uint32_t currentPosition(HANDLE file) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    sys::SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    return static_cast<uint32_t>(position.QuadPart);
}

// The record's size; a DataFile that ends inside it is cut short.
bool readSize(HANDLE file, int64_t& size) {
    DWORD got = 0;
    if (sys::ReadFile(file, &size, sizeof size, &got, nullptr) && got == sizeof size) return true;
    logError(L"ReadFile failed %d %d %I64d", static_cast<int>(got), static_cast<int>(GetLastError()), static_cast<int64_t>(0));
    return false;
}

bool writeAll(HANDLE to, const unsigned char* data, DWORD size) {
    while (size > 0) {
        DWORD written = 0;
        if (!sys::WriteFile(to, data, size, &written, nullptr) || written == 0) {
            logError(L"WriteFile failed %d %d", static_cast<int>(size), static_cast<int>(GetLastError()));
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void descrambleBlock(unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] ^= kvn::kPayloadMask;
}

// Creates the first directory level of a name such as "lib\x.jar".
void createSubdirectoryFor(const std::string& name) {
    const size_t separator = name.find('\\');
    if (separator == std::string::npos) return;
    const std::string directory = extractionDirectory() + "\\" + name.substr(0, separator);
    logInfo(L"creating directory %S", directory.c_str());
    if (!sys::CreateDirectoryA(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        logError(L"failed to create directory %S", directory.c_str());
    }
}

}  // namespace

std::vector<std::string> payloadNames() {
    const kvn::ConfigTable keys{{kvn::config::payloadCount, getConfigCopy(kvn::config::payloadCount)},
                                {kvn::config::payloadNames, getConfigCopy(kvn::config::payloadNames)}};
    return kvn::payloadNamesToExtract(keys);
}

void verifyDataFile(HWND window) {
    UniqueHandle file = openOwnFile();
    const uint32_t offset = seekDataFile(file.get());
    logInfo(L"starting at %d", static_cast<int>(offset));

    kvn::DataFileHeader header;
    FileSource source(file.get());
    kvn::DataFileReader reader(source);
    bool intact = kvn::readDataFileHeader(reader, header) == kvn::DataFileError::none;
    if (intact && runFlags().integrityCheck && header.verify != 0) {
        logInfo(L"verifying integrity length %I64d", header.checkedLength);
        if (header.checkedLength < 0) {
            // A check over no bytes would accept a stored checksum of 0: the file is damaged.
            logError(L"negative integrity length %I64d", header.checkedLength);
            intact = false;
        } else {
            const uint32_t computed = checksumOf(file.get(), header.checkedLength, window);
            logInfo(L"checksums: %u %u %d %d", computed, header.checksum, static_cast<int>(computed),
                    static_cast<int>(header.checksum));
            intact = computed == header.checksum;
        }
    } else if (window) {
        setProgressRange(window, 100, kProgressBarEnd);
        setProgressPosition(window, 101);
    }
    file.reset();
    if (intact) return;
    // Shown whatever the output mode: a damaged installer must not go unnoticed.
    showInstallerError(window, kvn::message::corruptedFile);
    exitLauncher(1);
}

int copyBlocks(HANDLE from, HANDLE to, int64_t length, Scrambling scrambling) {
    std::vector<unsigned char> block(static_cast<size_t>(std::min<int64_t>(kCopyBlockSize, std::max<int64_t>(length, 1))));
    int64_t copied = 0;
    DWORD lastRead = 0;
    DWORD readError = 0;
    while (copied < length) {
        const DWORD wanted = static_cast<DWORD>(std::min<int64_t>(block.size(), length - copied));
        lastRead = 0;
        const BOOL ok = sys::ReadFile(from, block.data(), wanted, &lastRead, nullptr);
        readError = GetLastError();
        if (!ok || lastRead == 0) break;
        if (scrambling == Scrambling::undo) descrambleBlock(block.data(), lastRead);
        if (!writeAll(to, block.data(), lastRead)) return kExtractWriteFailed;
        copied += lastRead;
    }
    if (copied >= length) return kExtractOk;
    logError(L"ReadFile failed %d %d %I64d", static_cast<int>(lastRead), static_cast<int>(readError), copied);
    return kExtractShortRead;
}

int extractOne(HANDLE file, const std::string& path) {
    int64_t size = 0;
    if (!readSize(file, size)) return kExtractShortRead;
    logInfo(L"extracting %S (size: %I64d)", path.c_str(), size);
    if (size <= 0) return kExtractOk;

    UniqueHandle output(sys::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) fatalInternalError(kvn::internal_error::payloadFileNotCreated);
    return copyBlocks(file, output.get(), size, Scrambling::undo);
}

int extractPayload() {
    logInfo(L"extracting files");
    const int32_t count = getConfigInt(kvn::config::payloadCount);
    logInfo(L"Included files: %d", count);
    if (count == 0) return kExtractOk;

    UniqueHandle file = openOwnFile();
    if (!seekTo(file.get(), payloadStart())) {
        logError(L"Could not seek to the payload (%d)", static_cast<int>(GetLastError()));
        return kExtractShortRead;
    }
    for (const std::string& name : payloadNames()) {
        createSubdirectoryFor(name);
        const std::string path = extractionDirectory() + "\\" + name;
        const int result = extractOne(file.get(), path);
        if (result != kExtractOk) {
            logError(L"Failed to extract %S", path.c_str());
            return result;
        }
    }
    const uint32_t position = currentPosition(file.get());
    setUnextractedPosition(position);
    file.reset();
    logInfo(L"unextracted position: %u", position);
    logInfo(L"extracting files done");
    return kExtractOk;
}

void extractPayloadOrExit(HWND window) {
    const int result = extractPayload();
    if (result == kExtractOk) return;
    if (!runFlags().quiet) {
        showInstallerError(window, result == kExtractWriteFailed ? kvn::message::diskFull : kvn::message::corruptedFile);
    }
    exitLauncher(1);
}
