// Files on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "files/files.h"

namespace kvnpack::detail {

namespace {

FileIdentity identityFrom(const struct stat& status) {
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// Empty for a regular file, else the refusal that names the path.
std::string notRegularProblem(const struct stat& status, const std::string& path) {
    if (S_ISREG(status.st_mode)) return "";
    if (S_ISDIR(status.st_mode)) return "is a folder, not a file: " + path;
    if (S_ISFIFO(status.st_mode)) return "is a named pipe, not a file: " + path;
    if (S_ISSOCK(status.st_mode)) return "is a socket, not a file: " + path;
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "is a device, not a file: " + path;
    return "is not a regular file: " + path;
}

std::string statProblem(const std::string& path) {
    if (errno == ENOENT || errno == ENOTDIR) return "file not found: " + path;
    return "cannot open " + path + ": " + std::strerror(errno);
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return identityFrom(status);
}

Status checkRegularFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {statProblem(path)};
    if (std::string problem = notRegularProblem(status, path); !problem.empty()) return {problem};
    return {};
}

namespace platform {

Status openRegularFile(const std::string& path, Opened& opened) {
    if (Status regular = checkRegularFile(path); !regular) return regular;
    // Not blocking: should a named pipe take the file's place after the check,
    // opening it must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {statProblem(path)};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const std::string problem = statProblem(path);
        ::close(fd);
        return {problem};
    }
    if (std::string problem = notRegularProblem(status, path); !problem.empty()) {
        ::close(fd);
        return {problem};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened = {fd, static_cast<uint64_t>(status.st_size), identityFrom(status)};
    return {};
}

std::optional<size_t> readSome(intptr_t handle, void* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle), buffer, size);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return std::nullopt;
    }
}

bool seekTo(intptr_t handle, uint64_t offset) {
    return ::lseek(static_cast<int>(handle), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void closeHandle(intptr_t handle) { ::close(static_cast<int>(handle)); }

CreateResult createNewFile(const std::string& path, intptr_t& handle) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        handle = fd;
        return CreateResult::created;
    }
    return errno == EEXIST ? CreateResult::exists : CreateResult::failed;
}

bool writeAll(intptr_t handle, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(static_cast<int>(handle), bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool writeAllAt(intptr_t handle, uint64_t offset, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(static_cast<int>(handle), bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        bytes += written;
        offset += static_cast<uint64_t>(written);
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool closeWritten(intptr_t handle) { return ::close(static_cast<int>(handle)) == 0; }

bool renameReplacing(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

std::string lastErrorText() { return std::strerror(errno); }

std::string runningExecutable() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? "" : self.string();
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace platform
}  // namespace kvnpack::detail
