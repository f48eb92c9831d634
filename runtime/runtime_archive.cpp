#include "runtime/runtime_archive.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "coordination/startup_dialog.h"
#include "core/config_ids.h"
#include "core/tar_entries.h"
#include "core/tar_header.h"
#include "jvm/jvm_loader.h"
#include "jvm/pack200.h"
#include "platform/code_page.h"
#include "platform/fatal.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/path_forms.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/temp_dirs.h"

namespace {

namespace tar = kvn::tar;

// Skipped data is read through in large pieces.
constexpr unsigned kSkipChunk = 256u << 10;
constexpr DWORD kProgressInterval = 200;
// Creating a file costs more than inflating a small one, and the file system
// takes several creations at once; more writers gain little beside one
// inflating thread.
constexpr unsigned kWriterThreads = 4;
// An archive in indexed gzip members is inflated on this many threads, at
// most (bench/runtime_archive.sh on 15 cores: the untar took 1.62 s on one,
// 1.36 s on two, 1.38 s on four, 1.12 s on eight).
constexpr unsigned kInflaterThreads = 8;
constexpr int kUnpackStart = 200;
constexpr int kUnpackEnd = 300;
constexpr int kUnpackStep = 10;

std::atomic<uint32_t> untarMilliseconds{0};
std::atomic<bool> unpackDone{false};

// The current directory is put back on every way out, the fatal ones included.
class CurrentDirectoryKeeper {
public:
    CurrentDirectoryKeeper() {
        std::vector<wchar_t> buffer(GetCurrentDirectoryW(0, nullptr) + 1);
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length > 0 && length < buffer.size()) directory_.assign(buffer.data(), length);
    }
    ~CurrentDirectoryKeeper() {
        if (!directory_.empty()) SetCurrentDirectoryW(directory_.c_str());
    }
    CurrentDirectoryKeeper(const CurrentDirectoryKeeper&) = delete;
    CurrentDirectoryKeeper& operator=(const CurrentDirectoryKeeper&) = delete;

private:
    std::wstring directory_;
};

unsigned defaultInflaterThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, kInflaterThreads); }
std::atomic<unsigned> inflaterThreads{defaultInflaterThreads()};

void showArchivePosition(const TarStream& stream) {
    if (stream.progressWindow) setProgressPosition(stream.progressWindow, tar::archiveProgress(stream.offset, stream.total));
}

// zlib's reason why the stream cannot be read on, logged once; none while
// it is sound. A stream cut short shows as "unexpected end of file" only
// here: its reads just come back short.
bool gzipFailed(TarStream& stream) {
    std::string reason;
    if (!stream.input->failed(reason)) return false;
    if (!stream.gzipFailureLogged) logError(L"zlib: %S", reason.c_str());
    stream.gzipFailureLogged = true;
    return true;
}

// Up to length bytes; -1 on a gzip error, fewer than length at the end of the data.
int readBytes(TarStream& stream, char* buffer, unsigned length) {
    const int count = stream.input->read(buffer, length);
    if (count > 0) stream.offset += count;
    if (count < static_cast<int>(length)) gzipFailed(stream);
    return count;
}

// The next piece of a copy or skip: what remains, at most one chunk.
unsigned pieceOf(const TarStream& stream, int64_t remaining) {
    return static_cast<unsigned>(std::min<int64_t>(remaining, static_cast<int64_t>(stream.chunk.size())));
}

// Skipping reads through the data rather than seeking: the gzip layer's seek
// answers -1 past 2 GiB and succeeds silently past the end of the data, and a
// skip that the data cannot satisfy is a damaged archive.
bool skipBytes(TarStream& stream, int64_t length) {
    while (length > 0) {
        const int count = readBytes(stream, stream.chunk.data(), pieceOf(stream, length));
        if (count <= 0) return false;
        length -= count;
    }
    return true;
}

// The end of the tar data is a regular end once the gzip stream has ended
// with its trailer (its CRC-32 and length checked); success needs a file.
bool endOfArchive(TarStream& stream, TarProgress& progress, const wchar_t* problem) {
    if (gzipFailed(stream)) return false;
    progress.result = progress.extractedAny;
    if (!progress.extractedAny) logError(L"%s", problem);
    return false;
}

bool isZeroBlock(const std::string& block) {
    return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

// Behind the first zero block only zero bytes may follow up to the end of
// the data; anything else is damage, not an archive's end.
bool endBehindZeroBlocks(TarStream& stream, TarProgress& progress) {
    for (;;) {
        const int count = readBytes(stream, stream.chunk.data(), static_cast<unsigned>(stream.chunk.size()));
        if (count < 0) {
            logError(L"gzread failed");
            return false;
        }
        if (count == 0) break;
        if (std::any_of(stream.chunk.begin(), stream.chunk.begin() + count, [](char c) { return c != '\0'; })) {
            logError(L"data behind the end of the tar archive");
            return false;
        }
    }
    return endOfArchive(stream, progress, L"no magic number");
}

std::optional<int32_t> sizeOf(const std::string& header) {
    std::optional<int32_t> size = tar::entrySize(header);
    if (!size) {
        const std::string field = header.substr(tar::kSizeFieldOffset, tar::kSizeFieldWidth);
        logError(L"invalid size field \"%S\" of tar entry %S", field.c_str(), tar::headerName(header).c_str());
    }
    return size;
}

std::wstring widenedPath(const std::string& path) {
    std::optional<std::wstring> wide = fromFileCodePage(path);
    return wide ? *wide : std::wstring(path.begin(), path.end());
}

bool enterDirectory(const std::string& directory) {
    if (SetCurrentDirectoryA(directory.c_str())) return true;
    logError(L"Could not change to JRE dir %S (%d)", directory.c_str(), static_cast<int>(GetLastError()));
    return false;
}

// A writer's failure as the reading thread reports it, once every writer has
// stopped: a file that cannot be created ends the run, a failed write fails
// the untar. False when there was one.
bool writersSucceeded(FileWriters& writers) {
    const std::optional<WriterFailure> failure = writers.finish();
    if (!failure) return true;
    if (failure->kind == WriterFailure::Kind::cannotCreate) {
        logError(L"Could not open file %S\n", failure->path.c_str());
        fatalError((L"Could not open file " + widenedPath(failure->path) + L"\n").c_str());
    }
    // The last "extracting" line may name a later file than the one that failed.
    logError(L"Could not write file %S (%d)", failure->path.c_str(), static_cast<int>(failure->error));
    logError(L"stream error");
    return false;
}

// The data of an entry that names the next one, read whole into data.
bool readNameData(TarStream& stream, tar::EntryKind kind, int32_t size, std::string& data) {
    const bool longName = kind == tar::EntryKind::longName;
    if (!tar::nameDataFits(kind, size)) {
        if (longName) logError(L"long file name of %d bytes does not fit", static_cast<int>(size));
        else logError(L"pax header of %d bytes does not fit", static_cast<int>(size));
        return false;
    }
    data.assign(static_cast<size_t>(size), '\0');
    if (readBytes(stream, data.data(), static_cast<unsigned>(data.size())) != size) {
        if (longName) logError(L"gzread failed for long file name");
        else logError(L"gzread failed for pax header");
        return false;
    }
    return true;
}

// A long name or a pax header keeps the name of the entry that follows.
bool takeNextName(TarStream& stream, tar::EntryKind kind, int32_t size, const std::string& header) {
    std::string data;
    if (!readNameData(stream, kind, size, data)) return false;
    if (kind == tar::EntryKind::longName) {
        stream.names.takeLongName(data);
        return true;
    }
    const tar::PaxProblem problem = stream.names.takePaxHeader(data);
    if (problem == tar::PaxProblem::none) return true;
    logError(L"invalid pax header %S: %S", tar::headerName(header).c_str(), tar::describe(problem));
    return false;
}

// One entry behind its header. False stops the reading (the untar then fails).
bool readEntry(TarStream& stream, TarProgress& progress, const std::string& header) {
    const std::optional<int32_t> size = sizeOf(header);
    if (!size) return false;
    const tar::EntryKind kind = tar::entryKind(tar::entryType(header));
    if (kind == tar::EntryKind::longName || kind == tar::EntryKind::paxHeader) {
        if (!takeNextName(stream, kind, *size, header)) return false;
        if (!skipBytes(stream, tar::paddingOf(*size))) {
            logError(L"gzseek 4 failed");
            return false;
        }
        return true;
    }

    // Only what creates something can go astray; links and the rest are skipped.
    const std::string name = kind == tar::EntryKind::describesOthers ? tar::headerName(header) : stream.names.nameOf(header);
    switch (tar::treatmentOf(kind, name)) {
    case tar::Treatment::refused:
        logError(L"refusing tar entry \"%S\": %S", name.c_str(), tar::describe(tar::checkEntryName(name)));
        return false;
    case tar::Treatment::folderMade:
        if (!stream.writers->makeFolder(name)) return writersSucceeded(*stream.writers);
        break;
    case tar::Treatment::extracted:
        showArchivePosition(stream);
        if (!extractTarFile(stream, name, *size)) {
            logError(L"extract file failed");
            return false;
        }
        progress.extractedAny = true;
        break;
    case tar::Treatment::namesNext:
    case tar::Treatment::skipped:
        if (!skipBytes(stream, *size)) {
            logError(L"gzseek 2 failed");
            return false;
        }
        break;
    }
    if (!skipBytes(stream, tar::paddingOf(*size))) {
        logError(L"gzseek 3 failed");
        return false;
    }
    return true;
}

}  // namespace

bool readTarHeader(TarStream& stream, TarProgress& progress, std::string& header) {
    if (stream.input->atEnd()) return endOfArchive(stream, progress, L"unexpected eof");
    const int64_t at = stream.offset;
    header.assign(tar::kBlockSize, '\0');
    const int count = readBytes(stream, header.data(), static_cast<unsigned>(header.size()));
    if (count < 0) {
        logError(L"gzread failed");
        return false;
    }
    // An archive may end behind an entry's padding without its zero blocks.
    if (count == 0) return endOfArchive(stream, progress, L"unexpected eof");
    if (static_cast<size_t>(count) < tar::kBlockSize) {
        logError(L"tar header cut short: %d bytes", count);
        return false;
    }
    if (tar::hasUstarMagic(header)) {
        stream.input->headerAt(at);
        return true;
    }
    if (isZeroBlock(header)) return endBehindZeroBlocks(stream, progress);
    logError(L"no magic number");
    return false;
}

bool extractTarFile(TarStream& stream, const std::string& path, int32_t size) {
    logInfo(L"extracting %S (size %d)", path.c_str(), static_cast<int>(size));
    FileWriters& writers = *stream.writers;
    if (!writers.begin(path, size)) return writersSucceeded(writers);
    int64_t handed = 0;
    DWORD lastUpdate = 0;
    while (handed < size) {
        std::vector<char> piece = writers.buffer(
            static_cast<size_t>(std::min<int64_t>(size - handed, static_cast<int64_t>(FileWriters::kPieceSize))));
        const int count = readBytes(stream, piece.data(), static_cast<unsigned>(piece.size()));
        if (count < 0) {
            // zlib's reason, a damaged stream's "incorrect data check" for one, is in the log.
            writers.abandon();
            return false;
        }
        if (count == 0) break;
        piece.resize(static_cast<size_t>(count));
        if (!writers.add(std::move(piece))) return writersSucceeded(writers);
        handed += count;
        const DWORD now = sys::GetTickCount();
        if (now > lastUpdate + kProgressInterval) {
            lastUpdate = now;
            showArchivePosition(stream);
        }
    }
    if (handed < size) {
        writers.abandon();
        logError(L"sizes don't match: %d, %d", static_cast<int>(handed), static_cast<int>(size));
        return false;
    }
    writers.end();
    return true;
}

bool untarRuntimeArchive(const std::string& archivePath, const std::string& targetDirectory, HWND progressWindow,
                         int32_t total) {
    CurrentDirectoryKeeper keeper;
    const std::unique_ptr<ArchiveInput> archive = openArchiveInput(archivePath, inflaterThreads.load());
    if (!archive) {
        logError(L"Could not open gz-file");
        return false;
    }
    // A line per file: reopening the log for each would cost as much as creating the file.
    LogHeldOpen heldLog;
    TarProgress progress;
    // Entry names resolve below the target; where it cannot be entered nothing is written.
    if (enterDirectory(targetDirectory)) {
        FileWriters writers(kWriterThreads);
        TarStream stream{archive.get(), 0, progressWindow, total, std::vector<char>(kSkipChunk), &writers, {}, false};
        std::string header;
        while (readTarHeader(stream, progress, header) && readEntry(stream, progress, header)) {
        }
        // The last files may still be on their way to the disk.
        if (!writersSucceeded(writers)) {
            logError(L"extract file failed");
            progress.result = false;
        }
    }
    if (progress.result) logInfo(L"untaring JRE was successful");
    else logError(L"untaring JRE was unsuccessful");
    return progress.result;
}

DWORD WINAPI unpackProgressThread(void* progressWindow) {
    HWND window = static_cast<HWND>(progressWindow);
    int position = kUnpackStart;
    while (!unpackDone.load()) {
        sys::Sleep(untarMilliseconds.load() / 10);
        position += kUnpackStep;
        setProgressPosition(window, position);
        if (position >= kUnpackEnd) break;
    }
    return 0;
}

void useShippedRuntime() {
    const std::string directory = fullPath(kRuntimeDirectoryName, PathPart::whole);
    logInfo(L"JRE dir: %S", directory.c_str());
    if (loadJvm(ShowErrors::no, directory, LocationKind::runtimeHome)) return;
    logError(L"Could not load bundled JRE. Trying to find another JRE.");
    if (loadJvm(ShowErrors::no, std::nullopt, LocationKind::runtimeHome)) return;
    logError(L"Could not find another JRE.");
    if (lastResortUsed()) fatalMessage(kvn::message::noWritableTemp);
    fatalError(L"Could not use bundled JRE. Please send this log file to your software vendor:");
}

void prepareShippedRuntime(HWND progressWindow) {
    const DWORD start = sys::GetTickCount();
    logInfo(L"extracting JRE");
    if (!sys::CreateDirectoryA(kRuntimeDirectoryName, nullptr)) logError(L"Could not create JRE dir");
    if (!untarRuntimeArchive(kRuntimeArchiveName, kRuntimeDirectoryName, progressWindow,
                             getConfigInt(kvn::config::runtimeUnpackedSize))) {
        logError(L"Could not untar JRE");
        fatalError(L"The bundled JRE is corrupted. If you downloaded the setup file please download it again.");
    }
    sys::DeleteFileA(kRuntimeArchiveName);
    untarMilliseconds.store(sys::GetTickCount() - start);
    if (getConfigInt(kvn::config::runtimePacked) != 0) {
        logInfo(L"JRE is packed");
        if (progressWindow) {
            HANDLE thread = sys::CreateThread(nullptr, 0, unpackProgressThread, progressWindow, 0, nullptr);
            if (thread) {
                SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
                CloseHandle(thread);
            }
        }
        unpackRuntimeJars(kRuntimeDirectoryName);
        // Archives whose top directory is itself named jre.
        unpackRuntimeJars("jre\\jre");
        unpackDone.store(true);
    }
    useShippedRuntime();
}

uint32_t untarDuration() { return untarMilliseconds.load(); }
bool unpackFinished() { return unpackDone.load(); }

void setInflaterThreads(unsigned threads) { inflaterThreads.store(threads); }

void resetRuntimeArchive() {
    inflaterThreads.store(defaultInflaterThreads());
    untarMilliseconds.store(0);
    unpackDone.store(false);
}
