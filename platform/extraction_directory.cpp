#include "platform/extraction_directory.h"

#include <mutex>

namespace {

struct ExtractionDirectory {
    std::mutex lock;  // the exit path may run on any thread
    std::string path;
    uint32_t unextractedPosition = 0;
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

void clearExtractionDirectory() {
    std::lock_guard<std::mutex> guard(state().lock);
    state().path.clear();
    state().unextractedPosition = 0;
}

uint32_t getUnextractedPosition() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().unextractedPosition;
}

void setUnextractedPosition(uint32_t position) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().unextractedPosition = position;
}
