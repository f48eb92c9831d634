// The Java runtime shipped in the DataFile as "jre.tar.gz": untarred into
// "jre" inside the extraction directory (the current directory), its packed
// jars unpacked, then loaded; a runtime that cannot be loaded falls back to
// the search of the machine. The tar reader is small: regular files,
// directories, GNU long names, the ustar prefix and the pax "path" record;
// everything else is skipped with its data.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/tar_entries.h"
#include "runtime/archive_input.h"
#include "runtime/runtime_archive_writers.h"

// The runtime archive, shipped or downloaded, and the directory it is
// untarred into, both in the extraction directory.
constexpr const char* kRuntimeArchiveName = "jre.tar.gz";
constexpr const char* kRuntimeDirectoryName = "jre";

// Untars, unpacks and loads the shipped runtime, reporting progress on the
// window's bar (none: no progress). Returns only with a loaded runtime.
void prepareShippedRuntime(HWND progressWindow);

// Loads the "jre" directory of the current directory, else searches the
// machine. Returns only with a loaded runtime.
void useShippedRuntime();

// True when the archive was read to its end and at least one regular file
// was extracted below targetDirectory. An entry whose name would leave the
// target, an unreadable size or a long name that does not fit fails it.
bool untarRuntimeArchive(const std::string& archivePath, const std::string& targetDirectory, HWND progressWindow,
                         int32_t total);

// The archive being read, with its uncompressed offset counted here rather
// than asked of the gzip layer, whose offsets are 32-bit.
struct TarStream {
    ArchiveInput* input = nullptr;
    int64_t offset = 0;
    HWND progressWindow = nullptr;
    int32_t total = 0;
    // One buffer for every skip of the archive.
    std::vector<char> chunk;
    // Where the files' data goes.
    FileWriters* writers = nullptr;
    // The name that a long-name entry or a pax header gave the next entry.
    kvn::tar::EntryNames names;
    bool gzipFailureLogged = false;
};

// What the reading has found so far: result turns true only at the regular
// end, zero blocks or the end of the data, each followed by the gzip
// stream's own valid end.
struct TarProgress {
    bool result = false;
    bool extractedAny = false;
};

// Reads one 512-byte header into header; true when it is a valid header and
// the stream stands at the entry's data. At the archive's regular end it
// copies extractedAny into result; a block that is neither a header nor zero
// fails ("no magic number"), as does a gzip stream that is cut or damaged.
bool readTarHeader(TarStream& stream, TarProgress& progress, std::string& header);

// Hands size bytes of the stream to the writers as a new file at path; true
// when all of them were handed over and no writer has failed. A file that
// cannot be created ends the run.
bool extractTarFile(TarStream& stream, const std::string& path, int32_t size);

// Moves the bar from 200 to 300 in ten steps paced by the untar's duration
// until the packed jars are unpacked. The parameter is the progress window.
DWORD WINAPI unpackProgressThread(void* progressWindow);

// Milliseconds from the start of the preparation to the archive's deletion.
uint32_t untarDuration();
bool unpackFinished();
// How many threads inflate an archive's indexed gzip members: by default
// the machine's cores, at most eight; 1 reads every archive front to back.
// Tests and the fuzz target compare the two.
void setInflaterThreads(unsigned threads);
// Back to a process's start (tests).
void resetRuntimeArchive();
