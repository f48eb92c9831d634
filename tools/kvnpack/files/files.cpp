#include "files/files.h"

#include <cstring>

#include "files/text.h"

namespace kvnpack {

std::string installedStubPath() {
    const std::string self = detail::platform::runningExecutable();
    if (self.empty()) return "";
    const auto stub = detail::toPath(self).parent_path() / ".." / "share" / "kvn" / "kvnlauncher.exe";
    return detail::pathText(stub.lexically_normal());
}

}  // namespace kvnpack

namespace kvnpack::detail {

InputFile::~InputFile() { close(); }

void InputFile::close() {
    if (handle_ != -1) platform::closeHandle(handle_);
    handle_ = -1;
}

Status InputFile::open(const std::string& path) {
    close();
    platform::Opened opened;
    if (Status status = platform::openRegularFile(path, opened); !status) return status;
    path_ = path;
    handle_ = opened.handle;
    size_ = opened.size;
    identity_ = opened.identity;
    return {};
}

Status InputFile::read(void* buffer, size_t size, size_t& got) {
    got = 0;
    while (got < size) {
        const auto part = platform::readSome(handle_, static_cast<char*>(buffer) + got, size - got);
        if (!part) return {"cannot read " + path_ + ": " + platform::lastErrorText()};
        if (*part == 0) break;
        got += *part;
    }
    return {};
}

Status InputFile::seek(uint64_t offset) {
    if (!platform::seekTo(handle_, offset)) return {"cannot read " + path_ + ": " + platform::lastErrorText()};
    return {};
}

bool InputFile::readAt(uint64_t offset, void* buffer, size_t size) {
    size_t got = 0;
    return seek(offset) && read(buffer, size, got) && got == size;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (handle_ != -1) platform::closeWritten(handle_);
    handle_ = -1;
    if (!temporaryPath_.empty()) platform::removeFile(temporaryPath_);
    temporaryPath_.clear();
}

Status OutputFile::create(const std::string& finalPath) {
    discard();
    finalPath_ = finalPath;
    const auto target = toPath(finalPath);
    const std::string stem = "." + pathText(target.filename()) + ".kvnpack-" + std::to_string(platform::processId());
    // Another build beside the same output may hold a name: take the next one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = pathText(target.parent_path() / toPath(stem + "-" + std::to_string(attempt)));
        switch (platform::createNewFile(candidate, handle_)) {
        case platform::CreateResult::created:
            temporaryPath_ = candidate;
            buffer_.reserve(kIoBlockSize);
            return {};
        case platform::CreateResult::exists:
            continue;
        case platform::CreateResult::failed:
            return {"cannot create " + finalPath + ": " + platform::lastErrorText()};
        }
    }
    return {"cannot create " + finalPath + ": no free name for the file that is built beside it"};
}

Status OutputFile::flush() {
    if (!buffer_.empty() && !platform::writeAll(handle_, buffer_.data(), buffer_.size())) {
        return {"writing " + finalPath_ + " failed: " + platform::lastErrorText()};
    }
    buffer_.clear();
    return {};
}

Status OutputFile::write(const void* data, size_t size) {
    if (buffer_.size() + size > kIoBlockSize) {
        if (Status flushed = flush(); !flushed) return flushed;
    }
    if (size >= kIoBlockSize) {
        if (!platform::writeAll(handle_, data, size)) {
            return {"writing " + finalPath_ + " failed: " + platform::lastErrorText()};
        }
        return {};
    }
    const auto* bytes = static_cast<const char*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return {};
}

Status OutputFile::patch(uint64_t offset, const void* data, size_t size) {
    if (Status flushed = flush(); !flushed) return flushed;
    if (!platform::writeAllAt(handle_, offset, data, size)) {
        return {"writing " + finalPath_ + " failed: " + platform::lastErrorText()};
    }
    return {};
}

Status OutputFile::commit() {
    if (Status flushed = flush(); !flushed) return flushed;
    const bool closed = platform::closeWritten(handle_);
    handle_ = -1;
    if (!closed) return {"writing " + finalPath_ + " failed: " + platform::lastErrorText()};
    if (!platform::renameReplacing(temporaryPath_, finalPath_)) {
        return {"cannot replace " + finalPath_ + ": " + platform::lastErrorText()};
    }
    temporaryPath_.clear();
    return {};
}

}  // namespace kvnpack::detail

namespace kvnpack {


}  // namespace kvnpack
