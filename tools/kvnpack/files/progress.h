// The progress line of a build on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace kvnpack {

// How far a build has come: the payload file (by its name) or "archive"
// being copied, and the content bytes copied so far of all of them.
struct BuildProgress {
    std::string item;
    uint64_t done = 0;
    uint64_t total = 0;
};
// Called after every block of content that a build copies; false stops the
// build, which then fails and leaves the output path as it was.
using ProgressObserver = std::function<bool(const BuildProgress&)>;

// Builds with less content than this end before anyone waits for them.
constexpr uint64_t kProgressThreshold = uint64_t{4} << 20;

// Shows the payload file being copied and the bytes so far on one line that
// is rewritten in place, for builds of at least kProgressThreshold bytes of
// content, and nothing when disabled (not a terminal, or asked to be quiet).
class ProgressLine {
public:
    ProgressLine(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const BuildProgress& progress);
    // Ends the line, if one was shown, so that what follows starts on its own.
    void finish();

private:
    std::ostream& out_;
    bool enabled_;
    size_t shownLength_ = 0;
    int shownPercent_ = -1;
    std::string shownItem_;
};

// Whether a signal came while an InterruptWatch lives: long loops of a build
// ask it and stop.
bool interruptRequested();
constexpr const char* kInterruptedProblem = "the build was interrupted";

// Whether standard error is a terminal, where a progress line can be rewritten.
bool standardErrorIsTerminal();

// While it lives, an interrupt (Ctrl-C), a termination request or a closed
// terminal is noted instead of ending the process, so that a build can stop
// and remove what it has written. One at a time.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    // The signal that came (0 while none did).
    int signal() const;

private:
    void (*previousInterrupt_)(int);
    void (*previousTerminate_)(int);
    void (*previousHangup_)(int) = nullptr;  // a closed terminal, where there are such
};

}  // namespace kvnpack
