#include "jvm/jvm_home.h"

#include <mutex>

#include "core/path_text.h"

namespace {

struct LoadedRuntime {
    std::mutex lock;  // recorded on the run sequence's thread, read from the JVM's threads
    std::string home;
    std::string version;
};

LoadedRuntime& state() {
    static LoadedRuntime runtime;
    return runtime;
}

}  // namespace

// Both texts change under one lock, but the getters lock separately, so two calls may straddle a
// new recording.
void recordLoadedRuntime(const std::string& javaExecutable, const std::string& version) {
    LoadedRuntime& runtime = state();
    std::lock_guard<std::mutex> guard(runtime.lock);
    runtime.home = kvn::directoryPart(javaExecutable) + "..";
    runtime.version = version;
}

std::string getJvmHome() {
    std::lock_guard<std::mutex> guard(state().lock);
    // The returned copy is complete before the guard releases the lock.
    return state().home;
}

std::string getRuntimeVersion() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().version;
}

void resetJvmHome() {
    LoadedRuntime& runtime = state();
    std::lock_guard<std::mutex> guard(runtime.lock);
    runtime.home.clear();
    runtime.version.clear();
}
