#include "launcher/payload.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "coordination/startup_dialog.h"
#include "core/config_ids.h"
#include "core/datafile_format.h"
#include "launcher/datafile.h"
#include "platform/extraction_directory.h"
#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/module_path.h"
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

// The check's stretch is read in a few parts side by side, each through a
// handle of its own, and the parts' CRCs are joined (crc32_combine gives what
// one pass front to back gives). A part smaller than the first size is not
// worth a thread; one larger than the second is more than zlib's joining counts.
constexpr int64_t kCheckParts = 4;
constexpr int64_t kSmallestCheckPart = 16 << 20;
constexpr int64_t kLargestCheckPart = 1 << 30;

// One part of the stretch and how its reading went.
struct CheckPart {
    int64_t begin = 0;  // from the stretch's start
    int64_t length = 0;
    uLong crc = 0;
    bool failed = false;
    DWORD got = 0;
    DWORD error = 0;
    int64_t failedAt = 0;  // from the stretch's start
};

using ShowProgress = std::function<void()>;

// Reads the part to its end or to its first failed read. Each part goes to
// its own end, so the first part that failed holds the first failure a
// single pass would have met.
void checkPart(HANDLE file, CheckPart& part, std::atomic<int64_t>& done, const ShowProgress& showProgress) {
    std::vector<unsigned char> block(static_cast<size_t>(std::min<int64_t>(kCheckBlockSize, std::max<int64_t>(part.length, 1))));
    part.crc = crc32(0L, Z_NULL, 0);
    for (int64_t read = 0; read < part.length;) {
        const DWORD wanted = static_cast<DWORD>(std::min<int64_t>(block.size(), part.length - read));
        DWORD got = 0;
        if (!sys::ReadFile(file, block.data(), wanted, &got, nullptr) || got == 0) {
            part.failed = true;
            part.got = got;
            part.error = GetLastError();
            part.failedAt = part.begin + read;
            return;
        }
        part.crc = crc32(part.crc, block.data(), got);
        read += got;
        done += got;
        if (showProgress) showProgress();
    }
}

// The launcher's file once more, at offset; none when the system refuses,
// and the first handle reads that part too.
UniqueHandle ownFileAt(uint64_t offset) {
    UniqueHandle file(sys::CreateFileW(getModulePathWide().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file && !seekTo(file.get(), offset)) file.reset();
    return file;
}

std::vector<CheckPart> checkParts(int64_t length) {
    int64_t count = std::clamp<int64_t>(length / kSmallestCheckPart, 1, kCheckParts);
    count = std::max(count, (length + kLargestCheckPart - 1) / kLargestCheckPart);
    std::vector<CheckPart> parts(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        CheckPart& part = parts[static_cast<size_t>(i)];
        part.begin = length / count * i;
        part.length = i + 1 == count ? length - part.begin : length / count;
    }
    return parts;
}

// The installer's own error box: caption message 20013, owned by the window.
void showInstallerError(HWND window, int messageId) {
    const std::wstring text = getMessage(messageId);
    const std::wstring caption = getMessage(kvn::message::installerCaption);
    prepareWindows();
    sys::MessageBoxW(window, text.c_str(), caption.c_str(), MB_ICONERROR);
}

// Moving by zero bytes from the current place reports the position without changing it. If the
// call fails, the result is 0.
uint32_t currentPosition(HANDLE file) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    sys::SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    return static_cast<uint32_t>(position.QuadPart);
}

// The record's size; a DataFile that ends inside it is cut short.
bool readSize(HANDLE file, int64_t& size) {
    DWORD got = 0;
    // The eight bytes go straight into the integer, so the size is stored in the machine's own
    // little-endian order. Fewer bytes count as failure.
    if (sys::ReadFile(file, &size, sizeof size, &got, nullptr) && got == sizeof size) return true;
    logError(L"ReadFile failed %d %d %I64d", static_cast<int>(got), static_cast<int>(GetLastError()), static_cast<int64_t>(0));
    return false;
}

// WriteFile may take only part of the data, so the loop continues with the rest. Success with 0
// bytes written is treated as failure, or the loop would not end.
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

// XOR with the same mask restores the original bytes. The mask does not depend on the position, so
// blocks may be split anywhere.
void descrambleBlock(unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] ^= kvn::kPayloadMask;
}

// Creates the first directory level of a name such as "lib\x.jar".
void createSubdirectoryFor(const std::string& name) {
    // Only the part before the first backslash is created: "lib\x.jar" gives "lib", and so does
    // "lib\a\x.jar". This matches the single level that exitLauncher clears.
    const size_t separator = name.find('\\');
    if (separator == std::string::npos) return;
    const std::string directory = extractionDirectory() + "\\" + name.substr(0, separator);
    logInfo(L"creating directory %S", directory.c_str());
    // An existing directory is normal for the second file of the same folder. Any other failure is
    // only logged here and surfaces when extractOne cannot create the file.
    if (!sys::CreateDirectoryA(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        logError(L"failed to create directory %S", directory.c_str());
    }
}

}  // namespace

// The bar moves by whole percentages of what all parts have read, from this
// thread, as the bar's other updates do.
uint32_t stretchChecksum(HANDLE file, int64_t length, HWND window, const ReopenAt& reopen) {
    LARGE_INTEGER zero{}, here{}, size{};
    sys::SetFilePointerEx(file, zero, &here, FILE_CURRENT);
    // A damaged length may claim far more than the file holds: the parts
    // cover what it holds, and one more part behind them meets its end.
    const int64_t held = sys::GetFileSizeEx(file, &size) ? std::max<int64_t>(size.QuadPart - here.QuadPart, 0) : length;
    std::vector<CheckPart> parts = checkParts(std::min(length, held));
    if (length > held) parts.push_back(CheckPart{held, length - held});
    std::atomic<int64_t> done{0};
    std::vector<UniqueHandle> handles(parts.size());
    std::vector<std::thread> helpers;
    const size_t reopened = length > held ? parts.size() - 1 : parts.size();
    for (size_t i = 1; i < reopened; ++i) {
        handles[i] = reopen(static_cast<uint64_t>(here.QuadPart + parts[i].begin));
        if (!handles[i]) continue;
        helpers.emplace_back([&parts, &done, &handles, i] { checkPart(handles[i].get(), parts[i], done, nullptr); });
    }
    int64_t shownPercent = 0;
    const ShowProgress showProgress = [&] {
        const int64_t percent = length > 0 ? done * 100 / length : 0;
        if (window && percent > shownPercent) {
            shownPercent = percent;
            setProgressPosition(window, static_cast<int>(percent));
        }
    };
    checkPart(file, parts[0], done, showProgress);
    for (std::thread& helper : helpers) helper.join();
    for (size_t i = 1; i < parts.size(); ++i) {
        if (handles[i]) continue;
        if (seekTo(file, static_cast<uint64_t>(here.QuadPart + parts[i].begin))) {
            checkPart(file, parts[i], done, showProgress);
        } else {
            parts[i].failed = true;
            parts[i].error = GetLastError();
            parts[i].failedAt = parts[i].begin;
        }
    }
    showProgress();
    uLong crc = crc32(0L, Z_NULL, 0);
    for (const CheckPart& part : parts) {
        if (part.failed) {
            logError(L"check ReadFile failed %d %d %I64d", static_cast<int>(part.got), static_cast<int>(part.error),
                     part.failedAt);
            fatalInternalError(kvn::internal_error::integrityReadFailed);
        }
        crc = crc32_combine(crc, part.crc, static_cast<z_off_t>(part.length));
    }
    return static_cast<uint32_t>(crc);
}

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
            const uint32_t computed = stretchChecksum(file.get(), header.checkedLength, window, &ownFileAt);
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

// Copies exactly length bytes from the current position, which leaves the source at the next
// record. Short reads and failed writes return different codes because extractPayloadOrExit
// chooses its message by them. A length of 0 or less succeeds without reading.
int copyBlocks(HANDLE from, HANDLE to, int64_t length, Scrambling scrambling) {
    std::vector<unsigned char> block(static_cast<size_t>(std::min<int64_t>(kCopyBlockSize, std::max<int64_t>(length, 1))));
    int64_t copied = 0;
    DWORD lastRead = 0;
    DWORD readError = 0;
    while (copied < length) {
        const DWORD wanted = static_cast<DWORD>(std::min<int64_t>(block.size(), length - copied));
        lastRead = 0;
        const BOOL ok = sys::ReadFile(from, block.data(), wanted, &lastRead, nullptr);
        // Saved at once, since later calls may overwrite it before it is logged after the loop.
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
    // An empty record creates no file; only its size field has been consumed.
    if (size <= 0) return kExtractOk;

    // Replaces an existing file of that name, and share mode 0 keeps others from opening it until
    // output is closed on return.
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

// A failed write is reported as a full disk, any other failure as a corrupted file. The quiet flag
// suppresses the box but not the exit with code 1.
void extractPayloadOrExit(HWND window) {
    const int result = extractPayload();
    if (result == kExtractOk) return;
    if (!runFlags().quiet) {
        showInstallerError(window, result == kExtractWriteFailed ? kvn::message::diskFull : kvn::message::corruptedFile);
    }
    exitLauncher(1);
}
