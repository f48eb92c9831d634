// Files as kvnpack reads and writes them. An input is a regular file, opened
// once and read to its end, so a named pipe cannot block the build, a device
// cannot stand in for a file and a file that changes while it is read is
// noticed. The output is written to a new file beside its path and renamed
// into place only when it is complete, so a failed build leaves the output
// path as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/status.h"

namespace kvnpack {

// The launcher that an installed kvnpack builds from when no stub is named:
// ../share/kvn/kvnlauncher.exe from the folder of the running kvnpack ("" when
// the system does not say where that is).
std::string installedStubPath();

}  // namespace kvnpack

namespace kvnpack::detail {

// Which file a path leads to: the device and inode, or on Windows the volume
// serial number and file index. Links and other spellings of a path give the
// identity of the file they lead to.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t object = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && object == other.object; }
};

// The identity of the file a path leads to now; nothing when there is none.
std::optional<FileIdentity> identityOf(const std::string& path);

// Checks, without reading it, that path names a regular file; the error says
// what it is instead and names the path.
Status checkRegularFile(const std::string& path);

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a regular file for reading. Anything else is refused by name
    // without being read.
    Status open(const std::string& path);
    const std::string& path() const { return path_; }
    // The size when the file was opened.
    uint64_t size() const { return size_; }
    const FileIdentity& identity() const { return identity_; }

    // Reads up to size bytes from the current position (fewer only at the end).
    Status read(void* buffer, size_t size, size_t& got);
    Status seek(uint64_t offset);
    // Exactly size bytes at offset; false when fewer are there.
    bool readAt(uint64_t offset, void* buffer, size_t size);

private:
    void close();
    std::string path_;
    uint64_t size_ = 0;
    FileIdentity identity_;
    intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
};

class OutputFile {
public:
    OutputFile() = default;
    // Removes the new file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates a new file in the folder of finalPath, under a name of its own.
    Status create(const std::string& finalPath);
    Status write(const void* data, size_t size);
    // Replaces bytes that were written before; writing goes on at the end.
    Status patch(uint64_t offset, const void* data, size_t size);
    // Completes the file and renames it to the final path, replacing what was there.
    Status commit();

private:
    Status flush();
    void discard();
    std::string finalPath_;
    std::string temporaryPath_;
    std::vector<char> buffer_;
    intptr_t handle_ = -1;
};

// Platform primitives behind the classes above; they and the two functions
// before the classes are in files_posix.cpp and files_windows.cpp.
namespace platform {

struct Opened {
    intptr_t handle = -1;
    uint64_t size = 0;
    FileIdentity identity;
};

Status openRegularFile(const std::string& path, Opened& opened);
// Bytes read (0 at the end), or nothing on a read error.
std::optional<size_t> readSome(intptr_t handle, void* buffer, size_t size);
bool seekTo(intptr_t handle, uint64_t offset);
void closeHandle(intptr_t handle);

enum class CreateResult { created, exists, failed };
CreateResult createNewFile(const std::string& path, intptr_t& handle);
bool writeAll(intptr_t handle, const void* data, size_t size);
bool writeAllAt(intptr_t handle, uint64_t offset, const void* data, size_t size);
bool closeWritten(intptr_t handle);
bool renameReplacing(const std::string& from, const std::string& to);
void removeFile(const std::string& path);
uint32_t processId();
// The system's text for its last error.
std::string lastErrorText();
// The path of the running program ("" when the system does not say).
std::string runningExecutable();
bool standardErrorIsTerminal();

}  // namespace platform
}  // namespace kvnpack::detail
