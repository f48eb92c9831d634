#include "extraction_directory.h"

#include <mutex>

namespace {

struct ExtractionDirectory {
    std::mutex lock;  // the exit path may run on any thread
    std::string path;
};

ExtractionDirectory& state() {
    static ExtractionDirectory directory;
    return directory;
}

}  // namespace

std::string extractionDirectory() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().path;
}

void setExtractionDirectory(const std::string& path) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().path = path;
}

void clearExtractionDirectory() { setExtractionDirectory(std::string()); }
