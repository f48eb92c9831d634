/*
 * Keeps the fuzz input on disk for as long as the object lives, and throws when it cannot be
 * written completely.
 */
#include "fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fuzz {

InputFile::InputFile(const uint8_t* data, size_t size, const char* suffix) {
    const char* folder = std::getenv("TMPDIR");
    // The process id keeps fuzzing processes that run in parallel apart.
    path_ = std::string(folder && *folder ? folder : "/tmp") + "/kvnfuzz." + std::to_string(getpid()) + suffix;
    FILE* file = std::fopen(path_.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path_);
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // Buffered bytes may fail only at fclose, so its result counts too.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path_);
}

InputFile::~InputFile() { std::remove(path_.c_str()); }

}  // namespace fuzz
