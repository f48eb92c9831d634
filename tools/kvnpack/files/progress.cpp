#include "files/progress.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "files/files.h"

namespace kvnpack {

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

extern "C" void noteInterrupt(int signal) { interruptSeen = signal; }

// A signal that the process was started to ignore (a job in the background
// of a shell, nohup) stays ignored.
void (*watch(int signal))(int) {
    void (*previous)(int) = std::signal(signal, noteInterrupt);
    if (previous == SIG_IGN) std::signal(signal, SIG_IGN);
    return previous;
}

std::string mebibytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

}  // namespace

void ProgressLine::show(const BuildProgress& progress) {
    if (!enabled_ || progress.total < kProgressThreshold) return;
    const int percent = static_cast<int>(progress.done * 100 / progress.total);
    if (percent == shownPercent_ && progress.item == shownItem_) return;
    shownPercent_ = percent;
    shownItem_ = progress.item;
    std::string line = "kvnpack: " + progress.item + ": " + mebibytes(progress.done) + " of " +
                       mebibytes(progress.total) + " (" + std::to_string(percent) + "%)";
    const size_t length = line.size();
    // Spaces wipe out the rest of a longer line before.
    if (length < shownLength_) line.append(shownLength_ - length, ' ');
    shownLength_ = length;
    out_ << '\r' << line << std::flush;
}

void ProgressLine::finish() {
    if (shownLength_ == 0) return;
    out_ << '\n' << std::flush;
    shownLength_ = 0;
    shownPercent_ = -1;
    shownItem_.clear();
}

bool standardErrorIsTerminal() { return detail::platform::standardErrorIsTerminal(); }

InterruptWatch::InterruptWatch() {
    interruptSeen = 0;
    previousInterrupt_ = watch(SIGINT);
    previousTerminate_ = watch(SIGTERM);
#ifdef SIGHUP
    previousHangup_ = watch(SIGHUP);
#endif
}

InterruptWatch::~InterruptWatch() {
    interruptSeen = 0;
    std::signal(SIGINT, previousInterrupt_);
    std::signal(SIGTERM, previousTerminate_);
#ifdef SIGHUP
    std::signal(SIGHUP, previousHangup_);
#endif
}

int InterruptWatch::signal() const { return interruptSeen; }

bool interruptRequested() { return interruptSeen != 0; }

}  // namespace kvnpack
