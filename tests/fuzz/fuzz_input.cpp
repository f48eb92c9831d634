#include "fuzz_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fuzz {

namespace {

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

}  // namespace

const std::string& scratchFolder() {
    // Never destroyed: the removal at exit runs after the static destructors.
    static const std::string* folder = [] {
        auto* path = new std::string(temporaryFolder() + "/kvnfuzz." + std::to_string(getpid()) + ".d");
        if (mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("cannot make " + *path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return path;
    }();
    return *folder;
}

InputFile::InputFile(const uint8_t* data, size_t size, const char* suffix) {
    path_ = temporaryFolder() + "/kvnfuzz." + std::to_string(getpid()) + suffix;
    FILE* file = std::fopen(path_.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path_);
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path_);
}

InputFile::~InputFile() { std::remove(path_.c_str()); }

}  // namespace fuzz
