#include "platform/run_flags.h"

namespace {

RunFlags& flags() {
    static RunFlags current;
    return current;
}

}  // namespace

RunFlags runFlags() { return flags(); }
RunFlags& entryRunFlags() { return flags(); }
void setRunFlags(const RunFlags& changed) { flags() = changed; }
void resetRunFlags() { flags() = RunFlags(); }
