// The deferred-deletion mode's list and its passes, apart from the file
// system: the lines of a list file, the sections they form, and the passes
// that delete, retry and schedule for the next reboot through the actions a
// caller supplies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// The longest entry the mode accepts; a longer line is never cut into a
// shorter path.
constexpr size_t kDeletionLineCapacity = 8191;
constexpr int kDeletionPasses = 60;

// 16-bit little-endian characters, lines ending in CR LF or LF; trailing CR
// and LF characters removed, empty lines kept, lines kept whole. A trailing
// odd byte is no character and is dropped.
std::vector<std::wstring> parseDeletionList(std::string_view bytes);

enum class EntryKind { file, directory };

enum class RemoveOutcome {
    done,        // deleted, or already gone
    stillThere,  // the deletion failed and the entry still exists
    refused,     // not this mode's to touch (reached through a redirection, too long): left alone
};

// What the passes do to the system; the Windows side implements it.
class DeletionActions {
public:
    virtual ~DeletionActions() = default;
    // Returns once no process holds a semaphore of that name.
    virtual void waitForSemaphoreRelease(const std::wstring& name) = 0;
    virtual RemoveOutcome remove(const std::wstring& path, EntryKind kind) = 0;
    // Move-on-reboot without a new name, for a file only; true when the
    // system took it.
    virtual bool scheduleAtReboot(const std::wstring& path) = 0;
    // A scheduled entry that a later pass deleted: the reboot must not look
    // its name up again, whatever lies there by then.
    virtual void unscheduleAtReboot(const std::wstring& path) = 0;
    // A listed entry still on disk after the last pass; scheduled when it
    // waits for the next reboot.
    virtual void reportLeftOver(const std::wstring& path, bool scheduled) = 0;
    // Between two passes.
    virtual void pause() = 0;
    // An entry longer than kDeletionLineCapacity, which is left alone.
    virtual void skipOverlongEntry(const std::wstring& line) = 0;
};

struct DeletionOutcome {
    bool reboot = false;        // mode "force_reboot" or "reboot_deletion"
    bool force = false;         // mode "force_reboot"
    bool rebootNeeded = false;  // a file was scheduled for deletion at the next reboot (last pass)
    std::wstring question;      // the first message: reboot now?
    std::wstring warning;       // the second message: a reboot could not be started
    int passes = 0;             // the passes walked
};

// The extraction directories' name pattern ("ovx" and ".tmp_dir"): such a
// file that resists is scheduled for the next reboot at once, and no such
// entry holds the passes up.
bool isExtractionEntry(const std::wstring& path);

// Walks the list in at most kDeletionPasses passes, as the mode does.
// Folders are never scheduled for the next reboot: the system would look
// their names up again then, and a folder swapped for a link in the meantime
// would take the deletion elsewhere.
DeletionOutcome runDeletionPasses(std::vector<std::wstring> lines, DeletionActions& actions);

}  // namespace kvn
