// The deferred deletion's list, read and walked with actions that record
// instead of deleting (every other entry resists, so all passes run).
#include <string>
#include <vector>

#include "core/deletion_list.h"
#include "fuzz_input.h"

namespace {

class RecordingActions : public kvn::DeletionActions {
public:
    void waitForSemaphoreRelease(const std::wstring&) override {}
    kvn::RemoveOutcome remove(const std::wstring&, kvn::EntryKind) override {
        return (++calls_ % 2) ? kvn::RemoveOutcome::stillThere : kvn::RemoveOutcome::done;
    }
    bool scheduleAtReboot(const std::wstring&) override { return calls_ % 3 == 0; }
    void unscheduleAtReboot(const std::wstring&) override {}
    void reportLeftOver(const std::wstring&, bool) override {}
    void pause() override {}
    void skipOverlongEntry(const std::wstring&) override {}

private:
    unsigned calls_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::wstring> lines = kvn::parseDeletionList(fuzz::bytes(data, size));
    for (const std::wstring& line : lines) kvn::isExtractionEntry(line);
    RecordingActions actions;
    kvn::runDeletionPasses(std::move(lines), actions);
    return 0;
}
